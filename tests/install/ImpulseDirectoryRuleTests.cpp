// The rule for a typed impulse directory, without a window: what is trimmed,
// what is refused and why.

#include "install/ImpulseDirectoryRule.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

// Runs a table of typed paths through trimImpulsePath and whyNotImpulseDirectory and compares the
// trimmed text and the refusal with each row. The siblings made in the scratch folder are what the
// near-twin rows collide with, so they must exist before the loop. Relative and empty input is
// refused with one fixed sentence, near twins with one that gives both names.
TEST (ImpulseDirectoryRule, TrimsWhiteSpaceAndRefusesRelativePathsAndNearTwins)
{
    qeltest::ScratchFolder scratch ("rule");
    ASSERT_TRUE (scratch.get().getChildFile ("QEL Impulses").createDirectory().wasOk());
    ASSERT_TRUE (scratch.get().getChildFile ("Spaced ").createDirectory().wasOk());
    ASSERT_TRUE (scratch.get().getChildFile ("a file").replaceWithText ("x"));
    // Joins as plain text, not through getChildFile, so that double, leading and trailing spaces
    // reach the rule just as typed.
    auto in = [&] (const String& name) { return scratch.get().getFullPathName() + "/" + name; };

    const String fullPath ("Please choose the folder for the impulse files (a full path).");
    auto twin = [&] (const String& chosen, const String& existing)
    {
        return "The folder name \"" + chosen + "\" differs from \"" + existing + "\" beside it in "
               + scratch.get().getFullPathName() + " only by spaces. Rename or remove one of them, then choose the folder again.";
    };

    struct Case { const char* label; String typed; String trimmed; String refusal; };
    // Near twins are equal once spaces are taken out: "QELImpulses" and "QEL  Impulses" both match
    // the existing "QEL Impulses" that way. An exact match is no twin, and a sibling file counts
    // as much as a folder.
    const Case cases[] = {
        { "the folder itself",                      in ("QEL Impulses"),            in ("QEL Impulses"), {} },
        { "trailing spaces",                        in ("QEL Impulses") + "   ",    in ("QEL Impulses"), {} },
        { "leading and trailing tabs, line feed",   "\t " + in ("QEL Impulses") + "\n", in ("QEL Impulses"), {} },
        { "a new folder",                           in ("New Folder"),              in ("New Folder"), {} },
        { "a new folder below a missing one",       in ("missing/QEL Impulses "),   in ("missing/QEL Impulses"), {} },
        { "empty",                                  "",                             "", fullPath },
        { "only spaces",                            "   ",                          "", fullPath },
        { "relative",                               "QEL Impulses",                 "QEL Impulses", fullPath },
        { "relative with a dot",                    "./QEL Impulses",               "./QEL Impulses", fullPath },
        { "a space inside the name",                in ("QEL  Impulses"),           in ("QEL  Impulses"), twin ("QEL  Impulses", "QEL Impulses") },
        { "a leading space in the last part",       in (" QEL Impulses"),           in (" QEL Impulses"), twin (" QEL Impulses", "QEL Impulses") },
        { "the reverse: the sibling has the space", in ("Spaced"),                  in ("Spaced"), twin ("Spaced", "Spaced ") },
        { "no space at all",                        in ("QELImpulses"),             in ("QELImpulses"), twin ("QELImpulses", "QEL Impulses") },
        { "a file of the same name but spaces",     in ("afile"),                   in ("afile"), twin ("afile", "a file") },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (trimImpulsePath (c.typed), c.trimmed);
        // The untrimmed text goes in, so the rule has to trim for itself: with its trailing spaces
        // left on, "QEL Impulses   " would differ from the existing folder only by spaces.
        EXPECT_EQ (whyNotImpulseDirectory (c.typed), c.refusal);
    }
}
