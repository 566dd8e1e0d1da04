// qel_make_icon: writes the program's desktop icon, the logo on a light
// rounded square, as a PNG of the given size.
//
//   qel_make_icon <size> <png file>

#include "platform/DurableFiles.h"

#include <BinaryData.h>
#include <iostream>

namespace
{
    Image drawIcon (int size)
    {
        Image icon (Image::ARGB, size, size, true);
        Graphics g (icon);

        // The logo is black lettering on a clear ground: give it a light
        // ground of its own so it shows on dark panels and docks as well.
        auto square = Rectangle<float> (0.0f, 0.0f, (float) size, (float) size).reduced ((float) size / 32.0f);
        g.setColour (Colours::white);
        g.fillRoundedRectangle (square, (float) size / 8.0f);

        auto logo = ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
        auto inside = square.reduced ((float) size / 16.0f).toNearestInt();
        g.drawImageWithin (logo, inside.getX(), inside.getY(), inside.getWidth(), inside.getHeight(),
                           RectanglePlacement::centred, false);
        return icon;
    }
}

int main (int argc, char* argv[])
{
    const auto size = argc == 3 ? String (argv[1]).getIntValue() : 0;
    if (size < 16 || size > 1024)
    {
        std::cerr << "usage: qel_make_icon <size 16..1024> <png file>\n";
        return 2;
    }

    ScopedJuceInitialiser_GUI framework;
    auto file = File::getCurrentWorkingDirectory().getChildFile (String::fromUTF8 (argv[2]));
    auto written = writeFileDurably (file, [&] (OutputStream& out)
    {
        return PNGImageFormat().writeImageToStream (drawIcon (size), out) ? Result::ok() : Result::fail ("the icon can't be encoded");
    });

    if (written.failed())
    {
        std::cerr << "qel_make_icon: cannot write " << file.getFullPathName() << ": " << written.getErrorMessage() << "\n";
        return 1;
    }
    return 0;
}
