// Old impulse files built part by part (header text before compression, block
// list), read and upgraded: the user's presets must come through, and a
// damaged file must read in reasonable time.

#include "ImpulseFixtures.h"
#include "RecordingReporter.h"
#include "impulse/FileLayout.h"
#include "impulse/QEL_ImpulseFile.h"
#include "install/PackageInstaller.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace qeltest;

namespace
{
    using Presets = std::vector<PresetEntry>;

    const String fileName ("Club small stereo.qel");
    const Presets factory { { "Natural", "n1" }, { "Vocal", "n2" } };
    const std::vector<float> samples16 (16, 0.75f);

    std::string poolAndPresets (const std::string& presetsXml, const std::string& rootAttributes = "version=\"2.1\"")
    {
        return "<QelImpulseFile " + rootAttributes + " samplerate=\"48000\">"
               "<IRSamplePool number=\"2\"><AudioSampleData channel=\"0\" NumSamples=\"16\"/>"
               "<AudioSampleData channel=\"1\" NumSamples=\"16\"/></IRSamplePool>"
             + presetsXml + "</QelImpulseFile>";
    }

    std::string documentBytes (const std::string& element, const std::string& beforeElement = {})
    {
        return std::string (xmlDeclaration) + "\r\n" + beforeElement + "\r\n" + element + "\r\n";
    }

    /** The outer document around the header's bytes, compressed as they stand. */
    FileBytes withCompressedHeader (const std::string& headerBytes, std::function<void (MemoryBlock&)> damage = {})
    {
        FileBytes bytes;
        bytes.text (String (xmlDeclaration) + "\r\n\r\n<QelImpulseFile version=\"2.1\" cfh_data=\""
                    + compressBytesWithZlib (headerBytes, std::move (damage)) + "\"/>\r\n");
        return bytes;
    }

    FileBytes& twoChannels (FileBytes& bytes, std::optional<uint32> scrambleWord = {})
    {
        return bytes.block (FileBytes::audioPayload (0, samples16, scrambleWord))
                    .block (FileBytes::audioPayload (1, samples16, scrambleWord));
    }

    struct CraftedCase
    {
        const char* name;
        std::function<FileBytes()> oldFile;
        Presets userPresets;    // what the old file's user presets come out as
    };

    void PrintTo (const CraftedCase& c, std::ostream* out) { *out << c.name; }

    const String bigData = String::repeatedString ("0123456789abcdef", 1 << 16);

    const CraftedCase craftedCases[] = {
        { "PlainHeader",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Mine\" preset_data=\"m1\"/></presets>"))); return twoChannels (b); },
          { { "Mine", "m1" } } },

        // A name written by another tool in Latin-1: the stray byte is repaired,
        // the preset and its data come through.
        { "RawLatin1ByteInAName",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Caf\xe9\" preset_data=\"u1\"/></presets>"))); return twoChannels (b); },
          { { String::fromUTF8 ("Caf\xef\xbf\xbd"), "u1" } } },

        { "ElementNamesInCapitals",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<PRESETS><PRESET preset_name=\"Loud\" preset_data=\"l\"/></PRESETS>"))); return twoChannels (b); },
          { { "Loud", "l" } } },

        { "MarkupAndControlCharactersInData",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets (
                   "<presets><Preset preset_name=\"a &amp; b\" preset_data=\"&lt;x&gt;&quot;&apos;&#9;&#13;&#10;&#1;z\"/></presets>"))); return twoChannels (b); },
          { { "a & b", String ("<x>\"'\t\r\n") + String::charToString (1) + "z" } } },

        { "FourByteCharacterInAName",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Room \xf0\x9f\x8e\xb9\" preset_data=\"p\"/></presets>"))); return twoChannels (b); },
          { { String::fromUTF8 ("Room \xf0\x9f\x8e\xb9"), "p" } } },

        { "ScrambledSamples",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Mine\" preset_data=\"m1\"/></presets>",
                                                                              "version=\"2.1\" crypted=\"true\"")));
               return twoChannels (b, QEL_ImpulseFile::sampleScrambleWord); },
          { { "Mine", "m1" } } },

        { "Version20Records",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Old\" preset_data=\"o\"/></presets>", "version=\"2.0\"")));
               for (int channel = 0; channel < 2; ++channel)
                   b.text ("AUDIODATA").text (String (channel)).text ("16").samples (samples16);
               return b; },
          { { "Old", "o" } } },

        { "HeaderIsTheOuterElement",
          [] { FileBytes b;
               b.text (String::fromUTF8 (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Bare\" preset_data=\"b\"/></presets>")).c_str()));
               return twoChannels (b); },
          { { "Bare", "b" } } },

        { "DoctypeWithoutInternalSubset",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Doc\" preset_data=\"d\"/></presets>"),
                                                             "<!DOCTYPE QelImpulseFile>\r\n"));
               return twoChannels (b); },
          { { "Doc", "d" } } },

        { "DamagedChecksum",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Kept\" preset_data=\"k\"/></presets>")),
                                              [] (MemoryBlock& z) { z[z.getSize() - 1] ^= 0x55; z[z.getSize() - 3] ^= 0x55; });
               return twoChannels (b); },
          { { "Kept", "k" } } },

        { "MegabyteOfPresetData",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Big\" preset_data=\""
                                                                              + bigData.toStdString() + "\"/></presets>")));
               return twoChannels (b); },
          { { "Big", bigData } } },
    };

    Presets sortedByName (Presets presets)
    {
        std::sort (presets.begin(), presets.end(), [] (auto& a, auto& b) { return a.name.compare (b.name) < 0; });
        return presets;
    }

    class CraftedOldFile : public testing::TestWithParam<CraftedCase>
    {
    protected:
        ScratchFolder directory { "crafted" };
        File target = directory / fileName;

        /** One upgrade over what stands at the target, from a fresh package file. */
        void upgrade (const char* round)
        {
            writeImpulseFile (target.withFileExtension ("qelx"), 0.25f, factory);
            RecordingReporter reporter;
            ASSERT_TRUE (PackageInstaller (directory.get(), File()).installImpulseFile (fileName, reporter))
                << round << "\n" << reporter.log;
            EXPECT_TRUE (reporter.failures.empty()) << round;
        }
    };
}

