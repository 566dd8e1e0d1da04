#include "bench/RawFileOperations.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qelbench
{
    namespace
    {
        [[noreturn]] void fail (const String& what, const File& file)
        {
            throw std::runtime_error ((what + " " + file.getFullPathName() + ": " + String (std::strerror (errno))).toStdString());
        }

        /** Closes the descriptor on every exit. */
        struct Descriptor
        {
            explicit Descriptor (int handleToOwn) : handle (handleToOwn) {}
            ~Descriptor()   { if (handle >= 0) ::close (handle); }

            int release()   { auto h = handle; handle = -1; return h; }

            int handle;
        };
    }

    MemoryBlock readWholeFile (const File& file)
    {
        Descriptor in (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));

        if (in.handle < 0)
            fail ("Can't open", file);

        struct stat info;
        if (::fstat (in.handle, &info) != 0)
            fail ("Can't stat", file);

        MemoryBlock block ((size_t) info.st_size);
        auto* data = static_cast<char*> (block.getData());
        size_t done = 0;

        while (done < block.getSize())
        {
            auto got = ::read (in.handle, data + done, block.getSize() - done);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                fail ("Can't read", file);

            done += (size_t) got;
        }

        return block;
    }

    void writeNewFileSynced (const File& file, const void* data, size_t numBytes)
    {
        Descriptor out (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));

        if (out.handle < 0)
            fail ("Can't create", file);

        auto* bytes = static_cast<const char*> (data);

        while (numBytes > 0)
        {
            auto written = ::write (out.handle, bytes, numBytes);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                fail ("Can't write", file);

            bytes += written;
            numBytes -= (size_t) written;
        }

        if (::fsync (out.handle) != 0 && errno != EINVAL)
            fail ("Can't sync", file);

        if (::close (out.release()) != 0)
            fail ("Can't close", file);
    }

    void copyFileSynced (const File& source, const File& destination)
    {
        auto bytes = readWholeFile (source);
        writeNewFileSynced (destination, bytes.getData(), bytes.getSize());
    }
}
