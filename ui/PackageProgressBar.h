#pragma once

#include "platform/JuceHeader.h"

/** Holds the bar's value, as a base so that it exists before the
    ProgressBar that refers to it. */
struct PackageProgressValue
{
    double filesDoneFraction = 0.0;
};

/** The progress view's bar: the package files installed so far of all of
    them, and the one being installed now. */
class PackageProgressBar : private PackageProgressValue,
                           public ProgressBar
{
public:
    PackageProgressBar();

    /** Package file number index (from 1) of count, fileName, is being
        installed: the files before it are done. */
    void showFileStarted (int index, int count, const String& fileName);

    /** The run is over: all files done when allInstalled, else those before
        the last one started. */
    void showRunEnded (bool allInstalled);

private:
    void show (const String& fileNow);

    int filesDone = 0;
    int fileCount = 0;

    JUCE_DECLARE_NON_COPYABLE (PackageProgressBar)
};
