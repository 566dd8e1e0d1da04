#include "platform/DurableFiles.h"
#include "platform/CheckedFileOutputStream.h"
#include "platform/DiskSync.h"
#include "platform/UntrustedText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <zip.h>

namespace
{
    constexpr size_t copyBufferSize = 32768;

    const String temporarySuffix (".partial");

    // Temporaries of `target` are named this, a random hex number, and the suffix.
    String temporaryPrefixFor (const File& target)
    {
        auto name = target.getFileName();

        // Keep within NAME_MAX (255 bytes) once the prefix and suffix are added.
        while (name.getNumBytesAsUTF8() > 200)
            name = name.dropLastCharacters (1);

        return "." + name + ".";
    }

    // A hidden name beside `target` that no file of the target's kind matches.
    File newTemporarySibling (const File& target)
    {
        auto random = String::toHexString (Random::getSystemRandom().nextInt64());
        return target.getSiblingFile (temporaryPrefixFor (target) + random + temporarySuffix);
    }

    bool isTemporaryNameOf (const String& name, const String& prefix)
    {
        if (! name.startsWith (prefix) || ! name.endsWith (temporarySuffix))
            return false;

        auto random = name.substring (prefix.length(), name.length() - temporarySuffix.length());
        return random.isNotEmpty() && random.length() <= 16 && random.containsOnly ("0123456789abcdef");
    }

    // rename(2) itself: the framework's File::replaceFileIn would fall back to
    // an unchecked copy whenever it fails.
    int renameOver (const File& from, const File& to)
    {
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0 ? 0 : errno;
    }

    bool syncFolders (const File& a, const File& b)
    {
        auto folderA = a.getParentDirectory(), folderB = b.getParentDirectory();
        return syncToDisk (folderA) && (folderA == folderB || syncToDisk (folderB));
    }

    std::unique_ptr<CheckedFileOutputStream> createTemporaryBeside (const File& destination)
    {
        std::unique_ptr<CheckedFileOutputStream> out;

        // A name taken by a leftover of an earlier, interrupted write is skipped.
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            auto temporary = newTemporarySibling (destination);
            out = std::make_unique<CheckedFileOutputStream> (temporary, copyBufferSize);

            if (out->openedOk() || ! temporary.exists())
                break;
        }

        return out;
    }
}

//==============================================================================
Result writeFileDurably (const File& destination, const std::function<Result (OutputStream&)>& writeContent)
{
    if (destination.isDirectory())
        return Result::fail ("Can't replace the directory " + destination.getFullPathName());

    auto out = createTemporaryBeside (destination);
    auto temporary = out->getFile();

    if (! out->openedOk())
        return out->getStatus();

    auto result = writeContent (*out);

    if (! out->finish() && result.wasOk())
        result = out->getStatus();

    if (result.wasOk())
        if (auto error = renameOver (temporary, destination); error != 0)
            result = Result::fail ("Can't replace " + destination.getFullPathName() + ": " + String (std::strerror (error)));

    if (result.failed())
    {
        temporary.deleteFile();
        return result;
    }

    if (! syncToDisk (destination.getParentDirectory()))
        return Result::fail ("Can't sync the folder of " + destination.getFullPathName());

    return Result::ok();
}

bool copyFileDurably (const File& source, const File& destination)
{
    if (source == destination)
        return true;

    if (! source.existsAsFile())
        return false;

    FileInputStream in (source);

    if (! in.openedOk())
        return false;

    auto expected = in.getTotalLength();

    return writeFileDurably (destination, [&] (OutputStream& out)
    {
        auto copied = out.writeFromInputStream (in, -1);

        if (in.getStatus().failed())
            return in.getStatus();

        if (copied != expected || ! in.isExhausted())
            return Result::fail ("Copied " + String (copied) + " of " + String (expected) + " bytes of "
                                 + source.getFullPathName());

        return Result::ok();
    }).wasOk();
}

bool moveFileDurably (const File& source, const File& destination)
{
    if (source == destination)
        return true;

    return source.exists() && syncToDisk (source) && moveSyncedFileDurably (source, destination);
}

