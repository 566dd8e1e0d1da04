// The fault shim fails exactly the calls and paths it is told to, both armed
// inside a forked child and preloaded into another program.

#include "support/FaultInjection.h"
#include "support/ProgramRunner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace qeltest;

namespace
{
    // What one file met on its way through write, fsync and close. An error of 0 means that the
    // call succeeded.
    struct Outcome
    {
        long long written = 0;  // bytes write() accepted before the first failure
        int writeError = 0, fsyncError = 0, closeError = 0;
    };

    // Runs all three steps even after one fails, so a single pass shows which calls the shim hit.
    // If the file can't be opened, the errno goes into writeError and the other steps are left
    // out.
    Outcome writeSyncClose (const File& file, size_t size)
    {
        Outcome o;
        auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
        {
            o.writeError = errno;
            return o;
        }

        std::vector<char> data (size, 'y');
        // Goes on after a short write with the bytes that remain. With a fault after 1000 bytes,
        // the calls that succeed add up to 1000, and the next one ends the loop with its errno.
        while ((size_t) o.written < size)
        {
            auto n = ::write (fd, data.data() + o.written, size - (size_t) o.written);
            if (n < 0) { o.writeError = errno; break; }
            o.written += n;
        }

        if (::fsync (fd) != 0)
            o.fsyncError = errno;
        if (::close (fd) != 0)
            o.closeError = errno;
        return o;
    }

    // Takes the result of a call already made, so errno is read straight after it. It is read only
    // on failure, because a successful call need not reset it.
    int errorOf (int result) { return result == 0 ? 0 : errno; }
}

TEST (FaultShim, FailsOnlyTheChosenCallsOnMatchingPaths)
{
    ScratchFolder scratch;
    auto log = scratch / "faults.log";

    struct Case
    {
        const char* calls;
        // How many bytes may be written before the fault starts; with -1 the very first write
        // fails.
        int64 afterBytes;
        Outcome victim;         // expected on the matching file
    };

    // A fault in one call must not show in another: when only fsync or close is chosen, all 5000
    // bytes are still written. The last row chooses two calls at once and expects both errors
    // after 10 bytes.
    const Case cases[] =
    {
        { "write",       -1, { 0,    ENOSPC, 0,      0      } },
        { "write",     1000, { 1000, ENOSPC, 0,      0      } },
        { "fsync",       -1, { 5000, 0,      ENOSPC, 0      } },
        { "close",       -1, { 5000, 0,      0,      ENOSPC } },
        { "write,fsync", 10, { 10,   ENOSPC, ENOSPC, 0      } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (String (c.calls) + " after " + String (c.afterBytes));
        // Each case starts without a log, or the lines of the case before could satisfy the check
        // at the end.
        log.deleteFile();

        ShimFaults faults { "*/victim*", c.calls, "ENOSPC", c.afterBytes, log };
        auto conditions = ChildConditions().withShim (faults);
        QEL_SKIP_UNLESS_POSSIBLE (conditions);

        auto result = runInChild (conditions, [&] (Findings& f)
        {
            auto hit = writeSyncClose (scratch / "victim.bin", 5000);
            f.check (hit.written == c.victim.written, "written " + String (hit.written));
            f.check (hit.writeError == c.victim.writeError, "write errno " + String (hit.writeError));
            f.check (hit.fsyncError == c.victim.fsyncError, "fsync errno " + String (hit.fsyncError));
            f.check (hit.closeError == c.victim.closeError, "close errno " + String (hit.closeError));

            // The same steps in the same armed child, with only the name changed, so a difference
            // can come only from the path pattern.
            auto spared = writeSyncClose (scratch / "bystander.bin", 5000);
            f.check (spared.written == 5000 && spared.writeError == 0 && spared.fsyncError == 0
                       && spared.closeError == 0, "a file outside the pattern was hit");
        });

        EXPECT_TRUE (result.ok()) << result.describe();
        // The log ties the errors to the shim: a disk that really was full would give the same
        // ENOSPC but no line about the victim.
        EXPECT_TRUE (log.loadFileAsString().contains ("victim.bin")) << "no fault was logged";
        EXPECT_FALSE (log.loadFileAsString().contains ("bystander")) ;
    }
}

TEST (FaultShim, FailsRenameAndUnlinkOfMatchingPaths)
{
    ScratchFolder scratch;
    auto victim = scratch / "victim";
    auto other = scratch / "other";

    auto conditions = ChildConditions().withShim ({ "*/victim", "rename,unlink", "EBUSY", -1, {} });
    QEL_SKIP_UNLESS_POSSIBLE (conditions);

    auto result = runInChild (conditions, [&] (Findings& f)
    {
        auto v = victim.getFullPathName().toStdString(), o = other.getFullPathName().toStdString();
        auto moved = (scratch / "moved").getFullPathName().toStdString();

        victim.replaceWithText ("v");
        other.replaceWithText ("o");
        f.check (errorOf (::rename (v.c_str(), moved.c_str())) == EBUSY, "rename from the path was not failed");
        // Here only the destination matches the pattern, while in the rename before it only the
        // source does; either one must be enough.
        f.check (errorOf (::rename (o.c_str(), v.c_str())) == EBUSY, "rename onto the path was not failed");
        f.check (errorOf (::unlink (v.c_str())) == EBUSY, "unlink was not failed");
        // Deletes through the C library and, on the next line, through the framework, to show that
        // neither way gets round the fault.
        f.check (errorOf (std::remove (v.c_str())) == EBUSY, "remove was not failed");
        f.check (! victim.deleteFile(), "File::deleteFile got through");
        f.check (victim.loadFileAsString() == "v" && other.loadFileAsString() == "o", "a failed call changed a file");
        // The control: no matching path is involved, so this rename must succeed. It comes last
        // because it moves "other" away, and the check before still reads it.
        f.check (errorOf (::rename (o.c_str(), moved.c_str())) == 0, "rename of another path was failed");
    });

    EXPECT_TRUE (result.ok()) << result.describe();
}

TEST (FaultShim, WorksPreloadedIntoAnotherProgram)
{
    if (! haveProgram ("dd"))
        GTEST_SKIP() << "needs dd";

    ScratchFolder scratch;
    auto out = scratch / "victim.out";
    // Ten blocks of 1000 bytes make 10000 in all, so a fault after 3000 falls exactly between the
    // third block and the fourth.
    const StringArray dd { "dd", "if=/dev/zero", "of=" + out.getFullPathName(), "bs=1000", "count=10" };
    // Another program can't be armed by a call from here, so the library and its settings reach it
    // through environment variables.
    const EnvironmentChanges armed { { "LD_PRELOAD", QEL_FAULTSHIM_LIBRARY }, { "QEL_FAULT_PATHS", "*/victim.out" },
                                     { "QEL_FAULT_CALLS", "write" }, { "QEL_FAULT_ERRNO", "ENOSPC" },
                                     { "QEL_FAULT_AFTER_BYTES", "3000" } };

    EXPECT_NE (runProgram (dd, armed).exitCode, 0);
    // The three blocks before the fault must be in the file: the shim passes them on and does not
    // merely count them.
    EXPECT_EQ (out.getSize(), 3000);

    // The library is loaded again but told of no fault, and must let everything through. The size
    // is 10000 and not 13000, because dd truncates its output file when it opens it.
    EXPECT_EQ (runProgram (dd, { { "LD_PRELOAD", QEL_FAULTSHIM_LIBRARY } }).exitCode, 0);
    EXPECT_EQ (out.getSize(), 10000);
}
