#pragma once

#include "platform/JuceHeader.h"

#include <vector>

namespace qeltest
{
    struct PresetEntry
    {
        String name;
        String data;

        bool operator== (const PresetEntry& other) const { return name == other.name && data == other.data; }
    };

    std::ostream& operator<< (std::ostream& out, const PresetEntry& preset);

    /** Writes a small impulse file: `channels` channels of 16 samples, each
        sample `marker` (so a test can tell files apart), and the presets in
        exactly the given order, duplicates included. Fails the test when the
        file can't be written. */
    void writeImpulseFile (const File& file, float marker, const std::vector<PresetEntry>& presets, int channels = 2);

    /** What an impulse file on disk holds, read with the impulse reader
        whatever its extension. */
    struct ImpulseOnDisk
    {
        bool readable = false;
        float marker = 0.0f;
        int channels = 0;
        std::vector<PresetEntry> presets;   // in file order
        String filename;                   // the header's filename attribute
    };

    ImpulseOnDisk readImpulseFile (const File& file);

    /** Adds a preset to an installed impulse file, as the plug-in would. */
    void addPresetToFile (const File& file, const String& name, const String& data);
}
