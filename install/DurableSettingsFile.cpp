#include "install/DurableSettingsFile.h"
#include "platform/DurableFiles.h"
#include "platform/UntrustedText.h"


namespace
{
    // Real settings files are a few KB; a larger one is not read into memory.
    constexpr int64 maxSettingsFileBytes = 16 * 1024 * 1024;

    /** The file's bytes, read once; empty when it is missing, unreadable or too large. */
    MemoryBlock readSettingsBytes (const File& file)
    {
        MemoryBlock content;
        FileInputStream in (file);

        if (in.openedOk() && in.readIntoMemoryBlock (content, maxSettingsFileBytes + 1) > (size_t) maxSettingsFileBytes)
            content.reset();

        return content;
    }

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
}

// The base class is given no file, so it neither reads nor writes one: the
// bytes are read here once, and every form is parsed from those same bytes.
DurableSettingsFile::DurableSettingsFile (const File& fileToUse, const Options& o)
    : PropertiesFile (File(), o), settingsFile (fileToUse), options (o)
{
    // Only the uncompressed binary form is written.
    jassert (options.storageFormat == storeAsBinary);

    const ScopedLock sl (getLock());
    auto content = readSettingsBytes (settingsFile);
    StringPairArray pairs (options.ignoreCaseOfKeyNames);

    // A file none of the forms can read, in part or whole, gives empty settings.
    if (parse (content, pairs))
        getAllProperties() = pairs;

    replaceInvalidText();
}

bool DurableSettingsFile::parse (const MemoryBlock& content, StringPairArray& pairs)
{
    auto* bytes = static_cast<const uint8*> (content.getData());
    auto size = content.getSize();

    auto startsWith = [&] (std::initializer_list<uint8> prefix)
    {
        return size >= prefix.size() && std::equal (prefix.begin(), prefix.end(), bytes);
    };

    if (startsWith ({ 'P', 'R', 'O', 'P' }))
    {
        MemoryInputStream countAndPairs (bytes + 4, size - 4, false);
        return parseBinary (countAndPairs, pairs);
    }

    if (startsWith ({ 'C', 'P', 'R', 'P' }))
    {
        MemoryInputStream compressed (bytes + 4, size - 4, false);
        GZIPDecompressorInputStream countAndPairs (compressed);
        return parseBinary (countAndPairs, pairs);
    }

    // UTF-16 would be converted before parsing, out of reach of the checks.
    if (startsWith ({ 0xff, 0xfe }) || startsWith ({ 0xfe, 0xff }))
        return false;

    auto skip = startsWith ({ 0xef, 0xbb, 0xbf }) ? (size_t) 3 : (size_t) 0;
    auto* text = reinterpret_cast<const char*> (bytes) + skip;

    if (! UntrustedText::isSafeXml (text, size - skip))
        return false;

    auto document = UntrustedText::parseXml (String::fromUTF8 (text, (int) (size - skip)));

    if (document == nullptr || ! document->getTagName().equalsIgnoreCase ("PROPERTIES"))
        return false;

    for (auto* value : document->getChildWithTagNameIterator ("VALUE"))
    {
        auto* held = value->getFirstChildElement();

        if (held != nullptr && ! writesOnOneLine (*held))
            return false;

        auto name = value->getStringAttribute ("name");

        if (name.isNotEmpty())
            pairs.set (name, held != nullptr ? held->toString (XmlElement::TextFormat().singleLine().withoutHeader())
                                             : value->getStringAttribute ("val"));
    }

    return true;
}

// The pair count, then as many pairs as the count says and the bytes hold;
// a negative count holds none.
bool DurableSettingsFile::parseBinary (InputStream& countAndPairs, StringPairArray& pairs)
{
    BufferedInputStream in (countAndPairs, 2048);

    for (auto remaining = in.readInt(); remaining > 0 && ! in.isExhausted(); --remaining)
    {
        auto name = in.readString();
        auto value = in.readString();

        if (name.isNotEmpty())
            pairs.set (name, value);
    }

    return true;
}

void DurableSettingsFile::replaceInvalidText()
{
    auto& pairs = getAllProperties();
    StringPairArray cleaned (options.ignoreCaseOfKeyNames);
    auto changed = false;

    for (int i = 0; i < pairs.size(); ++i)
    {
        auto name = UntrustedText::toValidUtf8 (pairs.getAllKeys()[i]);
        auto value = UntrustedText::toValidUtf8 (pairs.getAllValues()[i]);
        changed = changed || name != pairs.getAllKeys()[i] || value != pairs.getAllValues()[i];
        cleaned.set (name, value);
    }

    if (changed)
        pairs = cleaned;
}

DurableSettingsFile::~DurableSettingsFile()
{
    saveIfNeeded();

    // What could not be written durably is not written at all: the base class's
    // destructor would try again through its unchecked write.
    setNeedsToBeSaved (false);
}

bool DurableSettingsFile::saveIfNeeded()
{
    const ScopedLock sl (getLock());
    return ! needsToBeSaved() || save();
}

bool DurableSettingsFile::save()
{
    const ScopedLock sl (getLock());
    auto& target = settingsFile;

    if (options.doNotSave || target == File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    std::unique_ptr<InterProcessLock::ScopedLockType> processLock;

    if (options.processLock != nullptr)
    {
        processLock = std::make_unique<InterProcessLock::ScopedLockType> (*options.processLock);

        if (! processLock->isLocked())
            return false;
    }

    auto written = writeFileDurably (target, [this] (OutputStream& out)
    {
        return writeBinary (out) ? Result::ok() : Result::fail ("Can't write " + settingsFile.getFullPathName());
    });

    if (written.failed())
        return false;

    setNeedsToBeSaved (false);
    return true;
}

void DurableSettingsFile::propertyChanged()
{
    sendChangeMessage();
    setNeedsToBeSaved (true);

    if (options.millisecondsBeforeSaving >= 0)
        save();
}

bool DurableSettingsFile::writeBinary (OutputStream& out)
{
    auto& pairs = getAllProperties();
    auto& names = pairs.getAllKeys();
    auto& values = pairs.getAllValues();

    if (! (out.write ("PROP", 4) && out.writeInt (pairs.size())))
        return false;

    for (int i = 0; i < pairs.size(); ++i)
        if (! (out.writeString (names[i]) && out.writeString (values[i])))
            return false;

    return true;
}
