#include "platform/DiskSync.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

DiskSyncCalls systemDiskSyncCalls()
{
    DiskSyncCalls calls;
   #if JUCE_MAC || JUCE_IOS
    // fsync there leaves the data in the drive's own cache; F_FULLFSYNC
    // empties it.
    calls.fullSync = [] (int fd) { return ::fcntl (fd, F_FULLFSYNC); };
   #endif
    calls.sync = [] (int fd) { return ::fsync (fd); };
    return calls;
}

bool syncToDisk (int fileDescriptor, const DiskSyncCalls& calls)
{
    if (calls.fullSync != nullptr)
    {
        if (calls.fullSync (fileDescriptor) == 0)
            return true;

        // A volume that cannot empty the drive's cache (WebDAV, exFAT, many
        // external drives) says so with any of these; fsync is then the most
        // it offers. Anything else is a failed write.
        if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY)
            return false;
    }

    return calls.sync (fileDescriptor) == 0 || errno == EINVAL;
}

bool syncToDisk (int fileDescriptor)
{
    static const auto calls = systemDiskSyncCalls();
    return syncToDisk (fileDescriptor, calls);
}

bool syncToDisk (const File& fileOrFolder)
{
    auto fd = ::open (fileOrFolder.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    auto synced = syncToDisk (fd);
    ::close (fd);
    return synced;
}
