#pragma once

#include "platform/JuceHeader.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

/** Impulse file bytes built by hand from the layout rules, so the reader is
    tested against what the format says rather than against our writer. */
namespace qeltest
{
    constexpr const char* xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

    /** "abe6f4214" + the framework's 6-bit text of zlib's own level-5 stream of
        text and its zero byte. */
    String compressWithZlib (const String& text);

    /** The same for any bytes, invalid UTF-8 included, with `damage` applied
        to the zlib stream before it is encoded. */
    String compressBytesWithZlib (const std::string& bytes, std::function<void (MemoryBlock&)> damage = {});

    /** The inverse, through zlib's inflate; empty when the text does not start
        with the marker or the stream does not inflate. */
    String expandWithZlib (const String& compressed);

    /** A header document: declaration, empty line, element, CR LF line ends. */
    String headerDocument (const String& elementText);

    /** An outer document whose cfh_data holds the given header document. */
    String outerDocument (const String& headerDocumentText);

    /** A header with version (none when empty), IRSamplePool number (none when
        empty) and one AudioSampleData per entry of numSamples. */
    String poolHeader (const String& version, const String& number, std::vector<int> numSamples,
                       const String& extraRootAttributes = {});

    /** The 32-bit pattern of a float, and back. */
    uint32 bitsOf (float value);
    float floatOf (uint32 bits);

    class FileBytes
    {
    public:
        /** A string: its UTF-8 bytes and a zero byte. */
        FileBytes& text (const String& s);
        FileBytes& raw (const void* data, size_t size);
        FileBytes& raw (const MemoryBlock& block)       { return raw (block.getData(), block.getSize()); }

        /** 4 bytes per sample, little-endian: the float, or its bits XOR word. */
        FileBytes& samples (const std::vector<float>& values, std::optional<uint32> scrambleWord = {});

        /** Notes the offset where the next record starts (the reader logs it). */
        FileBytes& mark();

        /** A block record: tag, size text, payload. Marks its start. */
        FileBytes& block (const MemoryBlock& payload, const String& tag = "BLOCK",
                          std::optional<String> sizeText = {});

        static MemoryBlock audioPayload (int channel, const std::vector<float>& values,
                                         std::optional<uint32> scrambleWord = {});
        static MemoryBlock audioPayload (const String& type, const String& channelText, const String& countText,
                                         const std::vector<float>& values, std::optional<uint32> scrambleWord = {});
        static MemoryBlock picturePayload (const String& pictureText, const String& type = "PICTURE");

        /** pattern with each "{P}" replaced by "Position <offset>\n" of the next mark. */
        String expandMarks (const String& pattern) const;

        const MemoryBlock& getData() const;
        int64 size() const noexcept                  { return (int64) bytes.size(); }
        /** Replaces the file's content, an empty file included. */
        bool writeTo (const File& file) const;

    private:
        // Grows geometrically: a MemoryBlock grows by exactly what is
        // appended, which copies all of it for every record (and under the
        // sanitizers every realloc copies). getData copies it once per change.
        std::vector<char> bytes;
        mutable MemoryBlock data;
        mutable bool dataIsCurrent = true;
        std::vector<int64> marks;
    };
}
