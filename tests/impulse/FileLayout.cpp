/*
 * Builds the text and bytes of an impulse file with zlib itself and without the writer under test.
 * A header element passes through headerDocument and outerDocument to become the XML part, and
 * FileBytes appends that text and the block records to one growing byte vector. Its appending
 * calls return the object, so a chain of calls reads in file order. mark keeps record offsets,
 * which expandMarks later puts into an expected log.
 */
#include "FileLayout.h"

#include <cstring>
#include <zlib.h>

namespace qeltest
{
    String compressWithZlib (const String& text)
    {
        return compressBytesWithZlib (std::string (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    String compressBytesWithZlib (const std::string& bytes, std::function<void (MemoryBlock&)> damage)
    {
        // The extra byte is the zero that c_str() guarantees after the text; it belongs to the
        // compressed data.
        auto sourceLength = (uLong) bytes.size() + 1;
        // compressBound gives the largest size the stream can take, so compress2 does not run out
        // of room. length goes in as that capacity and comes back as the real size.
        std::vector<Bytef> compressed (compressBound (sourceLength));
        auto length = (uLongf) compressed.size();

        if (compress2 (compressed.data(), &length, (const Bytef*) bytes.c_str(), sourceLength, 5) != Z_OK)
            return {};

        MemoryBlock stream (compressed.data(), length);

        // Runs before the encoding, so the byte count in the text matches the stream even if
        // damage changed its size.
        if (damage != nullptr)
            damage (stream);

        return "abe6f4214" + stream.toBase64Encoding();
    }

    String expandWithZlib (const String& compressed)
    {
        if (! compressed.startsWith ("abe6f4214"))
            return {};

        MemoryBlock bytes;
        bytes.fromBase64Encoding (compressed.substring (9));

        z_stream stream {};
        if (inflateInit (&stream) != Z_OK)
            return {};

        // Text and zero byte must fit in this 1 MiB. A longer one does not reach Z_STREAM_END and
        // gives an empty string.
        std::vector<char> out (1 << 20);
        stream.next_in = (Bytef*) bytes.getData();
        stream.avail_in = (uInt) bytes.getSize();
        stream.next_out = (Bytef*) out.data();
        stream.avail_out = (uInt) out.size();
        auto status = inflate (&stream, Z_FINISH);
        auto produced = out.size() - stream.avail_out;
        inflateEnd (&stream);

        // The last byte has to be the zero that compressBytesWithZlib adds; it is checked here and
        // left out of the result.
        if (status != Z_STREAM_END || produced == 0 || out[produced - 1] != 0)
            return {};

        return String::fromUTF8 (out.data(), (int) produced - 1);
    }

    String headerDocument (const String& elementText)
    {
        return String (xmlDeclaration) + "\r\n\r\n" + elementText + "\r\n";
    }

    String outerDocument (const String& headerDocumentText)
    {
        return String (xmlDeclaration) + "\r\n\r\n<QelImpulseFile version=\"2.1\" cfh_data=\""
                + compressWithZlib (headerDocumentText) + "\"/>\r\n";
    }

    // Channels are numbered from 0 in the order of numSamples. extraRootAttributes is inserted as
    // it stands and so must start with a space, as in " crypted=\"true\"".
    String poolHeader (const String& version, const String& number, std::vector<int> numSamples,
                       const String& extraRootAttributes)
    {
        String xml ("<QelImpulseFile");
        if (version.isNotEmpty())
            xml << " version=\"" << version << "\"";
        xml << " samplerate=\"48000\"" << extraRootAttributes << "><IRSamplePool";
        if (number.isNotEmpty())
            xml << " number=\"" << number << "\"";
        xml << ">";
        for (size_t i = 0; i < numSamples.size(); ++i)
            xml << "<AudioSampleData channel=\"" << (int) i << "\" NumSamples=\"" << numSamples[i] << "\"/>";
        return xml + "</IRSamplePool></QelImpulseFile>";
    }

    // memcpy takes the bits without converting the value, and without the undefined behaviour of a
    // pointer cast.
    uint32 bitsOf (float value)
    {
        uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    float floatOf (uint32 bits)
    {
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    FileBytes& FileBytes::text (const String& s)
    {
        return raw (s.toRawUTF8(), s.getNumBytesAsUTF8() + 1);
    }

    FileBytes& FileBytes::raw (const void* newBytes, size_t numBytes)
    {
        auto* first = static_cast<const char*> (newBytes);
        bytes.insert (bytes.end(), first, first + numBytes);
        dataIsCurrent = false;
        return *this;
    }

    // Copies the bytes only if something was appended since the last call. The reference always
    // names the same member, so a later append and getData change what it shows.
    const MemoryBlock& FileBytes::getData() const
    {
        if (! dataIsCurrent)
        {
            data.replaceAll (bytes.data(), bytes.size());
            dataIsCurrent = true;
        }

        return data;
    }

    FileBytes& FileBytes::samples (const std::vector<float>& values, std::optional<uint32> scrambleWord)
    {
        std::vector<uint8> entries;
        entries.reserve (values.size() * 4);

        for (auto v : values)
        {
            // XOR with 0 changes nothing, so plain samples take the same path. Shifting puts the
            // low byte first on any machine: 1.0f is 0x3f800000 and becomes 00 00 80 3f.
            auto bits = bitsOf (v) ^ scrambleWord.value_or (0);
            for (int shift = 0; shift < 32; shift += 8)
                entries.push_back ((uint8) (bits >> shift));
        }

        return raw (entries.data(), entries.size());
    }

    FileBytes& FileBytes::mark()
    {
        marks.push_back (size());
        return *this;
    }

    // The mark comes first, so it points at the tag. A sizeText replaces the real payload size,
    // which lets a test claim a wrong or unreadable one. A 12-byte payload with the defaults gives
    // 6 + 3 + 12 = 21 bytes.
    FileBytes& FileBytes::block (const MemoryBlock& payload, const String& tag, std::optional<String> sizeText)
    {
        return mark().text (tag).text (sizeText.value_or (String ((int) payload.getSize()))).raw (payload);
    }

    MemoryBlock FileBytes::audioPayload (int channel, const std::vector<float>& values, std::optional<uint32> scrambleWord)
    {
        return audioPayload ("AUDIODATA", String (channel), String ((int) values.size()), values, scrambleWord);
    }

    // Takes channel and count as text, so they need not be numbers or agree with the values given.
    MemoryBlock FileBytes::audioPayload (const String& type, const String& channelText, const String& countText,
                                         const std::vector<float>& values, std::optional<uint32> scrambleWord)
    {
        FileBytes payload;
        payload.text (type).text (channelText).text (countText).samples (values, scrambleWord);
        return payload.getData();
    }

    MemoryBlock FileBytes::picturePayload (const String& pictureText, const String& type)
    {
        FileBytes payload;
        payload.text (type).text (pictureText);
        return payload.getData();
    }

    bool FileBytes::writeTo (const File& file) const
    {
        // replaceWithData deletes the file for empty data.
        if (bytes.empty())
            return file.deleteFile() && file.create().wasOk();

        return file.replaceWithData (bytes.data(), bytes.size());
    }

    // Uses the marks in the order they were made, one for each "{P}". When they run out "<no
    // mark>" appears in the text, so the comparison fails visibly; marks left over are ignored.
    String FileBytes::expandMarks (const String& pattern) const
    {
        String result;
        size_t next = 0;
        auto rest = pattern;

        for (auto at = rest.indexOf ("{P}"); at >= 0; at = rest.indexOf ("{P}"))
        {
            result << rest.substring (0, at) << "Position "
                   << (next < marks.size() ? String (marks[next]) : String ("<no mark>")) << "\n";
            ++next;
            rest = rest.substring (at + 3);
        }

        return result + rest;
    }
}
