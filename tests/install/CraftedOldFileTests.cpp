// Old impulse files built part by part (header text before compression, block
// list), read and upgraded: the user's presets must come through, and a
// damaged or crafted file is read or refused with its reason, its read log
// kept short.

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
    // No case uses these two names for a user preset, so the expected result of an upgrade is
    // simply this list plus the user's.
    const Presets factory { { "Natural", "n1" }, { "Vocal", "n2" } };
    // The old files hold 0.75 while upgrade() gives the fresh package 0.25, so the marker read
    // back tells which of the two ended up installed.
    const std::vector<float> samples16 (16, 0.75f);

    // The pool declares two channels of 16 samples and has to agree with the audio that follows
    // the header, as a mismatch makes load fail. rootAttributes replaces the default whole, so a
    // caller that adds an attribute must repeat the version.
    std::string poolAndPresets (const std::string& presetsXml, const std::string& rootAttributes = "version=\"2.1\"")
    {
        return "<QelImpulseFile " + rootAttributes + " samplerate=\"48000\">"
               "<IRSamplePool number=\"2\"><AudioSampleData channel=\"0\" NumSamples=\"16\"/>"
               "<AudioSampleData channel=\"1\" NumSamples=\"16\"/></IRSamplePool>"
             + presetsXml + "</QelImpulseFile>";
    }

    // Works on std::string so that bytes which are not valid UTF-8, such as a lone 0xE9, reach the
    // compressor unchanged. beforeElement lands between the XML declaration and the root, where a
    // doctype or processing instruction belongs.
    std::string documentBytes (const std::string& element, const std::string& beforeElement = {})
    {
        return std::string (xmlDeclaration) + "\r\n" + beforeElement + "\r\n" + element + "\r\n";
    }

    /** The outer document around the header's bytes, compressed as they stand. */
    FileBytes withCompressedHeader (const std::string& headerBytes, std::function<void (MemoryBlock&)> damage = {})
    {
        // damage is handed on to the compression step and works on the compressed bytes, not on
        // the header text.
        FileBytes bytes;
        bytes.text (String (xmlDeclaration) + "\r\n\r\n<QelImpulseFile version=\"2.1\" cfh_data=\""
                    + compressBytesWithZlib (headerBytes, std::move (damage)) + "\"/>\r\n");
        return bytes;
    }

    // Appends to the caller's object and returns the same reference, which is why the cases keep a
    // named local b: a temporary would not bind. Without a scramble word the samples go in plain.
    FileBytes& twoChannels (FileBytes& bytes, std::optional<uint32> scrambleWord = {})
    {
        return bytes.block (FileBytes::audioPayload (0, samples16, scrambleWord))
                    .block (FileBytes::audioPayload (1, samples16, scrambleWord));
    }

    // One old file and what must survive its upgrade. The name doubles as the GoogleTest name, so
    // it has to be unique and made of letters, digits or underscores.
    struct CraftedCase
    {
        const char* name;
        // A function rather than finished bytes, so the large files are built when their own test
        // runs and not at program start.
        std::function<FileBytes()> oldFile;
        Presets userPresets;    // what the old file's user presets come out as
    };

    // Without this GoogleTest would dump the raw bytes of the row. It is found through the
    // argument's namespace, so it has to stay beside the struct.
    void PrintTo (const CraftedCase& c, std::ostream* out) { *out << c.name; }

    // 16 characters 65536 times, 1048576 in all. The table below copies this and the other preset
    // values during static initialisation, which runs top to bottom, so they must stay above it.
    const String bigData = String::repeatedString ("0123456789abcdef", 1 << 16);
    // 10 characters 800000 times make 8000000, yet such repetition compresses to very little on
    // disk.
    const String longName = String::repeatedString ("Long name ", 800000);

    // Reserving the full size first avoids repeated regrowth; some cases ask for millions of
    // pieces.
    std::string repeated (const std::string& piece, size_t times)
    {
        std::string text;
        text.reserve (piece.size() * times);

        while (times-- > 0)
            text += piece;

        return text;
    }

    // Each preset's data carries its own number, so data attached to the wrong name shows up.
    // Preset 7 gets "p7=0.5;" 40 times, 280 characters.
    const Presets tenThousandPresets = []
    {
        Presets presets;

        for (int i = 0; i < 10000; ++i)
            presets.push_back ({ "User " + String (i), String::repeatedString ("p" + String (i) + "=0.5;", 40) });

        return presets;
    }();

    /** Names the framework's string hash cannot tell apart: each of `bits`
        pairs is "0\u00c0" or "1[", which add the same to the hash
        (48 * 101 + 192 == 49 * 101 + 91), and no ASCII letter to fold. */
    Presets presetsOfOneHashValue (int bits)
    {
        // Gives 2 to the power of bits names of equal length; 10 bits make 1024 names of 20
        // characters.
        Presets presets;

        for (int i = 0; i < (1 << bits); ++i)
        {
            String name;

            for (int bit = 0; bit < bits; ++bit)
                name << (((i >> bit) & 1) != 0 ? String (CharPointer_UTF8 ("0\xc3\x80")) : String ("1["));

            // Since the data differs while the hash does not, a lookup that trusts the hash alone
            // would return the wrong "h" number and fail the comparison.
            presets.push_back ({ name, "h" + String (i) });
        }

        return presets;
    }

    // Text goes in without escaping, so names and data passed here must not contain quotes,
    // ampersands or angle brackets.
    std::string presetList (const Presets& presets)
    {
        std::string list ("<presets>");

        for (auto& preset : presets)
            list += "<Preset preset_name=\"" + preset.name.toStdString() + "\" preset_data=\"" + preset.data.toStdString() + "\"/>";

        return list + "</presets>";
    }

    // Names of long equal digit runs: the natural order compares such a run
    // again from each of its digits.
    const String digitRun = String::repeatedString ("1", 4000);
    // The first two names agree for 4000 digits and differ in the last letter, so a comparison has
    // to get through the whole run to order them.
    const Presets digitRunPresets { { digitRun + "a", "d1" }, { digitRun + "b", "d2" }, { String::repeatedString ("0", 4000) + "c", "d3" } };
    const Presets oneHashPresets = presetsOfOneHashValue (10);

    // Each of these files must load by itself and then survive two upgrades. Apart from the
    // feature a row is named for, they share the same pool and two channels of audio.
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
               // The word must go together with crypted="true" in the root attributes: the
               // attribute announces scrambling and the word applies it to the payloads.
               return twoChannels (b, QEL_ImpulseFile::sampleScrambleWord); },
          { { "Mine", "m1" } } },

        { "Version20Records",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Old\" preset_data=\"o\"/></presets>", "version=\"2.0\"")));
               // Version 2.0 has no blocks: the tag, channel, sample count and samples follow one
               // another directly. The count of 16 matches samples16 and the pool.
               for (int channel = 0; channel < 2; ++channel)
                   b.text ("AUDIODATA").text (String (channel)).text ("16").samples (samples16);
               return b; },
          { { "Old", "o" } } },

        { "HeaderIsTheOuterElement",
          [] { FileBytes b;
               // Here the pool and presets stand uncompressed in the outer document, with no
               // cfh_data attribute around them.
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
               // A zlib stream ends with a four-byte checksum. The flips hit the last and
               // third-last byte, both inside it, so the deflated data is intact and the text can
               // still be recovered in full.
               return twoChannels (b); },
          { { "Kept", "k" } } },

        // Long names and data, and data of many references, upgrade in
        // seconds with every preset.
        { "EightMegabytePresetName",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"" + longName.toStdString()
                                                                              + "\" preset_data=\"l\"/></presets>")));
               return twoChannels (b); },
          { { longName, "l" } } },

        { "PresetNameOfCharacterReferences",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"" + repeated ("&#65;", 600000)
                                                                              + "\" preset_data=\"r\"/></presets>")));
               // Each five-character reference decodes to one "A": 3000000 characters of markup
               // become a name of 600000.
               return twoChannels (b); },
          { { String::repeatedString ("A", 600000), "r" } } },

        { "EscapedPresetDataOfTwoMegabytes",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Escaped\" preset_data=\""
                                                                              + repeated ("&lt;p v=&quot;1&quot;/&gt;", 90000) + "\"/></presets>")));
               // Each piece is 26 characters with four references and decodes to 10, so 2340000
               // characters become 900000. The 360000 references stay well below the limit of
               // 4194304 for one value.
               return twoChannels (b); },
          { { "Escaped", String::repeatedString ("<p v=\"1\"/>", 90000) } } },

        { "TenThousandPresets",
          [] { std::string list ("<presets>");
               // All ten thousand elements share the name Preset, so the limit on different names,
               // which TooManyNames below goes past, is not touched.
               for (auto& preset : tenThousandPresets)
                   list += "<Preset preset_name=\"" + preset.name.toStdString() + "\" preset_data=\"" + preset.data.toStdString() + "\"/>";
               auto b = withCompressedHeader (documentBytes (poolAndPresets (list + "</presets>")));
               return twoChannels (b); },
          tenThousandPresets },

        // Well-formed headers the plug-in's parser reads.
        { "ByteOrderMarkAndInstructions",
          [] { auto b = withCompressedHeader ("\xef\xbb\xbf" + documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Marked\" preset_data=\"m\"/></presets>"),
                                                                                 "<?app keep?>"));
               // The mark comes before the XML declaration, and the processing instruction stands
               // between the declaration and the root.
               return twoChannels (b); },
          { { "Marked", "m" } } },

        { "NestingOfAThousandLevels",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Deep\" preset_data=\"d\"/></presets>"
                                                                              + repeated ("<a>", 1000) + repeated ("</a>", 1000))));
               // A thousand levels are about half of what is accepted; NestedTooDeep below goes
               // past the limit of 2048.
               return twoChannels (b); },
          { { "Deep", "d" } } },

        { "MegabyteOfPresetData",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets ("<presets><Preset preset_name=\"Big\" preset_data=\""
                                                                              + bigData.toStdString() + "\"/></presets>")));
               return twoChannels (b); },
          { { "Big", bigData } } },
        // The upgrade's own steps: hashed lookups and the sort of the names.
        { "PresetNamesOfLongDigitRuns",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets (presetList (digitRunPresets)))); return twoChannels (b); },
          digitRunPresets },

        { "PresetNamesOfOneHashValue",
          [] { auto b = withCompressedHeader (documentBytes (poolAndPresets (presetList (oneHashPresets)))); return twoChannels (b); },
          oneHashPresets },
    };

    // Sorts a copy, so the comparison ignores the order in which presets are stored. Just the name
    // is compared, which settles the order because names within a case are distinct.
    Presets sortedByName (Presets presets)
    {
        std::sort (presets.begin(), presets.end(), [] (auto& a, auto& b) { return a.name.compare (b.name) < 0; });
        return presets;
    }

    // Each test gets its own folder, with the old file at target and the package beside it under
    // the same base name.
    class CraftedOldFile : public testing::TestWithParam<CraftedCase>
    {
    protected:
        // Declared before target, whose initialiser uses it; members are initialised in this
        // order.
        ScratchFolder directory { "crafted" };
        File target = directory / fileName;

        /** One upgrade over what stands at the target, from a fresh package file. */
        void upgrade (const char* round)
        {
            // Written anew for every round, because the package is gone after an install, as the
            // child count at the end of the test confirms.
            writeImpulseFile (target.withFileExtension ("qelx"), 0.25f, factory);
            RecordingReporter reporter;
            // A failed ASSERT leaves this method but not the calling test, which goes on to read
            // whatever stands at the target.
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

    // Loading the old file directly first separates a reader failure, reported with its log, from
    // a failure in the upgrade.
    QEL_ImpulseFile old;
    ASSERT_TRUE (old.load (target.getFullPathName())) << old.readLog;

    // The same list serves both rounds, so the second upgrade may neither drop a user preset nor
    // add a factory preset again.
    auto expected = factory;
    expected.insert (expected.end(), c.userPresets.begin(), c.userPresets.end());

    // The second round reads the file the first one wrote, as the next
    // release's setup will.
    for (auto* round : { "first upgrade", "second upgrade" })
    {
        upgrade (round);
        auto installed = readImpulseFile (target);
        ASSERT_TRUE (installed.readable) << round;
        // 0.25 is the package's value; 0.75 would mean that the old audio is still there.
        EXPECT_EQ (installed.marker, 0.25f) << round;
        EXPECT_EQ (sortedByName (installed.presets), sortedByName (expected)) << round;
    }

    // The one visible entry is the installed file: the package must be gone and no visible working
    // file left. Hidden files are not counted.
    EXPECT_EQ (directory.get().getNumberOfChildFiles (File::findFilesAndDirectories | File::ignoreHiddenFiles), 1);
}

INSTANTIATE_TEST_SUITE_P (Cases, CraftedOldFile, testing::ValuesIn (craftedCases),
                          [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
namespace
{
    /** Damaged or crafted old files of each kind that once took the reader
        seconds to minutes or gigabytes, small on disk: each is read, or
        refused with its reason, and its read log stays short. */
    struct CostlyFileCase
    {
        const char* name;
        std::function<FileBytes()> build;
        // The value load must return. Some cases that expect false get past the header and fail on
        // a mismatch between pool and blocks.
        bool reads;
        // Compared with the end of the log, since the beginning differs from case to case.
        // "{zero}", "{zero+1}" and "{zero+2}" stand for file offsets that the test fills in.
        const char* logEnd;     // how the read log ends
        // No row sets this, so every case expects an empty preset list, refused files included.
        int numPresets = 0;
    };

    void PrintTo (const CostlyFileCase& c, std::ostream* out) { *out << c.name; }

    // One channel of 16 samples, matching the single audio block that oneChannelFile appends.
    const char* const oneChannel = "<IRSamplePool number=\"1\"><AudioSampleData NumSamples=\"16\"/></IRSamplePool>";

    // By itself this gives a file that loads, so a case's outcome comes from what it adds.
    // inHeader goes inside the root after the pool.
    FileBytes oneChannelFile (const std::string& inHeader = {}, const std::string& rootAttributes = "version=\"2.1\"")
    {
        auto b = withCompressedHeader (documentBytes ("<QelImpulseFile " + rootAttributes + ">" + oneChannel + inHeader + "</QelImpulseFile>"));
        return b.block (FileBytes::audioPayload (0, samples16));
    }

    /** times records, gathered and appended at once. */
    FileBytes& repeatedRecords (FileBytes& file, const MemoryBlock& record, int times)
    {
        // One large append replaces up to 400000 small ones.
        MemoryOutputStream all;

        for (int i = 0; i < times; ++i)
            all << record;

        return file.raw (all.getData(), all.getDataSize());
    }

    // A block is the text "BLOCK", its payload size as text and the payload, each text ending in a
    // zero byte. An empty payload gives 6 + 2 = 8 bytes, so 400000 of them take 3200000 bytes,
    // within the test's size limit.
    MemoryBlock blockRecord (const MemoryBlock& payload)
    {
        MemoryOutputStream record;
        record.writeString ("BLOCK");
        record.writeString (String ((int) payload.getSize()));
        record << payload;
        return record.getMemoryBlock();
    }

    // The end of the log when the good block alone counts: whatever a case added has changed
    // neither the channels nor the length.
    const char* const oneChannelRead = "NumChannels 1\nNumSamples 16\n";

    // Rows about a header limit aim at one limit and keep clear of the others. The last row stays
    // just inside two: 262134 elements plus the root, the pool and its AudioSampleData make 262137
    // of 262144, and their attributes come to 524271 of 524288.
    const CostlyFileCase costlyCases[] = {
        // The header text: bounds of the pre-scan, and what stays within them.
        { "ReferencesInAnAttributeValue",
          [] { return oneChannelFile ({}, "version=\"2.1\" other=\"" + repeated ("&#x42;", 600000) + "\""); },
          true, oneChannelRead },

        { "FiveMillionSiblings",
          [] { return oneChannelFile (repeated ("<a/>", 5000000)); },
          false, "Read HeaderParseError\nHeader refused: more than 262144 elements\n" },

        { "AnElementWithTooManyAttributes",
          [] { std::string element ("<many");
               // a0 to a64 are 65 attributes, one over the limit. The names differ because XML
               // forbids repeating one within an element.
               for (int i = 0; i < 65; ++i)
                   element += " a" + std::to_string (i) + "=\"\"";
               return oneChannelFile (element + "/>"); },
          false, "Read HeaderParseError\nHeader refused: an element with more than 64 attributes\n" },

        { "TooManyAttributes",
          [] { std::string element ("<e");
               // 60 attributes keep each element under its own limit of 64, but 35000 such
               // elements carry 2100000, past the total of 524288. The element count stays far
               // below its limit.
               for (int i = 0; i < 60; ++i)
                   element += " a" + std::to_string (i) + "=\"\"";
               return oneChannelFile (repeated (element + "/>", 35000)); },
          false, "Read HeaderParseError\nHeader refused: more than 524288 attributes\n" },

        { "TooManyNames",
          [] { std::string elements;
               // The loop includes 10000, so it makes 10001 different names, enough to pass the
               // limit whatever else the header uses.
               for (int i = 0; i <= 10000; ++i)
                   elements += "<n" + std::to_string (i) + "/>";
               return oneChannelFile (elements); },
          false, "Read HeaderParseError\nHeader refused: more than 10000 different names\n" },

        { "TooManyReferencesInAValue",
          [] { return oneChannelFile ("<presets><Preset preset_name=\"" + repeated ("&lt;", (1 << 22) + 1) + "\"/></presets>"); },
          false, "Read HeaderParseError\nHeader refused: a value with more than 4194304 references\n" },

        { "NestedTooDeep",
          [] { return oneChannelFile (repeated ("<a>", 2048) + repeated ("</a>", 2048)); },
          false, "Read HeaderParseError\nHeader refused: nested deeper than 2048 levels\n" },

        // The records: each kind counted in the read log, not written out.
        { "ManyTinyBlocks",
          [] { auto b = oneChannelFile();
               // Three of the 400000 unknown blocks are written out and the other 399997 counted.
               return repeatedRecords (b, blockRecord ({}), 400000); },
          true, "read BLOCK-tag\nunknown Block \n... and 399997 more of the same\nNumChannels 1\nNumSamples 16\n" },

        { "ManyUnknownBlocks",
          [] { auto b = oneChannelFile();
               return repeatedRecords (b, blockRecord (FileBytes::picturePayload ("t", "THUMBNAIL")), 100000); },
          true, "unknown Block THUMBNAIL\n... and 99997 more of the same\nNumChannels 1\nNumSamples 16\n" },

        { "RepeatedZeroFilledBlocks",
          [] { auto b = oneChannelFile();
               // The payload starts with a zero byte, so its type reads as empty text and nothing
               // follows "unknown Block" in the log.
               return repeatedRecords (b, blockRecord (MemoryBlock (1000, true)), 3000); },
          true, "unknown Block \n... and 2997 more of the same\nNumChannels 1\nNumSamples 16\n" },

        { "ZeroTailInVersion20Records",
          [] { auto b = withCompressedHeader (documentBytes (std::string ("<QelImpulseFile version=\"2.0\">") + oneChannel + "</QelImpulseFile>"));
               b.text ("AUDIODATA").text ("0").text ("16").samples (samples16);
               // 4 << 20 is 4194304 zero bytes. The log has an entry for each byte position: three
               // written out and 4194301 counted.
               return b.raw (MemoryBlock (4 << 20, true)); },
          true, "Read AudioData\nPosition {zero}\nPosition {zero+1}\nPosition {zero+2}\n... and 4194301 more of the same\n"
                "NumChannels 1\nNumSamples 16\n" },

        // Blocks each claiming millions of samples they do not bring: those
        // missing read as zeros, filled once.
        { "BlocksClaimingMissingSamples",
          [] { auto b = oneChannelFile();
               // The claims fall from 16773120 to 16771121, so the first block already sets the
               // final length and the later ones add nothing to it. The file is refused because
               // the pool declares 16 samples.
               for (int i = 0; i < 2000; ++i)
                   b.block (FileBytes::audioPayload ("AUDIODATA", "0", String (16773120 - i), {}));
               return b; },
          false, "NumChannels 1\nNumSamples 16773120\nsamples in xml (16) != samples in blocks (16773120)\n" },

        { "ChannelsAddedOneByOne",
          [] { auto b = oneChannelFile();
               // Starts at 1 because oneChannelFile has already added channel 0, which makes 1024
               // channels in all. Each new block claims zero samples, so the length stays 16.
               for (int channel = 1; channel < 1024; ++channel)
                   b.block (FileBytes::audioPayload ("AUDIODATA", String (channel), "0", {}));
               return b; },
          false, "NumChannels 1024\nNumSamples 16\nchannels in xml (1 != channels in blocks (1024)\n" },

        { "SamplesAddedBlockByBlock",
          [] { auto b = oneChannelFile();
               // Each claim is 16 samples longer than the one before, up to 16 * 59999 = 959984,
               // so the buffer's length rises again and again. With the good block there are 60000
               // blocks; the summary line counts 55904, which leaves 4096 outside it.
               for (int i = 1; i < 60000; ++i)
                   b.block (FileBytes::audioPayload ("AUDIODATA", "0", String (16 * i), {}));
               return b; },
          false, "... and 55904 more records\nNumChannels 1\nNumSamples 959984\nsamples in xml (16) != samples in blocks (959984)\n" },
        // Text of the file that the log would take whole: a tail without a
        // zero byte read as one tag, a block type, a count text.
        { "TailWithoutAZeroByte",
          [] { auto b = oneChannelFile();
               // With no zero byte to end it, the tag runs to the end of the file. The file still
               // loads, as the good block comes first.
               return b.raw (std::string (4 << 20, 'A').data(), 4 << 20); },
          true, "Can't open Memoryblock\nNumChannels 1\nNumSamples 16\n" },

        { "UnknownBlockOfALongType",
          [] { auto b = oneChannelFile();
               // The whole payload is one unterminated type text. The expected log end has no
               // trace of it, so 4 MiB of file text must not be copied there.
               MemoryBlock payload (std::string (4 << 20, 'T').data(), 4 << 20);
               return b.block (payload); },
          true, oneChannelRead },

        { "AudioDataOfALongCountText",
          [] { auto b = oneChannelFile();
               // The tag and channel are well formed, but the count is four million sevens without
               // an end. The block names channel 0, which already has its samples, and the
               // expected length stays 16.
               MemoryOutputStream payload;
               payload.writeString ("AUDIODATA");
               payload.writeString ("0");
               payload.write (std::string (4 << 20, '7').data(), 4 << 20);
               return b.block (payload.getMemoryBlock()); },
          true, oneChannelRead },

        // Within every bound of the pre-scan: nearly as many elements as it
        // takes, of two attributes each.
        { "ElementsOfTwoAttributesUpToTheBound",
          [] { return oneChannelFile (repeated ("<a b=\"1\" c=\"2\"/>", (1 << 18) - 10)); },
          true, oneChannelRead },
    };
}

// Separate from CraftedOldFile because these files are loaded and not upgraded, so no package or
// installer is involved.
class CostlyOldFile : public testing::TestWithParam<CostlyFileCase> {};

TEST_P (CostlyOldFile, IsReadOrRefusedWithItsReasonAndAShortLog)
{
    auto& c = GetParam();
    ScratchFolder directory ("costly");
    auto file = directory / "crafted.qel";
    auto bytes = c.build();
    ASSERT_TRUE (bytes.writeTo (file));
    // 8 MiB, checked so that the cost of a case comes from how its bytes are read rather than from
    // their number.
    EXPECT_LT (bytes.size(), 8 << 20) << "kept small on disk";

    QEL_ImpulseFile document;
    EXPECT_EQ (document.load (file.getFullPathName()), c.reads) << document.readLog.getLastCharacters (2000);

    // The zero tail's first records lie where the tail starts.
    String logEnd (c.logEnd);
    // Meaningful just for ZeroTailInVersion20Records, whose last 4 MiB are the zeros. The other
    // rows have no placeholders, so the value does not matter there, even when the file is shorter
    // than that.
    auto zero = bytes.size() - (4 << 20);
    // The closing brace is part of each pattern, so replacing "{zero}" leaves "{zero+1}" and
    // "{zero+2}" alone.
    logEnd = logEnd.replace ("{zero}", String (zero)).replace ("{zero+1}", String (zero + 1)).replace ("{zero+2}", String (zero + 2));

    // Matches both outcomes, since a refused header logs "Read HeaderParseError".
    EXPECT_TRUE (document.readLog.startsWith ("Read Header"));
    EXPECT_TRUE (document.readLog.endsWith (logEnd)) << document.readLog.getLastCharacters (2000);
    // About a million characters. One line for each zero of the 4 MiB tail would go far past this.
    EXPECT_LT (document.readLog.length(), 1 << 20) << "the log is a small part of what was read";
    EXPECT_EQ (document.getPresetNames().size(), c.numPresets);
}

INSTANTIATE_TEST_SUITE_P (Cases, CostlyOldFile, testing::ValuesIn (costlyCases),
                          [] (const auto& row) { return std::string (row.param.name); });

// The expanded header has a bound of its own (a zip bomb counts as damaged):
// beyond it the file is refused with a reason, like beyond the pre-scan's.
TEST (HeaderBeyondItsExpandedSize, IsRefusedWithAReason)
{
    ScratchFolder directory ("costly");
    auto file = directory / "crafted.qel";
    // 70 << 20 is 73400320 characters of one letter, which deflate shrinks to well under the 1 MiB
    // checked below.
    auto bytes = oneChannelFile ("<presets><Preset preset_name=\"Big\" preset_data=\"" + std::string (70 << 20, 'x') + "\"/></presets>");
    ASSERT_TRUE (bytes.writeTo (file));
    EXPECT_LT (bytes.size(), 1 << 20);

    QEL_ImpulseFile document;
    EXPECT_FALSE (document.load (file.getFullPathName()));
    // The reason after the prefix is left open, whereas the rows of costlyCases spell out theirs.
    EXPECT_TRUE (document.readLog.startsWith ("Read HeaderParseError\nHeader refused: ")) << document.readLog;
}
