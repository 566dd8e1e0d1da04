// qel_make_icon: writes the program's desktop icon (ui/AppIcon) as a PNG of
// the given size, as a scalable SVG, or as a macOS icon file holding the
// sizes a bundle needs.
//
//   qel_make_icon <size> <png file>
//   qel_make_icon svg <svg file>
//   qel_make_icon icns <icns file>

#include "platform/DurableFiles.h"
#include "ui/AppIcon.h"

#include <iostream>

namespace
{
    MemoryBlock pngOf (int size)
    {
        MemoryOutputStream png;
        PNGImageFormat().writeImageToStream (AppIcon::draw (size), png);
        return png.getMemoryBlock();
    }

    void writeBigEndian (MemoryOutputStream& out, uint32 value)
    {
        out.writeIntBigEndian ((int) value);
    }

    /** An .icns file: "icns" and the file's length, then one element per
        picture, each its four-letter type, its length with this 8-byte
        header, and a PNG. */
    MemoryBlock icnsFile()
    {
        // Type and pixel size; ic11..ic14 are the @2x of 16, 32, 128 and 256 points.
        const std::pair<const char*, int> pictures[] = {
            { "icp4", 16 }, { "icp5", 32 }, { "ic11", 32 }, { "ic12", 64 },
            { "ic07", 128 }, { "ic13", 256 }, { "ic08", 256 }, { "ic14", 512 }, { "ic09", 512 },
        };

        MemoryOutputStream elements;
        for (auto& [type, size] : pictures)
        {
            auto png = pngOf (size);
            elements.write (type, 4);
            writeBigEndian (elements, (uint32) (8 + png.getSize()));
            elements.write (png.getData(), png.getSize());
        }

        MemoryOutputStream file;
        file.write ("icns", 4);
        writeBigEndian (file, (uint32) (8 + elements.getDataSize()));
        file.write (elements.getData(), elements.getDataSize());
        return file.getMemoryBlock();
    }
}

int main (int argc, char* argv[])
{
    const auto kind = argc == 3 ? String (argv[1]) : String();
    const auto size = kind.getIntValue();
    if (kind != "svg" && kind != "icns" && (size < 16 || size > 1024))
    {
        std::cerr << "usage: qel_make_icon <size 16..1024> <png file>\n"
                     "       qel_make_icon svg <svg file>\n"
                     "       qel_make_icon icns <icns file>\n";
        return 2;
    }

    ScopedJuceInitialiser_GUI framework;
    auto content = kind == "svg"  ? MemoryBlock (AppIcon::toSvg().toRawUTF8(), AppIcon::toSvg().getNumBytesAsUTF8())
                 : kind == "icns" ? icnsFile()
                                  : pngOf (size);

    auto file = File::getCurrentWorkingDirectory().getChildFile (String::fromUTF8 (argv[2]));
    auto written = writeFileDurably (file, [&content] (OutputStream& out)
    {
        return out.write (content.getData(), content.getSize()) ? Result::ok() : Result::fail ("write failed");
    });

    if (written.failed())
    {
        std::cerr << "qel_make_icon: cannot write " << file.getFullPathName() << ": " << written.getErrorMessage() << "\n";
        return 1;
    }
    return 0;
}
