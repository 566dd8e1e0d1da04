#include "impulse/HeaderText.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace
{
    const String marker ("abe6f4214");
    const String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");

    MemoryBlock bytesOf (std::initializer_list<uint8> values)
    {
        MemoryBlock block;
        for (auto v : values)
            block.append (&v, 1);
        return block;
    }

    /** The zlib stream decoded by the system's zlib, independent of our code. */
    MemoryBlock dataBytesOf (const String& compressed)
    {
        MemoryBlock bytes;
        bytes.fromBase64Encoding (compressed.substring (marker.length()));
        return bytes;
    }

    const char* const sampleTexts[] = {
        "",
        "a",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<QelImpulseFile version=\"2.1\" samplerate=\"44100\"/>\r\n",
        // Split so that \x9f does not take the "e" into its escape.
        ("Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\xb9 &<>\"'"),
        "line\nbreaks\r\nand\ttabs   ",
    };
}

TEST (HeaderText, FrameworkEncodingMatchesTheKnownVectors)
{
    EXPECT_EQ (MemoryBlock ("abc", 3).toBase64Encoding(), "3.gI1X");
    EXPECT_EQ (bytesOf ({ 0xff }).toBase64Encoding(), "1.+C");
    EXPECT_EQ (MemoryBlock().toBase64Encoding(), "0.");

    MemoryBlock decoded;
    ASSERT_TRUE (decoded.fromBase64Encoding ("3.gI1X"));
    EXPECT_EQ (decoded, MemoryBlock ("abc", 3));
    ASSERT_TRUE (decoded.fromBase64Encoding ("1.+C"));
    EXPECT_EQ (decoded, bytesOf ({ 0xff }));
}

// The reader's own decoder gives the bytes the framework's gives, for whole
// and damaged texts alike: characters outside the alphabet, non-ASCII ones,
// texts cut short and counts short of the data.
TEST (HeaderText, DecodesBytesAsTheFrameworkDoes)
{
    Random random (2027);
    const String junk[] = { "", " ", "\r\n", "!", "{~", ",-/:;<=>?@[\\]^_`", String::fromUTF8 ("\xc3\xa9\xe6\x9d\xb1") };

    for (int length = 0; length < 70; ++length)
    {
        MemoryBlock original ((size_t) length);
        random.fillBitsRandomly (original.getData(), original.getSize());
        auto encoded = original.toBase64Encoding();
        auto dot = encoded.indexOfChar ('.');

        for (auto& j : junk)
        {
            auto data = encoded.substring (dot + 1);
            auto at = data.isEmpty() ? 0 : random.nextInt (data.length());
            const String variants[] = {
                encoded,
                encoded.substring (0, dot + 1) + data.substring (0, at) + j + data.substring (at),
                encoded.substring (0, dot + 1) + data.substring (0, at),
                String (jmax (0, length - 3)) + "." + data + j,
                " " + encoded,
            };

            for (auto& text : variants)
            {
                // The framework's bytes, but no more than the data carries.
                MemoryBlock expected;
                expected.fromBase64Encoding (text);
                auto carried = text.fromFirstOccurrenceOf (".", false, false).retainCharacters (alphabet + ",-/:;<=>?@[\\]^_`");
                expected.setSize (jmin (expected.getSize(), (size_t) (carried.length() * 6 + 7) / 8));
                EXPECT_EQ (decodeHeaderBytes (text), expected) << text;
            }
        }
    }

    EXPECT_EQ (decodeHeaderBytes ("no dot"), MemoryBlock());
    EXPECT_EQ (decodeHeaderBytes ("99999999999999999999.gI1X").getSize(), (size_t) 3) << "counted to what 4 characters carry";
    EXPECT_EQ (decodeHeaderBytes ("-5.gI1X"), MemoryBlock());
}

