/*
 * Gives tests throwaway folders and temporary environment changes, which the destructors undo. A
 * ScopedHome owns a ScratchFolder, and that lies under testTempRoot. The environment belongs to
 * the whole process, so objects that change the same variable must be destroyed in the reverse
 * order of their creation, or an older value comes back too early.
 */
#include "support/TestEnvironment.h"
#include "support/ProgramRunner.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace qeltest
{
    File testTempRoot()
    {
        auto* named = std::getenv ("QEL_TEST_TMP");
        auto root = named != nullptr ? File (String::fromUTF8 (named))
                                     : File::getSpecialLocation (File::tempDirectory).getChildFile ("qel-tests");

        // The path without links, as getcwd and the system report it: on a
        // Mac /tmp is a link to /private/tmp.
        root.createDirectory();
        // realpath needs an existing path, hence the folder is made first. Given nullptr it
        // allocates the result with malloc, so free must release it; on failure the unresolved
        // path is used.
        std::unique_ptr<char, decltype (&std::free)> resolved (realpath (root.getFullPathName().toRawUTF8(), nullptr),
                                                               &std::free);
        return resolved != nullptr ? File (String::fromUTF8 (resolved.get())) : root;
    }

    ScratchFolder::ScratchFolder (const String& purpose)
    {
        auto root = testTempRoot();
        root.createDirectory();
        // The process id keeps test processes that share the root apart. Within one process a
        // taken name gets a number: "home-4711-", then "home-4711-2".
        folder = root.getNonexistentChildFile (purpose + "-" + String (getpid()) + "-", "", false);
        folder.createDirectory();

        // Reachable, not writable, for the tests' unprivileged children.
        chmod (root.getFullPathName().toRawUTF8(), 0755);
        chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    ScratchFolder::~ScratchFolder()
    {
        // Tests may leave read-only or immutable entries behind on purpose.
        runProgram ({ "chattr", "-R", "-i", folder.getFullPathName() });
        // Comes after chattr because the mode of an immutable entry cannot be changed, and before
        // the deletion because a folder must be writable to be emptied.
        runProgram ({ "chmod", "-R", "u+rwX", folder.getFullPathName() });
        folder.deleteRecursively();
    }

    // macOS takes the home folder from CFFIXED_USER_HOME, not HOME.
    static const char* const homeVariables[] = { "HOME", "CFFIXED_USER_HOME" };

    ScopedHome::ScopedHome()
    {
        for (auto* name : homeVariables)
        {
            auto* value = std::getenv (name);
            // Copied, since setenv may invalidate the pointer getenv gave. An empty optional
            // records "was not set", which differs from set but empty.
            previous.push_back (value != nullptr ? std::optional<std::string> (value) : std::nullopt);
            setenv (name, home.get().getFullPathName().toRawUTF8(), 1);
        }
    }

    ScopedHome::~ScopedHome()
    {
        // Entry i belongs to homeVariables[i]. This body runs before the member `home` is
        // destroyed, so the variables no longer name the folder when it is deleted.
        for (size_t i = 0; i < previous.size(); ++i)
        {
            if (previous[i].has_value())
                setenv (homeVariables[i], previous[i]->c_str(), 1);
            else
                unsetenv (homeVariables[i]);
        }
    }

    // Only the pointer to the name is kept, so the text must outlive the object, as a literal
    // does.
    ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* nameToUse, std::optional<String> value)
        : name (nameToUse)
    {
        if (auto* old = std::getenv (name))
            previous = String::fromUTF8 (old);

        if (value)
            setenv (name, value->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
    {
        if (previous)
            setenv (name, previous->toRawUTF8(), 1);
        else
            unsetenv (name);
    }
}
