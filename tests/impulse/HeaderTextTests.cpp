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
        "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\xb9 &<>\"'",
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
