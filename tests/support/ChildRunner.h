#pragma once

#include "platform/JuceHeader.h"

#include <functional>
#include <vector>

/*  The one way tests start a child of their own: runInChild forks, applies the
    child's conditions, runs the body and waits for it (another program is
    started with ProgramRunner's runProgram instead). The child runs after fork() without exec:
    it shares everything the test set up, but it must not use the display
    connection of a GUI suite. It checks what it needs to see itself and reports
    findings back as text through a pipe.

    A file size limit and an unprivileged child work on any POSIX system; the
    mounts and the fault shim are Linux's own (see FaultInjection.h). A test
    whose conditions can't be had here skips with the reason whyCannotRun()
    gives: needing root, or Linux. CI runs on Linux as root, so there they all run.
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
            int64 tmpfsInodes = 0;      // 0: the system's default
        };

        std::vector<Mount> mounts;
        int64 fileSizeLimit = -1;
        bool unprivileged = false;
        ShimFaults shim;

        /** An empty tmpfs of `bytes` over `folder` (which must exist); it hides what was there. Linux only.
            `inodes`, when given, is how many files and folders it can hold (its root among them). */
        ChildConditions& withTmpfs (const File& folder, int64 bytes, int64 inodes = 0);
        /** `folder` and everything below it read-only. Linux only. */
        ChildConditions& withReadOnly (const File& folder);
        /** Writes past `bytes` fail with EFBIG (SIGXFSZ is ignored). */
        ChildConditions& withFileSizeLimit (int64 bytes);
        /** The child drops to uid/gid 65534 with no supplementary groups. Needs root. */
        ChildConditions& asUnprivileged();
        /** Linux only; the suite must be linked with qel_link_fault_shim. */
        ChildConditions& withShim (const ShimFaults& faults);

        bool needsRoot() const;
        bool needsMountNamespace() const { return ! mounts.empty(); }
        bool needsShim() const { return shim.paths.isNotEmpty(); }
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

    /** In a child: becomes uid/gid 65534 (nobody on Linux) with no supplementary
        groups, so that none of root's groups grant it access. False when that failed. */
    bool dropPrivileges();
}

/** Skips the current test, saying why, when `conditions` can't be had here. */
#define QEL_SKIP_UNLESS_POSSIBLE(conditions) \
    do { if (auto why_ = qeltest::whyCannotRun (conditions); why_.isNotEmpty()) \
             GTEST_SKIP() << why_; } while (false)
