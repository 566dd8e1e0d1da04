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
    ~PackageProgressBar() override;

    /** Package file number index (from 1) of count, fileName, is being
        installed: the files before it are done. */
    void showFileStarted (int index, int count, const String& fileName);

    /** The run is over: all files done when allInstalled, else those before
        the last one started. */
    void showRunEnded (bool allInstalled);

private:
    /** Draws the text in one colour that reads on the fill and on the rest
        alike; the framework's mixes a tone between the two. */
    class Look : public LookAndFeel_V4
    {
    public:
        void drawProgressBar (Graphics&, ProgressBar&, int width, int height, double progress, const String& text) override;
    };

    void show (const String& fileNow);

    Look look;
    int filesDone = 0;
    int fileCount = 0;

    JUCE_DECLARE_NON_COPYABLE (PackageProgressBar)
};