TEST_P (CraftedOldFile, UpgradesWithTheUsersPresetsTwiceOver)
{
    auto& c = GetParam();
    ASSERT_TRUE (c.oldFile().writeTo (target));

    QEL_ImpulseFile old;
    ASSERT_TRUE (old.load (target.getFullPathName())) << old.readLog;

    auto expected = factory;
    expected.insert (expected.end(), c.userPresets.begin(), c.userPresets.end());

    // The second round reads the file the first one wrote, as the next
    // release's setup will.
    for (auto* round : { "first upgrade", "second upgrade" })
    {
        upgrade (round);
        auto installed = readImpulseFile (target);
        ASSERT_TRUE (installed.readable) << round;
        EXPECT_EQ (installed.marker, 0.25f) << round;
        EXPECT_EQ (sortedByName (installed.presets), sortedByName (expected)) << round;
    }

    EXPECT_EQ (directory.get().getNumberOfChildFiles (File::findFilesAndDirectories | File::ignoreHiddenFiles), 1);
}

INSTANTIATE_TEST_SUITE_P (Cases, CraftedOldFile, testing::ValuesIn (craftedCases),
                          [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
namespace
{
    struct SlowFileCase
    {
        const char* name;
        std::function<FileBytes()> build;
    };

    void PrintTo (const SlowFileCase& c, std::ostream* out) { *out << c.name; }

    FileBytes oneChannelHeader()
    {
        return withCompressedHeader (documentBytes ("<QelImpulseFile version=\"2.1\"><IRSamplePool number=\"1\">"
                                                    "<AudioSampleData NumSamples=\"1\"/></IRSamplePool></QelImpulseFile>"));
    }

    // Small damaged files that each took from half a minute to several
    // minutes to read, longer than a user waits for a setup to go on.
    const SlowFileCase slowCases[] = {
        { "ManyTinyUnknownBlocks",            // each block adds lines to the read log
          [] { auto b = oneChannelHeader();
               MemoryBlock tiny ("x", 1);
               for (int i = 0; i < 40000; ++i)
                   b.block (tiny);
               return b; } },

        { "ManyZeroBytesInVersion20Records",  // one record per byte
          [] { auto b = withCompressedHeader (documentBytes ("<QelImpulseFile version=\"2.0\"/>"));
               MemoryBlock zeros (400000, true);
               return b.raw (zeros); } },

        { "ChannelsAddedOneByOne",            // 26 KB: the buffer grew by one channel per block
          [] { auto b = oneChannelHeader();
               b.block (FileBytes::audioPayload ("AUDIODATA", "0", "16000", {}));
               for (int channel = 1; channel < 1024; ++channel)
                   b.block (FileBytes::audioPayload ("AUDIODATA", String (channel), "0", {}));
               return b; } },

        { "SamplesAddedBlockByBlock",         // each block 16 samples longer than the last
          [] { auto b = oneChannelHeader();
               b.block (FileBytes::audioPayload ("AUDIODATA", "1023", "0", {}));
               for (int i = 1; i < 60000; ++i)
                   b.block (FileBytes::audioPayload ("AUDIODATA", "0", String (16 * i), {}));
               return b; } },
    };
}

class SlowOldFile : public testing::TestWithParam<SlowFileCase> {};

// Each reads in a fraction of a second; a reader that copies its log or its
// buffer per block takes minutes over them, which the suite's run time shows
// (no test here measures time).
TEST_P (SlowOldFile, IsReadToItsEndAndRefused)
{
    ScratchFolder directory ("slow");
    auto file = directory / "damaged.qel";
    ASSERT_TRUE (GetParam().build().writeTo (file));

    QEL_ImpulseFile document;
    EXPECT_FALSE (document.load (file.getFullPathName()));
    EXPECT_TRUE (document.readLog.startsWith ("Read Header"));
}

INSTANTIATE_TEST_SUITE_P (Cases, SlowOldFile, testing::ValuesIn (slowCases),
                          [] (const auto& row) { return std::string (row.param.name); });
