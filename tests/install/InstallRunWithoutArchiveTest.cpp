// The install run when the program's bundle holds no data archive. This
// program is not laid out as a bundle, so it has none.

#include "InstallRunDriver.h"
#include "ImpulseFixtures.h"
#include "support/TestEnvironment.h"
#include "install/PackageFileNames.h"
#include "platform/BundleLocation.h"

#include <gtest/gtest.h>

TEST (InstallRunWithoutArchive, FirstFileFailsToMoveAndTheRunAborts)
{
    ASSERT_FALSE (getDataArchive().exists()) << getDataArchive().getFullPathName();

    qeltest::ScratchFolder scratch ("run");
    auto directory = scratch / "QEL Impulses";
    auto first = directory.getChildFile (getPackageFileNames()[0]).getFullPathName();

    auto run = qeltest::runInstallThroughPanel (directory);

    EXPECT_EQ (run.log, "Please wait...\n\nWrite " + first + "\nCan't move " + first + "\nInstallation aborted\n");
    ASSERT_EQ (run.alerts.size(), 2u);
    EXPECT_EQ (run.alerts[0].message, "Can't move " + first);
    EXPECT_EQ (run.alerts[1].message, "Installation aborted");
    for (auto& alert : run.alerts)
        EXPECT_EQ (alert.title, "!");
    EXPECT_TRUE (run.progressView);

    EXPECT_TRUE (directory.isDirectory());
    EXPECT_EQ (directory.getNumberOfChildFiles (File::findFilesAndDirectories), 0);
}

// Package files left by an earlier, aborted run did not come from this run's
// archive: they are removed rather than installed as if unpacked now.
TEST (InstallRunWithoutArchive, LeftoverPackageFilesAreNotInstalled)
{
    qeltest::ScratchFolder scratch ("leftovers");
    auto directory = scratch / "QEL Impulses";
    ASSERT_TRUE (directory.createDirectory());

    auto names = getPackageFileNames();
    auto first = directory.getChildFile (names[0]);
    qeltest::writeImpulseFile (first.withFileExtension ("qelx"), 0.5f, {});
    qeltest::writeImpulseFile (directory.getChildFile (names[5]).withFileExtension ("qelx"), 0.5f, {});
    auto unrelated = directory.getChildFile ("Mine.qelx");
    ASSERT_TRUE (unrelated.replaceWithText ("not ours"));

    auto run = qeltest::runInstallThroughPanel (directory);

    EXPECT_EQ (run.log, "Please wait...\n\nWrite " + first.getFullPathName() + "\nCan't move " + first.getFullPathName()
                          + "\nInstallation aborted\n");
    EXPECT_FALSE (first.exists());
    EXPECT_EQ (directory.getNumberOfChildFiles (File::findFilesAndDirectories), 1) << "only the unrelated file stays";
    EXPECT_TRUE (unrelated.existsAsFile());
}
