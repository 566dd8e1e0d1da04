/*
 * Picks one of two embedded pictures by the pixel scale of the context being drawn into;
 * ImageCache lets repeated paints reuse the decoded picture.
 */
#include "ui/PanelPictures.h"

#include <BinaryData.h>

namespace
{
    bool drawsAtHighDensity (Graphics& g)
    {
        // The small margin absorbs rounding: a scale of 1.005 keeps the normal picture, 1.25 takes
        // the large one.
        return g.getInternalContext().getPhysicalPixelScaleFactor() > 1.01f;
    }
}

Image PanelPictures::banner (Graphics& g)
{
    return drawsAtHighDensity (g) ? ImageCache::getFromMemory (BinaryData::banner2x_jpg, BinaryData::banner2x_jpgSize)
                                  : ImageCache::getFromMemory (BinaryData::banner_jpg, BinaryData::banner_jpgSize);
}

Image PanelPictures::logo (Graphics& g)
{
    return drawsAtHighDensity (g) ? ImageCache::getFromMemory (BinaryData::logo2x_png, BinaryData::logo2x_pngSize)
                                  : ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
}
