#pragma once

#include "platform/JuceHeader.h"

/** The impulse-file directory an installation offers when the user names none:
    the plug-in's stored DEFAULT_IMPULSE_PATH as it is stored (which may not be
    a full path), else "QEL Impulses" in the user's documents folder. */
String getOfferedImpulseDirectoryPath();
