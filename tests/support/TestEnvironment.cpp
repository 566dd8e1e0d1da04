#include "support/TestEnvironment.h"

#include <cstdlib>
#include <sys/stat.h>

namespace qeltest
{
    File testTempRoot()
    {
        if (auto* root = std::getenv ("QEL_TEST_TMP"))
            return File (String::fromUTF8 (root));

        return File::getSpecialLocation (File::tempDirectory).getChildFile ("qel-tests");
    }

    ScratchFolder::ScratchFolder (const String& purpose)
    {
        auto root = testTempRoot();
        root.createDirectory();
        folder = root.getNonexistentChildFile (purpose + "-" + String (getpid()) + "-", "", false);
        folder.createDirectory();

        // Reachable, not writable, for the tests' unprivileged children.
        chmod (root.getFullPathName().toRawUTF8(), 0755);
        chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    ScratchFolder::~ScratchFolder()
    {
        // Tests may leave read-only or immutable entries behind on purpose.
        runShell ("chattr -R -i " + folder.getFullPathName().quoted() + " 2>/dev/null; chmod -R u+rwX "
                  + folder.getFullPathName().quoted() + " 2>/dev/null");
        folder.deleteRecursively();
    }

    ScopedHome::ScopedHome()
        : previous (String::fromUTF8 (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : ""))
    {
        setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);
    }

    ScopedHome::~ScopedHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
    }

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

    int runShell (const String& command)
    {
        auto status = std::system (command.toRawUTF8());
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    bool haveProgram (const String& name)
    {
        return runShell ("command -v " + name + " >/dev/null 2>&1") == 0;
    }
}
