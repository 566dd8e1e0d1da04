#pragma once

#include "platform/JuceHeader.h"

/** The file the program's status log is also written to, where the platform
    keeps applications' logs: "<product name>/setup.log" under $XDG_STATE_HOME
    (when it is an absolute path) or ~/.local/state on Linux, under
    ~/Library/Logs on macOS. */
File getSetupLogFile();

/** Appends lines to a log file. Each line goes to the file in one write(2) as
    soon as it is added, so the lines before a crash survive it, and two
    programs appending to the same file interleave whole lines, never parts of
    them. Lines reach the disk itself only through sync(). Writing the log never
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

    /** Flushes the lines added so far to the disk, so they survive a power cut. */
    void sync();

private:
    void write (const String& text);

    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (SetupLogFile)
};
