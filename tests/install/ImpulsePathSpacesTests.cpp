// White space a typed or pasted path may carry that the ASCII rule misses:
// a no-break space (from a pasted document) round the folder's name must be
// trimmed or refused as a near-twin, never make a second folder beside the
// user's own.

#include "install/ImpulseDirectoryRule.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST (ImpulseDirectoryRule, NoBreakSpaceRoundTheNameIsTrimmedOrRefused)
{
    qeltest::ScratchFolder scratch ("rule");
    auto folder = scratch.get().getChildFile ("QEL Impulses");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    const String noBreakSpace (CharPointer_UTF8 ("\xc2\xa0"));
    const String ideographicSpace (CharPointer_UTF8 ("\xe3\x80\x80"));

    struct Case
    {
        const char* label;
        String typed;
    };
    const Case cases[] = {
        { "a trailing no-break space", folder.getFullPathName() + noBreakSpace },
        { "a leading no-break space", noBreakSpace + folder.getFullPathName() },
        { "a no-break space inside the name", scratch.get().getFullPathName() + "/QEL" + noBreakSpace + "Impulses" },
        { "a trailing ideographic space", folder.getFullPathName() + ideographicSpace },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto trimmed = trimImpulsePath (c.typed);
        auto refusal = whyNotImpulseDirectory (c.typed);
        EXPECT_TRUE (trimmed == folder.getFullPathName() || refusal.isNotEmpty())
            << "\"" << c.typed << "\" is taken as \"" << trimmed << "\", a folder beside \"" << folder.getFullPathName() << "\"";
    }
}
