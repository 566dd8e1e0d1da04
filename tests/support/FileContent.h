#pragma once

#include "platform/JuceHeader.h"

#include <ostream>

namespace qeltest
{
    /** The whole content of a file, for byte-for-byte comparisons (empty when
        it does not exist or can't be read). */
    MemoryBlock fileBytes (const File& file);

    /** The names in `folder` (hidden ones included) other than `except`, sorted,
        for "nothing else was left behind" checks. */
    StringArray namesIn (const File& folder, const StringArray& except = {});

    /** Writes `size` bytes to a file (created or truncated) with plain system calls, past any
        buffering of the framework's; the errno of the first failure, 0 when
        everything was written. */
    int writeWithSystemCalls (const File& file, size_t size);
}

namespace juce
{
    // Readable failure messages when two contents or two listings differ.
    inline void PrintTo (const MemoryBlock& bytes, std::ostream* os)
    {
        *os << bytes.getSize() << " bytes starting "
            << String::toHexString (bytes.getData(), (int) jmin ((size_t) 16, bytes.getSize())).toStdString();
    }

    inline void PrintTo (const StringArray& names, std::ostream* os)
    {
        *os << "{ " << names.joinIntoString (", ").toStdString() << " }";
    }
}
