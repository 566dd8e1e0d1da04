/*
 * Runs a test body in a forked child under chosen conditions and tells the parent how the child
 * ended and what it found. The conditions are collected by chained calls, whyCannotRun tells
 * beforehand whether this machine can provide them, and runInChild sets them up after the fork, so
 * mounts, limits, environment and dropped ids end with the child. Findings travel as lines of text
 * through a pipe, which the parent reads until it closes or the deadline passes; only then does it
 * reap the child.
 */
#include "support/ChildRunner.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if JUCE_LINUX
 #include <dlfcn.h>
 #include <sched.h>
 #include <sys/mount.h>
 #include <sys/syscall.h>
#endif

namespace qeltest
{
    namespace
    {
        constexpr uid_t nobodyId = 65534;
        // Not 0, so a child whose conditions could not be set up does not look like one whose body
        // ran to its end.
        constexpr int setupFailedExitCode = 2;

        ssize_t writeToPipe (int fd, const void* data, size_t size)
        {
           #if JUCE_LINUX
            // Straight to the kernel: the shim, when armed, must not touch the report pipe.
            return (ssize_t) syscall (SYS_write, fd, data, size);
           #else
            return ::write (fd, data, size);
           #endif
        }

        // A write may take only part of the text, so the loop goes on from where it stopped: of
        // 100 bytes with 60 written, the last 40 follow. An interrupted write is repeated; after
        // another error the rest is dropped, as the child has no other way to report.
        void sendRaw (int fd, const String& text)
        {
            auto utf8 = text.toStdString();
            const char* data = utf8.data();
            auto left = utf8.size();

            while (left > 0)
            {
                auto n = writeToPipe (fd, data, left);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return;
                data += n;
                left -= (size_t) n;
            }
        }

        String errnoText (const String& what)
        {
            return what + ": " + String (std::strerror (errno));
        }

