#pragma once

#include "platform/JuceHeader.h"

/** The built setup program as the desktop tests drive it: its windows'
    titles, the sizes of their content and where the buttons lie in it
    (written out here, not taken from the code under test). */
namespace qeltest::setupProgram
{
    inline const String agreementTitle ("QEL2 License and Legal Information");
    inline const String mainTitle ("QEL Setup");
    inline const Rectangle<int> agreementContent (0, 0, 650, 500);
    inline const Rectangle<int> panelContent (0, 0, 680, 620);
    inline const Rectangle<int> agreeButton (320, 456, 150, 24);
    inline const Rectangle<int> declineButton (480, 456, 150, 24);
    inline const Rectangle<int> installButton (456, 576, 216, 24);   // Close takes its place

    /** How long a test waits for what the program must do (a window shown or
        gone, its end): it returns as soon as that happens, which takes a
        sanitized program on two loaded cores seconds; only one that is stuck
        takes this long. */
    inline constexpr int mustHappenWithinMs = 120000;
    inline const Rectangle<int> cancelButton (16, 576, 78, 24);
}
