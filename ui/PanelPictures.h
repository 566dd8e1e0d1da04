#pragma once

#include "platform/JuceHeader.h"

/** The banner and the logo that the windows draw, as drawn into `g`: the
    pictures made at twice the size where one unit of the window covers more
    than one pixel of the screen, so they stay sharp; the picture's own size
    otherwise. Either is drawn into the same place. */
namespace PanelPictures
{
    Image banner (Graphics& g);
    Image logo (Graphics& g);
}
