/*
 * Checks readAudioFile and the sample buffer it returns against files made on the spot in a
 * scratch folder. The parameterised test has sox write one file per row of audioCases, reads it,
 * and compares channels, length, rate and every sample with sox's own decoding. The remaining
 * tests cover input that must give null, buffers without channels or samples, and a hand-written
 * header that claims far more frames than follow it. The caller owns the returned pointer, so each
 * result goes straight into a unique_ptr.
 */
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
        // frames counts sample frames, so a stereo row of 1000 holds 2000 values.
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
    // Checked before the loops, because reference is indexed there without a bounds check.
    ASSERT_EQ (reference.size(), (size_t) (c.channels * buffer->getNumSamples()));

    // The reference is interleaved: in a stereo file, channel 1 of frame 3 is at 3 * 2 + 1 = 7. A
    // tolerance of 0 demands equal floats.
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < buffer->getNumSamples(); ++i)
            ASSERT_NEAR (buffer->getSample (ch, i), reference[(size_t) (i * c.channels + ch)], c.tolerance)
                << "channel " << ch << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (SoxMade, ReadAudioFormats, testing::ValuesIn (audioCases),
                          [] (const auto& testInfo)
                          {
                              // GoogleTest takes letters, digits and underscores in a test name,
                              // so "mono.WAV" becomes "mono_WAV". File names must stay distinct
                              // after this replacement.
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

    // A well-formed header with zero frames, unlike nothing.wav below, which has no bytes at all.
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

    // The same bytes do load under .wav, so the null results for the two copies come from their
    // extensions.
    std::unique_ptr<QEL_QelSampleBuffer> control (readAudioFile (wav.getFullPathName()));
    EXPECT_NE (control, nullptr);
}

TEST (QelSampleBuffer, EmptyBuffersAreValidAndKeepTheirRate)
{
    for (auto [channels, length] : { std::pair { 0, 0 }, { 0, 100 }, { 1, 0 }, { 3, 0 } })
    {
        // The half in 44100.5 is exact in a double and would be lost if the rate passed through an
        // integer.
        QEL_QelSampleBuffer buffer (channels, length, 44100.5);
        EXPECT_EQ (buffer.getNumChannels(), channels);
        EXPECT_EQ (buffer.getNumSamples(), length);
        EXPECT_EQ (buffer.sampleRate, 44100.5);
    }

    QEL_QelSampleBuffer stereo (2, 48000, 48000.0);
    EXPECT_NE (stereo.getWritePointer (0), nullptr);
    EXPECT_NE (stereo.getWritePointer (1), nullptr);
}

// The length a header declares is not what the file holds: an RF64 file of a
// few dozen bytes can claim 0x7FFFFFFE frames. The buffer gets no more frames
// than the file's bytes can hold, and the frames that are there.
TEST (ReadAudioFile, LengthIsCappedByWhatTheFileHolds)
{
    qeltest::ScratchFolder folder;
    auto file = folder / "claims-too-much.wav";

    // Full scale is 32768, so 16384 reads as 0.5 and 8192 as 0.25. The array is written in the
    // machine's byte order, which matches WAV on little-endian hosts.
    const int16 frames[][2] = { { 16384, -16384 }, { 8192, -8192 } };
    MemoryOutputStream wav;
    wav.write ("RF64", 4);
    // In RF64 a 32-bit size of -1 (0xFFFFFFFF) refers the reader to the 64-bit sizes in the ds64
    // chunk. The data chunk below does the same.
    wav.writeInt (-1);
    wav.write ("WAVEds64", 8);
    // The ds64 body is three 64-bit values and one 32-bit table length: 3 * 8 + 4 = 28.
    wav.writeInt (28);
    wav.writeInt64 (1 << 30);                   // RIFF size
    // The cast comes before the multiplication because the product, 8589934584, does not fit in 32
    // bits.
    wav.writeInt64 ((int64) 0x7ffffffe * 4);    // data size: 0x7FFFFFFE frames of 2 x 16 bits
    wav.writeInt64 (0x7ffffffe);
    wav.writeInt (0);
    wav.write ("fmt ", 4);
    wav.writeInt (16);
    wav.writeShort (1);                         // PCM
    wav.writeShort (2);
    wav.writeInt (44100);
    wav.writeInt (44100 * 4);
    wav.writeShort (4);
    wav.writeShort (16);
    wav.write ("data", 4);
    wav.writeInt (-1);
    wav.write (frames, sizeof (frames));
    ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getDataSize()));

    std::unique_ptr<QEL_QelSampleBuffer> buffer (readAudioFile (file.getFullPathName()));
    ASSERT_NE (buffer, nullptr);
    EXPECT_EQ (buffer->getNumChannels(), 2);
    EXPECT_GE (buffer->getNumSamples(), 2);
    // The whole file is 88 bytes, 80 of header and 8 of samples, so this loose bound allows 22
    // frames.
    EXPECT_LE (buffer->getNumSamples(), (int) wav.getDataSize() / 4);
    EXPECT_EQ (buffer->getSample (0, 0), 0.5f);
    EXPECT_EQ (buffer->getSample (1, 0), -0.5f);
    EXPECT_EQ (buffer->getSample (0, 1), 0.25f);
    EXPECT_EQ (buffer->sampleRate, 44100.0);
}
