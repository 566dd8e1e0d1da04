#include "install/InstallDirectoryLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

File InstallDirectoryLock::lockFileBeside (const File& directory)
{
    return directory.getSiblingFile ("." + directory.getFileName() + ".qel-install-lock");
}

InstallDirectoryLock::InstallDirectoryLock (const File& directory)
{
    descriptor = ::open (directory.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor >= 0)
    {
        lockOn (descriptor);
        return;
    }

    // The lock file goes when its lock is released, so a lock had on it counts
    // only while the name still leads to it: another copy may have removed it
    // between our open and our lock, and a third made a new one.
    auto path = lockFileBeside (directory).getFullPathName();

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);

        if (descriptor < 0 || ! lockOn (descriptor))
            return;

        struct stat held, named;

        if (::fstat (descriptor, &held) == 0 && ::stat (path.toRawUTF8(), &named) == 0
             && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        {
            lockFile = path;
            return;
        }

        ::close (descriptor);
        descriptor = -1;
    }
}

bool InstallDirectoryLock::lockOn (int fd)
{
    int result;

    do
        result = ::flock (fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    if (result == 0)
        return true;

    heldElsewhere = (errno == EWOULDBLOCK);
    ::close (fd);
    descriptor = -1;
    return false;
}

InstallDirectoryLock::~InstallDirectoryLock()
{
    // Removed while still locked: a copy that opened it meanwhile finds, once
    // it has the lock, that the name no longer leads to its file.
    if (lockFile.isNotEmpty())
        ::unlink (lockFile.toRawUTF8());

    if (descriptor >= 0)
        ::close (descriptor);
}
