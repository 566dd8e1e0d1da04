/*
 * Draws the program's icon, black lettering on a white rounded square, as a bitmap of a requested
 * size or as SVG text. Both forms get their geometry from shapesFor, which finds the rows of ink
 * in the embedded logo picture and sets the same words there as outlines, so the lettering stays
 * sharp at each size. Small bitmaps carry the name alone, enlarged to the space inside the square.
 */
#include "ui/AppIcon.h"

#include <BinaryData.h>

namespace
{
    constexpr int smallestWithSubtitle = 48;
    constexpr float svgSize = 256.0f;

    // lettering stays an empty path when the logo doesn't show two bands of ink; the icon is then
    // a bare square.
    struct IconShapes
    {
        Rectangle<float> square;
        float cornerSize = 0.0f;
        Path lettering;
    };

    /** The rows of `logo` holding ink, as bands from top to bottom: the name,
        then the subtitle. */
    std::vector<Rectangle<int>> inkBands (const Image& logo)
    {
        std::vector<Rectangle<int>> bands;
        Rectangle<int> band;

        // Runs one row past the picture on purpose. That row reads no pixels and counts as blank,
        // which closes a band reaching the bottom edge.
        for (int y = 0; y <= logo.getHeight(); ++y)
        {
            int left = logo.getWidth(), right = -1;
            for (int x = 0; y < logo.getHeight() && x < logo.getWidth(); ++x)
                if (logo.getPixelAt (x, y).getAlpha() > 128)
                {
                    left = jmin (left, x);
                    // x only grows, so the last hit is the rightmost.
                    right = x;
                }

            if (right >= 0)
                band = band.isEmpty() ? Rectangle<int> (left, y, right - left + 1, 1)
                                      : band.getUnion ({ left, y, right - left + 1, 1 });
            else if (! band.isEmpty())
            {
                // A blank row ends the band, so the gap between name and subtitle is what
                // separates them.
                bands.push_back (band);
                band = {};
            }
        }
        return bands;
    }

    /** `text` in the logo's typeface, scaled to fill `area` (its proportions kept). */
    Path letteringIn (const String& text, Rectangle<float> area)
    {
        GlyphArrangement glyphs;
        glyphs.addLineOfText (Font ("DejaVu Sans", 100.0f, Font::bold), text, 0.0f, 0.0f);
        Path path;
        glyphs.createPath (path);
        // Fits the outline's own bounds, not the font's line height, so the 100 above doesn't
        // affect the final size.
        path.applyTransform (RectanglePlacement (RectanglePlacement::centred)
                                 .getTransformToFit (path.getBounds(), area));
        return path;
    }

    // The logo picture lays the name and the subtitle out; the icon draws
    // them in their place, from the typeface the picture was made with.
    IconShapes shapesFor (float size, bool withSubtitle)
    {
        IconShapes shapes;
        // For size 256 the square runs from 8 to 248 with corners of 32, and the lettering's area
        // from 24 to 232.
        shapes.square = Rectangle<float> (size, size).reduced (size / 32.0f);
        shapes.cornerSize = size / 8.0f;
        auto inside = shapes.square.reduced (size / 16.0f);

        auto logo = ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
        auto bands = inkBands (logo);
        // Guards bands[0] and bands[1] below; it applies to the version without subtitle as well.
        if (bands.size() < 2)
            return shapes;

        if (! withSubtitle)
        {
            shapes.lettering = letteringIn ("NUVA", inside);
            return shapes;
        }

        auto logoArea = RectanglePlacement (RectanglePlacement::centred)
                            .appliedTo (logo.getBounds().toFloat(), inside);
        // The fit keeps proportions, so the widths alone give the scale. A 400 x 200 logo in the
        // 208-wide area would scale by 0.52 to 208 x 104, with its corner at (24, 76).
        auto toIcon = AffineTransform::scale (logoArea.getWidth() / (float) logo.getWidth())
                          .translated (logoArea.getX(), logoArea.getY());

        shapes.lettering = letteringIn ("NUVA", bands[0].toFloat().transformedBy (toIcon));
        shapes.lettering.addPath (letteringIn ("extra Package", bands[1].toFloat().transformedBy (toIcon)));
        return shapes;
    }

    String svgPathData (const Path& path)
    {
        String data;
        // The trailing space separates the numbers; trimEnd drops the last one.
        auto number = [] (float value) { return String (value, 2) + " "; };

        for (Path::Iterator element (path); element.next();)
        {
            switch (element.elementType)
            {
                case Path::Iterator::startNewSubPath: data << "M" << number (element.x1) << number (element.y1); break;
                case Path::Iterator::lineTo:          data << "L" << number (element.x1) << number (element.y1); break;
                case Path::Iterator::quadraticTo:     data << "Q" << number (element.x1) << number (element.y1)
                                                           << number (element.x2) << number (element.y2); break;
                case Path::Iterator::cubicTo:         data << "C" << number (element.x1) << number (element.y1)
                                                           << number (element.x2) << number (element.y2)
                                                           << number (element.x3) << number (element.y3); break;
                case Path::Iterator::closePath:       data << "Z"; break;
            }
        }
        return data.trimEnd();
    }
}

Image AppIcon::draw (int size)
{
    auto shapes = shapesFor ((float) size, size >= smallestWithSubtitle);

    // Cleared to transparent, so the corners outside the rounded square stay see-through.
    Image icon (Image::ARGB, size, size, true);
    Graphics g (icon);
    g.setColour (Colours::white);
    g.fillRoundedRectangle (shapes.square, shapes.cornerSize);
    g.setColour (Colours::black);
    g.fillPath (shapes.lettering);
    return icon;
}

String AppIcon::toSvg()
{
    auto shapes = shapesFor (svgSize, true);
    auto& square = shapes.square;

    // The fill rule has to match the path's winding, or the holes in letters such as "a" could be
    // filled.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
           "  <rect x=\"" + String (square.getX()) + "\" y=\"" + String (square.getY())
         + "\" width=\"" + String (square.getWidth()) + "\" height=\"" + String (square.getHeight())
         + "\" rx=\"" + String (shapes.cornerSize) + "\" fill=\"#ffffff\"/>\n"
           "  <path fill=\"#000000\" fill-rule=\"" + String (shapes.lettering.isUsingNonZeroWinding() ? "nonzero" : "evenodd")
         + "\" d=\"" + svgPathData (shapes.lettering) + "\"/>\n"
           "</svg>\n";
}

void AppIcon::showOnWindow (Component& window)
{
    // A component has a peer only once it is on the desktop; before that, this call does nothing.
    if (auto* peer = window.getPeer())
        peer->setIcon (draw (128));
}
