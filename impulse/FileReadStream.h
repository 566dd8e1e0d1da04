#pragma once

#include "platform/JuceHeader.h"

/** A file read as long as it was when opened, through a small buffer for the
    reader's many short reads (tags, numbers, the header's text), while a read
    of at least the buffer's size goes from the file straight into the
    caller's memory: samples reach the channels in one copy, as a plain read
    of the file gives them, not two through a buffer.

    The length is taken once, from the open file: FileInputStream asks the
    file system for it on every getTotalLength and isExhausted, which the
    record loops call for every tiny block. Nothing beyond that length is
    read; a file found shorter (cut since it was opened) or unreadable ends
    where the reading stopped. */
class FileReadStream : public InputStream
{
public:
    /** The buffer holds what the header's and the records' short reads need
        at a time; reads of more go past it. */
    explicit FileReadStream (const File& file, int bufferSize = 8192);
    ~FileReadStream() override;

    bool openedOk() const noexcept { return handle >= 0; }

    int64 getTotalLength() override { return length; }
    int64 getPosition() override { return position; }
    bool isExhausted() override { return position >= length; }

    /** Within the file: 0 to the length. */
    bool setPosition (int64 newPosition) override;
    int read (void* destination, int maxBytes) override;

private:
    /** Up to numBytes from the file at the present position. */
    int readFromFile (char* destination, int numBytes);

    int handle = -1;
    int64 length = 0;
    const int bufferSize;
    HeapBlock<char> buffer;
    int64 bufferStart = 0, position = 0;
    int bufferedBytes = 0;

    JUCE_DECLARE_NON_COPYABLE (FileReadStream)
};
