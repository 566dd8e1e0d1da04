#pragma once

#include "platform/JuceHeader.h"

/** Flushes what the system holds of an existing file's or folder's data to the
    disk itself, so that it survives a power cut. Every durable write syncs
    through here.

    A file system that cannot sync at all (it says EINVAL) loses nothing by it,
    so that counts as success. */
bool syncToDisk (const File& fileOrFolder);

/** The same for a file already open as `fileDescriptor`. */
bool syncToDisk (int fileDescriptor);

/** The system calls a sync is made of; each returns 0 or sets errno. */
struct DiskSyncCalls
{
    /** Empties the drive's own cache as well (F_FULLFSYNC); null where the
        system has no such call. */
    int (*fullSync) (int fileDescriptor) = nullptr;

    /** Hands the data to the drive (fsync). */
    int (*sync) (int fileDescriptor) = nullptr;
};

/** This system's calls. */
DiskSyncCalls systemDiskSyncCalls();

/** syncToDisk through the given calls, so the choice between them can be
    checked with stand-ins on any system. */
bool syncToDisk (int fileDescriptor, const DiskSyncCalls& calls);
