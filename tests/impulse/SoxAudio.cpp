/*
 * Runs sox as an outside program to give tests audio files and a second opinion on their contents.
 * makeSoxAudio builds a command line that synthesises one sine per channel; decodeWithSox has sox
 * write raw floats beside the file, loads them and deletes that copy.
 */
#include "SoxAudio.h"
#include "support/FileContent.h"
#include "support/ProgramRunner.h"

#include <cstring>

namespace qeltest
{
    bool makeSoxAudio (const File& file, int channels, int frames, double sampleRate, const String& soxType)
    {
        // Rate and channels go to the null input too, or sox resamples.
        const StringArray format { "-r", String (sampleRate), "-c", String (channels) };
        // With no type given, "mono.WAV" yields "wav".
        auto type = soxType.isNotEmpty() ? soxType : file.getFileExtension().substring (1).toLowerCase();

        StringArray command { "sox", "-q" };
        command.addArray (format);
        command.add ("-n");
        command.addArray (format);
        // Vorbis has no bit depth to set.
        if (type != "ogg")
            command.addArray ({ "-b", "16" });
        command.addArray ({ "-t", type, file.getFullPathName() });

        if (frames > 0)
        {
            // The "s" suffix makes sox count samples; a bare number would mean seconds.
            command.addArray ({ "synth", String (frames) + "s" });

            // Each channel gets its own frequency so a swapped channel shows.
            for (int c = 0; c < channels; ++c)
                command.addArray ({ "sine", String (300 + 250 * c) });

            command.addArray ({ "gain", "-3" });
        }
        else
        {
            // Trimming to zero length leaves a header without samples.
            command.addArray ({ "trim", "0", "0" });
        }

        return runProgram (command).exitCode == 0 && file.existsAsFile();
    }

    std::vector<float> decodeWithSox (const File& file)
    {
        auto raw = file.getSiblingFile (file.getFileName() + ".f32");
        std::vector<float> values;

        if (runProgram ({ "sox", "-q", file.getFullPathName(), "-t", "f32", "-e", "floating-point", "-L",
                          raw.getFullPathName() }).exitCode != 0)
            return values;

        auto bytes = fileBytes (raw);
        raw.deleteFile();

        values.resize (bytes.getSize() / sizeof (float));
        for (size_t i = 0; i < values.size(); ++i)
        {
            // Assembled from little-endian bytes, then copied bit by bit, so neither host byte
            // order nor alignment matters.
            auto bits = ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + i * 4);
            std::memcpy (&values[i], &bits, sizeof (float));
        }
        return values;
    }
}
