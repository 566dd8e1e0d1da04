#pragma once

/** The command-line installer's exit statuses, as --help, the manual page and
    README list them. */
enum ExitStatus
{
    exitDone = 0,
    exitStepFailed = 1,
    exitCommandLineWrong = 2,
    exitAgreementNotAccepted = 3,
    exitProblemsFound = 4
};
