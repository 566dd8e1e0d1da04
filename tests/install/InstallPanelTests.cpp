// The installation from the Install button of the real panel. This program is
// laid out as a bundle (Contents/MacOS/<program>), and the build puts the
// package's data archive into its Contents/Resources, so the panel finds the
// archive exactly as the setup program does.

#include "ImpulseFixtures.h"
#include "InstallRunDriver.h"
#include "contents/PackageFileNames.h"
#include "platform/BundleLocation.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST (InstallPanel, BundleHoldsThePackageArchive)
{
    ASSERT_TRUE (getDataArchive().existsAsFile()) << getDataArchive().getFullPathName();
    ZipFile archive (getDataArchive());
    EXPECT_EQ (archive.getNumEntries(), 24);
}

// Every line in the status log, each failure as a warning alert in turn, and
// the panel left in its progress view.
TEST (InstallPanel, FailureAtTheSeventhFileIsLoggedAndAlertedInOrder)
{
    qeltest::ScratchFolder directory ("panel");
    auto names = getPackageFileNames();
    auto seventh = directory / names[6];
    ASSERT_TRUE (seventh.replaceWithText ("damaged old file"));

    auto run = qeltest::runInstallThroughPanel (directory.get());

    auto seventhPath = seventh.getFullPathName();
    auto failure = "Can't open old " + seventhPath + "\nClose all other audio applications and try the installation again!";
    auto backupPath = seventhPath + ".setup_backupfile";

    String expectedLog ("Please wait...\n");
    for (int i = 0; i < 6; ++i)
    {
        auto target = directory.get().getChildFile (names[i]).getFullPathName();
        expectedLog << "\nWrite " << target << "\nWrite (2) " << target << "\n";
    }
    expectedLog << "\nCreate backup " << backupPath << "\nRead old " << seventhPath << "\n" << failure << "\nInstallation aborted\n";
    EXPECT_EQ (run.log, expectedLog);

    ASSERT_EQ (run.alerts.size(), 2u);
    EXPECT_EQ (run.alerts[0].message, failure);
    EXPECT_EQ (run.alerts[1].message, "Installation aborted");
    for (auto& alert : run.alerts)
        alert.expectWarning();

    EXPECT_TRUE (run.progressView);
}
