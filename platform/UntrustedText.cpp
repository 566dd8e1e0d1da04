#include "platform/UntrustedText.h"

#include <cstring>

namespace UntrustedText
{
    namespace
    {
        // Length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0.
        // Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
        size_t validSequenceLength (const uint8* p, size_t left)
        {
            auto lead = p[0];

            if (lead < 0x80)
                return 1;

            size_t length;
            uint32 minimum;

            if ((lead & 0xe0) == 0xc0)      { length = 2; minimum = 0x80; }
            else if ((lead & 0xf0) == 0xe0) { length = 3; minimum = 0x800; }
            else if ((lead & 0xf8) == 0xf0) { length = 4; minimum = 0x10000; }
            else return 0;

            if (length > left)
                return 0;

            uint32 codePoint = lead & (0x7f >> length);

            for (size_t i = 1; i < length; ++i)
            {
                if ((p[i] & 0xc0) != 0x80)
                    return 0;

                codePoint = (codePoint << 6) | (p[i] & 0x3f);
            }

            if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return 0;

            return length;
        }

        size_t textLength (const char* data, size_t numBytes)
        {
            auto* zero = static_cast<const char*> (std::memchr (data, 0, numBytes));
            return zero != nullptr ? (size_t) (zero - data) : numBytes;
        }

        bool startsWith (const char* p, const char* end, const char* prefix)
        {
            auto length = std::strlen (prefix);
            return (size_t) (end - p) >= length && std::memcmp (p, prefix, length) == 0;
        }

        // Moves `p` past the next `terminator`; false when there is none.
        bool skipPast (const char*& p, const char* end, const char* terminator)
        {
            auto length = std::strlen (terminator);

            for (; (size_t) (end - p) >= length; ++p)
            {
                if (std::memcmp (p, terminator, length) == 0)
                {
                    p += length;
                    return true;
                }
            }

            p = end;
            return false;
        }

        // Follows the element structure the way XmlDocument reads it: quoted
        // attribute values, comments, CDATA and processing instructions are
        // passed over, so nothing inside them can fake a closing tag.
        bool hasSafeStructure (const char* p, const char* end)
        {
            int depth = 0;

            while (p < end)
            {
                if (*p != '<')
                {
                    ++p;
                    continue;
                }

                if (startsWith (p, end, "<!--"))
                {
                    skipPast (p, end, "-->");
                }
                else if (startsWith (p, end, "<![CDATA["))
                {
                    skipPast (p, end, "]]>");
                }
                else if (startsWith (p, end, "<!"))
                {
                    return false;
                }
                else if (startsWith (p, end, "<?"))
                {
                    // Inside an element, XmlDocument loops for ever on a
                    // processing instruction that text follows.
                    if (depth > 0)
                        return false;

                    skipPast (p, end, "?>");
                }
                else if (startsWith (p, end, "</"))
                {
                    // A closing tag never takes XmlDocument above the root.
                    depth = jmax (0, depth - 1);
                    skipPast (p, end, ">");
                }
                else
                {
                    if (++depth > maxXmlNesting)
                        return false;

                    // The tag up to its end, minding quoted values.
                    for (++p; p < end && *p != '>'; ++p)
                    {
                        if (*p == '"' || *p == '\'')
                        {
                            auto* close = static_cast<const char*> (std::memchr (p + 1, *p, (size_t) (end - p - 1)));
                            p = close != nullptr ? close : end - 1;
                        }
                    }

                    if (p < end && p[-1] == '/')
                        --depth;

                    ++p;
                }
            }

            return true;
        }
    }

    bool isValidUtf8 (const char* data, size_t numBytes)
    {
        auto* p = reinterpret_cast<const uint8*> (data);
        auto length = textLength (data, numBytes);

        for (size_t i = 0; i < length;)
        {
            auto n = validSequenceLength (p + i, length - i);

            if (n == 0)
                return false;

            i += n;
        }

        return true;
    }

    String toValidUtf8 (const String& text)
    {
        auto* data = text.toRawUTF8();
        auto length = std::strlen (data);

        if (isValidUtf8 (data, length))
            return text;

        auto* p = reinterpret_cast<const uint8*> (data);
        MemoryOutputStream cleaned (length + 16);

        for (size_t i = 0; i < length;)
        {
            if (auto n = validSequenceLength (p + i, length - i))
            {
                cleaned.write (p + i, n);
                i += n;
            }
            else
            {
                cleaned.write ("\xef\xbf\xbd", 3);
                ++i;
            }
        }

        return cleaned.toUTF8();
    }

    bool isSafeXml (const char* utf8, size_t numBytes)
    {
        auto length = textLength (utf8, numBytes);
        return isValidUtf8 (utf8, length) && hasSafeStructure (utf8, utf8 + length);
    }

    std::unique_ptr<XmlElement> parseXml (const String& text)
    {
        auto* data = text.toRawUTF8();

        if (! isSafeXml (data, std::strlen (data)))
            return nullptr;

        return XmlDocument (text).getDocumentElement();
    }
}
