// The fault tooling must produce the faults it promises; a matrix built on a
// fault that silently does not happen would pass for nothing.

#include "support/FaultInjection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace qeltest;

TEST (FaultInjection, FullTmpfsRefusesWritesAndVanishesWithTheChild)
{
    ScratchFolder scratch;
    auto disk = scratch / "disk";
    disk.createDirectory();
    // Written before the mount, to serve as a marker: the child must not see it and the parent
    // must find it unchanged.
    disk.getChildFile ("outside.txt").replaceWithText ("seen only outside");

    auto conditions = ChildConditions().withTmpfs (disk, 256 * 1024);
    QEL_SKIP_UNLESS_POSSIBLE (conditions);

    auto result = runInChild (conditions, [&] (Findings& f)
    {
        f.check (! disk.getChildFile ("outside.txt").exists(), "the tmpfs does not hide the folder's content");
        // Shows that the tmpfs takes writes while it has room, so the later ENOSPC comes from
        // filling it and not from a mount that refuses everything.
        f.check (writeWithSystemCalls (disk.getChildFile ("small"), 1000) == 0, "a small file does not fit on the fresh tmpfs");
        f.check (fillDisk (disk), "fillDisk did not meet ENOSPC");
        f.check (writeWithSystemCalls (disk.getChildFile ("more"), 10000) == ENOSPC, "a write to the full disk did not fail with ENOSPC");
    });

    EXPECT_TRUE (result.ok()) << result.describe();
    EXPECT_EQ (disk.getChildFile ("outside.txt").loadFileAsString(), "seen only outside");
    // Neither "small" nor "fill" may appear here: the child wrote them to its own mount, not to
    // the folder beneath.
    EXPECT_EQ (namesIn (disk), StringArray ("outside.txt"));
}

TEST (FaultInjection, ReadOnlyBindMountRefusesWritesAndVanishesWithTheChild)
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
        // Tries a new name and an existing file separately, since the first needs to change the
        // folder and the second only the file.
        f.check (writeWithSystemCalls (folder.getChildFile ("new"), 10) == EROFS, "creating a file was not refused with EROFS");
        f.check (writeWithSystemCalls (existing, 10) == EROFS, "rewriting a file was not refused with EROFS");
        f.check (! existing.deleteFile(), "a file was deleted from the read-only folder");
    });
    EXPECT_TRUE (ro.ok()) << ro.describe();
    // The same write that the child was refused must return 0 here, in the parent.
    EXPECT_EQ (writeWithSystemCalls (folder.getChildFile ("new"), 10), 0) << "the bind mount leaked out of the child";
}

TEST (FaultInjection, ImmutableFlag)
{
    ScratchFolder scratch;
    if (auto why = whyImmutableUnavailable (scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;

    auto file = scratch / "locked";
    file.replaceWithText ("keep");

    {
        // The inner block ends the lock's life before the last two checks, which need the flag
        // cleared.
        ScopedImmutable locked (file);
        ASSERT_TRUE (locked.isSet());
        EXPECT_TRUE (isImmutable (file));
        // EPERM is expected even though the test runs as root, whom ordinary file permissions
        // would not stop.
        EXPECT_EQ (writeWithSystemCalls (file, 10), EPERM);
        EXPECT_FALSE (file.deleteFile());
        // The flag guards the name as well as the data, so moving the file away must fail too.
        EXPECT_NE (::rename (file.getFullPathName().toRawUTF8(), (scratch / "moved").getFullPathName().toRawUTF8()), 0);
        EXPECT_EQ (file.loadFileAsString(), "keep");
    }

    EXPECT_FALSE (isImmutable (file));
    // Proves that the file is an ordinary one again, and lets the scratch folder be removed.
    EXPECT_TRUE (file.deleteFile());
}
