// A FIFO where a package file or its backup goes (a user's tool left it, or a
// mistake): reading it as an old file waits for a writer that never comes.
// The run must end, saying why, and leave the FIFO and the files already
// there as they were.

#include "ImpulseFixtures.h"
#include "RecordingReporter.h"
#include "install/PackageInstaller.h"
#include "support/ChildRunner.h"
#include "support/FileContent.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qeltest;

TEST (PipeOrDeviceAtATarget, AFifoStopsTheRunInsteadOfHangingIt)
{
    const String name ("Club small stereo.qel");
    const std::vector<PresetEntry> userPresets { { "My own vocal", "<PRESET gain=\"0.5\"/>" } };

    struct Case
    {
        const char* label;
        String fifoName;
        bool oldFile;
        String lineStart;
    };

    const Case cases[] = {
        { "at the package file's name", name, false, "Can't open old " },
        { "at its backup's name, beside an old file", name + ".setup_backupfile", true, "Can't write backupfile " },
        { "at its backup's name alone", name + ".setup_backupfile", false, "Can't open old " },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScopedHome home;
        ScratchFolder directory ("run");
        auto fifo = directory / c.fifoName;
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
        auto oldFile = directory / name;
        MemoryBlock oldBytes;

        if (c.oldFile)
        {
            writeImpulseFile (oldFile, 0.75f, userPresets);
            oldBytes = fileBytes (oldFile);
        }

        // In a child, so that a hang is a killed child and not a stuck suite;
        // the bound is far beyond what a whole run takes.
        auto result = runInChild (
            {}, [&] (Findings& findings) {
                RecordingReporter reported;
                auto installed = PackageInstaller (directory.get(), File (QEL_DATA_ARCHIVE)).run (reported);
                findings.check (! installed, "the run reported success with a FIFO at a target");
                findings.check (reported.failures.size() == 2 && reported.failures.back() == "Installation aborted",
                                "not the file's failure and the run's end: " + reported.log.getLastCharacters (400));
                if (! reported.failures.empty())
                {
                    auto& line = reported.failures.front();
                    findings.check (line.startsWith (c.lineStart + fifo.getFullPathName() + ": ")
                                        && line.contains ("named pipe") && line.contains ("Move it away"),
                                    "the failure does not name the FIFO and what to do: " + line);
                }
            },
            30);

        EXPECT_TRUE (result.ok()) << result.describe();

        struct stat status
        {};
        EXPECT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &status), 0);
        EXPECT_TRUE (S_ISFIFO (status.st_mode)) << "the FIFO was replaced";
        EXPECT_TRUE (directory.get().findChildFiles (File::findFiles, false, "*.qelx").isEmpty()) << "unpacked package files left";

        if (c.oldFile)
        {
            EXPECT_TRUE (fileBytes (oldFile) == oldBytes) << "the old file changed";
        }
    }
}
