#include "impulse/FileReadStream.h"

#include <cstring>

FileReadStream::FileReadStream (const File& source, int bufferSizeToUse)
    : file (source),
      length (file.openedOk() ? source.getSize() : 0),
      bufferSize (jmax (1, bufferSizeToUse)),
      buffer ((size_t) bufferSize)
{
}

bool FileReadStream::setPosition (int64 newPosition)
{
    position = jlimit ((int64) 0, length, newPosition);
    return true;
}

int FileReadStream::readFromFile (char* destination, int numBytes)
{
    numBytes = (int) jmin ((int64) numBytes, length - position);

    if (numBytes <= 0 || ! file.setPosition (position))
        return 0;

    return jmax (0, file.read (destination, numBytes));
}

int FileReadStream::read (void* destination, int maxBytes)
{
    auto* out = static_cast<char*> (destination);
    int done = 0;

    while (done < maxBytes && position < length)
    {
        auto offset = position - bufferStart;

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
            bufferStart = position;
            bufferedBytes = got;
        }
    }

    return done;
}
