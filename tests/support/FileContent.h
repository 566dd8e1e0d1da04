#pragma once

#include "platform/JuceHeader.h"

#include <ostream>

namespace qeltest
{
    /** The whole content of a file, for byte-for-byte comparisons (empty when
        it does not exist or can't be read). */
    MemoryBlock fileBytes (const File& file);
}

namespace juce
{
    // A readable failure message when two contents differ.
    inline void PrintTo (const MemoryBlock& bytes, std::ostream* os)
    {
        *os << bytes.getSize() << " bytes starting "
            << String::toHexString (bytes.getData(), (int) jmin ((size_t) 16, bytes.getSize())).toStdString();
    }
}
