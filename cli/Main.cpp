// The command-line installer: the setup program's installation without its
// windows, for installs over ssh or by a configuration tool. It connects to
// no display and never pauses between lines.

#include "cli/CommandLine.h"
#include "cli/ConsoleReporter.h"
#include "cli/ExitStatus.h"
#include "cli/InstallDryRun.h"
#include "cli/PackageVerification.h"
#include "install/DefaultImpulseDirectory.h"
#include "install/LogFileReporter.h"
#include "install/PackageInstaller.h"
#include "platform/BundleLocation.h"

#include <BinaryData.h>
#include <QelProductInfo.h>

#include <csignal>
#include <iostream>

namespace
{
    /** The directory the request names, taken from the working directory when
        relative; else the one the window would offer, which must be a full path. */
    std::optional<File> chooseDirectory (const CommandLineRequest& request)
    {
        if (request.directory.has_value())
            return File::getCurrentWorkingDirectory().getChildFile (*request.directory);

        auto offered = getOfferedImpulseDirectoryPath();

        if (! File::isAbsolutePath (offered))
        {
            std::cerr << "The stored impulse-file directory " << offered.quoted().toStdString()
                      << " is not a full path: give the directory on the command line.\n";
            return std::nullopt;
        }

        return File (offered);
    }

    ExitStatus install (const File& directory)
    {
        // A reader that goes away (| head) or a terminal that hangs up (a
        // dropped ssh session) must not end the installation midway: the
        // output is then lost, and the log file still gets every line.
        std::signal (SIGPIPE, SIG_IGN);
        std::signal (SIGHUP, SIG_IGN);

        ConsoleReporter reporter;

        if (! PackageInstaller (directory, getDataArchive()).run (reporter))
            return exitStepFailed;

        std::cout << installationSucceededText << std::endl;
        return exitDone;
    }

    ExitStatus run (const CommandLineRequest& request)
    {
        using Action = CommandLineRequest::Action;

        switch (request.action)
        {
            case Action::help:
                std::cout << getUsage() << std::flush;
                return exitDone;

            case Action::version:
                std::cout << QEL_INSTALL_PROGRAM " (" << QelProductInfo::productName << ") "
                          << QelProductInfo::panelVersion << std::endl;
                return exitDone;

            case Action::showAgreement:
                std::cout.write (BinaryData::agreement_txt, BinaryData::agreement_txtSize);
                std::cout << std::flush;
                return exitDone;

            case Action::install:
            case Action::dryRun:
            case Action::verify:
            case Action::none:
                break;
        }

        if (request.action == Action::install && ! request.agreementAccepted)
        {
            std::cerr << "Nothing was installed: the package's licence agreement must be accepted first.\n"
                         "Read it with \"" QEL_INSTALL_PROGRAM " --show-agreement\", then accept it with --accept-agreement.\n";
            return exitAgreementNotAccepted;
        }

        auto directory = chooseDirectory (request);

        if (! directory)
            return exitCommandLineWrong;

        if (request.action == Action::dryRun)
            return reportDryRun (*directory, getDataArchive(), std::cout);

        if (request.action == Action::verify)
            return reportVerification (*directory, getDataArchive(), std::cout);

        return request.action == Action::install ? install (*directory) : exitCommandLineWrong;
    }
}

int main (int argc, char* argv[])
{
    // The message loop's objects only: nothing here opens a display.
    const ScopedJuceInitialiser_GUI framework;

    StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (String::fromUTF8 (argv[i]));

    auto request = parseCommandLine (arguments);

    if (request.error.isNotEmpty())
    {
        std::cerr << QEL_INSTALL_PROGRAM ": " << request.error.toStdString() << "\n\n" << getUsage();
        return exitCommandLineWrong;
    }

    return run (request);
}
