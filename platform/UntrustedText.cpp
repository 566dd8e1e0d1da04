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
            if (data == nullptr || numBytes == 0)
                return 0;

            auto* zero = static_cast<const char*> (std::memchr (data, 0, numBytes));
            return zero != nullptr ? (size_t) (zero - data) : numBytes;
        }

        /*  A dry run of XmlDocument over valid UTF-8: the same steps, in the same
            order, on the same characters, but iterative, keeping only the depth
            of nesting its recursion would reach. It refuses what would harm the
            real parser: nesting past the bound, an internal DTD, an entity name
            that the parser would read as markup, a hexadecimal character
            reference at the very end (the parser steps past the end there), and
            text it would come back to for ever (an instruction inside an
            element followed by text). Kept in step with juce_XmlDocument.cpp.
        */
        class XmlDryRun
        {
        public:
            explicit XmlDryRun (const char* utf8) : input (utf8) {}

            bool isSafe()
            {
                if (input.isEmpty())
                    return true;

                if (! skipHeader())
                    return true;

                if (CharacterFunctions::compareUpTo (input, CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
                    return false;

                auto root = startElement();

                if (root != Start::withChildren)
                    return root != Start::unsafe;

                for (int depth = 1; depth > 0;)
                {
                    switch (childStep())
                    {
                        case Step::open:   if (++depth > maxXmlNesting) return false; break;
                        case Step::close:  --depth; break;
                        case Step::stay:   break;
                        case Step::unsafe: return false;
                    }
                }

                return true;
            }

        private:
            enum class Start { none, leaf, withChildren, unsafe };
            enum class Step { open, close, stay, unsafe };

            String::CharPointerType input;
            bool outOfData = false;

            static bool isIdentifierChar (juce_wchar c) noexcept
            {
                static const uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

                if ((int) c < (int) numElementsInArray (legalChars) * 32)
                    return (legalChars[c >> 5] & (uint32) (1 << (c & 31))) != 0;

                return CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
            }

            static String::CharPointerType endOfToken (String::CharPointerType p) noexcept
            {
                while (isIdentifierChar (*p))
                    ++p;

                return p;
            }

            juce_wchar readNextChar() noexcept
            {
                auto c = input.getAndAdvance();

                if (c == 0)
                {
                    outOfData = true;
                    --input;
                }

                return c;
            }

            void skipWhiteSpace()
            {
                for (;;)
                {
                    input.incrementToEndOfWhitespace();

                    if (input.isEmpty())
                    {
                        outOfData = true;
                        return;
                    }

                    if (*input == '<' && input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        auto close = input.indexOf (CharPointer_ASCII ("-->"));

                        if (close < 0)
                        {
                            outOfData = true;
                            return;
                        }

                        input += close + 3;
                        continue;
                    }

                    if (*input == '<' && input[1] == '?')
                    {
                        input += 2;
                        auto close = input.indexOf (CharPointer_ASCII ("?>"));

                        if (close < 0)
                        {
                            outOfData = true;
                            return;
                        }

                        input += close + 2;
                        continue;
                    }

                    return;
                }
            }

            // False when the header is malformed: the parser then reads nothing.
            bool skipHeader()
            {
                skipWhiteSpace();

                if (CharacterFunctions::compareUpTo (input, CharPointer_ASCII ("<?xml"), 5) == 0)
                {
                    auto end = CharacterFunctions::find (input, CharPointer_ASCII ("?>"));

                    if (end.isEmpty())
                        return false;

                    input = end + 2;
                    skipWhiteSpace();
                }

                return true;
            }

            // Passes over one entity reference; `name` gets the name of one the
            // parser does not know. False where the parser would step past the end.
            bool readEntity (String& name)
            {
                ++input;

                for (auto* known : { "amp;", "quot;", "apos;", "lt;", "gt;" })
                {
                    auto length = (int) std::strlen (known);

                    if (input.compareIgnoreCaseUpTo (CharPointer_ASCII (known), length) == 0)
                    {
                        input += length;
                        return true;
                    }
                }

                if (*input == '#')
                {
                    ++input;

                    if (*input == 'x' || *input == 'X')
                    {
                        ++input;

                        for (int numChars = 0; input[0] != ';'; ++input)
                        {
                            if (input[0] == 0)
                                return false;

                            if (CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                                break;
                        }

                        ++input;
                    }
                    else if (input[0] >= '0' && input[0] <= '9')
                    {
                        for (int numChars = 0;; ++input)
                        {
                            if (input[0] == 0)
                                return true;

                            if (input[0] == ';' || ++numChars > 12)
                                break;
                        }

                        ++input;
                    }
                }
                else
                {
                    auto semicolon = input.indexOf ((juce_wchar) ';');

                    if (semicolon < 0)
                    {
                        outOfData = true;
                    }
                    else
                    {
                        name = String (input, (size_t) semicolon);
                        input += semicolon + 1;
                    }
                }

                return true;
            }

            bool readQuotedString()
            {
                auto quote = readNextChar();

                while (! outOfData)
                {
                    auto c = readNextChar();

                    if (c == quote)
                        break;

                    --input;

                    if (c == '&')
                    {
                        String unused;

                        if (! readEntity (unused))
                            return false;

                        continue;
                    }

                    for (;;)
                    {
                        auto character = *input;

                        if (character == quote)
                        {
                            ++input;
                            return true;
                        }

                        if (character == '&')
                            break;

                        if (character == 0)
                        {
                            outOfData = true;
                            break;
                        }

                        ++input;
                    }
                }

                return true;
            }

            // XmlDocument::readNextElement up to where it would read the children.
            Start startElement()
            {
                skipWhiteSpace();

                if (outOfData || *input != '<')
                    return Start::none;

                ++input;
                auto end = endOfToken (input);

                if (end == input)
                {
                    skipWhiteSpace();
                    end = endOfToken (input);

                    if (end == input)
                        return Start::none;
                }

                input = end;

                for (;;)
                {
                    skipWhiteSpace();
                    auto c = *input;

                    if (c == '/' && input[1] == '>')
                    {
                        input += 2;
                        return Start::leaf;
                    }

                    if (c == '>')
                    {
                        ++input;
                        return Start::withChildren;
                    }

                    if (! isIdentifierChar (c))
                        return Start::leaf;

                    input = endOfToken (input);
                    skipWhiteSpace();

                    if (readNextChar() != '=')
                        return Start::leaf;

                    skipWhiteSpace();

                    if (*input != '"' && *input != '\'')
                        return Start::leaf;

                    if (! readQuotedString())
                        return Start::unsafe;
                }
            }

            static Step stepFor (Start child)
            {
                switch (child)
                {
                    case Start::leaf:         return Step::stay;
                    case Start::withChildren: return Step::open;
                    case Start::unsafe:       return Step::unsafe;
                    case Start::none:         break;
                }

                return Step::close;     // no element: the parent stops reading children
            }

            // One turn of XmlDocument::readChildElements' loop.
            Step childStep()
            {
                auto before = input;
                skipWhiteSpace();

                if (outOfData)
                    return Step::close;

                if (*input == '<')
                {
                    if (input[1] == '/')
                    {
                        auto close = input.indexOf ((juce_wchar) '>');

                        if (close >= 0)
                            input += close + 1;

                        return Step::close;
                    }

                    if (input[1] == '!' && CharacterFunctions::compareUpTo (input + 2, CharPointer_ASCII ("[CDATA["), 7) == 0)
                    {
                        for (input += 9;; ++input)
                        {
                            if (*input == 0)
                            {
                                outOfData = true;
                                break;
                            }

                            if (*input == ']' && input[1] == ']' && input[2] == '>')
                            {
                                input += 3;
                                break;
                            }
                        }

                        return Step::stay;
                    }

                    return stepFor (startElement());
                }

                // A block of text, read from before the white space.
                input = before;

                for (;;)
                {
                    auto c = *input;

                    if (c == '<')
                    {
                        if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                        {
                            input += 4;
                            auto close = input.indexOf (CharPointer_ASCII ("-->"));

                            if (close < 0)
                            {
                                outOfData = true;
                                return Step::close;
                            }

                            input += close + 3;
                            continue;
                        }

                        break;
                    }

                    if (c == 0)
                    {
                        outOfData = true;
                        return Step::close;
                    }

                    if (c == '&')
                    {
                        String name;

                        // The parser reads an unknown entity that looks like markup as elements.
                        if (! readEntity (name) || (name.startsWithChar ('<') && name[1] != 0))
                            return Step::unsafe;

                        continue;
                    }

                    for (;; ++input)
                    {
                        auto next = *input;

                        if (next == '\r' && input[1] == '\n')
                            continue;

                        if (next == '<' || next == '&')
                            break;

                        if (next == 0)
                        {
                            outOfData = true;
                            return Step::close;
                        }
                    }
                }

                // Nothing read: the parser would be back here for ever.
                return input == before ? Step::unsafe : Step::stay;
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

        // The dry run needs the text to end with a zero byte, as String's does.
        std::string text (utf8, length);
        return XmlDryRun (text.c_str()).isSafe();
    }

    std::unique_ptr<XmlElement> parseXml (const String& text)
    {
        auto* data = text.toRawUTF8();

        if (! isSafeXml (data, std::strlen (data)))
            return nullptr;

        return XmlDocument (text).getDocumentElement();
    }
}
