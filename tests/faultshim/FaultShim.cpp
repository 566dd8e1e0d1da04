// A fault-injecting shim over a few file system calls, for tests that must
// see a step fail where no real fault can be arranged (fsync, close, rename
// of one particular file, a write cut short at an exact byte).
//
// Use it either way:
//   - preloaded into any program: LD_PRELOAD=.../libqel_faultshim.so
//   - linked into a test executable (qel_link_fault_shim), then armed inside
//     a forked child by qeltest::runInChild, which sets the variables below and
//     calls qel_faultshim_reload().
//
// It does nothing unless QEL_FAULT_PATHS is set. Configuration, read at the
// first intercepted call and again on qel_faultshim_reload():
//   QEL_FAULT_PATHS        fnmatch pattern ('*' also matches '/') a path must
//                          match to be failed, e.g. "*/QEL.settings*"
//   QEL_FAULT_CALLS        comma list of: write pwrite fsync fdatasync rename
//                          unlink close (default: all of them). "write" covers
//                          write/writev, "pwrite" pwrite/pwrite64, "rename"
//                          rename/renameat/renameat2 (either path matching),
//                          "unlink" unlink/unlinkat/remove.
//   QEL_FAULT_ERRNO        errno to fail with: a name (ENOSPC, EIO, EDQUOT,
//                          EACCES, EPERM, EROFS, EXDEV, EBUSY, ENOENT) or a
//                          number; default EIO
//   QEL_FAULT_AFTER_BYTES  for write and pwrite: this many bytes (counted over
//                          all matching files) still go through, the write that
//                          crosses the limit is cut short, later ones fail, as
//                          on a disk that fills up; other calls are unaffected
//                          by it
//   QEL_FAULT_LOG          file to which one line per injected fault is
//                          appended ("<call> <path>"), so a test can prove the
//                          fault was really met
//
// Paths of write, fsync and close are the descriptor's path as /proc shows it
// (absolute, symbolic links resolved); rename and unlink match the path as
// passed. A failed close still closes the descriptor, as the kernel does.
// qel_faultshim_reload() must be called while the process has one thread.

