#pragma once

#include "install/InstallReporter.h"
#include "impulse/QEL_ImpulseFile.h"

/** One package file put in place over an older copy at target: the old file
    is backed up, its presets are read, it is replaced by the unpacked package
    file (target with the extension qelx), the presets the new file lacks are
    merged into it, the installed file is rewritten through our own writer,
    and the backup goes. The backup goes only once the new file is complete,
    so the user's old file survives every failure on the way, and a run cut
    short anywhere is carried on by the next one.

    Each step reports its line; a failure reports its line as a failure and
    ends the upgrade. One object serves one run(). */
class ImpulseFileUpgrade
{
public:
    /** What is known of the package file: that it was written to disk by
        this run's unpacking and not changed since, or nothing. */
    enum class PackageFileState { unknown, synced };

    ImpulseFileUpgrade (const File& target, InstallReporter& reporter,
                        PackageFileState packageFileState = PackageFileState::unknown);

    /** True when the new file is in place and the backup, if one was made, is gone. */
    bool run();

private:
    /** What tells that a file was replaced or written since it was looked at. */
    struct FileIdentity
    {
        int64 size = -1, modifiedNs = 0;
        uint64 inode = 0, device = 0;

        static FileIdentity of (const File& file);

        bool operator== (const FileIdentity& other) const noexcept
        {
            return size == other.size && modifiedNs == other.modifiedNs && inode == other.inode && device == other.device;
        }

        bool operator!= (const FileIdentity& other) const noexcept   { return ! operator== (other); }
    };

    void removeLeftoversOfCrashedRuns() const;
    bool backUpOldFile();
    bool refreshKeptBackup();
    bool readOldPresets();
    bool readPresetsLeftInBackup();
    bool deleteOldFile();
    bool moveNewFileInPlace();
    bool mergePresets();
    bool rewriteInstalledFile();
    bool removeBackup();

    bool fail (const String& text);
    bool failWithReason (const String& text, const String& otherwise = {});

    const File target, backup, packageFile;
    const String targetPath, backupPath;
    InstallReporter& reporter;
    const PackageFileState packageFileState;

    QEL_ImpulseFile oldDocument, backupDocument;
    StringArray oldNames;               // the old document's names, then those only a kept backup has
    int numOldDocumentNames = 0;
    FileIdentity targetIdentity;       // the target as it was when it was read
    bool targetRead = false;
    bool oldFileReplaced = false;

    JUCE_DECLARE_NON_COPYABLE (ImpulseFileUpgrade)
};
