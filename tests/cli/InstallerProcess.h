#pragma once

#include "platform/JuceHeader.h"

#include <csignal>
#include <functional>
#include <map>
#include <optional>

namespace qeltest
{
    /** How the command-line installer is started: its arguments, changes to
        the environment it inherits (nothing removes a variable), the working
        directory, whether its standard error is a terminal, a condition on its
        output so far at which it is sent killSignal, and whether its
        standard output is closed after its first line. */
    struct InstallerStart
    {
        StringArray arguments;
        std::map<String, std::optional<String>> environment;
        File workingDirectory;
        bool stderrOnTerminal = false;
        std::function<bool (const String& standardOutput)> killWhen;
        int killSignal = SIGKILL;
        bool stopReadingAfterFirstLine = false;   // as "| head -1" does
    };

    struct InstallerOutcome
    {
        bool exited = false;
        int exitStatus = -1;
        int signal = 0;
        String standardOutput, standardError;

        /** The lines of standard output, the last line feed ending the last. */
        StringArray outputLines() const;
        String describe() const;
    };

    /** Runs the built qel-extra-package-install (QEL_INSTALL_CLI) to its end. */
    InstallerOutcome runInstaller (const InstallerStart& start);

    /** The same with only arguments. */
    InstallerOutcome runInstaller (const StringArray& arguments);
}
