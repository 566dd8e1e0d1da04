// An impulse file built from fuzzed parts and read through QEL_ImpulseFile::load:
// the header text before it is compressed (sample pool, counts, presets), then
// the records after it (tags, size texts, block types, channels, counts,
// samples, padding). Byte mutations of a whole file almost never give a header
// that still inflates, so this is how the reader's bounds meet real headers.
// Now and then a part is one of the shapes that cost the reader time or memory
// by their size rather than by the input's: many siblings, references, long
// values, many attributes or deep nesting in the header (text that compresses
// to little), and many tiny blocks, growing blocks or zero tails after it.
// A file that loads must save, and read back with the same presets.

#include "FuzzSupport.h"
#include "impulse/QEL_ImpulseFile.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace
{
    // The file may grow past the input by padding, which costs no input
    // bytes; kept small enough that what the reader may allocate for it stays
    // within the fuzz targets' limit on a single allocation.
    constexpr size_t maxFileSize = 3 << 20;

    /** A number as the file holds it: a small one, one near a bound, or any. */
    std::string numberText (FuzzedDataProvider& in)
    {
        static const char* const nearBounds[] = { "1023", "1024", "1025", "65536", "1048576", "16777215", "16777216",
                                                  "16777217", "2147483646", "2147483647", "2147483648", "4294967296",
                                                  "-1", "", "+5", " 7", "0x10" };
        switch (in.ConsumeIntegralInRange (0, 3))
        {
            case 0:  return std::to_string (in.ConsumeIntegralInRange (0, 8));
            case 1:  return nearBounds[in.ConsumeIntegralInRange<size_t> (0, numElementsInArray (nearBounds) - 1)];
            case 2:  return std::to_string (in.ConsumeIntegral<uint32>());
            default: return in.ConsumeRandomLengthString (12);
        }
    }

    /** Any bytes, invalid UTF-8 included, as another tool may have written them. */
    std::string attribute (const char* name, const std::string& value)
    {
        std::string escaped;

        for (auto c : value)
            escaped += c == '&' ? "&amp;" : c == '"' ? "&quot;" : c == '<' ? "&lt;" : std::string (1, c);

        return std::string (" ") + name + "=\"" + escaped + "\"";
    }

    std::string repeated (const std::string& piece, size_t times)
    {
        std::string text;
        text.reserve (piece.size() * times);

        while (times-- > 0)
            text += piece;

        return text;
    }

    /** How often a shape repeats its piece: a few times, near one of the
        reader's bounds, or any number up to a few million. */
    size_t repeatCount (FuzzedDataProvider& in)
    {
        static const size_t nearBounds[] = { 2048, 2049, 10001, 1 << 20, (1 << 20) + 1, 1 << 22, (1 << 22) + 1 };

        switch (in.ConsumeIntegralInRange (0, 2))
        {
            case 0:  return in.ConsumeIntegralInRange<size_t> (0, 16);
            case 1:  return nearBounds[in.ConsumeIntegralInRange<size_t> (0, numElementsInArray (nearBounds) - 1)];
            default: return in.ConsumeIntegralInRange<size_t> (0, 3 << 20);
        }
    }

    /** A part of the header that is large once inflated. */
    std::string headerShape (FuzzedDataProvider& in)
    {
        static const char* const references[] = { "&#65;", "&amp;", "&quot;", "&#x110000;", "&#55296;", "&unknown;" };
        auto count = repeatCount (in);

        switch (in.ConsumeIntegralInRange (0, 4))
        {
            case 0:  return repeated ("<a/>", count);
            case 1:  return "<Preset preset_name=\"" + repeated (in.PickValueInArray (references), count / 4) + "\" preset_data=\"d\"/>";
            case 2:  return "<Preset preset_name=\"n\" preset_data=\"" + repeated ("x", count * 4) + "\"/>";
            case 3:
            {
                std::string element ("<a");

                for (size_t i = 0; i < count / 16; ++i)
                    element += " a" + std::to_string (i) + "=\"\"";

                return element + "/>";
            }
            default: return repeated ("<a>", count % 4096) + repeated ("</a>", count % 4096);
        }
    }

    struct Header
    {
        std::string text;
        bool version20;
    };

    Header headerText (FuzzedDataProvider& in)
    {
        static const char* const versions[] = { "2.1", "2.0", "", "3" };
        auto version = in.ConsumeIntegralInRange (0, 3);
        std::string text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<QelImpulseFile");
        text += attribute ("version", versions[version]) + attribute ("samplerate", numberText (in));

        if (in.ConsumeBool())
            text += attribute ("crypted", "true");

        text += "><IRSamplePool" + attribute ("number", numberText (in)) + ">";

        for (auto n = in.ConsumeIntegralInRange (0, 5); --n >= 0;)
            text += "<AudioSampleData" + attribute ("channel", std::to_string (n)) + attribute ("NumSamples", numberText (in)) + "/>";

        text += "</IRSamplePool><presets>";

        for (auto n = in.ConsumeIntegralInRange (0, 4); --n >= 0;)
            text += "<Preset" + attribute ("preset_name", in.ConsumeRandomLengthString (16))
                  + attribute ("preset_data", in.ConsumeRandomLengthString (32)) + "/>";

        // Now and then raw text of the fuzzer's own inside the header.
        if (in.ConsumeIntegralInRange (0, 7) == 0)
            text += in.ConsumeRandomLengthString (64);

        if (in.ConsumeIntegralInRange (0, 3) == 0)
            text += headerShape (in);

        return { text + "</presets></QelImpulseFile>\r\n", version == 1 || version == 2 };
    }

    /** The compressed form of the text and its zero byte, by zlib itself: the
        text may hold any bytes, which our String must not be handed. */
    String compressedText (const std::string& text)
    {
        auto sourceLength = (uLong) text.size() + 1;
        std::vector<Bytef> compressed (compressBound (sourceLength));
        auto length = (uLongf) compressed.size();

        if (compress2 (compressed.data(), &length, reinterpret_cast<const Bytef*> (text.c_str()), sourceLength, 5) != Z_OK)
            qelfuzz::fail ("zlib could not compress a header");

        return "abe6f4214" + MemoryBlock (compressed.data(), length).toBase64Encoding();
    }

    class FileBuilder
    {
    public:
        void text (const String& s)         { file.writeString (s); }
        void text (const std::string& s)    { file.write (s.c_str(), s.size() + 1); }
        void zeros (size_t n)               { file.writeRepeatedByte (0, n); }
        void bytes (const std::string& s)   { file.write (s.data(), s.size()); }
        size_t size() const                 { return file.getDataSize(); }
        const MemoryOutputStream& data() const { return file; }

    private:
        MemoryOutputStream file;
    };

    /** The payload of one block: a type, then what that type carries. */
    MemoryBlock payload (FuzzedDataProvider& in)
    {
        static const char* const types[] = { "AUDIODATA", "audiodata", "PICTURE", "PADDING" };
        MemoryOutputStream out;
        auto type = in.ConsumeIntegralInRange (0, 3);
        out.writeString (types[type]);

        if (type <= 1)
        {
            for (int i = 0; i < 2; ++i)
            {
                auto number = numberText (in);
                out.write (number.c_str(), number.size() + 1);
            }

            auto samples = in.ConsumeBytes<uint8> (in.ConsumeIntegralInRange<size_t> (0, 64) * 4);
            out.write (samples.data(), samples.size());
        }
        else if (type == 2)
        {
            auto picture = in.ConsumeRandomLengthString (32);
            out.write (picture.c_str(), picture.size() + 1);
        }
        else
        {
            out.writeRepeatedByte (0, in.ConsumeIntegralInRange<size_t> (0, 1 << 20));
        }

        return out.getMemoryBlock();
    }

    /** Records that cost the reader by their number or their claims: tiny
        blocks, blocks each claiming more samples than the last without
        bringing them, or a tail of zero bytes. */
    void recordShape (FuzzedDataProvider& in, FileBuilder& file)
    {
        auto room = maxFileSize - jmin (maxFileSize, file.size());
        auto count = jmin (repeatCount (in), room / 8);

        switch (in.ConsumeIntegralInRange (0, 2))
        {
            case 0:
                for (size_t i = 0; i < count; ++i)
                    file.bytes (std::string ("BLOCK\0" "0\0", 8));
                break;

            case 1:
            {
                auto first = in.ConsumeIntegralInRange<int64> (0, 4 * (int64) maxFileSize);

                for (size_t i = 0; i < count / 4; ++i)
                {
                    MemoryOutputStream payload;
                    payload.writeString ("AUDIODATA");
                    payload.writeString ("0");
                    payload.writeString (String (first + 16 * (int64) i));
                    file.text (String ("BLOCK"));
                    file.text (String ((int64) payload.getDataSize()));
                    file.bytes (std::string (static_cast<const char*> (payload.getData()), payload.getDataSize()));
                }
                break;
            }

            default:
                file.zeros (count * 8);
                break;
        }
    }

    void records (FuzzedDataProvider& in, FileBuilder& file, bool version20)
    {
        while (in.remaining_bytes() > 0 && file.size() < maxFileSize)
        {
            if (in.ConsumeIntegralInRange (0, 15) == 0)
            {
                recordShape (in, file);
                continue;
            }

            if (version20)
            {
                file.text (String (in.ConsumeIntegralInRange (0, 3) == 0 ? "PADDING" : "AUDIODATA"));
                file.text (numberText (in));
                file.text (numberText (in));
                file.bytes (in.ConsumeBytesAsString (in.ConsumeIntegralInRange<size_t> (0, 64) * 4));
                continue;
            }

            auto block = payload (in);
            file.text (String (in.ConsumeIntegralInRange (0, 15) == 0 ? "BLOKK" : "BLOCK"));
            file.text (in.ConsumeIntegralInRange (0, 7) == 0 ? numberText (in) : std::to_string (block.getSize()));
            file.bytes (std::string (static_cast<const char*> (block.getData()), block.getSize()));
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider in (data, size);

    auto header = headerText (in);
    auto compressed = compressedText (header.text);

    // Damage near the end of the zlib data: the header must still read as
    // far as it inflates.
    if (in.ConsumeIntegralInRange (0, 7) == 0)
        compressed = compressed.dropLastCharacters (in.ConsumeIntegralInRange (1, 12));

    FileBuilder file;
    file.text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<QelImpulseFile version=\"2.1\" cfh_data=\""
               + compressed + "\"/>\r\n");
    records (in, file, header.version20);

    auto path = qelfuzz::scratchFolder().getChildFile ("parts.qel");
    qelfuzz::writeInput (path, static_cast<const uint8_t*> (file.data().getData()), file.size());

    QEL_ImpulseFile document;

    if (! document.load (path.getFullPathName()))
        return 0;

    auto saved = qelfuzz::scratchFolder().getChildFile ("parts-saved.qel");
    saved.deleteFile();

    if (! document.save (saved.getFullPathName()))
        qelfuzz::fail ("a file that loaded could not be saved");

    QEL_ImpulseFile again;

    if (! again.load (saved.getFullPathName()) || again.getPresetNames() != document.getPresetNames())
        qelfuzz::fail ("a file that loaded did not read back with its presets after a save");

    return 0;
}
