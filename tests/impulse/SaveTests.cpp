#include "impulse/QEL_ImpulseFile.h"
#include "support/FaultInjection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace qeltest;

namespace
{
    /** A document of 2 channels of 48000 samples: about 384 kB on disk. */
    std::unique_ptr<QEL_ImpulseFile> makeStereoDocument()
    {
        auto doc = std::make_unique<QEL_ImpulseFile>();
        doc->samples = new QEL_QelSampleBuffer (2, 48000, 48000.0);
        doc->samples->clear();
        doc->samples->setSample (1, 47999, 0.5f);
        doc->sampleSource = 1;
        getOrCreateChild (doc->header, "IRSamplePool")->setAttribute ("number", 2);
        doc->addPreset ("New", "n");
        return doc;
    }

    ino_t inodeOf (const File& file)
    {
        struct stat info {};
        stat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_ino;
    }

    bool loadsWithPreset (const File& file, const String& presetName)
    {
        QEL_ImpulseFile doc;
        return doc.load (file.getFullPathName()) && doc.getPresetNames().contains (presetName);
    }
}

TEST (Save, WritesANewTargetAndNothingBesideIt)
{
    ScratchFolder folder;
    auto target = folder / "New.qel";

    EXPECT_TRUE (makeStereoDocument()->save (target.getFullPathName()));
    EXPECT_EQ (namesIn (folder.get()), StringArray ("New.qel"));
    EXPECT_TRUE (loadsWithPreset (target, "New"));
}

TEST (Save, ReplacesAnExistingTargetThroughASibling)
{
    ScratchFolder folder;
    auto target = folder / "Hall.qel";
    auto link = folder / "Hall link.qel";
    ASSERT_TRUE (target.replaceWithText ("old content"));
    ASSERT_EQ (::link (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    auto oldInode = inodeOf (target);

    ASSERT_TRUE (makeStereoDocument()->save (target.getFullPathName()));

    // Written in place, the hard link would show the new bytes too.
    EXPECT_EQ (link.loadFileAsString(), "old content");
    EXPECT_NE (inodeOf (target), oldInode);
    EXPECT_TRUE (loadsWithPreset (target, "New"));
    EXPECT_EQ (namesIn (folder.get()), StringArray ("Hall link.qel", "Hall.qel"));
}

TEST (Save, RefusesADirectoryThatMayNotBeWritten)
{
    ScratchFolder folder;
    auto locked = folder / "locked";
    ASSERT_TRUE (locked.createDirectory());
    auto existing = locked.getChildFile ("Existing.qel");
    ASSERT_TRUE (existing.replaceWithText ("old content"));

    auto saveBoth = [&]
    {
        auto doc = makeStereoDocument();
        return (doc->save (locked.getChildFile ("New.qel").getFullPathName()) ? 1 : 0)
             | (doc->save (existing.getFullPathName()) ? 2 : 0);
    };

    if (runningAsRoot())
    {
        // Root passes every permission check; an immutable folder still refuses.
        if (! setImmutable (locked, true))
            GTEST_SKIP() << "needs a filesystem with chattr +i (runs as root)";
        EXPECT_EQ (saveBoth(), 0);
        setImmutable (locked, false);

        // And an unprivileged user may not write into root's folder.
        ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0755), 0);
        auto child = runInChild (ChildConditions().asUnprivileged(), [&] (Findings& findings)
        {
            findings.check (saveBoth() == 0, "an unprivileged user saved into root's folder");
        });
        EXPECT_TRUE (child.ok()) << child.describe();
    }
    else
    {
        ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
        EXPECT_EQ (saveBoth(), 0);
        chmod (locked.getFullPathName().toRawUTF8(), 0755);
    }

    EXPECT_EQ (namesIn (locked), StringArray ("Existing.qel"));
    EXPECT_EQ (existing.loadFileAsString(), "old content");
}

