/*
 * Serves reads from an open file by position, keeping the last buffered stretch as a window that
 * starts at bufferStart. read copies what the window covers and otherwise calls readFromFile, to
 * refill the window or to fill the caller's memory. Seeking only moves position, so the window
 * stays usable after a jump back into it.
 */
#include "impulse/FileReadStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** The size of the file open as `handle`, or -1. */
    int64 sizeOfOpenFile (int handle)
    {
        struct stat info;
        return ::fstat (handle, &info) == 0 ? (int64) info.st_size : -1;
    }
}

FileReadStream::FileReadStream (const File& file, int bufferSizeToUse)
    : bufferSize (jmax (1, bufferSizeToUse))
{
    if (file == File())
        return;

    do
    {
        handle = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);

    auto size = handle >= 0 ? sizeOfOpenFile (handle) : -1;

    // Covers a failed open and a failed size query; length stays 0, so read returns 0 without
    // touching the unallocated buffer.
    if (size < 0)
    {
        if (handle >= 0)
            ::close (handle);

        handle = -1;
        return;
    }

    length = size;
    buffer.malloc ((size_t) bufferSize);
}

FileReadStream::~FileReadStream()
{
    if (handle >= 0)
        ::close (handle);
}

bool FileReadStream::setPosition (int64 newPosition)
{
    position = jlimit ((int64) 0, length, newPosition);
    return true;
}

int FileReadStream::readFromFile (char* destination, int numBytes)
{
    auto wanted = (size_t) jmin ((int64) numBytes, length - position);

    for (;;)
    {
        // pread takes its offset from position and leaves the descriptor's own offset alone, so
        // setPosition needs no system call.
        auto got = ::pread (handle, destination, wanted, (off_t) position);

        if (got < 0 && errno == EINTR)
            continue;

        // Cut short since it was opened, or unreadable: the file ends here,
        // so that the loops that read to its end come to it.
        if (got <= 0 && wanted > 0)
            length = position;

        return (int) jmax ((ssize_t) 0, got);
    }
}

int FileReadStream::read (void* destination, int maxBytes)
{
    auto* out = static_cast<char*> (destination);
    int done = 0;

    while (done < maxBytes && position < length)
    {
        auto offset = position - bufferStart;

        // With 8192 bytes buffered from 0, a read of 500 at 8000 copies 192 here, then refills at
        // 8192 for the other 308.
        if (offset >= 0 && offset < bufferedBytes)
        {
            auto n = (int) jmin ((int64) (maxBytes - done), (int64) bufferedBytes - offset);
            std::memcpy (out + done, buffer + offset, (size_t) n);
            done += n;
            position += n;
            continue;
        }

        auto wanted = maxBytes - done;
        auto direct = wanted >= bufferSize;
        auto got = direct ? readFromFile (out + done, wanted) : readFromFile (buffer, bufferSize);

        if (got <= 0)
            break;

        if (direct)
        {
            done += got;
            position += got;
        }
        else
        {
            // position stays put: the next pass finds it inside the new window and copies from
            // there.
            bufferStart = position;
            bufferedBytes = got;
        }
    }

    return done;
}
