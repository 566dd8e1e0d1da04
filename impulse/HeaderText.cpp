#include "impulse/HeaderText.h"

#include <cstring>

namespace
{
    const char* const headerMarker = "abe6f4214";
    constexpr int headerMarkerLength = 9;

    // The decoder takes the characters from '+' to 'z' and skips all others.
    bool carriesBits (juce_wchar c) noexcept
    {
        return c >= '+' && c <= 'z';
    }

    /** Decodes "count.data" with the framework's decoder. A count it would
        misread (a sign, or more bytes than the data characters can carry) is
        brought back to what the data holds first, so damaged text never asks
        for a huge or negative buffer. */
    MemoryBlock decodeBytes (const String& encoded)
    {
        MemoryBlock bytes;
        auto dot = encoded.indexOfChar ('.');

        if (dot < 0)
            return bytes;

        auto data = encoded.substring (dot + 1);
        int64 bitsCarried = 0;

        for (auto c = data.getCharPointer(); ! c.isEmpty(); ++c)
            if (carriesBits (*c))
                bitsCarried += 6;

        auto countText = encoded.substring (0, dot).trimStart();
        int64 count = 0;

        for (auto c = countText.getCharPointer(); *c >= '0' && *c <= '9'; ++c)
            count = jmin ((bitsCarried + 7) / 8, count * 10 + (int64) (*c - '0'));

        bytes.fromBase64Encoding (String (count) + "." + data);
        return bytes;
    }

    /** The most header text a file may expand to. A header holds the sample
        pool and the presets, a few KiB in practice and a few MiB with
        thousands of presets; zlib data that inflates further is a crafted
        "zip bomb" (deflate reaches about 1000:1, so a file of a few hundred
        KiB could otherwise ask for gigabytes), and counts as damaged. */
    constexpr size_t maxExpandedBytes = 64 << 20;

    /** The inflated bytes up to the first zero byte, or to the end of what
        inflates; damaged data just ends it early, and text beyond
        maxExpandedBytes gives an empty text, which does not parse. */
    String readUpToZero (InputStream& input)
    {
        MemoryOutputStream text;
        char chunk[4096];

        for (;;)
        {
            auto numRead = input.read (chunk, (int) sizeof (chunk));

            if (numRead <= 0)
                break;

            if (auto* zero = static_cast<const char*> (std::memchr (chunk, 0, (size_t) numRead)))
            {
                text.write (chunk, (size_t) (zero - chunk));
                break;
            }

            text.write (chunk, (size_t) numRead);

            if (text.getDataSize() > maxExpandedBytes)
                return {};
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
    if (! text.startsWith (headerMarker))
        return {};

    auto bytes = decodeBytes (text.substring (headerMarkerLength));
    MemoryInputStream raw (bytes, false);
    GZIPDecompressorInputStream zlib (raw);
    return readUpToZero (zlib);
}