TEST (HeaderText, CompressedFormIsMarkerCountAndAlphabetData)
{
    for (auto* t : sampleTexts)
    {
        auto text = String::fromUTF8 (t);
        auto compressed = compressHeaderText (text);
        ASSERT_TRUE (compressed.startsWith (marker)) << compressed;

        auto rest = compressed.substring (marker.length());
        auto dot = rest.indexOfChar ('.');
        ASSERT_GT (dot, 0);
        EXPECT_TRUE (rest.substring (0, dot).containsOnly ("0123456789"));
        auto count = rest.substring (0, dot).getIntValue();
        auto data = rest.substring (dot + 1);
        EXPECT_EQ (data.length(), (8 * count + 5) / 6);
        EXPECT_TRUE (data.containsOnly (alphabet));

        // The bytes are exactly what zlib itself makes at level 5 with a
        // 15-bit window of the text and its zero byte (header 78 5E).
        auto zlibBytes = dataBytesOf (compressed);
        ASSERT_EQ ((int) zlibBytes.getSize(), count);
        EXPECT_EQ ((uint8) zlibBytes[0], 0x78);
        EXPECT_EQ ((uint8) zlibBytes[1], 0x5e);

        const auto* utf8 = text.toRawUTF8();
        auto sourceLength = (uLong) text.getNumBytesAsUTF8() + 1;
        std::vector<Bytef> reference (compressBound (sourceLength));
        auto referenceLength = (uLongf) reference.size();
        ASSERT_EQ (compress2 (reference.data(), &referenceLength, (const Bytef*) utf8, sourceLength, 5), Z_OK);
        EXPECT_EQ (zlibBytes, MemoryBlock (reference.data(), referenceLength));
    }
}

TEST (HeaderText, RoundTripsVariedTexts)
{
    String big;
    for (int i = 0; i < 5000; ++i)
        big << "<Preset preset_name=\"Room " << i << "\" preset_data=\"" << String::toHexString (i * 7919) << "\"/>\r\n";

    std::vector<String> texts { big };
    for (auto* t : sampleTexts)
        texts.push_back (String::fromUTF8 (t));

    for (auto& text : texts)
        EXPECT_EQ (expandHeaderText (compressHeaderText (text)), text);
}

TEST (HeaderText, ExpandsToNothingWithoutMarkerOrData)
{
    auto good = compressHeaderText ("<a/>");
    auto body = good.substring (marker.length());

    EXPECT_EQ (expandHeaderText ("ABE6F4214" + body), String());
    EXPECT_EQ (expandHeaderText (" " + good), String());
    EXPECT_EQ (expandHeaderText (body), String());
    EXPECT_EQ (expandHeaderText (marker + "0."), String());
    EXPECT_EQ (expandHeaderText (marker), String());
    EXPECT_EQ (expandHeaderText (marker + body.replace (".", "")), String());
    EXPECT_EQ (expandHeaderText ({}), String());
}

TEST (HeaderText, SkipsCharactersOutsideTheAlphabet)
{
    const String text ("<QelImpulseFile version=\"2.1\"><presets/></QelImpulseFile>");
    auto compressed = compressHeaderText (text);
    auto dataStart = compressed.indexOfChar ('.') + 1;

    // Line breaks, spaces, tabs and characters below '+' or above 'z' take no bits.
    String spread = compressed.substring (0, dataStart);
    auto data = compressed.substring (dataStart);
    const char* fillers[] = { "\r\n", " ", "\t", "!", "~", "\n  " };

    for (int i = 0; i < data.length(); ++i)
    {
        spread << data[i];
        if (i % 5 == 0)
            spread << fillers[(i / 5) % numElementsInArray (fillers)];
    }

    EXPECT_EQ (expandHeaderText (spread), text);
}