#ifndef _GNU_SOURCE
 #define _GNU_SOURCE
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{
    enum Call : unsigned
    {
        callWrite     = 1u << 0,
        callPwrite    = 1u << 1,
        callFsync     = 1u << 2,
        callFdatasync = 1u << 3,
        callRename    = 1u << 4,
        callUnlink    = 1u << 5,
        callClose     = 1u << 6,
        allCalls      = (1u << 7) - 1
    };

    struct Config
    {
        bool active = false;
        std::string pattern, logPath;
        unsigned calls = allCalls;
        int error = EIO;
        long long afterBytes = -1;
    };

    std::atomic<long long> bytesLet = { 0 };

    int parseErrno (const char* text)
    {
        static const struct { const char* name; int value; } names[] =
        {
            { "ENOSPC", ENOSPC }, { "EIO", EIO }, { "EDQUOT", EDQUOT }, { "EACCES", EACCES },
            { "EPERM", EPERM }, { "EROFS", EROFS }, { "EXDEV", EXDEV }, { "EBUSY", EBUSY },
            { "ENOENT", ENOENT }
        };

        for (auto& n : names)
            if (std::strcmp (text, n.name) == 0)
                return n.value;

        auto value = std::atoi (text);
        return value > 0 ? value : EIO;
    }

    unsigned parseCalls (const char* text)
    {
        static const struct { const char* name; unsigned bit; } names[] =
        {
            { "write", callWrite }, { "pwrite", callPwrite }, { "fsync", callFsync },
            { "fdatasync", callFdatasync }, { "rename", callRename }, { "unlink", callUnlink },
            { "close", callClose }
        };

        unsigned result = 0;
        std::string list (text);
        size_t start = 0;

        while (start <= list.size())
        {
            auto end = list.find (',', start);
            auto word = list.substr (start, end == std::string::npos ? std::string::npos : end - start);

            for (auto& n : names)
                if (word == n.name)
                    result |= n.bit;

            if (end == std::string::npos)
                break;
            start = end + 1;
        }

        return result;
    }

    Config readConfig()
    {
        Config c;
        auto* pattern = std::getenv ("QEL_FAULT_PATHS");
        c.active = pattern != nullptr && *pattern != 0;

        if (c.active)
        {
            c.pattern = pattern;

            if (auto* calls = std::getenv ("QEL_FAULT_CALLS"); calls != nullptr && *calls != 0)
                c.calls = parseCalls (calls);
            if (auto* error = std::getenv ("QEL_FAULT_ERRNO"); error != nullptr && *error != 0)
                c.error = parseErrno (error);
            if (auto* after = std::getenv ("QEL_FAULT_AFTER_BYTES"); after != nullptr && *after != 0)
                c.afterBytes = std::atoll (after);
            if (auto* log = std::getenv ("QEL_FAULT_LOG"))
                c.logPath = log;
        }

        return c;
    }

    // Read on first use rather than in a load-time constructor, so that it
    // never depends on the order of static initialisation.
    Config& config()
    {
        static Config c = readConfig();
        return c;
    }

    template <typename Fn>
    Fn real (const char* name)
    {
        return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
    }

    bool pathMatches (const char* path)
    {
        return path != nullptr && fnmatch (config().pattern.c_str(), path, 0) == 0;
    }

    // The path behind a descriptor, from /proc; empty when it has none.
    std::string pathOf (int fd)
    {
        char link[64], target[PATH_MAX];
        std::snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
        auto length = readlink (link, target, sizeof (target) - 1);
        return length > 0 ? std::string (target, (size_t) length) : std::string();
    }

    void logFault (const char* call, const std::string& path)
    {
        if (config().logPath.empty())
            return;

        // Past the shim's own write and close, so logging never fails itself.
        static auto realWrite = real<ssize_t (*) (int, const void*, size_t)> ("write");
        static auto realClose = real<int (*) (int)> ("close");

        auto fd = ::open (config().logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;

        auto line = std::string (call) + " " + path + "\n";
        (void) realWrite (fd, line.data(), line.size());
        realClose (fd);
    }

    bool shouldFail (unsigned call, const char* name, const char* path)
    {
        if (! config().active || (config().calls & call) == 0 || ! pathMatches (path))
            return false;

        logFault (name, path);
        return true;
    }

    bool shouldFailFd (unsigned call, const char* name, int fd)
    {
        if (! config().active || (config().calls & call) == 0)
            return false;

        auto path = pathOf (fd);
        return shouldFail (call, name, path.c_str());
    }

    // How many of `wanted` bytes a write to `fd` may pass: `wanted` when the
    // write is not to be touched, less when it crosses the byte limit, -1 when
    // it fails outright.
    long long allowedBytes (unsigned call, const char* name, int fd, size_t wanted)
    {
        if (! config().active || (config().calls & call) == 0)
            return (long long) wanted;

        auto path = pathOf (fd);
        if (! pathMatches (path.c_str()))
            return (long long) wanted;

        if (config().afterBytes < 0)
        {
            logFault (name, path);
            return -1;
        }

        auto already = bytesLet.load();
        auto room = config().afterBytes - already;

        if (room <= 0 && wanted > 0)
        {
            logFault (name, path);
            return -1;
        }

        auto let = (long long) wanted < room ? (long long) wanted : room;
        bytesLet += let;
        return let;
    }

    int fail()
    {
        errno = config().error;
        return -1;
    }
}

extern "C"
{
    // Re-reads the QEL_FAULT_* variables and resets the byte count.
    __attribute__((visibility ("default"))) void qel_faultshim_reload()
    {
        config() = readConfig();
        bytesLet = 0;
    }

    ssize_t write (int fd, const void* data, size_t size)
    {
        static auto next = real<ssize_t (*) (int, const void*, size_t)> ("write");
        auto let = allowedBytes (callWrite, "write", fd, size);
        return let < 0 ? fail() : next (fd, data, (size_t) let);
    }

    ssize_t writev (int fd, const struct iovec* vectors, int count)
    {
        static auto next = real<ssize_t (*) (int, const struct iovec*, int)> ("writev");
        static auto plainWrite = real<ssize_t (*) (int, const void*, size_t)> ("write");
        size_t total = 0;
        for (int i = 0; i < count; ++i)
            total += vectors[i].iov_len;

        auto let = allowedBytes (callWrite, "writev", fd, total);
        if (let < 0)
            return fail();
        if ((size_t) let == total)
            return next (fd, vectors, count);

        // Cut short: pass only the first `let` bytes.
        ssize_t written = 0;
        for (int i = 0; i < count && let > 0; ++i)
        {
            auto part = vectors[i].iov_len < (size_t) let ? vectors[i].iov_len : (size_t) let;
            auto n = plainWrite (fd, vectors[i].iov_base, part);
            if (n < 0)
                return written > 0 ? written : n;
            written += n;
            let -= n;
        }
        return written;
    }

    ssize_t pwrite (int fd, const void* data, size_t size, off_t offset)
    {
        static auto next = real<ssize_t (*) (int, const void*, size_t, off_t)> ("pwrite");
        auto let = allowedBytes (callPwrite, "pwrite", fd, size);
        return let < 0 ? fail() : next (fd, data, (size_t) let, offset);
    }

    ssize_t pwrite64 (int fd, const void* data, size_t size, off64_t offset)
    {
        static auto next = real<ssize_t (*) (int, const void*, size_t, off64_t)> ("pwrite64");
        auto let = allowedBytes (callPwrite, "pwrite64", fd, size);
        return let < 0 ? fail() : next (fd, data, (size_t) let, offset);
    }

    int fsync (int fd)
    {
        static auto next = real<int (*) (int)> ("fsync");
        return shouldFailFd (callFsync, "fsync", fd) ? fail() : next (fd);
    }

    int fdatasync (int fd)
    {
        static auto next = real<int (*) (int)> ("fdatasync");
        return shouldFailFd (callFdatasync, "fdatasync", fd) ? fail() : next (fd);
    }

    int close (int fd)
    {
        static auto next = real<int (*) (int)> ("close");
        auto failing = shouldFailFd (callClose, "close", fd);
        auto result = next (fd);
        return failing ? fail() : result;
    }

    int rename (const char* from, const char* to)
    {
        static auto next = real<int (*) (const char*, const char*)> ("rename");
        return (shouldFail (callRename, "rename", from) || shouldFail (callRename, "rename", to)) ? fail()
                                                                                                   : next (from, to);
    }

    int renameat (int fromDir, const char* from, int toDir, const char* to)
    {
        static auto next = real<int (*) (int, const char*, int, const char*)> ("renameat");
        return (shouldFail (callRename, "renameat", from) || shouldFail (callRename, "renameat", to))
                   ? fail() : next (fromDir, from, toDir, to);
    }

    int renameat2 (int fromDir, const char* from, int toDir, const char* to, unsigned flags)
    {
        static auto next = real<int (*) (int, const char*, int, const char*, unsigned)> ("renameat2");
        return (shouldFail (callRename, "renameat2", from) || shouldFail (callRename, "renameat2", to))
                   ? fail() : next (fromDir, from, toDir, to, flags);
    }

    int unlink (const char* path)
    {
        static auto next = real<int (*) (const char*)> ("unlink");
        return shouldFail (callUnlink, "unlink", path) ? fail() : next (path);
    }

    int unlinkat (int dir, const char* path, int flags)
    {
        static auto next = real<int (*) (int, const char*, int)> ("unlinkat");
        return shouldFail (callUnlink, "unlinkat", path) ? fail() : next (dir, path, flags);
    }

    int remove (const char* path)
    {
        static auto next = real<int (*) (const char*)> ("remove");
        return shouldFail (callUnlink, "remove", path) ? fail() : next (path);
    }
}