bool moveSyncedFileDurably (const File& source, const File& destination)
{
    if (source == destination)
        return true;

    if (! source.exists())
        return false;

    auto error = renameOver (source, destination);

    if (error == 0)
        return syncFolders (source, destination);

    if (error != EXDEV)
        return false;

    return copyFileDurably (source, destination) && source.deleteFile() && syncToDisk (source.getParentDirectory());
}

bool deleteFileDurably (const File& file)
{
    if (! file.exists())
        return true;

    return file.deleteFile() && syncToDisk (file.getParentDirectory());
}

void removeLeftoverTemporaries (const File& destination)
{
    auto folder = destination.getParentDirectory();
    auto prefix = temporaryPrefixFor (destination);
    bool removed = false;

    for (auto& entry : RangedDirectoryIterator (folder, false, "*", File::findFiles))
        if (isTemporaryNameOf (entry.getFile().getFileName(), prefix))
            removed = entry.getFile().deleteFile() || removed;

    if (removed)
        syncToDisk (folder);
}

//==============================================================================
namespace
{
    // An entry name that stays inside the folder it is unpacked into.
    bool isSafeEntryName (const String& path)
    {
        if (path.startsWithChar ('/'))
            return false;

        for (auto& part : StringArray::fromTokens (path, "/", ""))
            if (part == "..")
                return false;

        return true;
    }

    bool leadsThroughLink (const File& root, const File& folder)
    {
        for (auto f = folder; f != root && f.isAChildOf (root); f = f.getParentDirectory())
            if (f.isSymbolicLink())
                return true;

        return false;
    }

    bool isSymbolicLinkEntry (zip_t* archive, zip_uint64_t index)
    {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;

        // The file type sits in the top bits of the Unix mode, which Unix
        // archivers keep in the upper half of the external attributes.
        return zip_file_get_external_attributes (archive, index, 0, &system, &attributes) == 0
                && ((attributes >> 28) & 0xf) == 0xa;
    }

    // Copies an entry's bytes; libzip fails the read that reaches its end when
    // the size or the CRC-32 differ from the archive's directory.
    Result copyEntry (zip_file_t& in, OutputStream& out, zip_uint64_t declaredSize, const String& name)
    {
        HeapBlock<char> buffer (copyBufferSize);
        zip_uint64_t total = 0;

        // One byte more than declared is enough to know the entry is too long,
        // and it bounds what a crafted entry can make us write.
        for (;;)
        {
            auto wanted = (zip_uint64_t) jmin ((zip_uint64_t) copyBufferSize, declaredSize + 1 - total);
            auto n = zip_fread (&in, buffer, wanted);

            if (n < 0)
                return Result::fail ("Entry " + name + " is damaged: " + zip_error_strerror (zip_file_get_error (&in)));

            if (n == 0)
                break;

            total += (zip_uint64_t) n;

            if (total > declaredSize)
                return Result::fail ("Entry " + name + " holds more than its declared "
                                     + String ((int64) declaredSize) + " bytes");

            if (! out.write (buffer, (size_t) n))
                return Result::fail ("Can't write " + name);
        }

        if (total != declaredSize)
            return Result::fail ("Entry " + name + " holds less than its declared " + String ((int64) declaredSize) + " bytes");

        return Result::ok();
    }
}

void DurableZipArchive::Closer::operator() (zip* archiveHandle) const noexcept
{
    zip_discard (archiveHandle);
}

DurableZipArchive::DurableZipArchive (const File& archiveFile)
    : archive (archiveFile)
{
    int error = 0;
    handle.reset (zip_open (archiveFile.getFullPathName().toRawUTF8(), ZIP_RDONLY, &error));
}

DurableZipArchive::~DurableZipArchive() = default;

int DurableZipArchive::getNumEntries() const noexcept
{
    return handle == nullptr ? 0 : (int) jmin ((zip_int64_t) std::numeric_limits<int>::max(),
                                               zip_get_num_entries (handle.get(), 0));
}

