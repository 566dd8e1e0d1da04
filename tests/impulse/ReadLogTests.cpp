#include "impulse/ReadLog.h"

#include <gtest/gtest.h>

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
