// Preloaded into the built program (LD_PRELOAD) to hold it inside one step of
// its run, so that a test can read the screen while that step works: each
// fsync or removal of a path matching one of the patterns in QEL_GATE_PATHS
// ('|' between them, fnmatch with '*' matching '/') first writes
// "<call> <path>" to QEL_GATE_FOLDER/held and waits until the test deletes
// that file. Holding the call holds the thread that makes it, as a slow disk
// would.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <unistd.h>

namespace
{
    template <typename Function>
    Function next (const char* name)
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    bool matches (const std::string& path)
    {
        auto* patterns = std::getenv ("QEL_GATE_PATHS");

        if (patterns == nullptr || *patterns == 0 || path.empty())
            return false;

        std::string all (patterns);

        for (size_t start = 0; start <= all.size();)
        {
            auto end = all.find ('|', start);
            if (end == std::string::npos)
                end = all.size();

            auto pattern = all.substr (start, end - start);
            if (! pattern.empty() && fnmatch (pattern.c_str(), path.c_str(), 0) == 0)
                return true;

            start = end + 1;
        }

        return false;
    }

    // Announces the call and waits for the test to let it go.
    void holdIfMatching (const char* call, const std::string& path)
    {
        auto* folder = std::getenv ("QEL_GATE_FOLDER");

        if (folder == nullptr || ! matches (path))
            return;

        const auto savedErrno = errno;
        const std::string held = std::string (folder) + "/held", written = held + ".new";

        if (auto* out = std::fopen (written.c_str(), "w"))
        {
            std::fprintf (out, "%s %s\n", call, path.c_str());
            std::fclose (out);
            std::rename (written.c_str(), held.c_str());

            while (access (held.c_str(), F_OK) == 0)
                usleep (500);
        }

        errno = savedErrno;
    }

    std::string pathOfDescriptor (int fd)
    {
        char link[64], target[PATH_MAX];
        std::snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
        auto n = readlink (link, target, sizeof (target) - 1);
        return n > 0 ? std::string (target, (size_t) n) : std::string();
    }

    std::string pathAt (int dirfd, const char* path)
    {
        if (path == nullptr)
            return {};

        if (path[0] == '/' || dirfd == AT_FDCWD)
            return path;

        return pathOfDescriptor (dirfd) + "/" + path;
    }
}

extern "C" int fsync (int fd)
{
    static auto real = next<int (*) (int)> ("fsync");
    holdIfMatching ("fsync", pathOfDescriptor (fd));
    return real (fd);
}

extern "C" int fdatasync (int fd)
{
    static auto real = next<int (*) (int)> ("fdatasync");
    holdIfMatching ("fsync", pathOfDescriptor (fd));
    return real (fd);
}

extern "C" int unlink (const char* path)
{
    static auto real = next<int (*) (const char*)> ("unlink");
    holdIfMatching ("unlink", path);
    return real (path);
}

extern "C" int unlinkat (int dirfd, const char* path, int flags)
{
    static auto real = next<int (*) (int, const char*, int)> ("unlinkat");
    holdIfMatching ("unlink", pathAt (dirfd, path));
    return real (dirfd, path, flags);
}

extern "C" int remove (const char* path)
{
    static auto real = next<int (*) (const char*)> ("remove");
    holdIfMatching ("unlink", path);
    return real (path);
}
