/*
 * Forwards each step, failure and package count to the reporter given at construction, after
 * logging the texts, and remembers the first failure for the line endRun adds.
 */
#include "install/LogFileReporter.h"

#include <QelProductInfo.h>

namespace
{
    String makeHeader (const File& directory)
    {
        return String (QelProductInfo::productName) + " " + QelProductInfo::panelVersion
                 + ", installation into " + directory.getFullPathName()
                 + " started " + Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S");
    }
}

LogFileReporter::LogFileReporter (const File& logFile, const File& directory, InstallReporter& shownTo)
    : log (logFile, makeHeader (directory)), shown (shownTo)
{
}

void LogFileReporter::logLine (const String& text)
{
    log.addLine (text);
    shown.logLine (text);
}

void LogFileReporter::logFailure (const String& text)
{
    // runSteps reports "Installation aborted" after a failed package file, so a later text must
    // not replace the one kept here.
    if (firstFailure.isEmpty())
        firstFailure = text;

    log.addLine (text);
    log.sync();
    shown.logFailure (text);
}

// Goes only to the shown reporter; the count leaves no line in the log.
void LogFileReporter::startPackageFile (int index, int count)
{
    shown.startPackageFile (index, count);
}

// A failure text without a line break is used whole.
void LogFileReporter::endRun (bool installed)
{
    // One line, so the run's end reads at a glance: a failure's first line
    // names the step and the file.
    log.addLine (installed ? String (installationSucceededText)
                           : "Installation failed: " + firstFailure.upToFirstOccurrenceOf ("\n", false, false));
    log.sync();
}
