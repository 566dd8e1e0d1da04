#include "platform/UntrustedText.h"

#include <cstring>

// The pre-scan below is checked against this release's XmlDocument: what it
// lets through, that parser reads straight through. Another release may read
// differently, so it has to be checked again before this line (and the
// version cmake/JuceFramework.cmake asks for) is changed.
static_assert (JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5,
               "UntrustedText's XML pre-scan was checked against JUCE 7.0.5's XmlDocument only");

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
            if (data == nullptr || numBytes == 0)
                return 0;

            auto* zero = static_cast<const char*> (std::memchr (data, 0, numBytes));
            return zero != nullptr ? (size_t) (zero - data) : numBytes;
        }

        /*  A strict lexical pass over valid UTF-8, before XmlDocument parses it:
            white space, comments, instructions and a DOCTYPE before the root
            element, then the root with its text, tags, quoted values,
            references, comments and CDATA sections. Anything else is refused,
            so the parser only meets text it reads straight through and never
            takes the recovery paths that hang or read past the end. The scan
            ends with the root element, as the parser does.

            Refused: nesting past maxXmlNesting (the parser recurses per
            level), a DOCTYPE with an internal subset (its entities expand
            without bound) or naming a file (the parser reads it to expand an
            entity), an instruction inside the root (the parser comes back to
            it for ever when text follows), "<" in a quoted value, a reference
            whose name holds "<" (the parser reads it as elements), a character
            reference it would read past, and any malformed tag, quote, comment
            or CDATA section.
        */
        class XmlPreScan
        {
        public:
            explicit XmlPreScan (String::CharPointerType text) : p (text) {}

            bool isSafe()
            {
                for (bool doctypeSeen = false;;)
                {
                    p.incrementToEndOfWhitespace();

                    if (p.isEmpty())
                        return true;    // no element: the parser finds nothing

                    bool skipped;

                    if (skipIf ("<!--"))
                        skipped = skipPast ("-->");
                    else if (skipIf ("<?"))
                        skipped = skipPast ("?>");
                    else if (! doctypeSeen && skipIf ("<!DOCTYPE"))
                        skipped = doctypeSeen = skipDoctype();
                    else
                        break;

                    if (! skipped)
                        return false;
                }

                if (*p != '<' || ! isNameChar (p[1]))
                    return false;

                for (int depth = 0;;)
                {
                    auto c = *p;

                    if (c == 0)
                        return false;   // the root is not closed

                    if (c == '&')
                    {
                        if (! skipReference())
                            return false;
                    }
                    else if (c != '<')
                    {
                        ++p;
                    }
                    else if (skipIf ("<!--"))
                    {
                        if (! skipPast ("-->"))
                            return false;
                    }
                    else if (skipIf ("<![CDATA["))
                    {
                        if (! skipPast ("]]>"))
                            return false;
                    }
                    else if (skipIf ("</"))
                    {
                        if (! skipName())
                            return false;

                        p.incrementToEndOfWhitespace();

                        if (! skipIf (">"))
                            return false;

                        if (--depth == 0)
                            return true;
                    }
                    else
                    {
                        ++p;
                        auto tag = readTag();

                        if (tag == Tag::malformed || (tag == Tag::open && ++depth > maxXmlNesting))
                            return false;

                        if (depth == 0)
                            return true;    // the root is an empty-element tag
                    }
                }
            }

        private:
            enum class Tag { open, empty, malformed };

            String::CharPointerType p;

            // The parser's own rule for names.
            static bool isNameChar (juce_wchar c) noexcept
            {
                return (c < 128 || c >= 160) && (CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.');
            }

            bool skipIf (const char* ascii) noexcept
            {
                auto length = (int) std::strlen (ascii);

                if (CharacterFunctions::compareUpTo (p, CharPointer_ASCII (ascii), length) != 0)
                    return false;

                p += length;
                return true;
            }

            bool skipPast (const char* ascii) noexcept
            {
                auto at = p.indexOf (CharPointer_ASCII (ascii));

                if (at < 0)
                    return false;

                p += at + (int) std::strlen (ascii);
                return true;
            }

            bool skipName() noexcept
            {
                auto start = p;

                while (isNameChar (*p))
                    ++p;

                return p != start;
            }

            // After "<!DOCTYPE": a name and maybe a public identifier, up to ">".
            bool skipDoctype()
            {
                auto start = p;

                if (! skipPast (">"))
                    return false;

                auto body = String (start, p - 1);

                return ! body.containsAnyOf ("<[")
                    && ! StringArray::fromTokens (body, true).contains ("SYSTEM", true);
            }

            // At "&": a reference as the parser reads it, ending at ";".
            bool skipReference()
            {
                ++p;

                if (*p == '#')
                {
                    ++p;
                    auto hex = (*p == 'x' || *p == 'X');

                    if (hex)
                        ++p;

                    int numDigits = 0;

                    for (; hex ? CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9'); ++p)
                        ++numDigits;

                    if (numDigits == 0 || numDigits > (hex ? 8 : 12) || *p != ';')
                        return false;

                    ++p;
                    return true;
                }

                auto semicolon = p.indexOf ((juce_wchar) ';');

                if (semicolon < 0 || String (p, (size_t) semicolon).containsChar ('<'))
                    return false;

                p += semicolon + 1;
                return true;
            }

            // After "<": a name, attributes with quoted values, then ">" or "/>".
            Tag readTag()
            {
                if (! skipName())
                    return Tag::malformed;

                for (;;)
                {
                    p.incrementToEndOfWhitespace();

                    if (skipIf ("/>"))
                        return Tag::empty;

                    if (skipIf (">"))
                        return Tag::open;

                    if (! skipName())
                        return Tag::malformed;

                    p.incrementToEndOfWhitespace();

                    if (*p != '=')
                        return Tag::malformed;

                    ++p;
                    p.incrementToEndOfWhitespace();
                    auto quote = *p;

                    if (quote != '"' && quote != '\'')
                        return Tag::malformed;

                    for (++p; *p != quote;)
                    {
                        if (*p == 0 || *p == '<')
                            return Tag::malformed;

                        if (*p != '&')
                            ++p;
                        else if (! skipReference())
                            return Tag::malformed;
                    }

                    ++p;
                }
            }
        };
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
        return isValidUtf8 (data, length) ? text : toValidUtf8 (data, length);
    }

    String toValidUtf8 (const char* data, size_t length)
    {
        length = textLength (data, length);

        if (isValidUtf8 (data, length))
            return String::fromUTF8 (data, (int) length);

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

        if (! isValidUtf8 (utf8, length))
            return false;

        // The scan needs the text to end with a zero byte, as String's does.
        std::string text (utf8, length);
        return XmlPreScan (String::CharPointerType (text.c_str())).isSafe();
    }

    std::unique_ptr<XmlElement> parseXml (const String& text)
    {
        // Another tool's stray byte, say a Latin-1 letter in a preset name,
        // costs that character, not the document.
        auto valid = toValidUtf8 (text);
        auto* data = valid.toRawUTF8();

        if (! isSafeXml (data, std::strlen (data)))
            return nullptr;

        return XmlDocument (valid).getDocumentElement();
    }
}
