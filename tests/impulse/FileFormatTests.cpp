/*
 * Checks the files QEL_ImpulseFile saves, byte for byte, and what it reads back from them. The
 * tests fill a document through replaceHeader, setSamples or its public fields, save it in a
 * scratch folder and compare the result with blocks that FileBytes builds without the writer.
 * outerDocumentSize finds where the XML part ends and the blocks begin. A second document then
 * reads the file, and its header, picture, samples or log are compared, so a mistake that writer
 * and reader share still shows in the bytes.
 */
#include "impulse/QEL_ImpulseFile.h"
#include "FileLayout.h"
#include "support/FileContent.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

using namespace qeltest;

namespace
{
    // 52 characters, so the whole preset_name attribute takes 66 and passes the 60 after which the
    // writer wraps.
    const String longPresetName ("A preset name long enough to wrap the next attribute");

    // The document owns its header as a plain pointer, so the old one is deleted and the parsed
    // one released into it. Text that does not parse leaves the old header in place, and the
    // ASSERT ends only this helper, not the calling test.
    void replaceHeader (QEL_ImpulseFile& doc, const String& xml)
    {
        auto parsed = parseXML (xml);
        ASSERT_NE (parsed, nullptr) << xml;
        delete doc.header;
        doc.header = parsed.release();
    }

    // Channel 0 is a sine and any other channel a ramp falling from zero towards -1, so swapped
    // channels cannot compare equal. With length 10 the ramp ends at -0.9.
    std::vector<float> channelValues (int channel, int length)
    {
        std::vector<float> values ((size_t) length);
        for (int i = 0; i < length; ++i)
            values[(size_t) i] = channel == 0 ? std::sin ((float) i * 0.01f) : -(float) i / (float) length;
        return values;
    }

    // Replaces the buffer the document owns. The first channel's length sizes the buffer, so no
    // later channel may be longer. The values are copied as bytes, which keeps NaN payloads and
    // signed zeros as they are.
    void setSamples (QEL_ImpulseFile& doc, const std::vector<std::vector<float>>& channels, double rate = 48000.0)
    {
        delete doc.samples;
        doc.samples = new QEL_QelSampleBuffer ((int) channels.size(), channels.empty() ? 0 : (int) channels[0].size(), rate);
        for (size_t c = 0; c < channels.size(); ++c)
            std::memcpy (doc.samples->getWritePointer ((int) c), channels[c].data(), channels[c].size() * sizeof (float));
        // With 1 save writes this buffer; with 0 it writes the channelData slots instead.
        doc.sampleSource = 1;
    }

    /** Where the outer document's zero byte ends, in the file's bytes. */
    size_t outerDocumentSize (const MemoryBlock& bytes)
    {
        // XML text holds no zero byte, so the first one in the file ends the outer document. The
        // size counts that byte too, and is 0 when there is none.
        auto* zero = std::memchr (bytes.getData(), 0, bytes.getSize());
        return zero == nullptr ? 0 : (size_t) (static_cast<const char*> (zero) - static_cast<const char*> (bytes.getData())) + 1;
    }

    // Compares bits because == would call a NaN different from itself and -0.0 equal to 0.0.
    bool sameBits (const float* a, const float* b, int count)
    {
        return std::memcmp (a, b, (size_t) count * sizeof (float)) == 0;
    }
}