TEST (HeaderText, DamagedDataGivesEmptyOrCutShortText)
{
    String text;
    for (int i = 0; i < 400; ++i)
        text << "<AudioSampleData channel=\"" << i << "\" NumSamples=\"48000\"/>";

    auto compressed = compressHeaderText (text);
    auto dataStart = compressed.indexOfChar ('.') + 1;
    auto count = compressed.substring (marker.length(), dataStart - 1);
    auto data = compressed.substring (dataStart);

    // A stream cut short gives the beginning of the text.
    auto cut = expandHeaderText (compressed.substring (0, dataStart + data.length() / 2));
    EXPECT_TRUE (text.startsWith (cut));
    EXPECT_LT (cut.length(), text.length());

    // A broken zlib header gives nothing.
    auto brokenHeader = compressed.substring (0, dataStart) + (data[0] == 'A' ? "B" : "A") + data.substring (1);
    EXPECT_EQ (expandHeaderText (brokenHeader), String());

    // A byte count that cannot be right neither crashes nor asks for a huge buffer.
    EXPECT_EQ (expandHeaderText (marker + "-5." + data), String());
    EXPECT_EQ (expandHeaderText (marker + "99999999999999999999." + data), text);
    auto tooFew = expandHeaderText (marker + "3." + data);
    EXPECT_TRUE (text.startsWith (tooFew));
    EXPECT_LT (tooFew.length(), text.length());

    // Garbage in the middle ends the text early or spoils it, but returns.
    auto middle = data.length() / 2;
    auto spoiled = expandHeaderText (compressed.substring (0, dataStart) + data.substring (0, middle)
                                     + "zzzzzzzzzzzz" + data.substring (middle + 12));
    EXPECT_NE (spoiled, text);
}

// zlib reports damage only when it meets it; what inflated before it is the
// header text as far as it goes, as a plain read of the stream gives it.
TEST (HeaderText, DamageNearTheEndKeepsEverythingInflatedBeforeIt)
{
    String text;
    for (int i = 0; i < 2000; ++i)
        text << "<Preset preset_name=\"Room " << i << "\" preset_data=\"" << String::toHexString (i * 7919 % 100003) << "\"/>";

    auto stream = dataBytesOf (compressHeaderText (text));
    ASSERT_GT (stream.getSize(), (size_t) 8192) << "the damage must lie beyond the first pieces inflated";

    auto withByteFlipped = [&] (size_t offsetFromEnd)
    {
        MemoryBlock damaged (stream);
        static_cast<uint8*> (damaged.getData())[damaged.getSize() - offsetFromEnd] ^= 0x5a;
        return marker + damaged.toBase64Encoding();
    };

    // What zlib gives before it reports the damage, inflated in one go.
    auto inflatedBeforeDamage = [] (const String& damagedText)
    {
        auto bytes = dataBytesOf (damagedText);
        std::vector<char> out (1 << 22);
        z_stream z {};
        inflateInit (&z);
        z.next_in = (Bytef*) bytes.getData();
        z.avail_in = (uInt) bytes.getSize();
        z.next_out = (Bytef*) out.data();
        z.avail_out = (uInt) out.size();
        EXPECT_EQ (inflate (&z, Z_SYNC_FLUSH), Z_DATA_ERROR);
        auto produced = out.size() - z.avail_out;
        inflateEnd (&z);
        return String::fromUTF8 (out.data(), (int) strnlen (out.data(), produced));
    };

    // The Adler-32 trailer: every byte of the text came out before it.
    for (size_t offset = 1; offset <= 4; ++offset)
        EXPECT_EQ (expandHeaderText (withByteFlipped (offset)), text) << "trailer byte " << offset;

    // The last KB of deflate data: the text up to where zlib sees the damage.
    for (size_t offset : { 16u, 300u, 1000u })
    {
        auto damaged = withByteFlipped (offset);
        auto expected = inflatedBeforeDamage (damaged);
        EXPECT_GT (expected.length(), 4096) << offset;
        EXPECT_EQ (expandHeaderText (damaged), expected) << "byte " << offset << " from the end";
    }
}
