#pragma once

#include "platform/JuceHeader.h"

#include <optional>
#include <string>
#include <vector>

namespace qeltest
{
    /** A fresh empty folder under the test temp root, removed when destroyed. */
    class ScratchFolder
    {
    public:
        explicit ScratchFolder (const String& purpose = "scratch");
        ~ScratchFolder();

        const File& get() const noexcept { return folder; }
        File operator/ (const String& name) const { return folder.getChildFile (name); }

    private:
        File folder;
        JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
    };

    /** Points HOME (and CFFIXED_USER_HOME, which macOS reads) at a fresh folder
        for the lifetime of the object, so the settings file and the documents
        folder never touch the real home. */
    class ScopedHome
    {
    public:
        ScopedHome();
        ~ScopedHome();

        const File& get() const noexcept { return home.get(); }

    private:
        ScratchFolder home { "home" };
        std::vector<std::optional<std::string>> previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedHome)
    };

    /** Sets an environment variable, or removes it when given nothing, for
        the lifetime of the object. */
    class ScopedEnvironmentVariable
    {
    public:
        ScopedEnvironmentVariable (const char* name, std::optional<String> value);
        ~ScopedEnvironmentVariable();

    private:
        const char* name;
        std::optional<String> previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedEnvironmentVariable)
    };

    /** The folder all test files go under (QEL_TEST_TMP, or the system temp),
        made if missing, as a path without symbolic links. */
    File testTempRoot();

}
