// The fault tooling must produce the faults it promises; a matrix built on a
// fault that silently does not happen would pass for nothing.

#include "support/FaultInjection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

using namespace qeltest;

namespace
{
    // Writes `size` bytes to a new file with plain system calls; the errno of the
    // first failure, 0 when everything was written.
    int writeBytes (const File& file, size_t size)
    {
        auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return errno;

        std::vector<char> data (size, 'x');
        size_t done = 0;
        int error = 0;

        while (done < size)
        {
            auto n = ::write (fd, data.data() + done, size - done);
            if (n < 0) { error = errno; break; }
            done += (size_t) n;
        }

        if (::close (fd) != 0 && error == 0)
            error = errno;
        return error;
    }
}

TEST (FaultInjection, ChildReportsFindingsExitCodeAndSignals)
{
    auto clean = runInChild ({}, [] (Findings& f) { f.check (1 + 1 == 2, "arithmetic"); });
    EXPECT_TRUE (clean.ok()) << clean.describe();

    auto found = runInChild ({}, [] (Findings& f) { f.fail ("first"); f.check (false, "second"); });
    EXPECT_FALSE (found.ok());
    EXPECT_EQ (found.findings, "first\nsecond\n");

    auto crashed = runInChild ({}, [] (Findings& f) { f.fail ("before the crash"); std::abort(); });
    EXPECT_FALSE (crashed.exited);
    EXPECT_EQ (crashed.signal, SIGABRT);
    EXPECT_EQ (crashed.findings, "before the crash\n");

    auto hung = runInChild ({}, [] (Findings&) { for (;;) pause(); }, 1);
    EXPECT_FALSE (hung.exited);
    EXPECT_FALSE (hung.ok());
}

TEST (FaultInjection, FullTmpfsRefusesWritesAndVanishesWithTheChild)
{
    ScratchFolder scratch;
    auto disk = scratch / "disk";
    disk.createDirectory();
    disk.getChildFile ("outside.txt").replaceWithText ("seen only outside");

    auto conditions = ChildConditions().withTmpfs (disk, 256 * 1024);
    QEL_SKIP_UNLESS_POSSIBLE (conditions);

    auto result = runInChild (conditions, [&] (Findings& f)
    {
        f.check (! disk.getChildFile ("outside.txt").exists(), "the tmpfs does not hide the folder's content");
        f.check (writeBytes (disk.getChildFile ("small"), 1000) == 0, "a small file does not fit on the fresh tmpfs");
        f.check (fillDisk (disk), "fillDisk did not meet ENOSPC");
        f.check (writeBytes (disk.getChildFile ("more"), 10000) == ENOSPC, "a write to the full disk did not fail with ENOSPC");
    });

    EXPECT_TRUE (result.ok()) << result.describe();
    EXPECT_EQ (disk.getChildFile ("outside.txt").loadFileAsString(), "seen only outside");
    EXPECT_EQ (namesIn (disk), StringArray ("outside.txt"));
}

TEST (FaultInjection, ReadOnlyBindMountAndUnprivilegedChild)
{
    ScratchFolder scratch;
    auto folder = scratch / "folder";
    folder.createDirectory();
    auto existing = folder.getChildFile ("existing");
    existing.replaceWithText ("old");

    auto readOnly = ChildConditions().withReadOnly (folder);
    QEL_SKIP_UNLESS_POSSIBLE (readOnly);

    auto ro = runInChild (readOnly, [&] (Findings& f)
    {
        f.check (writeBytes (folder.getChildFile ("new"), 10) == EROFS, "creating a file was not refused with EROFS");
        f.check (writeBytes (existing, 10) == EROFS, "rewriting a file was not refused with EROFS");
        f.check (! existing.deleteFile(), "a file was deleted from the read-only folder");
    });
    EXPECT_TRUE (ro.ok()) << ro.describe();
    EXPECT_EQ (writeBytes (folder.getChildFile ("new"), 10), 0) << "the bind mount leaked out of the child";

    auto nobody = runInChild (ChildConditions().asUnprivileged(), [&] (Findings& f)
    {
        f.check (geteuid() == 65534 && getegid() == 65534, "not running as uid/gid 65534");
        f.check (writeBytes (folder.getChildFile ("other"), 10) == EACCES, "uid 65534 could write into root's folder");
        f.check (! existing.deleteFile(), "uid 65534 could delete root's file");
    });
    EXPECT_TRUE (nobody.ok()) << nobody.describe();

    // A supplementary group kept would still open what that group may.
    auto grouped = runInChild ({}, [] (Findings& f)
    {
        gid_t extra = 4242;
        f.check (setgroups (1, &extra) == 0, "setgroups");
        f.check (dropPrivileges(), "dropPrivileges failed");
        f.check (getgroups (0, nullptr) == 0, "supplementary groups kept");
    });
    EXPECT_TRUE (grouped.ok()) << grouped.describe();
}

TEST (FaultInjection, FileSizeLimitCutsWritesWithoutKillingTheChild)
{
    ScratchFolder scratch;
    auto file = scratch / "limited";

    auto result = runInChild (ChildConditions().withFileSizeLimit (4096), [&] (Findings& f)
    {
        f.check (writeBytes (file, 100000) == EFBIG, "a write past the limit did not fail with EFBIG");
    });

    EXPECT_TRUE (result.ok()) << result.describe();
    EXPECT_EQ (file.getSize(), 4096);
}

TEST (FaultInjection, ImmutableFlag)
{
    ScratchFolder scratch;
    if (auto why = whyImmutableUnavailable (scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;

    auto file = scratch / "locked";
    file.replaceWithText ("keep");

    {
        ScopedImmutable locked (file);
        ASSERT_TRUE (locked.isSet());
        EXPECT_TRUE (isImmutable (file));
        EXPECT_EQ (writeBytes (file, 10), EPERM);
        EXPECT_FALSE (file.deleteFile());
        EXPECT_NE (::rename (file.getFullPathName().toRawUTF8(), (scratch / "moved").getFullPathName().toRawUTF8()), 0);
        EXPECT_EQ (file.loadFileAsString(), "keep");
    }

    EXPECT_FALSE (isImmutable (file));
    EXPECT_TRUE (file.deleteFile());
}
