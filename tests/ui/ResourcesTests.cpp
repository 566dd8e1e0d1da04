// The embedded pictures and text are what the windows are drawn for.

#include "platform/JuceHeader.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace
{
    // The zeros stay in place when no frame header is found, so a broken picture fails the
    // comparisons in the banner test instead of needing an error value.
    struct JpegFrame
    {
        bool jfif = false;
        int frameMarker = 0;   // 0xc0 baseline, 0xc2 progressive
        int precision = 0, width = 0, height = 0, components = 0;
    };

    // Walks the marker segments up to the first frame header.
    JpegFrame readJpegFrame (const uint8* data, size_t size)
    {
        JpegFrame frame;
        if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
            return frame;

        // Marker and length take four bytes, which must all lie within the data. A byte other than
        // 0xff where a marker is due ends the walk.
        for (size_t pos = 2; pos + 4 <= size && data[pos] == 0xff;)
        {
            const int marker = data[pos + 1];
            // The length counts its own two bytes but not the two of the marker. A segment at 2
            // with length bytes 00 10 is 16 long, so the next marker is at 2 + 2 + 16 = 20.
            const size_t length = (size_t) ((data[pos + 2] << 8) | data[pos + 3]);
            const auto* body = data + pos + 4;

            // 7 is the two length bytes plus the five of the identifier with its closing zero.
            if (marker == 0xe0 && length >= 7 && std::memcmp (body, "JFIF\0", 5) == 0)
                frame.jfif = true;

            // The markers left out share the range but are no frame headers: 0xc4 holds Huffman
            // tables, 0xc8 is reserved and 0xcc sets arithmetic coding conditions. Tables that
            // come before the frame would otherwise be read as its size.
            if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            {
                frame.frameMarker = marker;
                frame.precision = body[0];
                // Height comes before width in the frame header. A width of 1500 is stored as 05
                // dc: 5 * 256 + 220.
                frame.height = (body[1] << 8) | body[2];
                frame.width = (body[3] << 8) | body[4];
                frame.components = body[5];
                return frame;
            }
            pos += 2 + length;
        }
        return frame;
    }

    // The area must not be empty, since the sum is divided by its width and height.
    float averageBrightness (const Image& image, Rectangle<int> area)
    {
        double sum = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += image.getPixelAt (x, y).getPerceivedBrightness();
        return (float) (sum / area.getWidth() / area.getHeight());
    }
}

TEST (Resources, BannerIsAProgressiveJfifOf1500By150DarkBlueLighterBelowWithWhiteNameTopLeft)
{
    // Read from the raw bytes, because the decoded image no longer tells whether the file was
    // progressive or had a JFIF header.
    auto frame = readJpegFrame ((const uint8*) BinaryData::banner_jpg, (size_t) BinaryData::banner_jpgSize);
    EXPECT_TRUE (frame.jfif);
    EXPECT_EQ (frame.frameMarker, 0xc2) << "progressive";
    EXPECT_EQ (frame.precision, 8);
    EXPECT_EQ (frame.components, 3);
    EXPECT_EQ (frame.width, 1500);
    EXPECT_EQ (frame.height, 150);

    auto banner = ImageFileFormat::loadFrom (BinaryData::banner_jpg, (size_t) BinaryData::banner_jpgSize);
    ASSERT_TRUE (banner.isValid());
    EXPECT_EQ (banner.getWidth(), 1500);
    EXPECT_EQ (banner.getHeight(), 150);

    auto corner = banner.getPixelAt (1490, 5);
    EXPECT_GT (corner.getBlue(), corner.getRed() + 30) << "dark blue";
    EXPECT_LT (corner.getPerceivedBrightness(), 0.3f);
    // Compares the bottom ten rows with the top ten over columns 700 to 1499, well away from the
    // white name at the left.
    EXPECT_GT (averageBrightness (banner, { 700, 140, 800, 10 }), averageBrightness (banner, { 700, 0, 800, 10 }))
        << "lighter towards the bottom";

    int white = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 160; ++x)
            if (banner.getPixelAt (x, y).getPerceivedBrightness() > 0.9f)
                ++white;
    EXPECT_GT (white, 1000) << "the product name in white at the top left";
}

