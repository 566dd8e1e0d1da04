#include "impulse/HeaderText.h"

#include <cstring>
#include <memory>
#include <zlib.h>

namespace
{
    const char* const headerMarker = "abe6f4214";
    constexpr int headerMarkerLength = 9;

    // The framework's 6-bit encoding: each character from '+' to 'z' stands
    // for its place in this alphabet (0 when it has none) and carries 6 bits;
    // MemoryBlock::fromBase64Encoding skips all others.
    constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    constexpr int firstCarrier = '+', lastCarrier = 'z';

    struct SixBitValues
    {
        uint8 of[lastCarrier - firstCarrier + 1] {};

        constexpr SixBitValues()
        {
            for (int i = 0; i < 64; ++i)
                of[alphabet[i] - firstCarrier] = (uint8) i;
        }
    };

    constexpr SixBitValues sixBitValues;
}

MemoryBlock decodeHeaderBytes (const String& encoded)
{
    MemoryBlock bytes;
    auto* text = encoded.toRawUTF8();
    auto* dot = std::strchr (text, '.');

    if (dot == nullptr)
        return bytes;

    auto* data = reinterpret_cast<const uint8*> (dot + 1);
    int64 bitsCarried = 0;

    for (auto* c = data; *c != 0; ++c)
        if (*c >= firstCarrier && *c <= lastCarrier)
            bitsCarried += 6;

    auto countText = String (CharPointer_UTF8 (text), CharPointer_UTF8 (dot)).trimStart();
    int64 count = 0;

    for (auto c = countText.getCharPointer(); *c >= '0' && *c <= '9'; ++c)
        count = jmin ((bitsCarried + 7) / 8, count * 10 + (int64) (*c - '0'));

    // The bits go in lowest first, as the framework's setBitRange puts them,
    // but a byte at a time.
    bytes.setSize ((size_t) count, true);
    auto* out = static_cast<uint8*> (bytes.getData());
    int64 written = 0;
    uint32 bits = 0;
    int numBits = 0;

    for (auto* c = data; *c != 0 && written < count; ++c)
    {
        if (*c < firstCarrier || *c > lastCarrier)
            continue;

        bits |= (uint32) sixBitValues.of[*c - firstCarrier] << numBits;
        numBits += 6;

        if (numBits >= 8)
        {
            out[written++] = (uint8) bits;
            bits >>= 8;
            numBits -= 8;
        }
    }

    if (numBits > 0 && written < count)
        out[written] = (uint8) bits;

    return bytes;
}

namespace
{
    /** The most header text a file may expand to. A header holds the sample
        pool and the presets, a few KiB in practice and a few MiB with
        thousands of presets; zlib data that inflates further is a crafted
        "zip bomb" (deflate reaches about 1000:1, so a file of a few hundred
        KiB could otherwise ask for gigabytes), and counts as damaged. */
    constexpr size_t maxExpandedBytes = 64 << 20;

    /** The inflated bytes up to the first zero byte, or to the end of what
        inflates. Damaged data ends the text where the damage starts: every
        byte inflated before it is kept, so a file whose checksum or last
        bytes are broken still reads as far as it goes (the framework's
        stream drops the whole piece it was filling when zlib reports the
        error). Text beyond maxExpandedBytes gives an empty text, which does
        not parse. */
    String inflateUpToZero (MemoryBlock compressed, String& boundPassed)
    {
        z_stream zlib {};

        if (inflateInit (&zlib) != Z_OK)
            return {};

        const std::unique_ptr<z_stream, decltype (&inflateEnd)> release (&zlib, &inflateEnd);

        zlib.next_in = static_cast<Bytef*> (compressed.getData());
        zlib.avail_in = (uInt) compressed.getSize();

        MemoryOutputStream text;
        Bytef piece[4096];

        for (;;)
        {
            zlib.next_out = piece;
            zlib.avail_out = (uInt) sizeof (piece);

            auto status = inflate (&zlib, Z_NO_FLUSH);
            auto numInflated = sizeof (piece) - zlib.avail_out;

            if (auto* zero = static_cast<const Bytef*> (std::memchr (piece, 0, numInflated)))
            {
                text.write (piece, (size_t) (zero - piece));
                break;
            }

            text.write (piece, numInflated);

            if (text.getDataSize() > maxExpandedBytes)
            {
                boundPassed = "header text longer than " + String ((int64) maxExpandedBytes) + " bytes";
                return {};
            }

            if (status != Z_OK || (numInflated == 0 && zlib.avail_in == 0))
                break;
        }

        return text.toUTF8();
    }
}

String compressHeaderText (const String& text)
{
    MemoryOutputStream compressed (256);

    {
        GZIPCompressorOutputStream zlib (compressed, 5, 0);
        zlib.writeString (text);
        zlib.flush();
    }

    return headerMarker + compressed.getMemoryBlock().toBase64Encoding();
}

String expandHeaderText (const String& text)
{
    String boundPassed;
    return expandHeaderText (text, boundPassed);
}

String expandHeaderText (const String& text, String& boundPassed)
{
    boundPassed.clear();

    if (! text.startsWith (headerMarker))
        return {};

    return inflateUpToZero (decodeHeaderBytes (text.substring (headerMarkerLength)), boundPassed);
}
