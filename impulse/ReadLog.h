#pragma once

#include "platform/JuceHeader.h"

/** The reader's log while it reads one file: lines before and after the
    records as they come, and the lines of each record (a block, or a record
    in compatibility mode), which a damaged file can repeat millions of times
    over (a record per zero byte). Runs of records with the same lines but for
    their position are written out for their first few records and then
    counted ("... and N more of the same"), and past maxRecordsWritten
    records nothing more is written but the count, so the log stays a small
    part of what was read. A record's position is made into text only when
    the record is written. */
class ReadLog
{
public:
    /** Records of one run written out in full before the rest are counted. */
    static constexpr int recordsShownPerRun = 3;

    /** Records written out in full in all; far beyond a real file's few. */
    static constexpr int maxRecordsWritten = 4096;

    /** Characters of a text from the file that a log line shows. */
    static constexpr int maxFileTextShown = 64;

    /** A text from the file (a tag, a block type, a count) as a log line
        shows it: its first maxFileTextShown characters, and how many bytes
        were left out, so that a crafted text of megabytes is not logged
        whole. */
    static String excerpt (const String& fileText);

    void reset();

    /** Starts a record at the file position, ending the one before. */
    void startRecord (int64 position);

    /** The same as `count` calls of startRecord, a byte apart from
        `firstPosition`, with nothing appended in between: the records of a
        run of zero bytes, each an empty text. Once such records are only
        counted, the rest are counted at once, so a run of millions costs no
        more than a few. The last of them stays open, as startRecord leaves
        it. */
    void startEmptyRecords (int64 firstPosition, int64 count);

    /** Ends the last record and writes the counts still open. */
    void endRecords();

    /** Appends to the current record, or to the log outside records. */
    ReadLog& operator<< (const String& text);
    ReadLog& operator<< (const char* text);

    /** The log as text; endRecords must have been called. */
    String toString() const;

private:
    void finishRecord();
    void writeRepeats();

    MemoryOutputStream log, record;
    MemoryBlock lastRecord;
    bool inRecord = false;
    int64 recordPosition = 0;
    int64 repeats = 0, runLength = 0, recordsWritten = 0, recordsNotWritten = 0;
};
