#include "platform/UntrustedText.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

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
            reference it would read past, an attribute repeated in its element,
            any malformed tag, quote, comment or CDATA section, and text beyond
            the size bounds (see UntrustedText.h).

            The parser appends each reference of a quoted value to a String
            that it copies whole every time, so a value of many references
            costs time by the square of its length. The scan decodes such
            values itself, as the parser would, and takes long values whole;
            the parser is handed the text with those values empty, and
            parseXml puts them in afterwards. A byte-order mark is dropped, as
            the parser would stop at it.
        */
        class XmlPreScan
        {
        public:
            struct ScannedValue
            {
                int element;        // the element's place in document order, from 0
                const char* nameStart;
                const char* nameEnd;
                String value;
            };

            explicit XmlPreScan (String::CharPointerType text)
                : p (text), copiedUpTo (text.getAddress())
            {
                if (*p == 0xfeff)
                {
                    ++p;
                    copiedUpTo = p.getAddress();
                    changed = true;
                }
            }

            bool isSafe()
            {
                for (bool doctypeSeen = false;;)
                {
                    skipWhitespace();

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
                        if (! countText() || ! skipReference (nullptr))
                            return false;
                    }
                    else if (c != '<')
                    {
                        if (! isSpace (c) && ! countText())
                            return false;

                        ++p;
                    }
                    else if (skipIf ("<!--"))
                    {
                        if (! skipPast ("-->"))
                            return false;
                    }
                    else if (skipIf ("<![CDATA["))
                    {
                        inText = false;

                        if (! countElement() || ! skipPast ("]]>"))
                            return false;
                    }
                    else if (skipIf ("</"))
                    {
                        inText = false;

                        if (! skipName())
                            return false;

                        skipWhitespace();

                        if (! skipIf (">"))
                            return false;

                        if (--depth == 0)
                            return true;
                    }
                    else
                    {
                        inText = false;
                        ++p;
                        auto tag = readTag();

                        if (tag == Tag::open && ++depth > maxXmlNesting)
                            return refuse ("nested deeper than " + String (maxXmlNesting) + " levels");

                        if (tag == Tag::malformed)
                            return false;

                        if (depth == 0)
                            return true;    // the root is an empty-element tag
                    }
                }
            }

            /** Why the text was refused, when a bound was passed; else empty. */
            const String& getBoundPassed() const noexcept    { return boundPassed; }

            /** Whether the parser is to be given getTextToParse() instead of
                the text scanned: that text up to the end of the root element,
                without a byte-order mark and with the values it took empty. */
            bool changesTheText() const noexcept             { return changed; }

            String getTextToParse()
            {
                copyTextUpTo (p.getAddress());
                copiedUpTo = p.getAddress();
                return parsedText.toUTF8();
            }

            std::vector<ScannedValue>& getScannedValues() noexcept  { return scannedValues; }

        private:
            enum class Tag { open, empty, malformed };

            /** Values longer than this the scan takes whole. */
            static constexpr int64 longValueBytes = 4096;

            String::CharPointerType p;
            const char* copiedUpTo;
            MemoryOutputStream parsedText;
            bool changed = false, inText = false;   // inText: in a text element
            String boundPassed;
            std::vector<ScannedValue> scannedValues;
            std::unordered_set<std::string_view> names;
            std::vector<std::string_view> attributeNames;
            int64 numElements = 0, numAttributes = 0, numReferences = 0;
            int numTags = 0;

            bool refuse (const String& reason)
            {
                boundPassed = reason;
                return false;
            }

            void copyTextUpTo (const char* end)
            {
                changed = true;
                parsedText.write (copiedUpTo, (size_t) (end - copiedUpTo));
            }

            bool countElement()
            {
                return ++numElements <= maxXmlElements
                    || refuse ("more than " + String (maxXmlElements) + " elements");
            }

            bool countAttribute()
            {
                if ((int64) attributeNames.size() > maxXmlAttributesPerElement)
                    return refuse ("an element with more than " + String (maxXmlAttributesPerElement) + " attributes");

                return ++numAttributes <= maxXmlAttributes
                    || refuse ("more than " + String (maxXmlAttributes) + " attributes");
            }

            // Text between markup becomes one text element.
            bool countText()
            {
                if (inText)
                    return true;

                inText = true;
                return countElement();
            }

            bool countName (const char* nameStart, const char* nameEnd)
            {
                names.insert (std::string_view (nameStart, (size_t) (nameEnd - nameStart)));
                return (int64) names.size() <= maxXmlNames
                    || refuse ("more than " + String (maxXmlNames) + " different names");
            }

            // The parser's own rule for names: its table below 160, the C
            // library's letters and digits above.
            static bool isNameChar (juce_wchar c) noexcept
            {
                static constexpr uint32 belowOneSixty[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

                if (c < 160)
                    return c >= 0 && ((belowOneSixty[c >> 5] >> (c & 31)) & 1) != 0;

                return CharacterFunctions::isLetterOrDigit (c);
            }

            // The framework's white space (the C library's), with ASCII
            // answered here: that lookup took a fifth of the scan.
            static bool isSpace (juce_wchar c) noexcept
            {
                if (c < 128)
                    return c == ' ' || (c >= 9 && c <= 13);

                return CharacterFunctions::isWhitespace (c);
            }

            void skipWhitespace() noexcept
            {
                while (isSpace (*p))
                    ++p;
            }

            bool skipIf (const char* ascii) noexcept
            {
                if (*p != (juce_wchar) ascii[0])
                    return false;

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
                auto nameStart = p;

                while (isNameChar (*p))
                    ++p;

                return p != nameStart;
            }

            // After "<!DOCTYPE": a name and maybe a public identifier, up to ">".
            bool skipDoctype()
            {
                auto bodyStart = p;

                if (! skipPast (">"))
                    return false;

                auto body = String (bodyStart, p - 1);

                return ! body.containsAnyOf ("<[")
                    && ! StringArray::fromTokens (body, true).contains ("SYSTEM", true);
            }

            struct PredefinedEntity
            {
                const char* name;
                int length;
                char character;
            };

            static constexpr PredefinedEntity predefinedEntities[] = {
                { "amp;", 4, '&' }, { "quot;", 5, '"' }, { "apos;", 5, '\'' }, { "lt;", 3, '<' }, { "gt;", 3, '>' }
            };

            /** Whether the text at p starts with the lower-case ASCII name,
                case ignored as the parser ignores it: in ASCII here, and
                through the framework where the text is not ASCII. */
            bool matchesIgnoringCase (const char* name, int length) const noexcept
            {
                auto* text = p.getAddress();

                for (int i = 0; i < length; ++i)
                {
                    auto c = text[i];

                    if ((c & 0x80) != 0)
                        return p.compareIgnoreCaseUpTo (CharPointer_ASCII (name), length) == 0;

                    if (c != name[i] && ! (c >= 'A' && c <= 'Z' && c - 'A' + 'a' == name[i]))
                        return false;
                }

                return true;
            }

            static void appendCharacter (MemoryOutputStream& out, uint32 code)
            {
                // What the parser would add for 0 is nothing; a code that is
                // no character would make the String invalid UTF-8.
                if (code == 0)
                    return;

                if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                    code = 0xfffd;

                out.appendUTF8Char ((juce_wchar) code);
            }

            /*  At "&": a reference as the parser reads it, ending at ";", and
                what it stands for when decoded is given. */
            bool skipReference (MemoryOutputStream* decoded)
            {
                if (++numReferences > maxXmlReferences)
                    return refuse ("more than " + String (maxXmlReferences) + " references");

                ++p;

                if (*p == '#')
                {
                    ++p;
                    auto hex = (*p == 'x' || *p == 'X');

                    if (hex)
                        ++p;

                    int numDigits = 0;
                    uint64 code = 0;

                    for (; hex ? CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9'); ++p)
                    {
                        ++numDigits;
                        code = hex ? (code << 4) | (uint64) CharacterFunctions::getHexDigitValue (*p)
                                   : code * 10 + (uint64) (*p - '0');
                    }

                    if (numDigits == 0 || numDigits > (hex ? 8 : 12) || *p != ';')
                        return false;

                    ++p;

                    if (decoded != nullptr)
                        appendCharacter (*decoded, (uint32) code);

                    return true;
                }

                for (auto& predefined : predefinedEntities)
                {
                    if (matchesIgnoringCase (predefined.name, predefined.length))
                    {
                        p = String::CharPointerType (p.getAddress() + predefined.length);

                        if (decoded != nullptr)
                            decoded->writeByte (predefined.character);

                        return true;
                    }
                }

                // Any other name stands for itself: without an internal
                // subset the parser knows no entities.
                auto semicolon = p.indexOf ((juce_wchar) ';');

                if (semicolon < 0)
                    return false;

                auto nameStart = p.getAddress();
                p += semicolon;

                if (std::memchr (nameStart, '<', (size_t) (p.getAddress() - nameStart)) != nullptr)
                    return false;

                if (decoded != nullptr)
                    decoded->write (nameStart, (size_t) (p.getAddress() - nameStart));

                ++p;
                return true;
            }

            // After "<": a name, attributes with quoted values, then ">" or "/>".
            Tag readTag()
            {
                auto element = numTags++;
                auto nameStart = p.getAddress();

                if (! skipName() || ! countElement() || ! countName (nameStart, p.getAddress()))
                    return Tag::malformed;

                attributeNames.clear();

                for (;;)
                {
                    skipWhitespace();

                    if (skipIf ("/>"))
                        return hasDistinctAttributes() ? Tag::empty : Tag::malformed;

                    if (skipIf (">"))
                        return hasDistinctAttributes() ? Tag::open : Tag::malformed;

                    auto attributeStart = p.getAddress();

                    if (! skipName())
                        return Tag::malformed;

                    auto attributeEnd = p.getAddress();
                    attributeNames.emplace_back (attributeStart, (size_t) (attributeEnd - attributeStart));

                    if (! countAttribute() || ! countName (attributeStart, attributeEnd))
                        return Tag::malformed;

                    skipWhitespace();

                    if (*p != '=')
                        return Tag::malformed;

                    ++p;
                    skipWhitespace();
                    auto quote = *p;

                    if (quote != '"' && quote != '\'')
                        return Tag::malformed;

                    ++p;

                    if (! readValue (quote, element, attributeStart, attributeEnd))
                        return Tag::malformed;
                }
            }

            // After the opening quote, up to and past the closing one.
            bool readValue (juce_wchar quote, int element, const char* nameStart, const char* nameEnd)
            {
                // Quotes, "&", "<" and the end are ASCII, which no byte of a
                // longer UTF-8 sequence is: the value is scanned byte by byte.
                auto quoteByte = (char) quote;
                auto* valueStart = p.getAddress();
                auto* runStart = valueStart;
                std::unique_ptr<MemoryOutputStream> decoded;
                int64 referencesInValue = 0;

                for (;;)
                {
                    auto* q = p.getAddress();

                    while (*q != quoteByte && *q != '&' && *q != '<' && *q != 0)
                        ++q;

                    p = String::CharPointerType (q);

                    if (*q == quoteByte)
                        break;

                    if (*q != '&')
                        return false;

                    if (decoded == nullptr)
                        decoded = std::make_unique<MemoryOutputStream>();

                    if (q > runStart)
                        decoded->write (runStart, (size_t) (q - runStart));

                    if (! skipReference (decoded.get()))
                        return false;

                    if (++referencesInValue > maxXmlReferencesPerValue)
                        return refuse ("a value with more than " + String (maxXmlReferencesPerValue) + " references");

                    runStart = p.getAddress();
                }

                auto* valueEnd = p.getAddress();

                if (valueEnd - valueStart > maxXmlValueBytes)
                    return refuse ("a value longer than " + String (maxXmlValueBytes) + " bytes");

                // The parser reads a long value character by character; the
                // scan takes it whole.
                if (decoded != nullptr || valueEnd - valueStart > longValueBytes)
                {
                    String value;

                    if (decoded != nullptr)
                    {
                        decoded->write (runStart, (size_t) (valueEnd - runStart));
                        value = decoded->toUTF8();
                    }
                    else
                    {
                        value = String::fromUTF8 (valueStart, (int) (valueEnd - valueStart));
                    }

                    copyTextUpTo (valueStart);
                    copiedUpTo = valueEnd;
                    scannedValues.push_back ({ element, nameStart, nameEnd, value });
                }

                ++p;
                return true;
            }

            bool hasDistinctAttributes()
            {
                if (attributeNames.size() < 2)
                    return true;

                std::sort (attributeNames.begin(), attributeNames.end());
                return std::adjacent_find (attributeNames.begin(), attributeNames.end()) == attributeNames.end();
            }
        };

        /** Puts the values the scan took into the parsed document, walking
            its elements in document order as the scan counted them. False
            when the document does not hold them where the scan saw them. */
        bool putScannedValues (XmlElement& root, std::vector<XmlPreScan::ScannedValue>& values)
        {
            int element = 0;
            size_t next = 0;

            std::function<bool (XmlElement&)> visit = [&] (XmlElement& e)
            {
                if (e.isTextElement())
                    return true;    // text and CDATA: counted as elements by the scan

                for (; next < values.size() && values[next].element == element; ++next)
                {
                    auto& v = values[next];
                    auto name = String::fromUTF8 (v.nameStart, (int) (v.nameEnd - v.nameStart));

                    if (! e.hasAttribute (name))
                        return false;

                    e.setAttribute (name, v.value);
                    v.value = {};
                }

                ++element;

                for (auto* child : e.getChildIterator())
                    if (! visit (*child))
                        return false;

                return true;
            };

            return visit (root) && next == values.size();
        }

    }

    bool isValidUtf8 (const char* data, size_t numBytes)
    {
        auto* p = reinterpret_cast<const uint8*> (data);
        auto length = textLength (data, numBytes);

        for (size_t i = 0; i < length;)
        {
            // Headers are ASCII almost throughout: eight bytes at a time.
            uint64 eight;

            if (length - i >= sizeof (eight) && (std::memcpy (&eight, p + i, sizeof (eight)), (eight & 0x8080808080808080ull) == 0))
            {
                i += sizeof (eight);
                continue;
            }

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

    std::unique_ptr<XmlElement> parseXml (const String& text, String& boundPassed)
    {
        boundPassed.clear();

        // Another tool's stray byte, say a Latin-1 letter in a preset name,
        // costs that character, not the document.
        auto valid = toValidUtf8 (text);
        XmlPreScan scan (valid.getCharPointer());

        if (! scan.isSafe())
        {
            boundPassed = scan.getBoundPassed();
            return nullptr;
        }

        if (! scan.changesTheText())
            return XmlDocument (valid).getDocumentElement();

        auto document = XmlDocument (scan.getTextToParse()).getDocumentElement();

        if (document != nullptr && ! putScannedValues (*document, scan.getScannedValues()))
            return nullptr;

        return document;
    }

    std::unique_ptr<XmlElement> parseXml (const String& text)
    {
        String boundPassed;
        return parseXml (text, boundPassed);
    }
}
