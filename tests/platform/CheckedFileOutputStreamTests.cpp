/*
 * Runs CheckedFileOutputStream against real files in scratch folders and compares the bytes that
 * reach the disk with those that were written. The tests follow a stream through its life:
 * buffered writes, seeking, finishing or plain destruction, and the refusals after a failed open,
 * a failed write or a finish. The short write is provoked in a child process, so the file size
 * limit never touches the test program itself.
 */
#include "platform/CheckedFileOutputStream.h"
#include "support/FaultInjection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qeltest;

namespace
{
    MemoryBlock pattern (size_t size, int seed)
    {
        MemoryBlock block (size);
        for (size_t i = 0; i < size; ++i)
            block[i] = (char) ((i * 31 + (size_t) seed) & 0xff);
        return block;
    }
}

TEST (CheckedFileOutputStream, WritesEveryByteThroughItsBuffer)
{
    ScratchFolder folder;
    auto file = folder / "out.bin";

    // Small writes gather in the buffer; one larger than it goes straight out.
    MemoryBlock expected;
    {
        // With a buffer of 16 bytes the sizes below meet its edges: 5 and 11 fill it exactly, 100
        // is far larger, 16 equals it and 0 adds nothing.
        CheckedFileOutputStream out (file, 16);
        ASSERT_TRUE (out.openedOk());

        for (auto [size, seed] : { std::pair<size_t, int> { 5, 1 }, { 11, 2 }, { 1, 3 }, { 100, 4 }, { 16, 5 }, { 0, 6 }, { 7, 7 } })
        {
            auto chunk = pattern (size, seed);
            EXPECT_TRUE (out.write (chunk.getData(), chunk.getSize()));
            expected.append (chunk.getData(), chunk.getSize());
            // The position counts every accepted byte, whether or not it has left the buffer yet.
            EXPECT_EQ (out.getPosition(), (int64) expected.getSize());
        }

        EXPECT_TRUE (out.writeString ("end"));
        // writeString also writes the terminating null, hence 4 bytes for three letters.
        expected.append ("end", 4);
        EXPECT_TRUE (out.finish());
        EXPECT_TRUE (out.getStatus().wasOk());
        // Finishing twice is harmless, but a finished stream takes no more bytes.
        EXPECT_TRUE (out.finish());
        EXPECT_FALSE (out.write ("x", 1));
    }

    EXPECT_EQ (fileBytes (file), expected);
}

TEST (CheckedFileOutputStream, SeeksAndFlushesOnDestruction)
{
    ScratchFolder folder;
    auto file = folder / "seek.txt";
    {
        CheckedFileOutputStream out (file, 1024);
        out << "hello";
        // Going back to 0 lets the J replace the h alone. Nothing calls finish() here, so the end
        // of the block has to bring the buffer to the file before it is read.
        EXPECT_TRUE (out.setPosition (0));
        out << "J";
    }
    EXPECT_EQ (file.loadFileAsString(), "Jello");
}

TEST (CheckedFileOutputStream, NeverOpensAnExistingFile)
{
    ScratchFolder folder;
    auto file = folder / "there.txt";
    ASSERT_TRUE (file.replaceWithText ("keep me"));

    CheckedFileOutputStream out (file, 1024);
    EXPECT_FALSE (out.openedOk());
    EXPECT_TRUE (out.getStatus().getErrorMessage().contains (file.getFullPathName()));
    EXPECT_FALSE (out.write ("x", 1));
    EXPECT_FALSE (out.finish());
    EXPECT_EQ (file.loadFileAsString(), "keep me");

    CheckedFileOutputStream nowhere ((folder / "no such folder").getChildFile ("file"), 1024);
    EXPECT_FALSE (nowhere.openedOk());
    EXPECT_FALSE (nowhere.finish());
}

TEST (CheckedFileOutputStream, ReportsAShortWriteAndFailsFromThenOn)
{
    ScratchFolder folder;
    auto file = folder / "limited.bin";

    auto result = runInChild (ChildConditions().withFileSizeLimit (10000), [&] (Findings& findings)
    {
        CheckedFileOutputStream out (file, 4096);
        auto chunk = pattern (3000, 1);
        bool allAccepted = true;
        // The write stands before the &&, so all five chunks are tried even after one has been
        // refused.
        for (int i = 0; i < 5; ++i)
            allAccepted = out.write (chunk.getData(), chunk.getSize()) && allAccepted;

        findings.check (! allAccepted, "15000 bytes were accepted under a limit of 10000");
        findings.check (out.failedToWrite(), "the short write was not noticed");
        findings.check (! out.write ("x", 1), "a write after the failure was accepted");
        findings.check (! out.finish(), "finish() succeeded after a failed write");
        findings.check (out.getStatus().getErrorMessage().contains ("File too large"),
                        "the status does not say why: " + out.getStatus().getErrorMessage());
    });

    EXPECT_TRUE (result.ok()) << result.describe();
    EXPECT_LE (file.getSize(), 10000);
}
