#pragma once

#include "platform/JuceHeader.h"

/** The folder of the running application's bundle.

    On macOS this is the `.app` directory (the framework's currentApplicationFile).
    Elsewhere it is the `.app` folder that holds Contents/MacOS/<executable>,
    or the executable's own folder when the program is not laid out so. The
    executable is the running file itself, however it was started (by name
    through PATH, through a link, from any working directory).
*/
File getApplicationBundle();

/** The bundle's data archive: bundle/Contents/Resources/data. */
File getDataArchive();
