#pragma once

#include "platform/JuceHeader.h"

#include <utility>
#include <vector>

namespace qeltest
{
    /** Name/value pairs of a settings file, in file order. */
    using SettingsPairs = std::vector<std::pair<String, String>>;

    /** The plug-in's settings file under the current HOME, spelt out here
        rather than taken from the code under test. */
    File settingsFileUnderHome();

    /** "PROP", the pair count as 32-bit little-endian, then each name and
        value as UTF-8 followed by one zero byte. Built byte by byte. */
    MemoryBlock binarySettings (const SettingsPairs& pairs);

    /** "CPRP" followed by a zlib stream (made with zlib itself) of the count
        and pairs of the binary form; at level 0 the stream holds them as
        they are (a stored block), so that a test can change a byte. */
    MemoryBlock compressedSettings (const SettingsPairs& pairs, int level = 9);

    /** A "PROPERTIES" document of "VALUE" elements with "name" and "val". */
    String xmlSettings (const SettingsPairs& pairs);

    /** Writes bytes to a file, creating its parent folders. */
    void writeBytes (const File& file, const MemoryBlock& bytes);
}
