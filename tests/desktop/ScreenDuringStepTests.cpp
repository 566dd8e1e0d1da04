// What the window shows while a step of the run works: the built program is
// held inside chosen steps (the step gate shim, as a slow disk holds it) and
// the screen is read there. The status log's line naming the step and the
// progress bar's text for the file being upgraded must be drawn by then.

#include "DesktopDriver.h"
#include "SetupProgramRuns.h"
#include "SetupProgramWindows.h"
#include "WindowCapture.h"
#include "contents/PackageFileNames.h"
#include "install/ImpulseFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>

using namespace qeltest;
using namespace qeltest::setupProgram;

namespace
{
    const Rectangle<int> statusLogArea (8, 88, 664, 472);
    const Rectangle<int> progressBarArea (8, 576, 440, 24);

    const String leftoverHex ("0123456789abcdef");

    /** The glyphs drawn in an area: pixels dark on white and on the bar's
        fill alike (the text is black, anti-aliased onto either). */
    std::vector<bool> darkPixels (const Image& shot, Rectangle<int> area)
    {
        std::vector<bool> dark;
        dark.reserve ((size_t) (area.getWidth() * area.getHeight()));

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                auto c = shot.getPixelAt (x, y);
                dark.push_back (jmax (c.getRed(), c.getGreen(), c.getBlue()) < 64);
            }

        return dark;
    }

    int count (const std::vector<bool>& pixels)
    {
        return (int) std::count (pixels.begin(), pixels.end(), true);
    }

    /** The log's text, row by row, its border and scroll bar left out. */
    using Rows = std::vector<std::vector<bool>>;

    Rows logRows (const Image& shot)
    {
        const auto text = statusLogArea.reduced (2).withTrimmedRight (18);
        Rows rows;

        for (int y = text.getY(); y < text.getBottom(); ++y)
            rows.push_back (darkPixels (shot, text.withY (y).withHeight (1)));

        return rows;
    }

    int lowestTextRow (const Rows& rows)
    {
        for (auto y = (int) rows.size() - 1; y >= 0; --y)
            if (count (rows[(size_t) y]) > 0)
                return y;

        return -1;
    }

    /** True when `after` shows text below all that `before` showed, however
        far the log scrolled between them: a line was drawn since. */
    bool textAddedBelow (const Rows& before, const Rows& after)
    {
        const auto lowest = lowestTextRow (before);

        if (lowest < 0)
            return lowestTextRow (after) >= 0;

        // The scroll: the first shift that puts all of before's text on after's.
        for (int shift = 0; shift <= lowest; ++shift)
        {
            bool aligned = true;

            for (int y = 0; y + shift <= lowest && aligned; ++y)
                aligned = before[(size_t) (y + shift)] == after[(size_t) y];

            if (aligned)
                return lowestTextRow (after) > lowest - shift;
        }

        return false;
    }

    /** One moment the program was held at: which call on which path, and
        the window's content then. */
    struct Held
    {
        String call, path;
        Image shot;
    };
}

