/*
 * Collects bytes in a memory buffer and passes them to a POSIX descriptor. The descriptor and the
 * status together gate the work: writing needs an open descriptor and no earlier failure. Errors
 * from the system calls go through one function that keeps the first. Finishing must come last,
 * since it closes the descriptor.
 */
#include "platform/CheckedFileOutputStream.h"
#include "platform/DiskSync.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The buffer holds at least one byte, even when a size of 0 is asked for.
CheckedFileOutputStream::CheckedFileOutputStream (const File& fileToCreate, size_t bufferSizeToUse)
    : file (fileToCreate), bufferSize (jmax ((size_t) 1, bufferSizeToUse))
{
    buffer.malloc (bufferSize);

    do
    {
        // O_EXCL makes creation fail on an existing file instead of overwriting it, and O_CLOEXEC
        // keeps the descriptor from programs started later.
        fileHandle = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }
    while (fileHandle < 0 && errno == EINTR);

    opened = fileHandle >= 0;

    if (! opened)
        setFailure ("Could not create ", errno);
}

CheckedFileOutputStream::~CheckedFileOutputStream()
{
    // After finish() the descriptor is -1 and nothing is left to do here.
    if (fileHandle >= 0)
    {
        flushBuffer();
        closeHandle();
    }
}

bool CheckedFileOutputStream::finish()
{
    if (fileHandle >= 0)
    {
        flushBuffer();

        if (status.wasOk() && ! syncToDisk (fileHandle))
            setFailure ("Could not sync ", errno);

        // Closing can record a failure too, so the status is read again afterwards for the answer.
        closeHandle();
        finished = true;
    }

    return finished && status.wasOk();
}

void CheckedFileOutputStream::flush()
{
    flushBuffer();
}

bool CheckedFileOutputStream::setPosition (int64 newPosition)
{
    // Buffered bytes belong at the old offset and must go out before the descriptor moves.
    if (fileHandle < 0 || ! flushBuffer())
        return false;

    if (::lseek (fileHandle, (off_t) newPosition, SEEK_SET) != (off_t) newPosition)
    {
        setFailure ("Could not seek in ", errno);
        return false;
    }

    position = newPosition;
    return true;
}

bool CheckedFileOutputStream::write (const void* data, size_t numBytes)
{
    if (fileHandle < 0 || status.failed())
        return false;

    if (numBytes == 0)
        return true;

    auto* bytes = static_cast<const char*> (data);

    // With a buffer of 8 holding 6, a write of 5 empties it first and is then buffered; a write of
    // 20 empties it and goes straight to the file.
    if (bytesInBuffer + numBytes > bufferSize)
    {
        if (! flushBuffer())
            return false;

        if (numBytes > bufferSize)
        {
            if (! writeOut (bytes, numBytes))
                return false;

            position += (int64) numBytes;
            return true;
        }
    }

    memcpy (buffer + bytesInBuffer, bytes, numBytes);
    bytesInBuffer += numBytes;
    // The position counts bytes accepted, including those still in the buffer.
    position += (int64) numBytes;
    return true;
}

bool CheckedFileOutputStream::writeOut (const char* data, size_t numBytes)
{
    // The system may take only part of the data, so the loop goes on with the rest.
    while (numBytes > 0)
    {
        auto written = ::write (fileHandle, data, numBytes);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            setFailure ("Could not write ", errno);
            return false;
        }

        if (written == 0)
        {
            // A result of 0 sets no errno, so a full disk is reported; retrying could loop
            // forever.
            setFailure ("Could not write ", ENOSPC);
            return false;
        }

        data += written;
        numBytes -= (size_t) written;
    }

    return true;
}

bool CheckedFileOutputStream::flushBuffer()
{
    if (fileHandle < 0 || status.failed())
        return false;

    auto ok = writeOut (buffer, bytesInBuffer);
    // The buffer is emptied even on failure, as the recorded status blocks further writes anyway.
    bytesInBuffer = 0;
    return ok;
}

void CheckedFileOutputStream::closeHandle()
{
    // On Linux the descriptor is gone even when close reports EINTR.
    if (::close (fileHandle) != 0 && errno != EINTR)
        setFailure ("Could not close ", errno);

    fileHandle = -1;
}

void CheckedFileOutputStream::setFailure (const String& what, int error)
{
    // Later errors are often consequences of the first, so they don't replace it.
    if (status.wasOk())
    {
        errorNumber = error;
        status = Result::fail (what + file.getFullPathName() + ": " + String (std::strerror (error)));
    }
}
