#include "install/SettingsFileReader.h"
#include "platform/UntrustedText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <zlib.h>

namespace
{
    /** Pairs in file order, names unique without regard to case. */
    class PairCollector
    {
    public:
        explicit PairCollector (SettingsFileContent& contentToFill) : content (contentToFill) {}

        void add (const String& name, const String& value)
        {
            if (name.isEmpty())
                return;

            auto [position, added] = indexOfName.emplace (name.toLowerCase(), content.pairs.size());

            if (added)
                content.pairs.emplace_back (name, value);
            else
                content.pairs[position->second].second = value;
        }

    private:
        SettingsFileContent& content;
        std::map<String, size_t> indexOfName;
    };

    /** The zero-terminated text at `text`, repaired where it is not UTF-8;
        null when the bytes end before its zero. */
    const char* readZeroTerminated (const char* text, const char* end, String& result, bool& complete)
    {
        auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) (end - text)));

        if (zero == nullptr)
            return nullptr;

        auto length = (size_t) (zero - text);

        if (UntrustedText::isValidUtf8 (text, length))
        {
            result = String::fromUTF8 (text, (int) length);
        }
        else
        {
            result = UntrustedText::toValidUtf8 (text, length);
            complete = false;
        }

        return zero + 1;
    }

    // The count, then as many pairs as it says and the bytes hold. A
    // negative count holds none.
    void parseBinaryPairs (const char* data, size_t size, SettingsFileContent& content)
    {
        if (size < 4)
        {
            content.complete = false;
            return;
        }

        auto count = (int32) ByteOrder::littleEndianInt (data);
        auto* position = data + 4;
        auto* end = data + size;
        PairCollector collector (content);

        if (count < 0)
        {
            content.complete = false;
            return;
        }

        for (int32 i = 0; i < count; ++i)
        {
            String name, value;
            position = position == nullptr ? nullptr : readZeroTerminated (position, end, name, content.complete);
            position = position == nullptr ? nullptr : readZeroTerminated (position, end, value, content.complete);

            if (position == nullptr)
            {
                content.complete = false;
                return;
            }

            collector.add (name, value);
        }

        // Bytes beyond the counted pairs may be pairs a damaged count left out.
        if (position != end)
            content.complete = false;
    }

    /** What the zlib stream unpacks to, up to the bound; `whole` says whether
        it ended well (its checksum included) within it. What decoded before a
        damaged part is kept either way. */
    MemoryBlock inflateBounded (const char* data, size_t size, bool& whole)
    {
        MemoryBlock out;
        whole = false;

        z_stream stream {};

        if (inflateInit (&stream) != Z_OK)
            return out;

        stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (data));
        stream.avail_in = (uInt) size;
        size_t produced = 0;

        for (;;)
        {
            if (produced == out.getSize())
            {
                if (produced > maxSettingsBytes)
                    break;

                out.setSize (jmin (maxSettingsBytes + 1, jmax ((size_t) 65536, produced * 2)));
            }

            stream.next_out = static_cast<Bytef*> (out.getData()) + produced;
            stream.avail_out = (uInt) (out.getSize() - produced);
            auto result = inflate (&stream, Z_NO_FLUSH);
            produced = out.getSize() - stream.avail_out;

            if (result == Z_STREAM_END)
            {
                whole = produced <= maxSettingsBytes;
                break;
            }

            if (result != Z_OK)
                break;
        }

        inflateEnd (&stream);
        out.setSize (jmin (produced, maxSettingsBytes));
        return out;
    }

    void appendUtf8 (std::string& text, uint32 c)
    {
        char bytes[8] = {};
        CharPointer_UTF8 pointer (bytes);
        pointer.write ((juce_wchar) c);
        text.append (bytes, (size_t) (pointer.getAddress() - bytes));
    }

    /** UTF-16 text after its byte-order mark, as UTF-8; unpaired surrogates
        become U+FFFD. */
    std::string decodeUtf16 (const uint8* bytes, size_t size, bool bigEndian, bool& complete)
    {
        auto unitAt = [&] (size_t i) { return bigEndian ? (uint32) ((bytes[i] << 8) | bytes[i + 1])
                                                        : (uint32) ((bytes[i + 1] << 8) | bytes[i]); };
        std::string text;
        text.reserve (size);

        if (size % 2 != 0)
            complete = false;

        for (size_t i = 0; i + 1 < size; i += 2)
        {
            auto unit = unitAt (i);

            if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < size && unitAt (i + 2) >= 0xdc00 && unitAt (i + 2) < 0xe000)
            {
                unit = 0x10000 + ((unit - 0xd800) << 10) + (unitAt (i + 2) - 0xdc00);
                i += 2;
            }
            else if (unit >= 0xd800 && unit < 0xe000)
            {
                unit = 0xfffd;
                complete = false;
            }

            appendUtf8 (text, unit);
        }

        return text;
    }

    //==============================================================================
    /** A lexical walk over XML text that finds where elements begin and end,
        without building them: comments, CDATA, instructions and declarations
        are stepped over, quotes inside tags respected. */
    class XmlScanner
    {
    public:
        XmlScanner (const char* textToScan, size_t size) : text (textToScan), length (size) {}

        struct Tag
        {
            size_t start = 0, end = 0;      // '<' and one past '>'
            String name;
            bool closing = false, empty = false;
        };

        /** The next tag at or after `position`, markup that is no tag stepped
            over; false at the end of the text or in an unterminated one. A '<'
            that starts no name is text. `stray`, when given, is set when text
            other than white space, or unterminated markup, was passed over. */
        bool nextTag (size_t& position, Tag& tag, bool* stray = nullptr) const
        {
            for (;;)
            {
                auto lt = find (position, "<");

                if (stray != nullptr && ! onlySpaceBetween (position, lt == npos ? length : lt))
                    *stray = true;

                if (lt == npos)
                    return false;

                if (startsAt (lt, "<!--"))          position = skipPast (lt + 4, "-->");
                else if (startsAt (lt, "<![CDATA["))  position = skipPast (lt + 9, "]]>");
                else if (startsAt (lt, "<?"))       position = skipPast (lt + 2, "?>");
                else if (startsAt (lt, "<!"))       position = skipDeclaration (lt + 2);
                else if (! startsName (lt + (startsAt (lt, "</") ? 2 : 1)))
                {
                    if (stray != nullptr)
                        *stray = true;

                    position = lt + 1;
                    continue;
                }
                else if (readTag (lt, position, tag))
                    return true;
                else
                    position = npos;

                if (position == npos)
                {
                    if (stray != nullptr)
                        *stray = true;

                    return false;
                }
            }
        }

        /** One past the end of the element whose start tag is `start`; npos
            when it does not end. */
        size_t endOfElement (const Tag& start) const
        {
            if (start.empty)
                return start.end;

            auto position = start.end;
            size_t depth = 1;
            Tag tag;

            while (nextTag (position, tag))
            {
                if (tag.closing)
                    --depth;
                else if (! tag.empty)
                    ++depth;

                if (depth == 0)
                    return tag.end;
            }

            return npos;
        }

        static constexpr size_t npos = std::string::npos;

    private:
        const char* text;
        size_t length;

        size_t find (size_t from, const char* what) const
        {
            auto* found = from >= length ? nullptr
                                         : static_cast<const char*> (memmem (text + from, length - from, what, std::strlen (what)));
            return found == nullptr ? npos : (size_t) (found - text);
        }

        bool onlySpaceBetween (size_t from, size_t to) const
        {
            for (auto i = from; i < to; ++i)
                if (! CharacterFunctions::isWhitespace ((juce_wchar) (uint8) text[i]))
                    return false;

            return true;
        }

        // XML's name start characters, of which those beyond ASCII are taken whole.
        bool startsName (size_t position) const
        {
            if (position >= length)
                return false;

            auto c = (uint8) text[position];
            return CharacterFunctions::isLetter ((juce_wchar) c) || c == '_' || c == ':' || c >= 0x80;
        }

        bool startsAt (size_t position, const char* what) const
        {
            auto n = std::strlen (what);
            return position + n <= length && std::memcmp (text + position, what, n) == 0;
        }

        size_t skipPast (size_t from, const char* what) const
        {
            auto found = find (from, what);
            return found == npos ? npos : found + std::strlen (what);
        }

        // A DOCTYPE and its internal subset, however deep its brackets go.
        size_t skipDeclaration (size_t position) const
        {
            int brackets = 0;
            char quote = 0;

            for (; position < length; ++position)
            {
                auto c = text[position];

                if (quote != 0)             { if (c == quote) quote = 0; }
                else if (c == '"' || c == '\'') quote = c;
                else if (c == '[')          ++brackets;
                else if (c == ']')          --brackets;
                else if (c == '>' && brackets <= 0) return position + 1;
            }

            return npos;
        }

        bool readTag (size_t lt, size_t& position, Tag& tag) const
        {
            tag = {};
            tag.start = lt;
            auto i = lt + 1;
            tag.closing = i < length && text[i] == '/';
            i += tag.closing ? 1 : 0;

            auto nameStart = i;
            while (i < length && ! CharacterFunctions::isWhitespace ((juce_wchar) (uint8) text[i])
                     && text[i] != '/' && text[i] != '>')
                ++i;

            tag.name = String::fromUTF8 (text + nameStart, (int) (i - nameStart));

            for (char quote = 0; i < length; ++i)
            {
                auto c = text[i];

                if (quote != 0)                     { if (c == quote) quote = 0; }
                else if (c == '"' || c == '\'')     quote = c;
                else if (c == '>')
                {
                    tag.empty = ! tag.closing && text[i - 1] == '/';
                    tag.end = position = i + 1;
                    return true;
                }
            }

            return false;
        }
    };

    /** A value held as XML is turned back into text on one line; the
        framework's writer then hands a null line end to strlen for an element
        that follows a text inside it. */
    bool writesOnOneLine (const XmlElement& element)
    {
        bool textSeen = false;

        for (auto* child : element.getChildIterator())
        {
            if (child->isTextElement())
                textSeen = true;
            else if (textSeen || ! writesOnOneLine (*child))
                return false;
        }

        return true;
    }

    /** A reference to an entity a DOCTYPE would declare: unread, it would
        come out as its bare name. */
    bool refersToDeclaredEntity (const char* text, size_t size)
    {
        for (auto* amp = static_cast<const char*> (std::memchr (text, '&', size)); amp != nullptr;
             amp = static_cast<const char*> (std::memchr (amp + 1, '&', size - (size_t) (amp + 1 - text))))
        {
            auto* name = amp + 1;
            auto* end = name;

            while (end < text + size && *end != ';' && end - name < 32)
                ++end;

            String entity (name, (size_t) (end - name));

            if (! (entity.startsWithChar ('#') || entity == "amp" || entity == "lt" || entity == "gt"
                    || entity == "quot" || entity == "apos"))
                return true;
        }

        return false;
    }

    /** One VALUE element's pair, when it reads. */
    bool readValueElement (const char* element, size_t size, PairCollector& collector)
    {
        if (refersToDeclaredEntity (element, size))
            return false;

        auto value = UntrustedText::parseXml (String::fromUTF8 (element, (int) size));

        if (value == nullptr || ! value->hasTagName ("VALUE"))
            return false;

        auto* held = value->getFirstChildElement();

        if (held != nullptr && ! writesOnOneLine (*held))
            return false;

        collector.add (value->getStringAttribute ("name"),
                       held != nullptr ? held->toString (XmlElement::TextFormat().singleLine().withoutHeader())
                                       : value->getStringAttribute ("val"));
        return true;
    }

    // Each VALUE is parsed on its own, so one that does not read (nested too
    // deep, malformed, cut short) costs only itself; a DOCTYPE is stepped over
    // unread, so nothing it declares or names is ever looked at. Markup out of
    // place (a stray end tag, text, anything after the root, a second root)
    // makes the file incomplete, and the entries after it are still read.
    void parseXmlPairs (const char* text, size_t size, SettingsFileContent& content)
    {
        XmlScanner scanner (text, size);
        PairCollector collector (content);
        size_t position = 0;
        XmlScanner::Tag root, child;

        if (! scanner.nextTag (position, root) || root.closing || ! root.name.equalsIgnoreCase ("PROPERTIES"))
        {
            content.complete = false;
            return;
        }

        auto insideRoot = ! root.empty;
        auto stray = false;

        while (scanner.nextTag (position, child, &stray))
        {
            if (child.closing)
            {
                if (insideRoot && child.name.equalsIgnoreCase ("PROPERTIES"))
                    insideRoot = false;
                else
                    stray = true;

                continue;
            }

            if (! insideRoot)
            {
                stray = true;

                if (child.name.equalsIgnoreCase ("PROPERTIES"))
                {
                    insideRoot = ! child.empty;
                    continue;
                }
            }

            auto end = scanner.endOfElement (child);

            // An element that never ends runs to the end of the text: looking
            // for the ends of those inside it would take each its own pass.
            if (end == XmlScanner::npos)
            {
                stray = true;
                break;
            }

            if (child.name != "VALUE" || ! readValueElement (text + child.start, end - child.start, collector))
                content.complete = false;

            position = end;
        }

        // A root that did not end was cut short.
        if (stray || insideRoot)
            content.complete = false;
    }

    void parseXmlForm (const uint8* bytes, size_t size, SettingsFileContent& content)
    {
        auto startsWith = [&] (std::initializer_list<uint8> prefix)
        {
            return size >= prefix.size() && std::equal (prefix.begin(), prefix.end(), bytes);
        };

        std::string decoded;
        auto* text = reinterpret_cast<const char*> (bytes);

        if (startsWith ({ 0xff, 0xfe }) || startsWith ({ 0xfe, 0xff }))
        {
            decoded = decodeUtf16 (bytes + 2, size - 2, bytes[0] == 0xfe, content.complete);
            text = decoded.data();
            size = decoded.size();
        }
        else if (startsWith ({ 0xef, 0xbb, 0xbf }))
        {
            text += 3;
            size -= 3;
        }

        // A zero byte ends the text, as it ends every string made of it.
        if (auto* zero = static_cast<const char*> (std::memchr (text, 0, size)))
        {
            size = (size_t) (zero - text);
            content.complete = false;
        }

        if (! UntrustedText::isValidUtf8 (text, size))
        {
            decoded = UntrustedText::toValidUtf8 (text, size).toStdString();
            text = decoded.data();
            size = decoded.size();
            content.complete = false;
        }

        parseXmlPairs (text, size, content);
    }
}

