#pragma once

#include "platform/JuceHeader.h"

/** Where an installation reports its steps. The setup panel shows them in its
    status log; the tests and tools record them. */
class InstallReporter
{
public:
    InstallReporter() = default;
    InstallReporter (const InstallReporter&) = default;
    InstallReporter& operator= (const InstallReporter&) = default;
    virtual ~InstallReporter() = default;

    /** One step done or begun: a line of the log. */
    virtual void logLine (const String& text) = 0;

    /** A step that failed: its line, which the user must see and acknowledge
        before the installation goes on to stop. */
    virtual void logFailure (const String& text) = 0;

    /** Package file number index (from 1) of count is about to be installed. */
    virtual void startPackageFile (int index, int count) = 0;
};