// The header goes in as version 2.0 and must come out as 2.1, both in the file and in the document
// that was saved.
TEST (ImpulseFileLayout, SavedDocumentHasTheExactBytes)
{
    ScratchFolder folder;
    auto target = folder / "Layout.qel";

    QEL_ImpulseFile doc;
    replaceHeader (doc, "<QelImpulseFile version=\"2.0\" samplerate=\"48000\"><IRSamplePool number=\"2\">"
                        "<AudioSampleData channel=\"0\" NumSamples=\"48000\"/><AudioSampleData channel=\"1\" NumSamples=\"48000\"/>"
                        "</IRSamplePool><presets><Preset preset_name=\"" + longPresetName + "\" preset_data=\"x\"/></presets>"
                        "</QelImpulseFile>");
    setSamples (doc, { channelValues (0, 48000), channelValues (1, 48000) });

    ASSERT_TRUE (doc.save (target.getFullPathName()));
    auto bytes = fileBytes (target);

    // The outer document: declaration, empty line, one empty-element tag, CR LF, zero byte.
    const String outerStart = String (xmlDeclaration) + "\r\n\r\n<QelImpulseFile version=\"2.1\" cfh_data=\"";
    const String outerEnd ("\"/>\r\n");
    auto outerSize = outerDocumentSize (bytes);
    // Stops the test when no zero byte was found: a size of 0 would make the text length below -1.
    ASSERT_GT (outerSize, (size_t) outerStart.length());
    auto outer = String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) outerSize - 1);
    ASSERT_TRUE (outer.startsWith (outerStart)) << outer;
    ASSERT_TRUE (outer.endsWith (outerEnd)) << outer;

    auto cfhData = outer.substring (outerStart.length(), outer.length() - outerEnd.length());
    EXPECT_TRUE (cfhData.startsWith ("abe6f4214"));
    // The nine marker characters are followed by a byte count, a dot and the data. None of these
    // characters needs escaping in an XML attribute.
    EXPECT_TRUE (cfhData.substring (9).containsOnly (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"));

    // The header document inside, as the writer lays it out: two spaces per
    // level, attributes wrapped after 60 characters and lined up.
    const String expectedHeader = headerDocument (
        "<QelImpulseFile version=\"2.1\" samplerate=\"48000\">\r\n"
        "  <IRSamplePool number=\"2\">\r\n"
        "    <AudioSampleData channel=\"0\" NumSamples=\"48000\"/>\r\n"
        "    <AudioSampleData channel=\"1\" NumSamples=\"48000\"/>\r\n"
        "  </IRSamplePool>\r\n"
        "  <presets>\r\n"
        "    <Preset preset_name=\"" + longPresetName + "\"\r\n"
        "            preset_data=\"x\"/>\r\n"
        "  </presets>\r\n"
        "</QelImpulseFile>");
    // Comparing the expanded text first shows a layout difference in readable form; the next check
    // then fixes the compressed bytes as well.
    EXPECT_EQ (expandWithZlib (cfhData), expectedHeader);
    EXPECT_EQ (cfhData, compressWithZlib (expectedHeader));

    // Then one block record per channel, channel 0 first, and nothing else.
    FileBytes expected;
    // text() puts back the zero byte that was left out when outer was cut from the file.
    expected.text (outer)
            .block (FileBytes::audioPayload (0, channelValues (0, 48000)))
            .block (FileBytes::audioPayload (1, channelValues (1, 48000)));

    // "BLOCK" 6, "192018" 7, payload 10 + 2 + 6 + 4 x 48000 = 192018.
    EXPECT_EQ ((int64) bytes.getSize(), (int64) outerSize + 2 * 192031);
    EXPECT_TRUE (bytes == expected.getData());

    // Saving changed only the versions and cfh_data.
    EXPECT_EQ (doc.header->getStringAttribute ("version"), "2.1");
    EXPECT_EQ (doc.container->getStringAttribute ("cfh_data"), cfhData);
    // The order counts too, as the outer tag is written with version first.
    EXPECT_EQ (doc.container->getAttributeName (0), "version");
    EXPECT_EQ (doc.container->getAttributeName (1), "cfh_data");
}

// Only filled slots become blocks. Slots 1 and 3 are written as channels 1 and 3, not renumbered
// to 0 and 1.
TEST (ImpulseFileLayout, PictureComesFirstAndChannelDataSlotsKeepTheirIndexes)
{
    ScratchFolder folder;
    auto target = folder / "Slots.qel";

    // The document gets plain pointers to these arrays, so they are declared before it and outlive
    // it.
    float slot1[] = { 0.5f, -0.25f };
    float slot3[] = { 1.0f };

    QEL_ImpulseFile doc;
    // The umlaut makes 8 characters take 9 bytes. The block size has to count bytes: 8 for the
    // type with its zero and 10 for the text with its zero, 18 in all.
    doc.pictureData = String::fromUTF8 ("Bild \xc3\xa4 1");
    doc.channelData[1] = slot1;
    doc.channelLength[1] = 2;
    doc.channelData[3] = slot3;
    doc.channelLength[3] = 1;
    // Values that appear in neither slot, so the comparison fails if save takes the buffer.
    setSamples (doc, { { 9.0f, 9.0f } });
    doc.sampleSource = 0;   // the slots, not the buffer

    ASSERT_TRUE (doc.save (target.getFullPathName()));
    auto bytes = fileBytes (target);
    auto outerSize = outerDocumentSize (bytes);

    FileBytes expected;
    // The outer document is copied from the file itself, which leaves only the blocks to be
    // compared here.
    expected.raw (bytes.getData(), outerSize)
            .block (FileBytes::picturePayload (doc.pictureData))
            .block (FileBytes::audioPayload (1, { 0.5f, -0.25f }))
            .block (FileBytes::audioPayload (3, { 1.0f }));
    EXPECT_TRUE (bytes == expected.getData());

    // No slots and no picture: the outer document alone.
    QEL_ImpulseFile empty;
    auto emptyTarget = folder / "Empty.qel";
    ASSERT_TRUE (empty.save (emptyTarget.getFullPathName()));
    auto emptyBytes = fileBytes (emptyTarget);
    EXPECT_EQ (outerDocumentSize (emptyBytes), emptyBytes.getSize());

    QEL_ImpulseFile reread;
    // Reading fails without an IRSamplePool, yet the document still ends up with a buffer of one
    // channel and no samples.
    EXPECT_FALSE (reread.readQelFile (emptyTarget.getFullPathName()));   // no IRSamplePool
    ASSERT_NE (reread.samples, nullptr);
    EXPECT_EQ (reread.samples->getNumChannels(), 1);
    EXPECT_EQ (reread.samples->getNumSamples(), 0);
}

// Runs once plain and once scrambled. The blocks on disk must match FileBytes exactly, and reading
// must give back the original bits either way.
TEST (ImpulseFileLayout, LongChannelsHaveTheExactSampleBytes)
{
    // Long enough that the writer converts a scrambled channel in several
    // pieces, and not a multiple of any piece size.
    const int length = 3 * 65536 + 7;

    for (auto scrambled : { false, true })
    {
        ScratchFolder folder;
        auto target = folder / "Long.qel";

        QEL_ImpulseFile doc;
        replaceHeader (doc, poolHeader ("2.1", "2", { length, length }, scrambled ? " crypted=\"true\"" : ""));
        setSamples (doc, { channelValues (0, length), channelValues (1, length) });
        ASSERT_TRUE (doc.save (target.getFullPathName()));

        // The word is XORed into the bits of each sample; without one FileBytes writes the plain
        // floats.
        auto scrambleWord = scrambled ? std::optional<uint32> (QEL_ImpulseFile::sampleScrambleWord) : std::nullopt;
        FileBytes blocks;
        blocks.block (FileBytes::audioPayload (0, channelValues (0, length), scrambleWord))
              .block (FileBytes::audioPayload (1, channelValues (1, length), scrambleWord));

        auto bytes = fileBytes (target);
        auto outerSize = outerDocumentSize (bytes);
        // The sizes have to agree before the memcmp, which would otherwise read past the end of a
        // shorter file.
        ASSERT_EQ (bytes.getSize() - outerSize, blocks.getData().getSize()) << "scrambled " << scrambled;
        EXPECT_EQ (std::memcmp (bytes.begin() + outerSize, blocks.getData().getData(), blocks.getData().getSize()), 0)
            << "scrambled " << scrambled;

        QEL_ImpulseFile reread;
        ASSERT_TRUE (reread.readQelFile (target.getFullPathName())) << reread.readLog;
        ASSERT_EQ (reread.samples->getNumSamples(), length);
        EXPECT_TRUE (sameBits (reread.samples->getReadPointer (0), doc.samples->getReadPointer (0), length));
        EXPECT_TRUE (sameBits (reread.samples->getReadPointer (1), doc.samples->getReadPointer (1), length));
    }
}

namespace
{
    struct ScrambleCase
    {
        // Becomes part of the test's name, so it may hold only letters, digits and underscores and
        // must be unique.
        const char* title;
        const char* cryptedAttribute;   // null: none
        bool scrambled;
    };

    // Only the exact lower-case "true" turns scrambling on. Capitals, "yes" and a missing
    // attribute all leave the samples plain.
    const ScrambleCase scrambleCases[] = {
        { "no_crypted_attribute", nullptr, false },
        { "crypted_false", " crypted=\"false\"", false },
        { "crypted_TRUE_in_capitals", " crypted=\"TRUE\"", false },
        { "crypted_yes", " crypted=\"yes\"", false },
        { "crypted_true", " crypted=\"true\"", true },
    };

    class SaveAndReadBack : public testing::TestWithParam<ScrambleCase> {};
}

// Each crypted attribute must decide how the samples look on disk without changing what a reader
// gets back.
TEST_P (SaveAndReadBack, KeepsHeaderPictureAndBitIdenticalSamples)
{
    const auto& c = GetParam();
    ScratchFolder folder;
    auto target = folder / "RoundTrip.qel";

    // Values whose bits a float conversion could change: signed zero,
    // denormals, infinities and a NaN with a payload.
    std::vector<float> special { 0.0f, -0.0f, 1.0e-40f, -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::infinity(), floatOf (0x7fc12345), floatOf (0xffffffff),
                                 std::numeric_limits<float>::max(), 1.0f, -1.0f };
    auto ramp = channelValues (1, (int) special.size());

    QEL_ImpulseFile doc;
    replaceHeader (doc, "<QelImpulseFile version=\"2.1\" samplerate=\"44100.5\"" + String (c.cryptedAttribute != nullptr ? c.cryptedAttribute : "")
                        + " ChannelConf=\"2\"><IRSamplePool number=\"2\"><AudioSampleData channel=\"0\" NumSamples=\"10\" Description=\"-\"/>"
                          "<AudioSampleData channel=\"1\" NumSamples=\"10\"/></IRSamplePool>"
                          "<presets><Preset preset_name=\"K\xc3\xb6ln &amp; Co\" preset_data=\"a&lt;b\"/></presets></QelImpulseFile>");
    doc.pictureData = String::fromUTF8 ("picture \xe2\x9c\x93");
    setSamples (doc, { special, ramp }, 44100.5);

    ASSERT_TRUE (doc.save (target.getFullPathName()));

    // The sample bytes on disk: plain little-endian floats unless scrambled.
    auto bytes = fileBytes (target);
    FileBytes channel0;
    channel0.samples (special, c.scrambled ? std::optional<uint32> (QEL_ImpulseFile::sampleScrambleWord) : std::nullopt);
    // Refers to the data held inside channel0, so nothing may be appended to channel0 while it is
    // in use.
    auto& expectedSampleBytes = channel0.getData();
    bool found = false;
    // Searches every offset for the 40 sample bytes. The size is added to i rather than subtracted
    // from the file's size, which would wrap around for a file shorter than the samples.
    for (size_t i = 0; i + expectedSampleBytes.getSize() <= bytes.getSize() && ! found; ++i)
        found = std::memcmp (bytes.begin() + i, expectedSampleBytes.getData(), expectedSampleBytes.getSize()) == 0;
    EXPECT_TRUE (found);

    QEL_ImpulseFile reread;
    // Reading has to replace what the document held before, not keep it.
    reread.pictureData = "something else";
    ASSERT_TRUE (reread.readQelFile (target.getFullPathName())) << reread.readLog;

    // The false makes the order of the attributes count as well.
    EXPECT_TRUE (reread.header->isEquivalentTo (doc.header, false))
        << reread.header->toString() << "\nversus\n" << doc.header->toString();
    EXPECT_EQ (reread.header->getStringAttribute ("version"), "2.1");
    EXPECT_EQ (reread.pictureData, doc.pictureData);
    // The preset is stored as "Co" and asked for as "co", so the lookup ignores case. The entities
    // in name and data have been decoded by then.
    EXPECT_EQ (reread.getPresetData (String::fromUTF8 ("K\xc3\xb6ln & co")), "a<b");
    ASSERT_NE (reread.samples, nullptr);
    // 44100.5 has an exact float, so passing through one loses nothing.
    EXPECT_EQ (reread.samples->sampleRate, (double) 44100.5f);
    ASSERT_EQ (reread.samples->getNumChannels(), 2);
    ASSERT_EQ (reread.samples->getNumSamples(), (int) special.size());
    EXPECT_TRUE (sameBits (reread.samples->getReadPointer (0), special.data(), (int) special.size()));
    EXPECT_TRUE (sameBits (reread.samples->getReadPointer (1), ramp.data(), (int) ramp.size()));
    EXPECT_EQ (reread.sampleSource, 1);
    EXPECT_TRUE (reread.errorText.isEmpty());

    // Read and saved again, the file comes out byte for byte the same.
    auto again = folder / "Again.qel";
    ASSERT_TRUE (reread.save (again.getFullPathName()));
    EXPECT_TRUE (fileBytes (again) == bytes);
}

INSTANTIATE_TEST_SUITE_P (Scramble, SaveAndReadBack, testing::ValuesIn (scrambleCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.title); });

