#pragma once

#include "platform/JuceHeader.h"

/** One installation per impulse directory at a time, across processes: an
    exclusive flock(2) on the directory's own descriptor, or, where the
    directory cannot be opened for reading, on a hidden lock file beside it.
    The lock goes with the descriptor, so a copy that crashed holds none.
    Held from construction until destruction; a lock file made for it is
    removed then (one left by a crash is taken over by the next run). */
class InstallDirectoryLock
{
public:
    /** Tries once, without waiting; the directory must exist. */
    explicit InstallDirectoryLock (const File& directory);
    ~InstallDirectoryLock();

    /** False only when another process holds the lock. A directory that can be
        locked neither way is not held against the run: nothing else can
        lock it either. */
    bool isFree() const noexcept            { return ! heldElsewhere; }

    /** The hidden lock file beside `directory` used where the folder itself can't be opened. */
    static File lockFileBeside (const File& directory);

private:
    int descriptor = -1;
    bool heldElsewhere = false;
    String lockFile;   // the hidden lock file held, when the folder could not be opened

    bool lockOn (int fd);

    JUCE_DECLARE_NON_COPYABLE (InstallDirectoryLock)
};
