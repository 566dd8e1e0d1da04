// The child runner must report what its child did and apply the conditions it
// promises; every test that forks a child relies on it.

#include "support/ChildRunner.h"
#include "support/FileContent.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <grp.h>
#include <unistd.h>

using namespace qeltest;

TEST (ChildRunner, ReportsFindingsExitCodeAndSignals)
{
    // ok() needs both halves: exit code 0, which the body gives by returning, and not one finding.
    auto clean = runInChild ({}, [] (Findings& f) { f.check (1 + 1 == 2, "arithmetic"); });
    EXPECT_TRUE (clean.ok()) << clean.describe();

    // check with a false condition goes through fail, so both findings arrive the same way, one
    // line each and in the order they were made.
    auto found = runInChild ({}, [] (Findings& f) { f.fail ("first"); f.check (false, "second"); });
    EXPECT_FALSE (found.ok());
    EXPECT_EQ (found.findings, "first\nsecond\n");

    // _exit ends the child in the middle of the body, so its code reaches the parent unchanged. A
    // code other than 0 is enough to make ok() false, even with no findings.
    auto exitCode = runInChild ({}, [] (Findings&) { _exit (7); });
    EXPECT_TRUE (exitCode.exited);
    EXPECT_EQ (exitCode.exitCode, 7);
    EXPECT_FALSE (exitCode.ok());

    // The finding must already have left the child when abort ends it, since nothing in the child
    // runs after that to send it.
    auto crashed = runInChild ({}, [] (Findings& f) { f.fail ("before the crash"); std::abort(); });
    EXPECT_FALSE (crashed.exited);
    EXPECT_EQ (crashed.signal, SIGABRT);
    EXPECT_EQ (crashed.findings, "before the crash\n");

    // The body never returns, so only the timeout of one second ends this child. Signal stays 0 to
    // tell that apart from a crash, and exited is false in both cases.
    auto hung = runInChild ({}, [] (Findings&) { for (;;) pause(); }, 1);
    EXPECT_FALSE (hung.exited);
    EXPECT_EQ (hung.signal, 0) << "a timeout is not reported as a crash";
    EXPECT_FALSE (hung.ok());
}

TEST (ChildRunner, FileSizeLimitCutsWritesWithoutKillingTheChild)
{
    ScratchFolder scratch;
    auto file = scratch / "limited";

    auto conditions = ChildConditions().withFileSizeLimit (4096);
    ASSERT_EQ (whyCannotRun (conditions), String()) << "a file size limit needs nothing special";

    // The child must live on after the failed write, or it could not report the errno. Of the
    // 100000 bytes the first 4096 fit, which the parent then confirms from the file's size.
    auto result = runInChild (conditions, [&] (Findings& f)
    {
        f.check (writeWithSystemCalls (file, 100000) == EFBIG, "a write past the limit did not fail with EFBIG");
    });

    EXPECT_TRUE (result.ok()) << result.describe();
    EXPECT_EQ (file.getSize(), 4096);
}

TEST (ChildRunner, UnprivilegedChildHasNoneOfRootsAccess)
{
    auto unprivileged = ChildConditions().asUnprivileged();
    QEL_SKIP_UNLESS_POSSIBLE (unprivileged);

    ScratchFolder scratch;
    auto folder = scratch / "folder";
    ASSERT_TRUE (folder.createDirectory());
    auto existing = folder.getChildFile ("existing");
    ASSERT_TRUE (existing.replaceWithText ("old"));

    // The folder and the file in it are made by the parent, which runs as root here. Deleting a
    // file takes write access to its folder, so the last check tests the folder's permissions and
    // not the file's.
    auto nobody = runInChild (unprivileged, [&] (Findings& f)
    {
        f.check (geteuid() == 65534 && getegid() == 65534, "not running as uid/gid 65534");
        f.check (writeWithSystemCalls (folder.getChildFile ("other"), 10) == EACCES, "uid 65534 could write into root's folder");
        f.check (! existing.deleteFile(), "uid 65534 could delete root's file");
    });
    EXPECT_TRUE (nobody.ok()) << nobody.describe();
    // The parent looks for itself, so a write or delete that the child failed to notice would
    // still show.
    EXPECT_EQ (namesIn (folder), StringArray ("existing"));
    EXPECT_EQ (existing.loadFileAsString(), "old");

    // A supplementary group kept would still open what that group may.
    auto grouped = runInChild ({}, [] (Findings& f)
    {
        // This child starts without conditions and so is still root, which setgroups needs; the
        // skip at the top of the test covers it too. Dropping privileges must come after, so that
        // there is a group to lose.
        gid_t extra = 4242;
        f.check (setgroups (1, &extra) == 0, "setgroups");
        f.check (dropPrivileges(), "dropPrivileges failed");
        // macOS lists the effective group as the only entry once the others are gone.
        gid_t kept[2] = {};
        // With more than two groups left getgroups gives -1, which fails the check below as well.
        auto count = getgroups (2, kept);
        f.check (count == 0 || (count == 1 && kept[0] == getegid()), "supplementary groups kept");
    });
    EXPECT_TRUE (grouped.ok()) << grouped.describe();
}
