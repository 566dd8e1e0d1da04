#include "ui/PackageProgressBar.h"

PackageProgressBar::PackageProgressBar()
    : ProgressBar (filesDoneFraction)
{
    setPercentageDisplay (false);
}

void PackageProgressBar::showFileStarted (int index, int count, const String& fileName)
{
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
}
