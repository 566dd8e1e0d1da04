// The lock of one installation per folder, where the folder can't be opened
// for reading (write and search only, as nobody): it is taken beside the
// folder, and a released lock leaves nothing there for the user to find.

#include "install/InstallDirectoryLock.h"
#include "support/ChildRunner.h"
#include "support/FileContent.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace qeltest;

TEST (FolderLock, TakenBesideAnUnreadableFolderLeavesNothingOnceReleased)
{
    ChildConditions asNobody;
    asNobody.asUnprivileged();
    QEL_SKIP_UNLESS_POSSIBLE (asNobody);

    ScratchFolder scratch ("lock");
    auto parent = scratch / "Documents";
    auto directory = parent.getChildFile ("QEL Impulses");
    ASSERT_TRUE (directory.createDirectory().wasOk());
    for (auto& folder : { scratch.get(), parent, directory })
        ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    ASSERT_EQ (::chmod (directory.getFullPathName().toRawUTF8(), 0300), 0);

    auto result = runInChild (asNobody, [&] (Findings& findings) {
        {
            InstallDirectoryLock first (directory);
            findings.check (first.isFree(), "the first lock was not had");
            InstallDirectoryLock second (directory);
            findings.check (! second.isFree(), "a second lock on the folder was had while the first was held");
        }

        auto left = namesIn (parent);
        findings.check (left == StringArray ("QEL Impulses"), "left beside the folder: " + left.joinIntoString (", "));
    });

    EXPECT_TRUE (result.ok()) << result.describe();
}