SettingsFileContent parseSettings (const void* data, size_t size)
{
    SettingsFileContent content;
    auto* bytes = static_cast<const char*> (data);

    if (size > maxSettingsBytes)
    {
        size = maxSettingsBytes;
        content.complete = false;
    }

    if (size == 0)
        return content;

    if (size >= 4 && std::memcmp (bytes, "PROP", 4) == 0)
    {
        parseBinaryPairs (bytes + 4, size - 4, content);
    }
    else if (size >= 4 && std::memcmp (bytes, "CPRP", 4) == 0)
    {
        bool whole = false;
        auto unpacked = inflateBounded (bytes + 4, size - 4, whole);
        parseBinaryPairs (static_cast<const char*> (unpacked.getData()), unpacked.getSize(), content);
        content.complete = content.complete && whole;
    }
    else
    {
        parseXmlForm (reinterpret_cast<const uint8*> (bytes), size, content);
    }

    return content;
}

SettingsFileContent readSettingsFile (const File& file)
{
    SettingsFileContent unreadable;
    unreadable.complete = false;

    struct stat status;
    auto path = file.getFullPathName();

    if (::stat (path.toRawUTF8(), &status) != 0)
    {
        // Missing: nothing to lose. Anything else (no permission) is unreadable.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};

        return unreadable;
    }

    unreadable.notARegularFile = ! S_ISREG (status.st_mode);

    if (unreadable.notARegularFile)
        return unreadable;

    // Not blocking, and checked again once open: what is at the path may
    // change between the two looks.
    auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (descriptor < 0)
        return unreadable;

    MemoryBlock bytes;
    size_t size = 0;
    bool readFailed = false;

    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        unreadable.notARegularFile = true;
        ::close (descriptor);
        return unreadable;
    }

    bytes.setSize (jmin ((size_t) status.st_size, maxSettingsBytes) + 1);

    while (size < bytes.getSize())
    {
        auto n = ::read (descriptor, static_cast<char*> (bytes.getData()) + size, bytes.getSize() - size);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
        {
            readFailed = n < 0;
            break;
        }

        size += (size_t) n;

        // The file grew while it was read: take at most one byte past the bound.
        if (size == bytes.getSize() && size <= maxSettingsBytes)
            bytes.setSize (jmin (size * 2, maxSettingsBytes + 1));
    }

    ::close (descriptor);

    auto content = parseSettings (bytes.getData(), size);
    content.complete = content.complete && ! readFailed;
    return content;
}
