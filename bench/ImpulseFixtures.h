#pragma once

#include "platform/JuceHeader.h"

#include <vector>

class QEL_ImpulseFile;

namespace qelbench
{
    /** One impulse file size of the benchmark. */
    struct ImpulseCase
    {
        int channels;
        int seconds;
        int sampleRate;
        bool scrambled;

        int64 numSamples() const noexcept       { return (int64) seconds * sampleRate; }
        String describe() const;
    };

    /** The sizes measured, smallest first; quick gives the two smallest only. */
    std::vector<ImpulseCase> getImpulseCases (bool quick);

    /** A document like a package file: decaying noise on every channel, the
        header's sample pool, and the given presets (name, data pairs). */
    std::unique_ptr<QEL_ImpulseFile> makeImpulseDocument (const ImpulseCase& impulse, const StringPairArray& presets);

    /** The presets of a package file, and those of a user's older copy of it:
        some of the package's, edited, and some of the user's own. */
    StringPairArray getPackagePresets();
    StringPairArray getUserPresets();

    /** makeImpulseDocument with `count` presets of the user's own, named by
        userPresetName, none of them the package's. The list is built in its
        sorted order directly, so that making it costs no merge. */
    std::unique_ptr<QEL_ImpulseFile> makeImpulseDocumentWithPresets (const ImpulseCase& impulse, int count);
    String userPresetName (int index);

    /** Saves the document; throws std::runtime_error when that fails. */
    void saveOrThrow (QEL_ImpulseFile& document, const File& file);
}
