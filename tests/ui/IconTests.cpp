// The program's icon: drawn at every size of the icon theme, as SVG, and the
// macOS icon file that qel_make_icon writes, read by the container's layout
// rules (not by our writer's code).

#include "ui/AppIcon.h"
#include "support/ProgramRunner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>

using namespace qeltest;

namespace
{
    /** Bands of rows holding dark pixels (the lettering), top to bottom. */
    int letteringBands (const Image& icon)
    {
        // A band is counted on its first dark row, when the row above was not dark. Rows light,
        // dark, dark, light, dark give 2, and a band that reaches the last row still counts.
        int bands = 0;
        bool inBand = false;
        for (int y = 0; y < icon.getHeight(); ++y)
        {
            bool dark = false;
            for (int x = 0; x < icon.getWidth() && ! dark; ++x)
            {
                auto pixel = icon.getPixelAt (x, y);
                // The alpha test matters because a fully clear pixel reads as black: without it
                // the clear corners would count as lettering.
                dark = pixel.getAlpha() > 200 && pixel.getPerceivedBrightness() < 0.5f;
            }
            if (dark && ! inBand)
                ++bands;
            inBand = dark;
        }
        return bands;
    }

    // Joins four bytes, highest first, so 00 00 01 00 gives 256. The caller must have checked that
    // offset + 4 lies within the block. Each byte is widened before its shift, since a byte of
    // 0x80 or more shifted by 24 would overflow a signed int.
    uint32 bigEndianAt (const MemoryBlock& data, size_t offset)
    {
        auto* bytes = static_cast<const uint8*> (data.getData()) + offset;
        return ((uint32) bytes[0] << 24) | ((uint32) bytes[1] << 16) | ((uint32) bytes[2] << 8) | (uint32) bytes[3];
    }
}

TEST (AppIcon, HasTheSubtitleFrom48PixelsUpOnly)
{
    for (int size : { 16, 24, 32, 48, 64, 128, 256 })
    {
        SCOPED_TRACE (size);
        auto icon = AppIcon::draw (size);
        ASSERT_EQ (icon.getWidth(), size);
        ASSERT_EQ (icon.getHeight(), size);
        EXPECT_EQ (icon.getPixelAt (0, 0).getAlpha(), 0) << "the corners are clear";
        // The sample lies in the middle column near the top edge, above the lettering: row 1 at
        // size 16, row 16 at size 256. The display string leaves out alpha, so this compares
        // colour alone.
        EXPECT_EQ (icon.getPixelAt (size / 2, size / 16).toDisplayString (false), "FFFFFF") << "a light square";
        EXPECT_EQ (letteringBands (icon), size >= 48 ? 2 : 1) << "the name, and the subtitle below it from 48 px";
    }
}

TEST (AppIcon, IsAScalableSvgOfOneSquareAndTheLettering)
{
    auto svg = XmlDocument::parse (AppIcon::toSvg());
    ASSERT_NE (svg, nullptr);
    EXPECT_EQ (svg->getTagName(), "svg");
    EXPECT_EQ (svg->getStringAttribute ("viewBox"), "0 0 256 256");
    ASSERT_NE (svg->getChildByName ("rect"), nullptr);
    auto* lettering = svg->getChildByName ("path");
    ASSERT_NE (lettering, nullptr);
    auto data = lettering->getStringAttribute ("d");
    EXPECT_TRUE (data.startsWith ("M"));
    EXPECT_GT (data.length(), 1000) << "the glyphs' outlines";
}

TEST (AppIcon, MakeIconWritesAnIcnsFileOfPngsAtTheSizesOfTheirTypes)
{
    ScratchFolder scratch ("icns");
    auto file = scratch / "AppIcon.icns";
    ASSERT_EQ (runProgram ({ QEL_MAKE_ICON, "icns", file.getFullPathName() }).exitCode, 0);

    MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    // The type and length reads below need these 8 header bytes, so the test stops here on a
    // shorter file.
    ASSERT_GE (data.getSize(), 8u);
    EXPECT_EQ (String::fromUTF8 (static_cast<const char*> (data.getData()), 4), "icns");
    EXPECT_EQ (bigEndianAt (data, 4), (uint32) data.getSize()) << "the header's length is the file's";

    // Apple's element types that hold PNG data, with their pixel sizes.
    const std::map<String, uint32> sizeOfType { { "icp4", 16 }, { "icp5", 32 }, { "ic11", 32 }, { "ic12", 64 },
                                                { "ic07", 128 }, { "ic13", 256 }, { "ic08", 256 },
                                                { "ic14", 512 }, { "ic09", 512 } };
    const uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    std::map<String, uint32> found;

    // An element's length includes its own 8-byte header, so adding it to the offset leads to the
    // next element. The walk has to end exactly at the end of the file.
    for (size_t offset = 8; offset < data.getSize();)
    {
        ASSERT_LE (offset + 8, data.getSize()) << "an element header runs past the end";
        auto type = String::fromUTF8 (static_cast<const char*> (data.getData()) + offset, 4);
        auto length = bigEndianAt (data, offset + 4);
        // 8 bytes of element header plus the first 24 of the PNG, which end with its height. This
        // keeps the reads below inside the element and also makes the loop advance.
        ASSERT_GE (length, 8u + 24u) << type;
        ASSERT_LE (offset + length, data.getSize()) << type << " runs past the end";

        auto* png = static_cast<const uint8*> (data.getData()) + offset + 8;
        EXPECT_EQ (std::memcmp (png, pngSignature, sizeof (pngSignature)), 0) << type << " holds no PNG";
        // IHDR: width and height, big-endian, at bytes 16 and 20 of the PNG.
        auto width = bigEndianAt (data, offset + 8 + 16), height = bigEndianAt (data, offset + 8 + 20);
        EXPECT_EQ (width, height) << type;
        found[type] = width;
        offset += length;
    }

    // Comparing whole maps fails on a missing type, an extra one or a wrong pixel size.
    EXPECT_EQ (found, sizeOfType);
}
