#include "install/DurableSettingsFile.h"
#include "install/SettingsFileReader.h"
#include "platform/DurableFiles.h"

#include <cerrno>
#include <map>
#include <map>

// The base class is given no file, so it neither reads nor writes one.
DurableSettingsFile::DurableSettingsFile (const File& fileToUse, const Options& o)
    : PropertiesFile (File(), o), settingsFile (fileToUse), options (o)
{
    // Only the uncompressed binary form is written.
    jassert (options.storageFormat == storeAsBinary);

    const ScopedLock sl (getLock());
    auto content = readSettingsFile (settingsFile);
    readInFull = content.complete;
    regularFileRead = ! content.notARegularFile;

    // set() would search the list for every pair; the names are unique, so
    // they go in at once, and the file's order is kept for writing.
    std::map<String, String> pairs;

    for (auto& [name, value] : content.pairs)
    {
        pairs.emplace (name, value);
        namesInFileOrder.add (name);
    }

    getAllProperties().addMap (pairs);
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
    return ! needsToBeSaved() || save().wasOk();
}

Result DurableSettingsFile::save()
{
    const ScopedLock sl (getLock());
    lastWrite = write();

    if (lastWrite.wasOk())
        setNeedsToBeSaved (false);

    return lastWrite;
}

Result DurableSettingsFile::write()
{
    lastWriteError = 0;
    auto& target = settingsFile;

    if (options.doNotSave || target == File())
        return Result::fail ("Settings are not to be written");

    if (target.isDirectory())
    {
        lastWriteError = EISDIR;
        return Result::fail ("A folder stands in its place");
    }

    if (auto created = target.getParentDirectory().createDirectory(); created.failed())
    {
        lastWriteError = errno;
        return created;
    }

    std::unique_ptr<InterProcessLock::ScopedLockType> processLock;

    if (options.processLock != nullptr)
    {
        processLock = std::make_unique<InterProcessLock::ScopedLockType> (*options.processLock);

        if (! processLock->isLocked())
            return Result::fail ("Another process holds the settings");
    }

    if (auto kept = keepUnreadableFile(); kept.failed())
        return kept;

    auto written = writeFileDurably (target, [this] (OutputStream& out)
    {
        return writeBinary (out) ? Result::ok() : Result::fail ("Can't write " + settingsFile.getFullPathName());
    });

    if (written.failed())
        lastWriteError = getLastFileError();

    return written;
}

// What did not read in full may still hold what the plug-in or the user
// needs: it is copied aside, once, before anything replaces it.
Result DurableSettingsFile::keepUnreadableFile()
{
    if (readInFull || ! regularFileRead || keptUnreadableFile != File() || ! settingsFile.existsAsFile())
        return Result::ok();

    auto name = settingsFile.getFileName() + ".unreadable-" + Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S");
    auto kept = settingsFile.getSiblingFile (name);

    for (int n = 2; kept.exists(); ++n)
        kept = settingsFile.getSiblingFile (name + "-" + String (n));

    if (! copyFileDurably (settingsFile, kept))
    {
        lastWriteError = getLastFileError();
        return Result::fail ("Can't keep a copy of the unreadable file as " + kept.getFullPathName());
    }

    keptUnreadableFile = kept;
    return Result::ok();
}

void DurableSettingsFile::propertyChanged()
{
    sendChangeMessage();
    setNeedsToBeSaved (true);

    if (options.millisecondsBeforeSaving >= 0)
        save();
}

// The pairs read from the file in its order, then those added since.
bool DurableSettingsFile::writeBinary (OutputStream& out)
{
    auto& pairs = getAllProperties();
    auto& names = pairs.getAllKeys();
    auto& values = pairs.getAllValues();

    std::map<String, int> indexOfName;
    for (int i = 0; i < pairs.size(); ++i)
        indexOfName.emplace (names[i].toLowerCase(), i);

    std::vector<int> order;
    std::vector<bool> placed ((size_t) pairs.size(), false);

    for (auto& name : namesInFileOrder)
        if (auto found = indexOfName.find (name.toLowerCase()); found != indexOfName.end() && ! placed[(size_t) found->second])
        {
            order.push_back (found->second);
            placed[(size_t) found->second] = true;
        }

    for (int i = 0; i < pairs.size(); ++i)
        if (! placed[(size_t) i])
            order.push_back (i);

    if (! (out.write ("PROP", 4) && out.writeInt ((int) order.size())))
        return false;

    for (auto i : order)
        if (! (out.writeString (names[i]) && out.writeString (values[i])))
            return false;

    return true;
}
