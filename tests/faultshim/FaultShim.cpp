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
//
// Crash points, independent of the faults above (see tests/support/CrashPoints.h):
//   QEL_CRASH_FOLDER       absolute folder whose file system changes are counted:
//                          an open that creates, truncates or opens for writing,
//                          write/writev/pwrite, fsync/fdatasync (of a file or a
//                          folder), rename/renameat/renameat2, unlink/unlinkat/
//                          remove, mkdir/mkdirat, rmdir, ftruncate, on the folder
//                          itself or anything below it
//   QEL_CRASH_AT           k >= 1: the process kills itself with SIGKILL just
//                          before the k-th change; 0 or unset: only count
//   QEL_CRASH_SHADOW       folder (outside the counted one) in which what is
//                          durable is recorded, for rebuilding the folder as a
//                          power cut would leave it: on a sync of a file its
//                          bytes ("<dev>-<ino>.data"), on a sync of a folder its
//                          names ("<dev>-<ino>.dir": type, inode and name of
//                          each entry, each ended by a zero byte), and a marker
//                          ("<dev>-<ino>.truncated") while a file created or
//                          truncated has not been synced since
// qel_faultshim_changes() gives the number of changes counted so far.

// Our own open() and openat() would clash with the fortified inline wrappers.
#undef _FORTIFY_SOURCE

#ifndef _GNU_SOURCE
 #define _GNU_SOURCE
