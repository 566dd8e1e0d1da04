// A FIFO where a package file goes (a user's tool left it, or a mistake):
// reading it as an old file waits for a writer that never comes. The run must
// end, saying why, and leave the FIFO and the files already there as they were.

#include "RecordingReporter.h"
#include "install/PackageInstaller.h"
#include "support/ChildRunner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qeltest;

TEST (SpecialFileAtATarget, AFifoStopsTheRunInsteadOfHangingIt)
{
    ScopedHome home;
    ScratchFolder directory ("run");
    auto fifo = directory / "Club small stereo.qel";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    // In a child, so that a hang is a killed child and not a stuck suite; the
    // bound is far beyond what a whole run takes.
    auto result = runInChild (
        {}, [&] (Findings& findings) {
            RecordingReporter reported;
            auto installed = PackageInstaller (directory.get(), File (QEL_DATA_ARCHIVE)).run (reported);
            findings.check (! installed, "the run reported success with a FIFO at a target");
            findings.check (reported.failures.size() == 1, "not one failure: " + reported.log.getLastCharacters (400));
            if (! reported.failures.empty())
                findings.check (reported.failures.front().contains (fifo.getFullPathName()),
                                "the failure does not name the FIFO: " + reported.failures.front());
        },
        30);

    EXPECT_TRUE (result.ok()) << result.describe();

    struct stat status
    {};
    EXPECT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISFIFO (status.st_mode)) << "the FIFO was replaced";
    EXPECT_TRUE (directory.get().findChildFiles (File::findFiles, false, "*.qelx").isEmpty()) << "unpacked package files left";
}
