#include "SoxAudio.h"
#include "support/FileContent.h"
#include "support/TestEnvironment.h"

#include <cstring>

namespace qeltest
{
    bool makeSoxAudio (const File& file, int channels, int frames, double sampleRate, const String& soxType)
    {
        // Each channel gets its own frequency so a swapped channel shows.
        String tones;
        for (int c = 0; c < channels; ++c)
            tones << " sine " << String (300 + 250 * c);

        // Rate and channels go to the null input too, or sox resamples.
        auto format = "-r " + String (sampleRate) + " -c " + String (channels);
        auto type = soxType.isNotEmpty() ? soxType : file.getFileExtension().substring (1).toLowerCase();
        auto bits = type == "ogg" ? String() : String (" -b 16");

        auto command = "sox -q " + format + " -n " + format + bits + " -t " + type
                        + " " + file.getFullPathName().quoted()
                        + (frames > 0 ? " synth " + String (frames) + "s" + tones + " gain -3"
                                      : String (" trim 0 0"))
                        + " 2>&1";
        return runShell (command) == 0 && file.existsAsFile();
    }

    std::vector<float> decodeWithSox (const File& file)
    {
        auto raw = file.getSiblingFile (file.getFileName() + ".f32");
        std::vector<float> values;

        if (runShell ("sox -q " + file.getFullPathName().quoted() + " -t f32 -e floating-point -L "
                      + raw.getFullPathName().quoted()) != 0)
            return values;

        auto bytes = fileBytes (raw);
        raw.deleteFile();

        values.resize (bytes.getSize() / sizeof (float));
        for (size_t i = 0; i < values.size(); ++i)
        {
            auto bits = ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + i * 4);
            std::memcpy (&values[i], &bits, sizeof (float));
        }
        return values;
    }
}
