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
