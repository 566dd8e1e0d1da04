#pragma once

#include "platform/JuceHeader.h"

/** What the package's rooms measure like, from the files of a data archive:
    a table of each room's parameters (its stereo file) and a picture of its
    mid-band decay and its T30 per octave band. */
namespace PackageReport
{
    /** Measures the archive's stereo files, writes the picture as a PNG and
        gives the table (Markdown) in table. */
    Result describe (const File& archive, const File& picture, String& table);
}
