#include "impulse/FileReadStream.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <cstring>
#include <unistd.h>

using namespace qeltest;

namespace
{
    constexpr int bufferSize = 16;

    MemoryBlock patternBytes (int size)
    {
        MemoryBlock bytes ((size_t) size);
        for (int i = 0; i < size; ++i)
            bytes[i] = (char) (i * 7 + i / 251);
        return bytes;
    }

    // One step: a seek to `position`, or with noSeek a read of `count` bytes.
    struct Step
    {
        int64 position;
        int count;
    };

    constexpr int64 noSeek = std::numeric_limits<int64>::min();

    struct ReadCase
    {
        const char* title;
        std::vector<Step> steps;
    };

    constexpr int fileSize = 200;

    const ReadCase readCases[] = {
        { "short_reads_across_buffer_ends", { { noSeek, 5 }, { noSeek, 10 }, { noSeek, 3 }, { noSeek, 16 }, { noSeek, 1 } } },
        { "long_read_starting_inside_the_buffer", { { noSeek, 3 }, { noSeek, 100 }, { noSeek, 2 } } },
        { "long_read_from_the_start", { { noSeek, 150 }, { noSeek, 4 } } },
        { "back_into_what_a_short_read_buffered", { { noSeek, 4 }, { 1, 0 }, { noSeek, 6 }, { 0, 0 }, { noSeek, 40 } } },
        { "back_after_a_long_read", { { noSeek, 2 }, { noSeek, 60 }, { 10, 0 }, { noSeek, 8 }, { 61, 0 }, { noSeek, 3 } } },
        { "forward_past_the_buffer", { { noSeek, 4 }, { 90, 0 }, { noSeek, 5 }, { 89, 0 }, { noSeek, 2 } } },
        { "reads_up_to_and_past_the_end", { { 190, 0 }, { noSeek, 4 }, { noSeek, 40 }, { noSeek, 1 } } },
        { "long_read_past_the_end", { { 20, 0 }, { noSeek, 400 }, { noSeek, 1 } } },
        { "seek_beyond_the_end_and_back", { { 500, 0 }, { noSeek, 3 }, { 199, 0 }, { noSeek, 3 } } },
        { "negative_seek_goes_to_the_start", { { noSeek, 9 }, { -5, 0 }, { noSeek, 20 } } },
    };

    class FileReadStreamSteps : public testing::TestWithParam<ReadCase>
    {};
}

// Every step gives what a stream over the same bytes in memory gives: the
// same bytes, position and end, whether served from the buffer, from the
// file past it, or from both.
TEST_P (FileReadStreamSteps, ReadsAsTheFileBytesInMemory)
{
    ScratchFolder folder;
    auto file = folder / "bytes";
    auto bytes = patternBytes (fileSize);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    FileReadStream stream (file, bufferSize);
    MemoryInputStream expected (bytes, false);
    ASSERT_TRUE (stream.openedOk());
    EXPECT_EQ (stream.getTotalLength(), fileSize);

    for (size_t i = 0; i < GetParam().steps.size(); ++i)
    {
        auto step = GetParam().steps[i];
        SCOPED_TRACE ("step " + std::to_string (i));

        if (step.position != noSeek)
        {
            stream.setPosition (step.position);
            expected.setPosition (step.position);
        }
        else
        {
            MemoryBlock got ((size_t) step.count, true), want ((size_t) step.count, true);
            ASSERT_EQ (stream.read (got.getData(), step.count), expected.read (want.getData(), step.count));
            EXPECT_TRUE (got == want);
        }

        EXPECT_EQ (stream.getPosition(), expected.getPosition());
        EXPECT_EQ (stream.isExhausted(), expected.isExhausted());
    }
}

INSTANTIATE_TEST_SUITE_P (Pattern, FileReadStreamSteps, testing::ValuesIn (readCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.title); });

// The reader bounds what it allocates by the length when opened: bytes the
// file gains later are not read, not even into the buffer's tail.
TEST (FileReadStream, ReadsNoMoreThanTheLengthWhenOpened)
{
    ScratchFolder folder;
    auto file = folder / "growing";
    auto bytes = patternBytes (40);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), 30));

    FileReadStream stream (file, bufferSize);
    ASSERT_TRUE (file.appendData (bytes.begin() + 30, 10));

    char got[64] = {};
    EXPECT_EQ (stream.read (got, 4), 4);
    EXPECT_EQ (stream.read (got + 4, 20), 20);
    EXPECT_EQ (stream.read (got + 24, 20), 6);
    EXPECT_EQ (std::memcmp (got, bytes.getData(), 30), 0);
    EXPECT_EQ (stream.getTotalLength(), 30);
    EXPECT_TRUE (stream.isExhausted());
}

// Read to their end a byte at a time, as the version 2.0 records are, the
// loops would never end if the stream stayed short of a length it cannot reach.
TEST (FileReadStream, AFileCutShortAfterOpeningEndsWhereItNowEnds)
{
    ScratchFolder folder;
    auto file = folder / "cut";
    auto bytes = patternBytes (fileSize);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    FileReadStream stream (file, bufferSize);
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 50), 0);

    MemoryBlock got ((size_t) fileSize, true);
    int numRead = 0;

    for (int i = 0; i < fileSize && ! stream.isExhausted(); ++i)
        numRead += stream.read (got.begin() + numRead, 1);

    EXPECT_EQ (numRead, 50);
    EXPECT_EQ (std::memcmp (got.getData(), bytes.getData(), 50), 0);
    EXPECT_TRUE (stream.isExhausted());
    EXPECT_EQ (stream.getTotalLength(), 50);
}

TEST (FileReadStream, MissingFileIsNotOpenedAndReadsNothing)
{
    ScratchFolder folder;
    FileReadStream stream (folder / "absent", bufferSize);

    char byte = 'x';
    EXPECT_FALSE (stream.openedOk());
    EXPECT_EQ (stream.getTotalLength(), 0);
    EXPECT_EQ (stream.read (&byte, 1), 0);
    EXPECT_TRUE (stream.isExhausted());
}
