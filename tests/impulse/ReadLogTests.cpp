#include "impulse/ReadLog.h"

#include <gtest/gtest.h>

#include <functional>

TEST (ReadLog, ShowsTextsFromTheFileByTheirStartAndTheBytesLeftOut)
{
    const auto e = String (CharPointer_UTF8 ("\xc3\xa9"));
    const struct
    {
        String text, shown;
    } cases[] = {
        { "", "" },
        { "AUDIODATA", "AUDIODATA" },
        { String::repeatedString ("7", 64), String::repeatedString ("7", 64) },
        { String::repeatedString ("7", 65), String::repeatedString ("7", 64) + "... (1 more bytes)" },
        { String::repeatedString ("T", 4 << 20), String::repeatedString ("T", 64) + "... (4194240 more bytes)" },
        // Characters, not bytes, are shown; the bytes left out are counted.
        { String::repeatedString (e, 64), String::repeatedString (e, 64) },
        { String::repeatedString (e, 66), String::repeatedString (e, 64) + "... (4 more bytes)" },
    };

    for (auto& c : cases)
        EXPECT_EQ (ReadLog::excerpt (c.text), c.shown) << c.text.length();
}

TEST (ReadLog, ExcerptOfBytesThatAreNotUtf8StaysWithinTheText)
{
    // A lead byte of four whose followers are missing, before the cut and at
    // the end: the cut is by bytes, and the log line is valid UTF-8.
    std::string bytes (63, 'a');
    bytes += "\xf0";
    bytes += std::string (10, 'b');
    bytes += "\xf0";

    ReadLog log;
    log << ReadLog::excerpt (String::fromUTF8 (bytes.data(), (int) bytes.size())) << "\n";
    log.endRecords();
    auto line = log.toString();

    EXPECT_TRUE (line.endsWith ("... (11 more bytes)\n")) << line;
    EXPECT_TRUE (line.startsWith (String::repeatedString ("a", 63))) << line;
    EXPECT_TRUE (CharPointer_UTF8::isValidString (line.toRawUTF8(), (int) line.getNumBytesAsUTF8()));
}

// The records of a run of zero bytes, started at once, log exactly what one
// startRecord for each byte logs: from any state of the log, in runs short
// enough to be written out and long ones that are counted.
TEST (ReadLog, EmptyRecordsStartedAtOnceLogAsOneByOne)
{
    using Before = std::function<void (ReadLog&)>;
    auto records = [] (int count, const char* line)
    {
        return [count, line] (ReadLog& log)
        {
            for (int i = 0; i < count; ++i)
            {
                log.startRecord (10 * i);
                log << line;
            }
        };
    };

    const struct
    {
        const char* label;
        Before before;
    } states[] = {
        { "a new log", [] (ReadLog&) {} },
        { "after a record with a line", records (1, "Read AudioData\n") },
        { "inside a run being counted", records (5, "Read AudioData\n") },
        { "after two empty records", records (2, "") },
        { "two records short of the most written", records (ReadLog::maxRecordsWritten - 2, "") },
        { "records past the most written", [] (ReadLog& log)
          {
              for (int i = 0; i < ReadLog::maxRecordsWritten + 5; ++i)
              {
                  log.startRecord (i);
                  log << String (i) << "\n";
              }
          } },
        { "a counted run, then the most written", [] (ReadLog& log)
          {
              for (int i = 0; i < ReadLog::maxRecordsWritten; ++i)
              {
                  log.startRecord (i);
                  log << (i < 10 ? String ("same\n") : String (i) + "\n");
              }
          } },
    };

    for (auto& state : states)
        for (int64 count : { 1, 2, 3, 4, 5, 1000, 5000 })
        {
            SCOPED_TRACE (String (state.label) + ", " + String (count) + " empty records");
            ReadLog oneByOne, atOnce;

            for (auto* log : { &oneByOne, &atOnce })
            {
                log->reset();
                state.before (*log);
            }

            for (int64 i = 0; i < count; ++i)
                oneByOne.startRecord (100000 + i);

            atOnce.startEmptyRecords (100000, count);

            for (auto* log : { &oneByOne, &atOnce })
            {
                // A record with a line after the run ends it where it ends.
                log->startRecord (200000);
                *log << "Read AudioData\n";
                log->endRecords();
            }

            ASSERT_EQ (atOnce.toString(), oneByOne.toString());
        }
}
