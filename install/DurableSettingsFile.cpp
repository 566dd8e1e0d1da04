#include "install/DurableSettingsFile.h"
#include "platform/DurableFiles.h"
#include "platform/UntrustedText.h"

#include <functional>
#include <limits>

DurableSettingsFile::DurableSettingsFile (const File& fileToUse, const Options& o)
    : PropertiesFile (isSafeToRead (fileToUse) ? fileToUse : File(), o), settingsFile (fileToUse), options (o)
{
    // Only the uncompressed binary form is written.
    jassert (options.storageFormat == storeAsBinary);

    replaceInvalidText();
}

// The framework reads a file that starts with neither binary magic as XML,
// straight from its bytes.
bool DurableSettingsFile::isSafeToRead (const File& candidate)
{
    MemoryBlock content;

    if (! candidate.existsAsFile() || ! candidate.loadFileAsData (content))
        return true;

    auto* bytes = static_cast<const uint8*> (content.getData());
    auto size = content.getSize();

    auto startsWith = [&] (std::initializer_list<uint8> prefix)
    {
        return size >= prefix.size() && std::equal (prefix.begin(), prefix.end(), bytes);
    };

    // The framework counts the pairs down with --count, which overflows for
    // the lowest count; no file it wrote holds that count.
    auto countIsSafe = [] (InputStream& countAndPairs)
    {
        return countAndPairs.readInt() != std::numeric_limits<int>::min();
    };

    if (startsWith ({ 'P', 'R', 'O', 'P' }))
    {
        MemoryInputStream pairs (bytes + 4, size - 4, false);
        return countIsSafe (pairs);
    }

    if (startsWith ({ 'C', 'P', 'R', 'P' }))
    {
        MemoryInputStream compressed (bytes + 4, size - 4, false);
        GZIPDecompressorInputStream pairs (compressed);
        return countIsSafe (pairs);
    }

    // UTF-16 would be converted before parsing, out of reach of the check.
    if (startsWith ({ 0xff, 0xfe }) || startsWith ({ 0xfe, 0xff }))
        return false;

    // Read from a file, the parser passes over a UTF-8 byte order mark.
    auto skip = startsWith ({ 0xef, 0xbb, 0xbf }) ? (size_t) 3 : (size_t) 0;
    auto* text = reinterpret_cast<const char*> (bytes) + skip;

    if (! UntrustedText::isSafeXml (text, size - skip))
        return false;

    // A value held as XML is turned back into text on one line; the framework's
    // writer then hands a null line end to strlen for an element that follows
    // a text inside it.
    auto document = UntrustedText::parseXml (String::fromUTF8 (text, (int) (size - skip)));

    std::function<bool (const XmlElement&)> writesOnOneLine = [&] (const XmlElement& element)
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
    };

    if (document != nullptr)
        for (auto* value : document->getChildWithTagNameIterator ("VALUE"))
            if (auto* held = value->getFirstChildElement())
                if (! writesOnOneLine (*held))
                    return false;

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