TEST (Resources, LogoIsAnRgbaPngOf150By80WithBlackLettersOnClear)
{
    const auto* png = (const uint8*) BinaryData::logo_png;
    // The signature's 8 bytes and the whole IHDR chunk of 25 (length, type, 13 of data, checksum)
    // make 33. The fixed offsets read below, up to 25, rely on this.
    ASSERT_GT (BinaryData::logo_pngSize, 33);
    EXPECT_EQ (std::memcmp (png, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ (std::memcmp (png + 12, "IHDR", 4), 0);
    EXPECT_EQ ((int) ByteOrder::bigEndianInt (png + 16), 150);
    EXPECT_EQ ((int) ByteOrder::bigEndianInt (png + 20), 80);
    EXPECT_EQ (png[24], 8) << "8 bits per channel";
    EXPECT_EQ (png[25], 6) << "RGBA";

    auto logo = ImageFileFormat::loadFrom (BinaryData::logo_png, (size_t) BinaryData::logo_pngSize);
    ASSERT_TRUE (logo.isValid());
    EXPECT_TRUE (logo.hasAlphaChannel());

    // Half-transparent edge pixels fall into neither count, so smoothing of the letters doesn't
    // disturb the test.
    int clear = 0, blackOpaque = 0;
    for (int y = 0; y < logo.getHeight(); ++y)
        for (int x = 0; x < logo.getWidth(); ++x)
        {
            auto pixel = logo.getPixelAt (x, y);
            if (pixel.getAlpha() == 0)
                ++clear;
            else if (pixel.getAlpha() == 255 && pixel.getPerceivedBrightness() < 0.1f)
                ++blackOpaque;
        }
    // More than 6000 of the 12000 pixels have to be fully clear.
    EXPECT_GT (clear, 150 * 80 / 2);
    EXPECT_GT (blackOpaque, 500);
}

TEST (Resources, AgreementIsPlainTextOfTitleParagraphsAndNumberedSections)
{
    const String text = String::fromUTF8 (BinaryData::agreement_txt, BinaryData::agreement_txtSize);
    EXPECT_TRUE (CharPointer_UTF8::isValidString (BinaryData::agreement_txt, BinaryData::agreement_txtSize));
    EXPECT_GT (BinaryData::agreement_txtSize, 3000);
    EXPECT_LT (BinaryData::agreement_txtSize, 4000);
    EXPECT_FALSE (text.containsChar ('\r')) << "lines end in line feeds";
    EXPECT_TRUE (text.endsWithChar ('\n'));

    StringArray lines;
    // Blank lines stay in the list as empty entries, which the checks on neighbouring lines need.
    // With no quote characters given, a quotation mark in the text can't join several lines into
    // one.
    lines.addTokens (text.trimEnd(), "\n", {});
    ASSERT_GT (lines.size(), 3);
    EXPECT_TRUE (lines[0].contains ("NUVA extra Package")) << "title line";
    EXPECT_TRUE (lines[1].isEmpty());

    int expectedSection = 1;
    for (int i = 0; i < lines.size(); ++i)
    {
        // A section's first line starts with digits and has text after a ". ": "1. Grant" counts,
        // while a line holding just a number does not.
        if (lines[i].isNotEmpty() && lines[i].initialSectionContainingOnly ("0123456789").isNotEmpty()
             && lines[i].fromFirstOccurrenceOf (". ", false, false).isNotEmpty())
        {
            EXPECT_EQ (lines[i].getIntValue(), expectedSection++) << lines[i];
            // An index outside a StringArray gives an empty string, so a heading on the last line
            // needs no special case.
            EXPECT_TRUE (lines[i - 1].isEmpty() && lines[i + 1].isEmpty()) << "blank lines around " << lines[i];
        }
    }
    // The counter ends one past the last section, so 6 means at least five were found.
    EXPECT_GE (expectedSection, 6) << "numbered sections";
}
