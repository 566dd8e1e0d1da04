#pragma once

#include "platform/JuceHeader.h"

/** The file the program's status log is also written to, where the platform
    keeps applications' logs: "QEL Extra Package Setup/setup.log" under
    $XDG_STATE_HOME (when it is an absolute path) or ~/.local/state on Linux,
    under ~/Library/Logs on macOS. */
File getSetupLogFile();

/** Appends lines to a log file, each written out to the file as soon as it is
    added, so that the lines before a crash survive it. Writing the log never
    fails anything: a log file that can't be opened or written only misses
    lines. */
class SetupLogFile
{
public:
    /** Opens file for appending (creating it and its folders) and adds
        headerLine, after an empty line when the file already holds earlier runs. */
    SetupLogFile (const File& file, const String& headerLine);
    ~SetupLogFile();

    /** Adds text and a line feed. */
    void addLine (const String& text);

private:
    std::unique_ptr<FileOutputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (SetupLogFile)
};
