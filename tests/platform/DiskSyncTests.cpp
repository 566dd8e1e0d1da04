#include "platform/DiskSync.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // What the stand-in calls answer (0, or the errno they fail with) and how
    // often they were called.
    int fullSyncError = 0, syncError = 0;
    int fullSyncCalls = 0, syncCalls = 0;

    // Behaves like a system call: 0 for success, otherwise -1 with the reason in errno.
    int answer (int error)
    {
        errno = error;
        return error == 0 ? 0 : -1;
    }

    int standInFullSync (int) { ++fullSyncCalls; return answer (fullSyncError); }
    int standInSync (int)     { ++syncCalls; return answer (syncError); }

    // One row of the table: whether a full sync exists, what each call answers, and then what is
    // expected, namely whether the plain sync is reached and whether the whole counts as synced.
    struct SyncCase
    {
        const char* label;
        bool hasFullSync;
        int fullSyncError, syncError;
        bool syncCalled, synced;
    };

    // googletest finds this by argument-dependent lookup, so it must stay in the namespace of
    // SyncCase; failures then show the label instead of raw bytes.
    void PrintTo (const SyncCase& c, std::ostream* os) { *os << c.label; }

    class DiskSyncChoice : public testing::TestWithParam<SyncCase> {};
}

TEST_P (DiskSyncChoice, FallsBackOnlyWhereNothingIsLost)
{
    const auto& c = GetParam();
    fullSyncError = c.fullSyncError;
    syncError = c.syncError;
    // The counters are globals shared by all the cases, so each case has to start them at zero.
    fullSyncCalls = syncCalls = 0;

    DiskSyncCalls calls;
    // A null pointer stands for a platform without a full sync.
    calls.fullSync = c.hasFullSync ? &standInFullSync : nullptr;
    calls.sync = &standInSync;

    EXPECT_EQ (syncToDisk (3, calls), c.synced);
    EXPECT_EQ (fullSyncCalls, c.hasFullSync ? 1 : 0);
    EXPECT_EQ (syncCalls, c.syncCalled ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (
    Errors, DiskSyncChoice,
    testing::Values (
        // Apple: F_FULLFSYNC first; a volume that cannot do it gets fsync.
        SyncCase { "fullSyncDone",                  true, 0,        0,      false, true },
        SyncCase { "fullSyncNotSupported",          true, ENOTSUP,  0,      true,  true },
        SyncCase { "fullSyncInvalid",               true, EINVAL,   0,      true,  true },
        SyncCase { "fullSyncNoSuchControl",         true, ENOTTY,   0,      true,  true },
        SyncCase { "fullSyncIoError",               true, EIO,      0,      false, false },
        SyncCase { "fullSyncBadDescriptor",         true, EBADF,    0,      false, false },
        SyncCase { "fallbackSyncIoError",           true, ENOTTY,   EIO,    true,  false },
        SyncCase { "fallbackSyncCannotSync",        true, ENOTSUP,  EINVAL, true,  true },
        // Linux: fsync alone; only a file that cannot be synced at all passes.
        SyncCase { "syncDone",                      false, 0,       0,      true,  true },
        SyncCase { "syncCannotSync",                false, 0,       EINVAL, true,  true },
        SyncCase { "syncIoError",                   false, 0,       EIO,    true,  false },
        SyncCase { "syncNoSpace",                   false, 0,       ENOSPC, true,  false },
        SyncCase { "syncNoSuchControl",             false, 0,       ENOTTY, true,  false }),
    [] (const testing::TestParamInfo<SyncCase>& param) { return std::string (param.param.label); });

TEST (DiskSync, SyncsRealFilesAndFoldersAndFailsWithoutOne)
{
    qeltest::ScratchFolder folder;
    auto file = folder / "synced.bin";
    ASSERT_TRUE (file.replaceWithText ("data"));

    EXPECT_TRUE (syncToDisk (file));
    EXPECT_TRUE (syncToDisk (folder.get()));
    EXPECT_FALSE (syncToDisk (folder / "absent.bin"));

    auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0) << std::strerror (errno);
    EXPECT_TRUE (syncToDisk (fd));
    ::close (fd);
    EXPECT_FALSE (syncToDisk (-1));
}
