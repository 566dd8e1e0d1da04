// Something of the wrong kind where the plug-in's settings go: the run fails
// once the package is in place, and its line names what is in the way. "Make
// the folder writable" would send the user after a folder that is writable.

#include "RecordingReporter.h"
#include "install/PackageInstaller.h"
#include "install/SettingsFile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST (SettingsPathInTheWay, TheFailureNamesWhatIsInTheWay)
{
    struct Case
    {
        const char* label;
        bool folderAtTheFile;
    };
    const Case cases[] = {
        { "a folder where the settings file goes", true },
        { "a file where the settings folder goes", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        qeltest::ScopedHome home;
        qeltest::ScratchFolder directory ("run");
        auto settings = getSettingsFileLocation();

        if (c.folderAtTheFile)
            ASSERT_TRUE (settings.createDirectory().wasOk());
        else
            ASSERT_TRUE (settings.getParentDirectory().create());

        qeltest::RecordingReporter reported;
        EXPECT_FALSE (PackageInstaller (directory.get(), File (QEL_DATA_ARCHIVE)).run (reported));
        ASSERT_EQ (reported.failures.size(), 1u) << reported.log;

        auto& line = reported.failures.front();
        auto inTheWay = c.folderAtTheFile ? settings : settings.getParentDirectory();
        EXPECT_TRUE (line.startsWith ("Can't store " + directory.get().getFullPathName())) << line;
        EXPECT_TRUE (line.contains (inTheWay.getFullPathName())) << line;
        EXPECT_FALSE (line.contains ("writable")) << "the folder is writable; what is in the way is not said: " << line;
        EXPECT_EQ (c.folderAtTheFile ? settings.isDirectory() : settings.getParentDirectory().existsAsFile(), true)
            << "what was in the way is left as it was";
    }
}
