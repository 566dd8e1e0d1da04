#pragma once

#include "DesktopDriver.h"

#include <optional>

/** The steps every desktop test of the built setup program takes. */
namespace qeltest::setupProgram
{
    /** The two windows a start shows, as they first appeared. */
    struct AgreedWindows
    {
        XWindow agreement, mainWindow;
    };

    /** Starts the built program in `program` (with the environment changed as
        given), waits for its agreement, clicks "I Agree" until it goes and
        waits for the main window. Nothing when a step failed; the test then
        has a failure naming the step. */
    std::optional<AgreedWindows> startAndAgree (const DesktopDriver& desktop, RunningProgram& program,
                                                const EnvironmentChanges& environment = {},
                                                const StringArray& command = { QEL_SETUP_PROGRAM });

    /** Starts a copy of the program with `command` and accepts its
        agreement; its main window, which is none of `known` (the windows of
        copies already running). Nothing when a step failed. */
    std::optional<XWindow> startToMainWindow (const DesktopDriver& desktop, RunningProgram& program,
                                              const std::vector<XWindow>& known,
                                              const StringArray& command = { QEL_SETUP_PROGRAM });

    /** Moves a window so that its top left corner lies at x, 0; the window
        where it now is. */
    XWindow movedTo (const DesktopDriver& desktop, const XWindow& window, int x);

    /** Checks that `directory` holds exactly the package's files, no backup or
        package file beside them, each a readable impulse file with the
        channels its name gives that knows its own path. */
    void expectPackageIn (const File& directory);
}
