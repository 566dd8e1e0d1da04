/*
 * Turns the argument list into a request, or into one that carries an error message, and supplies
 * the help text. One pass over the arguments looks options up in a table and sets plain operands
 * aside; these are judged after the loop, when the action is known wherever it stood. The first
 * mistake ends parsing. Nothing is carried out here, and directories are not looked up on disk.
 */
#include "cli/CommandLine.h"

namespace
{
    using Action = CommandLineRequest::Action;

    struct Option
    {
        const char* name;
        Action action;            // none for --accept-agreement
        bool takesDirectory;
    };

    // Parsing follows this table, but the help text and the messages that list options are written
    // by hand and must be kept in step with it.
    const Option options[] = {
        { "--help",             Action::help,          false },
        { "--version",          Action::version,       false },
        { "--show-agreement",   Action::showAgreement, false },
        { "--accept-agreement", Action::none,          false },
        { "--install",          Action::install,       true },
        { "--dry-run",          Action::dryRun,        true },
        { "--verify",           Action::verify,        true },
    };

    // Names must match in full: "--inst" is not taken for "--install". The pointer refers to the
    // constant table, so it stays valid.
    const Option* findOption (const String& name)
    {
        for (auto& option : options)
            if (name == option.name)
                return &option;

        return nullptr;
    }

    // Action::none matches the --accept-agreement row and gives false, so an operand without an
    // action is refused as unexpected.
    bool takesDirectory (Action action)
    {
        for (auto& option : options)
            if (option.action == action)
                return option.takesDirectory;

        return false;
    }

    CommandLineRequest wrong (const String& what)
    {
        // Starts from a fresh request, so nothing parsed before the mistake reaches the caller.
        CommandLineRequest request;
        request.error = what;
        return request;
    }
}

CommandLineRequest parseCommandLine (const StringArray& arguments)
{
    CommandLineRequest request;
    StringArray operands;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto& argument = arguments[i];

        // A lone "-" and an empty argument count as operands, and so does everything after "--",
        // which lets a directory name begin with a dash.
        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            operands.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        // Only the first "=" separates name and value, so "--install=/a=b" means the directory
        // "/a=b". The short form is matched whole: "-h=1" is an unknown option.
        auto name = argument == "-h" ? String ("--help") : argument.upToFirstOccurrenceOf ("=", false, false);
        auto* option = findOption (name);

        if (option == nullptr)
            return wrong ("unknown option " + argument.upToFirstOccurrenceOf ("=", false, false));

        auto hasValue = argument.containsChar ('=');

        if (hasValue && ! option->takesDirectory)
            return wrong ("option " + name + " takes no value");

        // Has to leave the loop body here: its action is none, so after --install the check below
        // would refuse it as a second action. The flag is only recorded; --install without it
        // still parses without an error.
        if (option->action == Action::none)
        {
            request.agreementAccepted = true;
            continue;
        }

        // Repeating the same action is accepted; two different ones are not.
        if (request.action != Action::none && request.action != option->action)
            return wrong ("only one of --install, --dry-run, --verify, --show-agreement, --help and --version at a time");

        request.action = option->action;

        if (hasValue)
        {
            auto value = argument.fromFirstOccurrenceOf ("=", false, false);

            if (value.isEmpty())
                return wrong ("option " + name + "= needs a directory");

            // Counts directories rather than comparing them, so giving the same one twice is
            // refused too.
            if (request.directory.has_value())
                return wrong ("more than one directory given");

            request.directory = value;
        }
    }

    // Without operands the directory may still be unset, which is not an error here.
    // --accept-agreement on its own ends up as "nothing to do".
    if (operands.isEmpty())
    {
        if (request.action == Action::none)
            return wrong ("nothing to do: give --install, --dry-run or --verify");

        return request;
    }

    if (! takesDirectory (request.action))
        return wrong ("unexpected argument " + operands[0].quoted());

    // Also catches a mix of both forms, such as "--install=/a /b".
    if (operands.size() > 1 || request.directory.has_value())
        return wrong ("more than one directory given");

    // An empty operand, as a shell passes for a quoted variable that is unset, is reported instead
    // of being treated like an omitted directory.
    if (operands[0].isEmpty())
        return wrong ("the directory is empty");

    request.directory = operands[0];
    return request;
}

String getUsage()
{
    // The program name is joined to the text at compile time, so QEL_INSTALL_PROGRAM must be a
    // string literal.
    return "Usage: " QEL_INSTALL_PROGRAM " --accept-agreement --install [DIR]\n"
           "       " QEL_INSTALL_PROGRAM " --dry-run [DIR]\n"
           "       " QEL_INSTALL_PROGRAM " --verify [DIR]\n"
           "       " QEL_INSTALL_PROGRAM " --show-agreement | --help | --version\n"
           "\n"
           "Installs the NUVA extra Package's 24 impulse files for QEL2 into DIR without a window,\n"
           "upgrading older copies there and keeping the user's presets. DIR defaults to the plug-in's\n"
           "stored default impulse-file directory, else ~/Documents/QEL Impulses; a relative DIR is\n"
           "taken from the working directory.\n"
           "\n"
           "  --install [DIR]       install into DIR and store it as the plug-in's default directory;\n"
           "                        needs --accept-agreement. Prints the installation's log on standard\n"
           "                        output and its failures on standard error.\n"
           "  --accept-agreement    accept the package's licence agreement (read it first)\n"
           "  --show-agreement      print the licence agreement\n"
           "  --dry-run [DIR]       say what an installation would do, changing nothing\n"
           "  --verify [DIR]        check an installed package: files, samples, factory presets,\n"
           "                        user presets and leftovers of interrupted runs\n"
           "  --help                print this help\n"
           "  --version             print the version\n"
           "\n"
           "Each run of --install is also appended to the setup program's log file.\n"
           "\n"
           "Exit status:\n"
           "  0  done (verify: all is well; dry run: the installation would go through)\n"
           "  1  a step failed (dry run: the installation would stop)\n"
           "  2  the command line is wrong\n"
           "  3  the agreement was not accepted\n"
           "  4  verify found problems\n";
}
