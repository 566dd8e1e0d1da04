#pragma once

#include "platform/JuceHeader.h"

#include <optional>

/** What the command line asks for, read in the GNU style: long options,
    "--install=DIR" or "--install DIR", and "--" ending the options. */
struct CommandLineRequest
{
    enum class Action { none, help, version, showAgreement, install, dryRun, verify };

    Action action = Action::none;
    bool agreementAccepted = false;
    std::optional<String> directory;   // as given; empty when none was

    /** Set when the command line can't be read: what is wrong with it. */
    String error;
};

CommandLineRequest parseCommandLine (const StringArray& arguments);

/** The --help text. */
String getUsage();
