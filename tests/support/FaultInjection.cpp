/*
 * Produces two real faults with plain system calls: a file system with no space left, and files
 * that Linux refuses to change. The immutable flag is set and read through ioctl on an open
 * descriptor, and the availability check runs both on a probe file before a test relies on them.
 * On other systems the flag functions only return false and the check gives the reason. A flag set
 * here stays until it is cleared, and the file can't be deleted before that.
 */
#include "support/FaultInjection.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#if JUCE_LINUX
 #include <linux/fs.h>
 #include <sys/ioctl.h>
#endif

namespace qeltest
{
    bool fillDisk (const File& folder)
    {
        auto path = folder.getChildFile ("fill").getFullPathName().toStdString();
        auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;

        char block[4096] = {};
        bool full = false;

        for (;;)
        {
            auto n = ::write (fd, block, sizeof (block));
            if (n < 0 && errno == EINTR)
                continue;
            // A short write is not the end: with 1000 bytes left, one call may take those and the
            // next one fails. Any error but ENOSPC, such as a file size limit, gives false.
            if (n < 0)
            {
                full = (errno == ENOSPC);
                break;
            }
        }

        ::close (fd);
        return full;
    }

   #if JUCE_LINUX
    bool setImmutable (const File& file, bool immutable)
    {
        // Opened for reading, since an immutable file can't be opened for writing, not even to
        // clear its flag.
        auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;

        int flags = 0;
        auto ok = ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;

        if (ok)
        {
            // Changes one bit of the flags just read, so the file's other attributes stay.
            flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        }

        ::close (fd);
        return ok;
    }

    bool isImmutable (const File& file)
    {
        auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;

        int flags = 0;
        auto result = ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
        ::close (fd);
        return result;
    }

    String whyImmutableUnavailable (const File& folder)
    {
        if (geteuid() != 0)
            return "needs root to set the immutable flag (CAP_LINUX_IMMUTABLE); CI runs as root";

        auto probe = folder.getNonexistentChildFile ("immutable-probe", "", false);
        if (! probe.replaceWithText ("x"))
            return "can't write a probe file in " + folder.getFullPathName();

        // Also tries a delete, so a flag that is stored but not enforced doesn't pass.
        auto works = setImmutable (probe, true) && isImmutable (probe) && ! probe.deleteFile();
        // Must come before the delete, which the flag would refuse.
        setImmutable (probe, false);
        probe.deleteFile();

        return works ? String() : "the file system of " + folder.getFullPathName() + " has no immutable flag";
    }
   #else
    // The flag is set through Linux's FS_IOC_SETFLAGS; elsewhere the tests that need it skip.
    bool setImmutable (const File&, bool)   { return false; }
    bool isImmutable (const File&)          { return false; }

    String whyImmutableUnavailable (const File&)
    {
        return "needs Linux (the immutable flag is set through FS_IOC_SETFLAGS)";
    }
   #endif
}
