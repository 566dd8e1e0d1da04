#include "install/InstallDirectoryLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

File InstallDirectoryLock::lockFileBeside (const File& directory)
{
    return directory.getSiblingFile ("." + directory.getFileName() + ".qel-install-lock");
}

InstallDirectoryLock::InstallDirectoryLock (const File& directory)
{
    descriptor = ::open (directory.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
        descriptor = ::open (lockFileBeside (directory).getFullPathName().toRawUTF8(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return;

    int result;

    do
        result = ::flock (descriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    if (result != 0)
    {
        heldElsewhere = (errno == EWOULDBLOCK);
        ::close (descriptor);
        descriptor = -1;
    }
}

InstallDirectoryLock::~InstallDirectoryLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}
