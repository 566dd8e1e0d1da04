#pragma once

#include "install/InstallReporter.h"
#include "platform/SetupLogFile.h"

/** What the user is told when every package file is installed: the window's
    closing message, and the last line of a successful run's log file. */
inline constexpr const char* installationSucceededText = "Installation successfully!";

/** An installation run's log file: every step goes to the log file, under a
    header with the version, the directory and the time the run started, and
    on to the reporter that shows it. The log is synced before a failure is
    shown (the user may leave the program at its alert) and when the run ends,
    never per line. */
class LogFileReporter : public InstallReporter
{
public:
    LogFileReporter (const File& logFile, const File& directory, InstallReporter& shownTo);

    void logLine (const String& text) override;
    void logFailure (const String& text) override;
    void startPackageFile (int index, int count) override;

    /** Closes the run's log with a line saying how it ended: the success
        message, or the first line of the first failure's text. */
    void endRun (bool installed);

private:
    SetupLogFile log;
    InstallReporter& shown;
    String firstFailure;

    JUCE_DECLARE_NON_COPYABLE (LogFileReporter)
};
