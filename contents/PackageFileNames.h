#pragma once

#include "platform/JuceHeader.h"

/** The package's 24 impulse files (extension qel), in the order in which they
    are installed: 12 rooms, each as a stereo and a true-stereo file. The data
    archive holds each of them with the extension qelx. */
StringArray getPackageFileNames();

/** The name the data archive holds the package file fileName under: the same
    with the extension qelx. */
String getArchiveName (const String& fileName);