// The log is compared as a whole, so its wording, line order and offsets are all fixed here.
TEST (ImpulseFileLayout, ReadLogOfASavedFileWithPictureAndTwoChannels)
{
    ScratchFolder folder;
    auto target = folder / "Logged.qel";

    QEL_ImpulseFile doc;
    replaceHeader (doc, poolHeader ("2.1", "2", { 48000, 48000 }));
    doc.pictureData = "pic";
    setSamples (doc, { channelValues (0, 48000), channelValues (1, 48000) });
    ASSERT_TRUE (doc.save (target.getFullPathName()));

    auto outerSize = (int64) outerDocumentSize (fileBytes (target));
    auto pictureRecord = 6 + 3 + 12;          // "BLOCK", "12", "PICTURE" + "pic"
    auto channelRecord = 6 + 7 + 192018;

    QEL_ImpulseFile reread;
    ASSERT_TRUE (reread.readQelFile (target.getFullPathName()));

    String expected ("Read HeaderVersion > 2.0\n");
    expected << "Position " << outerSize << "\nread BLOCK-tag\nRead Picture\n";
    // Each position is the offset of a record's tag. The picture record takes 21 bytes and a
    // channel record 192031, so channel 0 starts at outerSize + 21 and channel 1 at outerSize +
    // 192052.
    for (int k = 0; k < 2; ++k)
        expected << "Position " << (outerSize + pictureRecord + k * channelRecord) << "\nread BLOCK-tag\nRead AudioData\n"
                 << "channelstr =" << k << "\nfloatsizestr =48000\n";
    expected << "NumChannels 2\nNumSamples 48000\n";
    EXPECT_EQ (reread.readLog, expected);
}
