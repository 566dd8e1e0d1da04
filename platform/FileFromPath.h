#pragma once

#include "platform/JuceHeader.h"

/** The file a caller's path names. A relative path is taken from the working
    directory (the framework's File constructor does the same, but asserts);
    an empty path names no file. */
inline File fileFromPath (const String& path)
{
    if (path.isEmpty())
        return {};

    // The same file as getChildFile gives for an absolute path, without the
    // getcwd it costs every read.
    if (File::isAbsolutePath (path))
        return File (path);

    return File::getCurrentWorkingDirectory().getChildFile (path);
}
