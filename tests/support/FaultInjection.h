#pragma once

#include "support/FileContent.h"

#include <functional>
#include <ostream>
#include <vector>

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

    Mounts and namespaces exist only in the child and vanish with it, so the
    child checks what it needs to see itself and reports findings back as text.
    The child runs after fork() without exec: it shares everything the test
    set up, but it must not use the display connection of a GUI suite.
    runInChild is the one way tests start a child of their own (XvfbServer
    spawns a program, which is another matter).

    Tests that need root or a mount namespace skip with the reason that
    whyCannotRun() gives. CI runs as root, so there they all run.
*/
namespace qeltest
{
    /** Calls that the fault shim makes fail (see tests/faultshim/FaultShim.cpp). */
    struct ShimFaults
    {
        String paths;               // fnmatch pattern; empty = shim not armed
        String calls;               // e.g. "write,fsync"; empty = all calls
        String error = "EIO";       // errno name or number
        int64 afterBytes = -1;      // writes pass this many bytes first (-1 = fail at once)
        File log;                   // one line per injected fault, when set
    };

    /** What a child runs under. The child applies, in this order: the mounts in a
        private mount namespace, the file size limit, the shim, the unprivileged ids. */
    struct ChildConditions
    {
        struct Mount
        {
            enum class Kind { tmpfs, readOnlyBind };
            Kind kind;
            File folder;
            int64 tmpfsBytes;
        };

        std::vector<Mount> mounts;
        int64 fileSizeLimit = -1;
        bool unprivileged = false;
        ShimFaults shim;

        /** An empty tmpfs of `bytes` over `folder` (which must exist); it hides what was there. */
        ChildConditions& withTmpfs (const File& folder, int64 bytes);
        /** `folder` and everything below it read-only. */
        ChildConditions& withReadOnly (const File& folder);
        ChildConditions& withFileSizeLimit (int64 bytes);
        ChildConditions& asUnprivileged();
        ChildConditions& withShim (const ShimFaults& faults);

        bool needsRoot() const;
        bool needsMountNamespace() const { return ! mounts.empty(); }
    };

    /** Collects what a child found wrong; sent to the parent as it goes, so a
        crash later on does not lose earlier findings. */
    class Findings
    {
    public:
        explicit Findings (int fd) : pipe (fd) {}

        void fail (const String& what);
        void check (bool condition, const String& what)    { if (! condition) fail (what); }
        bool any() const noexcept                          { return count > 0; }

    private:
        int pipe;
        int count = 0;
    };

    struct ChildResult
    {
        bool exited = false;        // false: killed by a signal or timed out
        int exitCode = -1;
        int signal = 0;
        String findings;            // one line per Findings::fail

        /** Exited with 0 and found nothing wrong. */
        bool ok() const noexcept    { return exited && exitCode == 0 && findings.isEmpty(); }
        String describe() const;
    };

    /** Runs `body` in a forked child under `conditions` and waits for it (at most
        `timeoutSeconds`, then the child is killed). The child's exit code is 0 after
        `body` returns; setting up the conditions failing gives exit code 2 with the
        reason in findings. */
    ChildResult runInChild (const ChildConditions& conditions,
                            const std::function<void (Findings&)>& body,
                            int timeoutSeconds = 120);

    /** Empty when `conditions` can be set up here, else why not (for GTEST_SKIP). */
    String whyCannotRun (const ChildConditions& conditions);

    bool runningAsRoot();

    /** In a child: becomes uid/gid 65534 (nobody) with no supplementary groups,
        so that none of root's groups grant it access. False when that failed. */
    bool dropPrivileges();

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

    /** The names in `folder` (hidden ones included) other than `except`, sorted,
        for "nothing else was left behind" checks. */
    StringArray namesIn (const File& folder, const StringArray& except = {});
}

namespace juce
{
    // Readable failure messages for the comparisons above.
    inline void PrintTo (const StringArray& names, std::ostream* os)
    {
        *os << "{ " << names.joinIntoString (", ").toStdString() << " }";
    }
}

/** Skips the current test, saying why, when `conditions` can't be had here. */
#define QEL_SKIP_UNLESS_POSSIBLE(conditions) \
    do { if (auto why_ = qeltest::whyCannotRun (conditions); why_.isNotEmpty()) \
             GTEST_SKIP() << why_; } while (false)
