#include "ui/PackageProgressBar.h"

PackageProgressBar::PackageProgressBar()
    : ProgressBar (filesDoneFraction)
{
    setPercentageDisplay (false);
    setLookAndFeel (&look);

    // The default fill is hardly darker than the bar's own background: the
    // panel's accent on white, like the log above, shows plainly how far the
    // run is.
    setColour (foregroundColourId, Colour (0xff6969ff));
    setColour (backgroundColourId, Colours::white);
}

PackageProgressBar::~PackageProgressBar()
{
    // The look is a member and goes before the base component, which must not be left pointing to
    // it.
    setLookAndFeel (nullptr);
}

void PackageProgressBar::Look::drawProgressBar (Graphics& g, ProgressBar& bar, int width, int height,
                                                double progress, const String& text)
{
    // The empty text keeps the framework from drawing its own caption under the one below.
    LookAndFeel_V4::drawProgressBar (g, bar, width, height, progress, {});

    g.setColour (Colours::black);
    g.setFont ((float) height * 0.6f);
    g.drawText (text, 0, 0, width, height, Justification::centred, true);
}

void PackageProgressBar::showFileStarted (int index, int count, const String& fileName)
{
    // When file 3 of 4 starts, 2 are done and the bar stands at 0.5.
    filesDone = jmax (0, index - 1);
    fileCount = count;
    show (fileName);
}

void PackageProgressBar::showRunEnded (bool allInstalled)
{
    if (allInstalled)
        filesDone = fileCount;

    show ({});
}

void PackageProgressBar::show (const String& fileNow)
{
    if (fileCount <= 0)
        return;

    filesDoneFraction = jlimit (0.0, 1.0, filesDone / (double) fileCount);

    String text;
    text << filesDone << " of " << fileCount << " installed";

    if (fileNow.isNotEmpty())
        text << ", now " << fileNow;

    setTextToDisplay (text);

    // The framework's bar takes a new text only on its next timer tick: a
    // step that follows at once would work with the old text on screen.
    repaint();
}