String DurableZipArchive::getEntryName (int index) const
{
    if (index < 0 || index >= getNumEntries())
        return {};

    auto* rawName = zip_get_name (handle.get(), (zip_uint64_t) index, ZIP_FL_ENC_RAW);
    return rawName == nullptr ? String() : UntrustedText::toValidUtf8 (rawName, std::strlen (rawName));
}

std::optional<int64> DurableZipArchive::getEntrySize (int index) const
{
    zip_stat_t stat;
    zip_stat_init (&stat);

    if (index < 0 || index >= getNumEntries()
         || zip_stat_index (handle.get(), (zip_uint64_t) index, ZIP_FL_ENC_RAW, &stat) != 0
         || (stat.valid & ZIP_STAT_SIZE) == 0
         || stat.size > (zip_uint64_t) std::numeric_limits<int64>::max())
        return std::nullopt;

    return (int64) stat.size;
}

Result DurableZipArchive::uncompressEntry (int index, const File& targetDirectory)
{
    zip_stat_t stat;
    zip_stat_init (&stat);

    if (index < 0 || index >= getNumEntries()
         || zip_stat_index (handle.get(), (zip_uint64_t) index, ZIP_FL_ENC_RAW, &stat) != 0
         || (stat.valid & (ZIP_STAT_NAME | ZIP_STAT_SIZE)) != (ZIP_STAT_NAME | ZIP_STAT_SIZE))
        return Result::fail ("No entry " + String (index) + " in " + archive.getFullPathName());

    // The name is the archive's bytes as they stand; nothing else may touch it
    // before it is known to be valid UTF-8.
    if (! UntrustedText::isValidUtf8 (stat.name, std::strlen (stat.name)))
        return Result::fail ("Can't unpack " + getEntryName (index) + ": its name is not valid UTF-8");

    auto name = String::fromUTF8 (stat.name);
    auto path = name.replaceCharacter ('\\', '/');

    if (path.isEmpty())
        return Result::ok();

    auto fail = [&] (const String& why) { return Result::fail ("Can't unpack " + name + ": " + why); };
    auto targetFile = targetDirectory.getChildFile (path);

    if (! isSafeEntryName (path) || ! targetFile.isAChildOf (targetDirectory))
        return fail ("its name leads outside " + targetDirectory.getFullPathName());

    if (path.endsWithChar ('/'))
    {
        auto created = targetFile.createDirectory();
        return created.wasOk() ? created : fail (created.getErrorMessage());
    }

    if (isSymbolicLinkEntry (handle.get(), (zip_uint64_t) index))
        return fail ("symbolic links are not unpacked");

    auto folder = targetFile.getParentDirectory();

    if (leadsThroughLink (targetDirectory, folder))
        return fail ("its folder leads through a symbolic link");

    if (auto created = folder.createDirectory(); created.failed())
        return fail (created.getErrorMessage());

    std::unique_ptr<zip_file_t, int (*) (zip_file_t*)> in (zip_fopen_index (handle.get(), (zip_uint64_t) index, 0),
                                                           zip_fclose);

    if (in == nullptr)
        return fail (String ("the archive can't be read: ") + zip_strerror (handle.get()));

    auto written = writeFileDurably (targetFile, [&] (OutputStream& out)
    {
        return copyEntry (*in, out, stat.size, name);
    });

    if (written.failed())
        return fail (written.getErrorMessage());

    if ((stat.valid & ZIP_STAT_MTIME) != 0)
    {
        auto modified = Time ((int64) stat.mtime * 1000);
        targetFile.setLastModificationTime (modified);
        targetFile.setLastAccessTime (modified);
    }

    return Result::ok();
}

Result DurableZipArchive::uncompressTo (const File& targetDirectory)
{
    if (handle == nullptr)
        return Result::fail ("Can't read the archive " + archive.getFullPathName());

    for (int i = 0; i < getNumEntries(); ++i)
        if (auto result = uncompressEntry (i, targetDirectory); result.failed())
            return result;

    return Result::ok();
}
