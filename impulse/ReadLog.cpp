#include "impulse/ReadLog.h"
#include "platform/UntrustedText.h"

#include <cstring>

void ReadLog::reset()
{
    log.reset();
    record.reset();
    lastRecord.reset();
    inRecord = false;
    repeats = runLength = recordsWritten = recordsNotWritten = 0;
}

void ReadLog::startRecord (int64 position)
{
    finishRecord();
    inRecord = true;
    recordPosition = position;
}

void ReadLog::startEmptyRecords (int64 firstPosition, int64 count)
{
    for (int64 i = 0; i < count; ++i)
    {
        auto repeatsBefore = repeats, notWrittenBefore = recordsNotWritten;
        startRecord (firstPosition + i);

        if (i == 0)
            continue;

        // The empty record just ended went to a count and changed nothing
        // else, so each one after it goes to the same count.
        auto* counted = repeats == repeatsBefore + 1 ? &repeats
                      : recordsNotWritten == notWrittenBefore + 1 ? &recordsNotWritten
                      : nullptr;

        if (counted != nullptr)
        {
            *counted += count - 1 - i;
            recordPosition = firstPosition + count - 1;
            return;
        }
    }
}

void ReadLog::endRecords()
{
    finishRecord();
    writeRepeats();

    if (recordsNotWritten > 0)
        log << "... and " << String (recordsNotWritten) << " more records\n";

    recordsNotWritten = 0;
}

String ReadLog::excerpt (const String& fileText)
{
    // By bytes: a text from the file need not be valid UTF-8, and a lead
    // byte must not take the end of the text with it.
    auto* start = fileText.toRawUTF8();
    auto* end = start;

    // Continuation bytes (10xxxxxx) aren't counted, so the cut falls just before the lead byte of
    // character 65: 70 ASCII characters give the first 64 and "... (6 more bytes)".
    for (int characters = 0; *end != 0; ++end)
        if ((((unsigned char) *end) & 0xc0) != 0x80 && ++characters > maxFileTextShown)
            break;

    if (*end == 0)
        return fileText;

    return String::fromUTF8 (start, (int) (end - start)) + "... (" + String ((uint64) std::strlen (end)) + " more bytes)";
}

ReadLog& ReadLog::operator<< (const String& text)
{
    // Texts from the file (block types, tags, counts) are as the file holds
    // them, not always UTF-8.
    (inRecord ? record : log) << UntrustedText::toValidUtf8 (text);
    return *this;
}

ReadLog& ReadLog::operator<< (const char* text)
{
    (inRecord ? record : log) << text;
    return *this;
}

String ReadLog::toString() const
{
    jassert (! inRecord);
    return log.toUTF8();
}

// Of ten equal records in a row, three are written, taking runLength to 3, and seven raise
// repeats, which writeRepeats reports ahead of the next record written.
void ReadLog::finishRecord()
{
    if (! inRecord)
        return;

    inRecord = false;

    auto size = record.getDataSize();
    auto sameAsLast = size == lastRecord.getSize()
                       && (size == 0 || std::memcmp (record.getData(), lastRecord.getData(), size) == 0);

    if (sameAsLast && runLength >= recordsShownPerRun)
    {
        ++repeats;
    }
    else if (recordsWritten >= maxRecordsWritten)
    {
        ++recordsNotWritten;
    }
    else
    {
        writeRepeats();
        runLength = sameAsLast ? runLength + 1 : 1;
        log << "Position " << String (recordPosition) << "\n";
        log.write (record.getData(), record.getDataSize());
        ++recordsWritten;

        if (! sameAsLast)
            lastRecord.replaceAll (record.getData(), record.getDataSize());
    }

    record.reset();
}

void ReadLog::writeRepeats()
{
    if (repeats > 0)
        log << "... and " << String (repeats) << " more of the same\n";

    repeats = 0;
}
