#pragma once

#include "platform/JuceHeader.h"

/** The impulse directory a typed path names: the path without leading and
    trailing white space (Unicode's, the no-break space included), which a
    typing slip or a paste adds and no one means. */
String trimImpulsePath (const String& typedPath);

/** Why the typed path can't be the impulse directory, or empty when it can.
    Refused: a path that is empty or not absolute (the files would land below
    whatever the working directory is), and one whose last part differs from
    a name already beside it only by white space of any kind ("QEL Impulses " beside
    "QEL Impulses"), where the user's presets would stay in the one folder
    while the plug-in is pointed at the other. */
String whyNotImpulseDirectory (const String& typedPath);
