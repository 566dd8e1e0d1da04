#pragma once

#include "platform/JuceHeader.h"

#include <utility>
#include <vector>

/** What a settings file holds, read forgivingly: as many of its pairs as its
    bytes give, in file order, names unique without regard to case (a later
    value replaces an earlier one, which keeps its place), every text valid
    UTF-8, empty names left out.

    The three forms are taken from the file's first bytes: "PROP" (the signed
    pair count, then each name and value as zero-terminated UTF-8), "CPRP"
    (a zlib stream of the same), and otherwise XML (a "PROPERTIES" element of
    "VALUE" elements carrying "name" and "val", or one child element as the
    value), in UTF-8 or, after a byte-order mark, UTF-16.

    Reading is linear in the file's size and bounded: at most 16 MiB of the
    file, or of what a compressed one unpacks to, is looked at. A path that is
    not a regular file is not opened. */
struct SettingsFileContent
{
    std::vector<std::pair<String, String>> pairs;

    /** Every byte was read as part of a pair or of the form: the file can be
        replaced without losing anything. False when it is not a regular file,
        could not be opened, or held anything that was skipped, cut short,
        repaired or beyond the bound. A missing or empty file is complete. */
    bool complete = true;

    /** Something other than a regular file (a folder, a FIFO, a device) is at the path. */
    bool notARegularFile = false;
};

/** The bound on what is read of a settings file. */
inline constexpr size_t maxSettingsBytes = 16 * 1024 * 1024;

SettingsFileContent readSettingsFile (const File& file);

/** The same from bytes already in memory (all of them are looked at, up to the bound). */
SettingsFileContent parseSettings (const void* data, size_t size);
