#pragma once

#include "install/InstallReporter.h"

/** An installation on the console: every log line on standard output as soon
    as it is logged, each failure also on standard error as the window's alert
    would show it. On a terminal, standard error also carries a one-line
    progress ("k of n installed, now <file>"), redrawn in place. */
class ConsoleReporter : public InstallReporter
{
public:
    ConsoleReporter();
    ~ConsoleReporter() override;

    void logLine (const String& text) override;
    void logFailure (const String& text) override;
    void startPackageFile (int index, int count) override;

private:
    void clearProgress();
    void drawProgress();

    const bool progressShown, outputOnTerminal;
    String progress;

    JUCE_DECLARE_NON_COPYABLE (ConsoleReporter)
};
