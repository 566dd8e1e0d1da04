#include "impulse/QEL_QelSampleBuffer.h"
#include "SoxAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    struct AudioCase
    {
        const char* fileName;
        const char* soxType;   // null: sox goes by the extension
        int channels, frames;
        double sampleRate;
        float tolerance;       // against sox's own decoding of the same file
    };

    // 16-bit sources convert exactly; Vorbis decoders may differ slightly.
    const AudioCase audioCases[] = {
        { "stereo.wav",  nullptr, 2, 1000, 44100.0, 0.0f },
        { "mono.WAV",    "wav",   1,  777, 48000.0, 0.0f },
        { "stereo.aiff", nullptr, 2, 1000, 44100.0, 0.0f },
        { "mono.aif",    "aiff",  1,  300, 22050.0, 0.0f },
        { "stereo.flac", nullptr, 2, 1000, 96000.0, 0.0f },
        { "mono.FLAC",   "flac",  1, 2048, 44100.0, 0.0f },
        { "stereo.ogg",  nullptr, 2, 1000, 44100.0, 1.0e-4f },
        { "mono.ogg",    nullptr, 1, 4800, 48000.0, 1.0e-4f },
    };

    class ReadAudioFormats : public testing::TestWithParam<AudioCase> {};
}

TEST_P (ReadAudioFormats, GivesChannelsLengthRateAndSamples)
{
    const auto& c = GetParam();
    qeltest::ScratchFolder folder;
    auto file = folder / c.fileName;
    ASSERT_TRUE (qeltest::makeSoxAudio (file, c.channels, c.frames, c.sampleRate,
                                        c.soxType != nullptr ? c.soxType : ""));

    std::unique_ptr<QEL_QelSampleBuffer> buffer (readAudioFile (file.getFullPathName()));
    ASSERT_NE (buffer, nullptr);
    EXPECT_EQ (buffer->getNumChannels(), c.channels);
    EXPECT_EQ (buffer->getNumSamples(), c.frames);
    EXPECT_EQ (buffer->sampleRate, c.sampleRate);

    auto reference = qeltest::decodeWithSox (file);
    ASSERT_EQ (reference.size(), (size_t) (c.channels * buffer->getNumSamples()));

    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < buffer->getNumSamples(); ++i)
            ASSERT_NEAR (buffer->getSample (ch, i), reference[(size_t) (i * c.channels + ch)], c.tolerance)
                << "channel " << ch << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (SoxMade, ReadAudioFormats, testing::ValuesIn (audioCases),
                          [] (const auto& testInfo)
                          {
                              return String (testInfo.param.fileName).replaceCharacter ('.', '_').toStdString();
                          });

TEST (ReadAudioFile, GivesNullForWhatNoFormatTakes)
{
    qeltest::ScratchFolder folder;
    auto wav = folder / "real.wav";
    ASSERT_TRUE (qeltest::makeSoxAudio (wav, 2, 1000, 44100.0));

    // Valid WAV data behind extensions no audio format lists.
    auto text = folder / "audio.txt";
    auto package = folder / "Hall.qelx";
    ASSERT_TRUE (wav.copyFileTo (text));
    ASSERT_TRUE (wav.copyFileTo (package));

    auto noSamples = folder / "empty.wav";
    ASSERT_TRUE (qeltest::makeSoxAudio (noSamples, 2, 0, 44100.0));
    auto noBytes = folder / "nothing.wav";
    ASSERT_TRUE (noBytes.create());
    auto directory = folder / "folder.wav";
    ASSERT_TRUE (directory.createDirectory());
    auto garbage = folder / "garbage.wav";
    ASSERT_TRUE (garbage.replaceWithText ("RIFF but not really audio"));

    for (auto& f : { text, package, noSamples, noBytes, directory, garbage, folder / "missing.wav" })
    {
        std::unique_ptr<QEL_QelSampleBuffer> buffer (readAudioFile (f.getFullPathName()));
        EXPECT_EQ (buffer, nullptr) << f.getFileName();
    }

    std::unique_ptr<QEL_QelSampleBuffer> control (readAudioFile (wav.getFullPathName()));
    EXPECT_NE (control, nullptr);
}

TEST (QelSampleBuffer, EmptyBuffersAreValidAndKeepTheirRate)
{
    for (auto [channels, length] : { std::pair { 0, 0 }, { 0, 100 }, { 1, 0 }, { 3, 0 } })
    {
        QEL_QelSampleBuffer buffer (channels, length, 44100.5);
        EXPECT_EQ (buffer.getNumChannels(), channels);
        EXPECT_EQ (buffer.getNumSamples(), length);
        EXPECT_EQ (buffer.sampleRate, 44100.5);
    }

    QEL_QelSampleBuffer stereo (2, 48000, 48000.0);
    EXPECT_NE (stereo.getWritePointer (0), nullptr);
    EXPECT_NE (stereo.getWritePointer (1), nullptr);
}