#endif

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <csignal>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

    struct CrashConfig
    {
        std::string folder, resolvedFolder, shadow;
        long long crashAt = 0;
        bool active() const { return ! folder.empty(); }
    };

    std::atomic<long long> changesSeen = { 0 };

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

    CrashConfig readCrashConfig()
    {
        CrashConfig c;

        if (auto* folder = std::getenv ("QEL_CRASH_FOLDER"); folder != nullptr && *folder != 0)
        {
            c.folder = folder;
            while (c.folder.size() > 1 && c.folder.back() == '/')
                c.folder.pop_back();

            char resolved[PATH_MAX];
            c.resolvedFolder = realpath (c.folder.c_str(), resolved) != nullptr ? resolved : c.folder;

            if (auto* at = std::getenv ("QEL_CRASH_AT"); at != nullptr)
                c.crashAt = std::atoll (at);
            if (auto* shadow = std::getenv ("QEL_CRASH_SHADOW"))
                c.shadow = shadow;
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

    CrashConfig& crashConfig()
    {
        static CrashConfig c = readCrashConfig();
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

    //==============================================================================
    // Crash points. The shim's own bookkeeping goes straight to the kernel, so it
    // is neither counted nor failed.

    bool isWithin (const std::string& path, const std::string& folder)
    {
        return path.compare (0, folder.size(), folder) == 0
            && (path.size() == folder.size() || path[folder.size()] == '/');
    }

    bool counted (const std::string& path)
    {
        auto& c = crashConfig();
        return c.active() && (isWithin (path, c.folder) || isWithin (path, c.resolvedFolder));
    }

    // A path as the kernel will take it: relative ones against the folder of
    // `dirFd` or the working folder.
    std::string absolutePath (int dirFd, const char* path)
    {
        if (path == nullptr)
            return {};
        if (path[0] == '/')
            return path;

        std::string base;
        if (dirFd == AT_FDCWD)
        {
            char cwd[PATH_MAX];
            base = getcwd (cwd, sizeof (cwd)) != nullptr ? cwd : "";
        }
        else
        {
            base = pathOf (dirFd);
        }

        return base + "/" + path;
    }

    // Called just before a change to `path`: counts it, and at the chosen
    // change the process dies as if its power had been pulled.
    void beforeChange (const std::string& path)
    {
        if (! counted (path))
            return;

        auto k = ++changesSeen;
        if (k == crashConfig().crashAt)
            syscall (SYS_kill, (pid_t) syscall (SYS_getpid), SIGKILL);
    }

    void beforeChangeFd (int fd)
    {
        if (crashConfig().active())
            beforeChange (pathOf (fd));
    }

    bool recordingDurability (const std::string& path)
    {
        return ! crashConfig().shadow.empty() && counted (path);
    }

    std::string shadowName (const struct stat& info, const char* suffix)
    {
        return crashConfig().shadow + "/" + std::to_string ((unsigned long long) info.st_dev) + "-"
             + std::to_string ((unsigned long long) info.st_ino) + suffix;
    }

    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            auto n = (ssize_t) syscall (SYS_write, fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= (size_t) n;
        }
        return true;
    }

    int openRaw (const std::string& path, int flags, mode_t mode = 0)
    {
        return (int) syscall (SYS_openat, AT_FDCWD, path.c_str(), flags | O_CLOEXEC, mode);
    }

    void closeRaw (int fd)                      { syscall (SYS_close, fd); }
    void unlinkRaw (const std::string& path)    { syscall (SYS_unlinkat, AT_FDCWD, path.c_str(), 0); }

    // Writes a shadow file whole, then renames it into place, so a kill in
    // between leaves the previous record.
    void writeShadow (const std::string& name, const std::string& content)
    {
        auto partial = name + ".partial";
        auto fd = openRaw (partial, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return;

        auto ok = writeAll (fd, content.data(), content.size());
        closeRaw (fd);

        if (ok)
            syscall (SYS_renameat, AT_FDCWD, partial.c_str(), AT_FDCWD, name.c_str());
        else
            unlinkRaw (partial);
    }

    // A file created or truncated holds nothing durable until it is synced.
    void markTruncated (int fd)
    {
        struct stat info;
        if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            return;

        writeShadow (shadowName (info, ".truncated"), {});
        unlinkRaw (shadowName (info, ".data"));
    }

    std::string contentOf (int fd)
    {
        std::string content;
        auto reader = openRaw ("/proc/self/fd/" + std::to_string (fd), O_RDONLY);
        if (reader < 0)
            return content;

        char buffer[65536];
        for (;;)
        {
            auto n = (ssize_t) syscall (SYS_read, reader, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            content.append (buffer, (size_t) n);
        }

        closeRaw (reader);
        return content;
    }

    std::string listingOf (int fd)
    {
        std::string listing;
        auto dirFd = openRaw ("/proc/self/fd/" + std::to_string (fd), O_RDONLY | O_DIRECTORY);
        if (dirFd < 0)
            return listing;

        auto* dir = fdopendir (dirFd);
        if (dir == nullptr)
        {
            closeRaw (dirFd);
            return listing;
        }

        while (auto* entry = readdir (dir))
        {
            std::string name = entry->d_name;
            struct stat info;
            if (name == "." || name == ".." || fstatat (dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;

            listing += S_ISDIR (info.st_mode) ? "d" : (S_ISREG (info.st_mode) ? "f" : "o");
            listing += '\0';
            listing += std::to_string ((unsigned long long) info.st_ino);
            listing += '\0';
            listing += name;
            listing += '\0';
        }

        closedir (dir);
        return listing;
    }

    // After a successful sync: what it made durable.
    void recordSync (int fd)
    {
        if (! recordingDurability (pathOf (fd)))
            return;

        struct stat info;
        if (fstat (fd, &info) != 0)
            return;

        if (S_ISDIR (info.st_mode))
        {
            writeShadow (shadowName (info, ".dir"), listingOf (fd));
        }
        else if (S_ISREG (info.st_mode))
        {
            writeShadow (shadowName (info, ".data"), contentOf (fd));
            unlinkRaw (shadowName (info, ".truncated"));
        }
    }

    // One change, counted once, when either end of a rename is in the folder.
    void beforeRename (int fromDir, const char* from, int toDir, const char* to)
    {
        if (! crashConfig().active())
            return;

        auto source = absolutePath (fromDir, from);
        beforeChange (counted (source) ? source : absolutePath (toDir, to));
    }

    bool opensForChange (int flags)
    {
        return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
    }

    bool exists (const std::string& path)
    {
        struct stat info;
        return lstat (path.c_str(), &info) == 0;
    }

    template <typename Open>
    int openCounted (int dirFd, const char* path, int flags, Open&& realOpen)
    {
        if (! crashConfig().active() || ! opensForChange (flags))
            return realOpen();

        auto absolute = absolutePath (dirFd, path);
        auto recording = recordingDurability (absolute);
        auto existed = recording && exists (absolute);
        beforeChange (absolute);

        auto fd = realOpen();
        if (fd >= 0 && recording && ((flags & O_TRUNC) != 0 || ((flags & O_CREAT) != 0 && ! existed)))
            markTruncated (fd);
        return fd;
    }

    mode_t modeArgument (int flags, va_list arguments)
    {
        return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (arguments, int) : 0;
    }
}

extern "C"
{
    // What tests call through dlsym.
    void qel_faultshim_reload();
    long long qel_faultshim_changes();

    // Re-reads the QEL_FAULT_* variables and resets the byte count.
    __attribute__((visibility ("default"))) void qel_faultshim_reload()
    {
        config() = readConfig();
        crashConfig() = readCrashConfig();
        bytesLet = 0;
        changesSeen = 0;
    }

    // The file system changes counted under QEL_CRASH_FOLDER since the last reload.
    __attribute__((visibility ("default"))) long long qel_faultshim_changes()
    {
        return changesSeen.load();
    }

    int open (const char* path, int flags, ...)
    {
        static auto next = real<int (*) (const char*, int, ...)> ("open");
        va_list arguments;
        va_start (arguments, flags);
        auto mode = modeArgument (flags, arguments);
        va_end (arguments);
        return openCounted (AT_FDCWD, path, flags, [&] { return next (path, flags, mode); });
    }

    int open64 (const char* path, int flags, ...)
    {
        static auto next = real<int (*) (const char*, int, ...)> ("open64");
        va_list arguments;
        va_start (arguments, flags);
        auto mode = modeArgument (flags, arguments);
        va_end (arguments);
        return openCounted (AT_FDCWD, path, flags, [&] { return next (path, flags, mode); });
    }

    int openat (int dirFd, const char* path, int flags, ...)
    {
        static auto next = real<int (*) (int, const char*, int, ...)> ("openat");
        va_list arguments;
        va_start (arguments, flags);
        auto mode = modeArgument (flags, arguments);
        va_end (arguments);
        return openCounted (dirFd, path, flags, [&] { return next (dirFd, path, flags, mode); });
    }

    int openat64 (int dirFd, const char* path, int flags, ...)
    {
        static auto next = real<int (*) (int, const char*, int, ...)> ("openat64");
        va_list arguments;
        va_start (arguments, flags);
        auto mode = modeArgument (flags, arguments);
        va_end (arguments);
        return openCounted (dirFd, path, flags, [&] { return next (dirFd, path, flags, mode); });
    }

    int creat (const char* path, mode_t mode)
    {
        static auto next = real<int (*) (const char*, mode_t)> ("creat");
        return openCounted (AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, [&] { return next (path, mode); });
    }

    int ftruncate (int fd, off_t length)
    {
        static auto next = real<int (*) (int, off_t)> ("ftruncate");
        beforeChangeFd (fd);
        auto result = next (fd, length);
        if (result == 0 && recordingDurability (pathOf (fd)))
            markTruncated (fd);
        return result;
    }

    int ftruncate64 (int fd, off64_t length)
    {
        static auto next = real<int (*) (int, off64_t)> ("ftruncate64");
        beforeChangeFd (fd);
        auto result = next (fd, length);
        if (result == 0 && recordingDurability (pathOf (fd)))
            markTruncated (fd);
        return result;
    }

    int mkdir (const char* path, mode_t mode)
    {
        static auto next = real<int (*) (const char*, mode_t)> ("mkdir");
        if (crashConfig().active())
            beforeChange (absolutePath (AT_FDCWD, path));
        return next (path, mode);
    }

    int mkdirat (int dirFd, const char* path, mode_t mode)
    {
        static auto next = real<int (*) (int, const char*, mode_t)> ("mkdirat");
        if (crashConfig().active())
            beforeChange (absolutePath (dirFd, path));
        return next (dirFd, path, mode);
    }

    int rmdir (const char* path)
    {
        static auto next = real<int (*) (const char*)> ("rmdir");
        if (crashConfig().active())
            beforeChange (absolutePath (AT_FDCWD, path));
        return next (path);
    }

    ssize_t write (int fd, const void* data, size_t size)
    {
        static auto next = real<ssize_t (*) (int, const void*, size_t)> ("write");
        beforeChangeFd (fd);
        auto let = allowedBytes (callWrite, "write", fd, size);
        return let < 0 ? fail() : next (fd, data, (size_t) let);
    }

    ssize_t writev (int fd, const struct iovec* vectors, int count)
    {
        static auto next = real<ssize_t (*) (int, const struct iovec*, int)> ("writev");
        static auto plainWrite = real<ssize_t (*) (int, const void*, size_t)> ("write");
        beforeChangeFd (fd);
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
        beforeChangeFd (fd);
        auto let = allowedBytes (callPwrite, "pwrite", fd, size);
        return let < 0 ? fail() : next (fd, data, (size_t) let, offset);
    }

    ssize_t pwrite64 (int fd, const void* data, size_t size, off64_t offset)
    {
        static auto next = real<ssize_t (*) (int, const void*, size_t, off64_t)> ("pwrite64");
        beforeChangeFd (fd);
        auto let = allowedBytes (callPwrite, "pwrite64", fd, size);
        return let < 0 ? fail() : next (fd, data, (size_t) let, offset);
    }

    int fsync (int fd)
    {
        static auto next = real<int (*) (int)> ("fsync");
        beforeChangeFd (fd);
        if (shouldFailFd (callFsync, "fsync", fd))
            return fail();

        auto result = next (fd);
        if (result == 0)
            recordSync (fd);
        return result;
    }

    int fdatasync (int fd)
    {
        static auto next = real<int (*) (int)> ("fdatasync");
        beforeChangeFd (fd);
        if (shouldFailFd (callFdatasync, "fdatasync", fd))
            return fail();

        auto result = next (fd);
        if (result == 0)
            recordSync (fd);
        return result;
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
        beforeRename (AT_FDCWD, from, AT_FDCWD, to);
        return (shouldFail (callRename, "rename", from) || shouldFail (callRename, "rename", to)) ? fail()
                                                                                                   : next (from, to);
    }

    int renameat (int fromDir, const char* from, int toDir, const char* to)
    {
        static auto next = real<int (*) (int, const char*, int, const char*)> ("renameat");
        beforeRename (fromDir, from, toDir, to);
        return (shouldFail (callRename, "renameat", from) || shouldFail (callRename, "renameat", to))
                   ? fail() : next (fromDir, from, toDir, to);
    }

    int renameat2 (int fromDir, const char* from, int toDir, const char* to, unsigned flags)
    {
        static auto next = real<int (*) (int, const char*, int, const char*, unsigned)> ("renameat2");
        beforeRename (fromDir, from, toDir, to);
        return (shouldFail (callRename, "renameat2", from) || shouldFail (callRename, "renameat2", to))
                   ? fail() : next (fromDir, from, toDir, to, flags);
    }

    int unlink (const char* path)
    {
        static auto next = real<int (*) (const char*)> ("unlink");
        if (crashConfig().active())
            beforeChange (absolutePath (AT_FDCWD, path));
        return shouldFail (callUnlink, "unlink", path) ? fail() : next (path);
    }

    int unlinkat (int dir, const char* path, int flags)
    {
        static auto next = real<int (*) (int, const char*, int)> ("unlinkat");
        if (crashConfig().active())
            beforeChange (absolutePath (dir, path));
        return shouldFail (callUnlink, "unlinkat", path) ? fail() : next (dir, path, flags);
    }

    int remove (const char* path)
    {
        static auto next = real<int (*) (const char*)> ("remove");
        if (crashConfig().active())
            beforeChange (absolutePath (AT_FDCWD, path));
        return shouldFail (callUnlink, "remove", path) ? fail() : next (path);
    }
}
