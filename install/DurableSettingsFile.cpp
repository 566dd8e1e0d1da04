#include "install/DurableSettingsFile.h"
#include "platform/DurableFiles.h"

DurableSettingsFile::DurableSettingsFile (const File& settingsFile, const Options& o)
    : PropertiesFile (settingsFile, o), options (o)
{
    // Only the uncompressed binary form is written.
    jassert (options.storageFormat == storeAsBinary);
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
    auto& target = getFile();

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
        return writeBinary (out) ? Result::ok() : Result::fail ("Can't write " + getFile().getFullPathName());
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