// Every old file is upgraded (each with a leftover temporary of an earlier
// run beside it, whose removal is the first thing its step does after the
// file's first line). Held at the unpacking, at that removal, at the backup's
// sync and at the old file's removal of each file.
TEST (ScreenDuringAStep, TheLineAndTheBarNamingTheStepAreDrawnWhileItWorks)
{
    ASSERT_TRUE (haveProgram ("xdotool")) << "xdotool is needed (scripts/packages/test.txt)";

    ScopedHome home;
    auto directory = File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("QEL Impulses");
    ASSERT_TRUE (directory.createDirectory().wasOk());
    ScratchFolder gate ("step-gate");

    auto names = getPackageFileNames();
    for (auto& name : names)
    {
        writeImpulseFile (directory.getChildFile (name), 0.75f, { { "My own vocal", "<PRESET gain=\"0.5\"/>" } });
        ASSERT_TRUE (directory.getChildFile ("." + name + "." + leftoverHex + ".partial").replaceWithText ("left over"));
    }

    const auto first = names[0];
    const StringArray patterns { "*/." + first + "x.*.partial",              // the unpacking's first entry
                                 "*/.*.qel." + leftoverHex + ".partial",     // a file's leftover
                                 "*/.*.qel.setup_backupfile.*.partial",      // the backup being written
                                 directory.getFullPathName() + "/*.qel" };   // the old file's removal

    // A program built with the address sanitizer refuses a library loaded
    // before the sanitizer's own unless told that this one is meant.
    const auto sanitizerOptions = SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {}) + ":verify_asan_link_order=0";

    DesktopDriver desktop;
    RunningProgram program;
    auto windows = startAndAgree (desktop, program,
                                  { { "LD_PRELOAD", String (QEL_STEP_GATE_SHIM) },
                                    { "ASAN_OPTIONS", sanitizerOptions },
                                    { "QEL_GATE_PATHS", patterns.joinIntoString ("|") },
                                    { "QEL_GATE_FOLDER", gate.get().getFullPathName() } });
    ASSERT_TRUE (windows.has_value());
    desktop.click (windows->mainWindow, panelContent, installButton);

    // One unpacking, then per file its leftover, its backup and its removal.
    const auto expectedHolds = 1 + 3 * names.size();
    std::vector<Held> holds;
    auto heldFile = gate.get().getChildFile ("held");

    while ((int) holds.size() < expectedHolds)
    {
        // Long enough for the sanitized program on two loaded cores.
        auto end = Time::getMillisecondCounter() + 180000;
        while (! heldFile.existsAsFile() && Time::getMillisecondCounter() < end && program.isRunning())
            Thread::sleep (1);

        ASSERT_TRUE (heldFile.existsAsFile()) << "the run was not held a " << holds.size() + 1 << ". time";
        auto text = heldFile.loadFileAsString().trimEnd();
        holds.push_back ({ text.upToFirstOccurrenceOf (" ", false, false), text.fromFirstOccurrenceOf (" ", false, false),
                           captureContent (desktop, windows->mainWindow, panelContent) });
        ASSERT_TRUE (holds.back().shot.isValid()) << "the screen could not be read";
        ASSERT_TRUE (heldFile.deleteFile());
    }

    ASSERT_TRUE (desktop.waitForSuccessMessage (windows->mainWindow, 120000));
    desktop.click (windows->mainWindow, panelContent, installButton);
    EXPECT_TRUE (program.waitForExit (10000).has_value()) << "Close did not end the program";

    // The unpacking: "Please wait..." on an empty log before it.
    ASSERT_TRUE (holds[0].path.contains (first + "x")) << holds[0].path;
    EXPECT_GT (count (darkPixels (holds[0].shot, statusLogArea)), 50) << "the log was blank while the package was unpacked";

    std::vector<bool> barBefore;
    for (int i = 0; i < names.size(); ++i)
    {
        auto& leftover = holds[(size_t) (1 + 3 * i)];
        auto& backup = holds[(size_t) (2 + 3 * i)];
        auto& removal = holds[(size_t) (3 + 3 * i)];
        ASSERT_TRUE (leftover.path.endsWith (names[i] + "." + leftoverHex + ".partial")) << leftover.path;
        ASSERT_TRUE (backup.path.contains ("/." + names[i] + ".setup_backupfile.")) << backup.path;
        ASSERT_EQ (removal.path, directory.getChildFile (names[i]).getFullPathName());

        // By the old file's removal its lines have stood their pauses: the
        // bar shows this file. It must show it already in its first step.
        auto barSettled = darkPixels (removal.shot, progressBarArea);
        EXPECT_GT (count (barSettled), 50) << names[i] << ": no text on the bar";
        EXPECT_TRUE (barSettled != barBefore) << names[i] << ": the bar's text did not change from the file before";
        EXPECT_TRUE (darkPixels (leftover.shot, progressBarArea) == barSettled)
            << "file " << i + 1 << ", " << names[i] << ": its first step works with the bar still on the file before";

        // The first step's line is empty: "Create backup ..." is the first text
        // logged after it, and "Delete old ..." the last before the removal.
        EXPECT_TRUE (textAddedBelow (logRows (leftover.shot), logRows (backup.shot)))
            << names[i] << ": the backup is written with its line not yet drawn";
        EXPECT_TRUE (textAddedBelow (logRows (backup.shot), logRows (removal.shot)))
            << names[i] << ": the old file is removed with its line not yet drawn";

        barBefore = barSettled;
    }

    // What the screen showed at each hold, for a look at a failure.
    if (auto* folder = std::getenv ("QEL_HELD_SHOTS_FOLDER"))
        for (size_t k = 0; k < holds.size(); ++k)
        {
            auto file = File (folder).getChildFile (String ((int) k) + ".png");
            file.deleteFile();
            FileOutputStream out (file);
            PNGImageFormat().writeImageToStream (holds[k].shot, out);
        }

    expectPackageIn (directory);
}
