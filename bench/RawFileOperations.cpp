/*
 * Reads and writes whole files with bare POSIX calls, as a baseline for timing. Reading opens the
 * file, takes its size and loops until that many bytes have arrived. Writing goes through a
 * temporary file, and the order of its steps is what makes it durable: data synced, handle closed,
 * file renamed, folder synced. Failures end in an exception, and Descriptor closes open handles on
 * the way out.
 */
#include "bench/RawFileOperations.h"

#include <cerrno>
#include <cstdio>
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
            // The source is left with -1, so only one of the two objects closes the handle.
            Descriptor (Descriptor&& other) noexcept : handle (other.release()) {}
            Descriptor (const Descriptor&) = delete;
            Descriptor& operator= (const Descriptor&) = delete;
            ~Descriptor()   { if (handle >= 0) ::close (handle); }

            // Hands the handle to the caller, who must close it from then on.
            int release() noexcept   { auto h = handle; handle = -1; return h; }

            int handle;
        };

        Descriptor openForReading (const File& file)
        {
            Descriptor in (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));

            if (in.handle < 0)
                fail ("Can't open", file);

            return in;
        }

        size_t sizeOf (const Descriptor& in, const File& file)
        {
            struct stat info;
            if (::fstat (in.handle, &info) != 0)
                fail ("Can't stat", file);

            return (size_t) info.st_size;
        }

        // read may deliver less than asked, so the loop continues from the bytes already stored.
        // An interrupted call is simply repeated; reaching the end of the file before numBytes
        // counts as a failure.
        void readExactly (const Descriptor& in, const File& file, void* destination, size_t numBytes)
        {
            auto* data = static_cast<char*> (destination);
            size_t done = 0;

            while (done < numBytes)
            {
                auto got = ::read (in.handle, data + done, numBytes - done);

                if (got < 0 && errno == EINTR)
                    continue;

                if (got <= 0)
                    fail ("Can't read", file);

                done += (size_t) got;
            }
        }

        void sync (int handle, const File& file)
        {
            // fsync reports EINVAL for a handle that doesn't support syncing; that is tolerated,
            // other errors are not.
            if (::fsync (handle) != 0 && errno != EINVAL)
                fail ("Can't sync", file);
        }
    }

    MemoryBlock readWholeFile (const File& file)
    {
        auto in = openForReading (file);
        MemoryBlock block (sizeOf (in, file));
        readExactly (in, file, block.getData(), block.getSize());
        return block;
    }

    AudioBuffer<float> readWholeFileLikeTheReader (const File& file, int channels)
    {
        auto in = openForReading (file);
        auto numBytes = sizeOf (in, file);
        // Both additions round up so that the bytes always fit. For 1000 bytes and 2 channels:
        // 1000 / 4 + 1 = 251, then 251 / 2 + 1 = 126 samples per channel, or 1008 bytes in all.
        // channels must not be 0.
        auto samplesPerChannel = (int) ((numBytes / sizeof (float) + 1) / (size_t) channels + 1);

        AudioBuffer<float> buffer;
        buffer.setSize (channels, samplesPerChannel, false, true);
        // The bytes run on from the first channel into the following ones, which relies on the
        // buffer keeping its channels in one block. They are not decoded or split by channel.
        readExactly (in, file, buffer.getWritePointer (0), numBytes);
        return buffer;
    }

    void writeFileDurablyRaw (const File& file, const void* data, size_t numBytes)
    {
        // The temporary sits in the same folder because rename replaces a file in one step only
        // within one file system. "hall.wav" becomes ".hall.wav.raw.partial".
        auto temporary = file.getSiblingFile ("." + file.getFileName() + ".raw.partial");

        {
            // O_EXCL makes this fail when the temporary already exists, instead of writing into
            // another run's file.
            Descriptor out (::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));

            if (out.handle < 0)
                fail ("Can't create", temporary);

            auto* bytes = static_cast<const char*> (data);

            while (numBytes > 0)
            {
                auto written = ::write (out.handle, bytes, numBytes);

                if (written < 0 && errno == EINTR)
                    continue;

                if (written <= 0)
                    fail ("Can't write", temporary);

                // write may take only part of the data, so both the position and the remainder
                // move by what was accepted.
                bytes += written;
                numBytes -= (size_t) written;
            }

            // Must come before the rename, or after a crash the final name could stand for data
            // that never reached the disk.
            sync (out.handle, temporary);

            // The handle is released first so that the destructor doesn't close it again. close is
            // checked because it can report a late write error.
            if (::close (out.release()) != 0)
                fail ("Can't close", temporary);
        }

        if (std::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
            fail ("Can't rename over", file);

        auto folder = file.getParentDirectory();
        // The rename changes the folder, not the file, so the folder needs its own sync for the
        // new name to survive a crash.
        Descriptor folderHandle (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));

        if (folderHandle.handle < 0)
            fail ("Can't open", folder);

        sync (folderHandle.handle, folder);
    }

    void copyFileDurablyRaw (const File& source, const File& destination)
    {
        // The source is held in memory as a whole and its handle is closed before writing starts.
        auto bytes = readWholeFile (source);
        writeFileDurablyRaw (destination, bytes.getData(), bytes.getSize());
    }
}