TEST (Save, RemovesTheSiblingWhenTheReplacementFails)
{
    ScratchFolder folder;

    // A target that cannot be deleted: a directory with something in it.
    auto occupied = folder / "Occupied.qel";
    ASSERT_TRUE (occupied.getChildFile ("inside").create().wasOk());
    EXPECT_FALSE (makeStereoDocument()->save (occupied.getFullPathName()));
    EXPECT_EQ (namesIn (folder.get()), StringArray ("Occupied.qel"));
    EXPECT_TRUE (occupied.getChildFile ("inside").existsAsFile());

    if (! runningAsRoot())
        GTEST_SKIP() << "the immutable-file case needs root (chattr +i)";

    auto pinned = folder / "Pinned.qel";
    ASSERT_TRUE (pinned.replaceWithText ("old content"));
    if (! setImmutable (pinned, true))
        GTEST_SKIP() << "needs a filesystem with chattr +i";

    EXPECT_FALSE (makeStereoDocument()->save (pinned.getFullPathName()));
    setImmutable (pinned, false);
    EXPECT_EQ (pinned.loadFileAsString(), "old content");
    EXPECT_EQ (namesIn (folder.get()), StringArray ("Occupied.qel", "Pinned.qel"));
}

TEST (Save, AFailedWriteIsReportedAndLeavesTheTarget)
{
    ScratchFolder folder;
    auto fresh = folder / "Fresh.qel";
    auto existing = folder / "Existing.qel";
    ASSERT_TRUE (existing.replaceWithText ("old content"));

    // A file size limit far below the document's size; with SIGXFSZ ignored
    // the kernel cuts writes short and then fails them with EFBIG.
    auto result = runInChild (ChildConditions().withFileSizeLimit (64 * 1024), [&] (Findings& findings)
    {
        auto doc = makeStereoDocument();
        findings.check (! doc->save (fresh.getFullPathName()), "a save of a new file past the limit succeeded");
        findings.check (! doc->save (existing.getFullPathName()), "a save over a file past the limit succeeded");
    });

    EXPECT_TRUE (result.ok()) << result.describe();
    EXPECT_FALSE (fresh.exists());
    EXPECT_EQ (existing.loadFileAsString(), "old content");
    EXPECT_EQ (namesIn (folder.get()), StringArray ("Existing.qel"));

    // The same document saves fine without the limit.
    EXPECT_TRUE (makeStereoDocument()->save (fresh.getFullPathName()));
    EXPECT_GT (fresh.getSize(), 64 * 1024);
}

TEST (Save, ACrashMidWriteLeavesOnlyAHiddenPartialBesideTheTarget)
{
    ScratchFolder folder;
    auto existing = folder / "Hall.qel";
    ASSERT_TRUE (existing.replaceWithText ("old content"));

    // SIGXFSZ left at its default kills the writer as it crosses the limit,
    // in the middle of the samples, as a crash or power cut would.
    auto result = runInChild ({}, [&] (Findings& findings)
    {
        rlimit limit { 64 * 1024, 64 * 1024 };
        findings.check (setrlimit (RLIMIT_FSIZE, &limit) == 0, "setrlimit failed");
        makeStereoDocument()->save (existing.getFullPathName());
    });

    EXPECT_TRUE (! result.exited && result.signal == SIGXFSZ) << "the writer was meant to be killed: " << result.describe();
    EXPECT_EQ (existing.loadFileAsString(), "old content");

    // The plug-in lists every *.qel in the folder: the leftover must not be one.
    auto names = namesIn (folder.get());
    ASSERT_EQ (names.size(), 2) << names.joinIntoString (", ");
    EXPECT_EQ (names[1], "Hall.qel");
    EXPECT_TRUE (names[0].matchesWildcard (".Hall.qel.*.partial", false)) << names[0];
    EXPECT_GT ((folder / names[0]).getSize(), 0);

    // A later save still succeeds beside the leftover.
    EXPECT_TRUE (makeStereoDocument()->save (existing.getFullPathName()));
    EXPECT_TRUE (loadsWithPreset (existing, "New"));
}
