// Preloaded into a benchmark child (LD_PRELOAD) to make every fsync and
// fdatasync take QEL_BENCH_FSYNC_DELAY_US microseconds longer, as on a disk
// that flushes its cache for each: this machine's syncs are nearly free.

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
    useconds_t delay()
    {
        static const auto microseconds = []
        {
            auto* text = std::getenv ("QEL_BENCH_FSYNC_DELAY_US");
            return text == nullptr ? (useconds_t) 0 : (useconds_t) std::strtoul (text, nullptr, 10);
        }();

        return microseconds;
    }

    template <typename Function>
    Function next (const char* name)
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }
}

extern "C" int fsync (int fd)
{
    static auto real = next<int (*) (int)> ("fsync");
    auto result = real (fd);
    usleep (delay());
    return result;
}

extern "C" int fdatasync (int fd)
{
    static auto real = next<int (*) (int)> ("fdatasync");
    auto result = real (fd);
    usleep (delay());
    return result;
}