       #if JUCE_LINUX
        String applyMounts (const ChildConditions& conditions)
        {
            // This has to come before the mounts, which would otherwise be made in the namespace
            // the test process lives in.
            if (unshare (CLONE_NEWNS) != 0)
                return errnoText ("unshare(CLONE_NEWNS)");

            // Our mounts must not leak out to the parent's namespace.
            if (mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return errnoText ("making / private");

            // Mounts are made in the order they were added, so a later one covers an earlier one
            // on the same folder.
            for (auto& m : conditions.mounts)
            {
                auto path = m.folder.getFullPathName().toStdString();

                if (m.kind == ChildConditions::Mount::Kind::tmpfs)
                {
                    // With 65536 bytes and 10 inodes this gives
                    // "size=65536,mode=0755,nr_inodes=10". Without a positive inode count the
                    // option is left out and the kernel's default holds. Mode 0755 lets only the
                    // owner create entries at the top of the new file system.
                    auto options = "size=" + std::to_string (m.tmpfsBytes) + ",mode=0755"
                                   + (m.tmpfsInodes > 0 ? ",nr_inodes=" + std::to_string (m.tmpfsInodes) : std::string());
                    if (mount ("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
                        return errnoText ("mounting a tmpfs on " + m.folder.getFullPathName());
                }
                else
                {
                    // Two steps are needed because Linux ignores the read-only flag when a bind
                    // mount is made; it takes effect with the remount.
                    if (mount (path.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0
                        || mount (nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                        return errnoText ("bind-mounting " + m.folder.getFullPathName() + " read-only");
                }
            }

            return {};
        }

        // Looked up at run time, so that a suite without the shim still links and gets null here.
        void* shimReload()
        {
            return dlsym (RTLD_DEFAULT, "qel_faultshim_reload");
        }

        String armShim (const ShimFaults& faults)
        {
            auto* reload = reinterpret_cast<void (*)()> (shimReload());
            if (reload == nullptr)
                return "the fault shim is not loaded (link the suite with qel_link_fault_shim)";

            setenv ("QEL_FAULT_PATHS", faults.paths.toRawUTF8(), 1);
            setenv ("QEL_FAULT_CALLS", faults.calls.toRawUTF8(), 1);
            setenv ("QEL_FAULT_ERRNO", faults.error.toRawUTF8(), 1);
            setenv ("QEL_FAULT_AFTER_BYTES", String (faults.afterBytes).toRawUTF8(), 1);
            setenv ("QEL_FAULT_LOG", faults.log.getFullPathName().toRawUTF8(), 1);
            // Called after the variables are set, so the shim finds the new values and not those
            // of an earlier setup.
            reload();
            return {};
        }

        bool canUnshareMounts()
        {
            // Tried in a child because a successful unshare would move the test process itself
            // into a new namespace. The empty conditions keep the probe from asking for mounts of
            // its own.
            return runInChild ({}, [] (Findings& f) { f.check (unshare (CLONE_NEWNS) == 0, "unshare"); }, 10).ok();
        }
       #endif

        // Empty on Linux; elsewhere names the first condition that needs it.
        String whatNeedsLinux (const ChildConditions& conditions)
        {
           #if ! JUCE_LINUX
            if (conditions.needsMountNamespace())
                return "needs Linux (tmpfs and read-only bind mounts in a private mount namespace)";
            if (conditions.needsShim())
                return "needs Linux (the fault shim is built there only)";
           #endif
            ignoreUnused (conditions);
            return {};
        }

        // The order matters: mounts need root, so dropping privileges comes last, and the shim is
        // armed after the mounts so that it cannot disturb them. The first failure ends the setup;
        // its text is returned, and empty means success.
        String applyConditions (const ChildConditions& conditions)
        {
            if (auto why = whatNeedsLinux (conditions); why.isNotEmpty())
                return why;

           #if JUCE_LINUX
            if (conditions.needsMountNamespace())
                if (auto error = applyMounts (conditions); error.isNotEmpty())
                    return error;
           #endif

            // A negative limit means none, while 0 is a real one that lets no file grow. Pipes are
            // not subject to it, so findings still get through.
            if (conditions.fileSizeLimit >= 0)
            {
                // By default this signal kills the process. Ignored, it leaves the write to fail
                // with EFBIG, which the code under test can handle.
                std::signal (SIGXFSZ, SIG_IGN);
                rlimit limit { (rlim_t) conditions.fileSizeLimit, (rlim_t) conditions.fileSizeLimit };
                if (setrlimit (RLIMIT_FSIZE, &limit) != 0)
                    return errnoText ("setrlimit(RLIMIT_FSIZE)");
            }

           #if JUCE_LINUX
            if (conditions.needsShim())
                if (auto error = armShim (conditions.shim); error.isNotEmpty())
                    return error;
           #endif

            if (conditions.unprivileged && ! dropPrivileges())
                return errnoText ("dropping to uid/gid 65534");

            return {};
        }

        [[noreturn]] void runChild (const ChildConditions& conditions,
                                    const std::function<void (Findings&)>& body, int reportFd)
        {
            if (auto error = applyConditions (conditions); error.isNotEmpty())
            {
                sendRaw (reportFd, "setting up the child: " + error + "\n");
                _exit (setupFailedExitCode);
            }

            Findings findings (reportFd);
            // The body may also end the child itself with _exit, as the exit-code variant of
            // runInChild does.
            body (findings);

            // No destructors or atexit handlers: they belong to the parent's copy.
            _exit (0);
        }

        String readUntilClosed (int fd, pid_t child, int timeoutSeconds, bool& timedOut)
        {
            MemoryOutputStream text;
            // One deadline for the whole run, not for each read, so a child that keeps reporting
            // cannot extend its time.
            auto deadline = Time::getMillisecondCounter() + (uint32) timeoutSeconds * 1000;
            timedOut = false;

            for (;;)
            {
                auto now = Time::getMillisecondCounter();
                if (now >= deadline)
                {
                    timedOut = true;
                    kill (child, SIGKILL);
                    break;
                }

                pollfd p { fd, POLLIN, 0 };
                auto ready = poll (&p, 1, (int) (deadline - now));
                if (ready < 0 && errno == EINTR)
                    continue;
                // When poll runs out of time it returns 0, and the check at the top of the loop
                // then ends the wait.
                if (ready <= 0)
                    continue;

                char buffer[4096];
                auto n = ::read (fd, buffer, sizeof (buffer));
                if (n < 0 && errno == EINTR)
                    continue;
                // The end comes once every copy of the write end is closed. A process that the
                // body forked and left running holds one too, and keeps the parent here until the
                // deadline.
                if (n <= 0)
                    break;
                text.write (buffer, (size_t) n);
            }

            return text.toUTF8();
        }

        // pipe2 is Linux's: set close-on-exec on each end instead, so a program
        // the test spawns meanwhile does not keep the pipe open.
        bool openReportPipe (int (&fds)[2])
        {
            if (::pipe (fds) != 0)
                return false;

            for (auto fd : fds)
            {
                if (fcntl (fd, F_SETFD, FD_CLOEXEC) != 0)
                {
                    ::close (fds[0]);
                    ::close (fds[1]);
                    // Both ends are already closed here, as the caller closes nothing after a
                    // failure.
                    return false;
                }
            }

            return true;
        }
    }

    //==============================================================================
    ChildConditions& ChildConditions::withTmpfs (const File& folder, int64 bytes, int64 inodes)
    {
        mounts.push_back ({ Mount::Kind::tmpfs, folder, bytes, inodes });
        return *this;
    }

    ChildConditions& ChildConditions::withReadOnly (const File& folder)
    {
        mounts.push_back ({ Mount::Kind::readOnlyBind, folder, 0 });
        return *this;
    }

    ChildConditions& ChildConditions::withFileSizeLimit (int64 bytes)
    {
        fileSizeLimit = bytes;
        return *this;
    }

    ChildConditions& ChildConditions::asUnprivileged()
    {
        unprivileged = true;
        return *this;
    }

    ChildConditions& ChildConditions::withShim (const ShimFaults& faults)
    {
        // A second call replaces the faults of the first, whereas mounts add up.
        shim = faults;
        return *this;
    }

    bool ChildConditions::needsRoot() const
    {
        // The file size limit and the shim work without root.
        return unprivileged || needsMountNamespace();
    }

    //==============================================================================
    void Findings::fail (const String& what)
    {
        ++count;
        // Line breaks inside a finding become spaces, so that one finding stays one line for the
        // parent.
        sendRaw (pipe, what.replaceCharacter ('\n', ' ') + "\n");
    }

    String ChildResult::describe() const
    {
        String text;

        if (exited)
            text << "child exited with " << exitCode;
        else if (signal != 0)
            text << "child killed by signal " << signal << " (" << strsignal (signal) << ")";
        else
            text << "child did not finish in time";

        if (findings.isNotEmpty())
            text << "; findings:\n" << findings;

        return text;
    }

    ChildResult runInChild (const ChildConditions& conditions,
                            const std::function<void (Findings&)>& body, int timeoutSeconds)
    {
        ChildResult result;
        int fds[2];

        if (! openReportPipe (fds))
        {
            result.findings = errnoText ("pipe");
            return result;
        }

        // Whatever the test printed so far must not be printed twice.
        std::fflush (stdout);
        std::fflush (stderr);

        auto pid = fork();

        if (pid == 0)
        {
            ::close (fds[0]);
            // Does not return, so everything below runs in the parent alone.
            runChild (conditions, body, fds[1]);
        }

        ::close (fds[1]);

        if (pid < 0)
        {
            ::close (fds[0]);
            result.findings = errnoText ("fork");
            return result;
        }

        bool timedOut = false;
        // Reading comes before waitpid because a child that fills the pipe blocks until someone
        // reads, and would never exit. The parent's own write end must be closed by now, or the
        // end of the text would not be seen.
        result.findings = readUntilClosed (fds[0], pid, timeoutSeconds, timedOut);
        ::close (fds[0]);

        int status = 0;
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

        // After a timeout the SIGKILL came from the parent, so neither an exit nor a signal is
        // reported, and describe() says that the child did not finish in time.
        result.exited = ! timedOut && WIFEXITED (status);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.signal = WIFSIGNALED (status) && ! timedOut ? WTERMSIG (status) : 0;
        return result;
    }

    bool runningAsRoot()
    {
        return geteuid() == 0;
    }

    bool dropPrivileges()
    {
        // Groups go first and the user id last, since without root the process may no longer
        // change its groups. The ids are then read back to confirm the change.
        return setgroups (0, nullptr) == 0 && setgid (nobodyId) == 0 && setuid (nobodyId) == 0
            && geteuid() == nobodyId && getegid() == nobodyId;
    }

    // Gives the first reason found, or empty when the conditions can be set up. The root check
    // stands before the unshare probe, so that a plain user is told about root and no child is
    // forked for nothing.
    String whyCannotRun (const ChildConditions& conditions)
    {
        if (auto why = whatNeedsLinux (conditions); why.isNotEmpty())
            return why;

        if (conditions.needsRoot() && ! runningAsRoot())
            return "needs root (mount namespace, tmpfs or bind mounts, or dropping to uid 65534); CI runs as root";

       #if JUCE_LINUX
        if (conditions.needsMountNamespace() && ! canUnshareMounts())
            return "needs unshare(CLONE_NEWNS), which this machine refuses";

        if (conditions.needsShim() && shimReload() == nullptr)
            return "the fault shim is not linked into this suite";
       #endif

        return {};
    }
}
