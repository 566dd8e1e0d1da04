#include "platform/DiskSync.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool syncToDisk (int fileDescriptor)
{
   #if JUCE_MAC || JUCE_IOS
    // fsync there leaves the data in the drive's own cache; F_FULLFSYNC
    // empties it. Volumes that don't offer it refuse with ENOTSUP or EINVAL.
    if (::fcntl (fileDescriptor, F_FULLFSYNC) == 0)
        return true;

    if (errno != ENOTSUP && errno != EINVAL)
        return false;
   #endif

    return ::fsync (fileDescriptor) == 0 || errno == EINVAL;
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
