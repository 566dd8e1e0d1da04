#pragma once

#include "support/ChildRunner.h"
#include "support/FileContent.h"

/*  Real faults for tests, produced on this machine (as root):

    - a full disk: a small tmpfs mounted over a folder inside a private mount
      namespace of a forked child (then fillDisk), or a file size limit
      (RLIMIT_FSIZE with SIGXFSZ ignored, so writes past it fail with EFBIG);
    - a read-only folder: a read-only bind mount of it in the child's namespace;
    - an unprivileged process: the child drops to uid/gid 65534 (nobody);
    - an immutable file or folder: the ext4/tmpfs immutable flag (chattr +i),
      set through the FS_IOC_SETFLAGS ioctl;
    - any single call failing (write cut short at a byte, fsync, close, rename,
      unlink of one path): the fault shim of tests/faultshim, armed in the child.

    Each is a condition of runInChild (ChildRunner.h) but the immutable flag.
    The file size limit and the unprivileged child work on any POSIX system;
    mounts, the immutable flag and the shim are Linux's own, and elsewhere
    whyCannotRun() and whyImmutableUnavailable() say so, so the test skips.
    Mounts and namespaces exist only in the child and vanish with it.
*/
namespace qeltest
{
    /** Fills the file system that holds `folder` with a file "fill" in it until a
        write fails with ENOSPC. False when the disk did not fill (no ENOSPC). */
    bool fillDisk (const File& folder);

    /** Sets or clears the immutable flag (chattr +i / -i). False when it can't. */
    bool setImmutable (const File& file, bool immutable);
    bool isImmutable (const File& file);

    /** Empty when files in `folder` can be made immutable, else why not. */
    String whyImmutableUnavailable (const File& folder);

    /** Makes a file or folder immutable for its lifetime. */
    class ScopedImmutable
    {
    public:
        explicit ScopedImmutable (const File& f) : file (f), set (setImmutable (f, true)) {}
        ~ScopedImmutable()                      { if (set) setImmutable (file, false); }

        bool isSet() const noexcept             { return set; }

    private:
        File file;
        bool set;
        JUCE_DECLARE_NON_COPYABLE (ScopedImmutable)
    };
}
