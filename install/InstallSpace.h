#pragma once

#include "platform/JuceHeader.h"

#include <optional>

/** The most room on its volume that installing dataArchive into directory
    takes at any moment, in bytes: every entry of the archive unpacked, plus a
    backup of the largest old package file already there and one rewritten
    copy of the largest entry, since an upgrade keeps a whole backup and saves
    through a whole temporary beside the file while both are on disk. Each file
    counts in whole 4 KiB blocks, as file systems allocate them.

    Nothing when the archive can't be opened as a zip archive or holds no entry. */
std::optional<int64> getBytesNeededToInstall (const File& dataArchive, const File& directory);

/** Bytes as whole megabytes of 1,048,576 bytes, for the room an installation
    needs (rounded up) and the room a volume has (rounded down), so a refusal
    never reads as if the two were equal. */
String megabytesRoundedUp (int64 bytes);
String megabytesRoundedDown (int64 bytes);
