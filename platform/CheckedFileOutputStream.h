#pragma once

#include "platform/JuceHeader.h"

/** An output stream that creates a new file and notices every byte that does
    not reach it.

    The framework's FileOutputStream treats a short write (a full disk, a file
    size limit) as success, so a caller cannot tell a truncated file from a
    good one. This stream writes through POSIX calls, retries partial and
    interrupted writes, and remembers the first failure: from then on every
    write fails. finish() flushes, syncs and closes the file and tells whether
    all of it was written.

    The file must not exist yet; opening fails when it does.
*/
class CheckedFileOutputStream : public OutputStream
{
public:
    CheckedFileOutputStream (const File& fileToCreate, size_t bufferSizeToUse);

    /** Writes out what is buffered and closes the file, without syncing it.
        Call finish() to learn whether the file is complete. */
    ~CheckedFileOutputStream() override;

    bool openedOk() const noexcept                  { return opened; }
    bool failedToWrite() const noexcept             { return status.failed(); }

    /** The first failure (opening, writing, syncing or closing), or ok. */
    const Result& getStatus() const noexcept        { return status; }

    /** The errno of the first failure, or 0. */
    int getErrorNumber() const noexcept             { return errorNumber; }
    const File& getFile() const noexcept            { return file; }

    /** Writes out the buffer, syncs the file to disk and closes it. True only
        when the file was opened and every byte written so far reached it.
        Later calls return the same answer; writes after it fail. */
    bool finish();

    //==============================================================================
    void flush() override;
    int64 getPosition() override                    { return position; }
    bool setPosition (int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeOut (const char* data, size_t numBytes);
    bool flushBuffer();
    void closeHandle();
    void setFailure (const String& what, int error);

    File file;
    int fileHandle = -1;
    HeapBlock<char> buffer;
    size_t bufferSize, bytesInBuffer = 0;
    int64 position = 0;
    Result status { Result::ok() };
    int errorNumber = 0;
    bool opened = false, finished = false;

    JUCE_DECLARE_NON_COPYABLE (CheckedFileOutputStream)
};
