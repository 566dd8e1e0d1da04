/*
 * Reads a zip archive through libzip and unpacks its entries into memory or durably onto disk.
 * Both ways end in copyEntry, which holds an entry to its declared size. For the disk, unpackEntry
 * first checks the entry's name and path, then writes the file through writeFileDurably without
 * syncing its folder; it lists the folders instead, and uncompressEntry or uncompressTo must sync
 * them afterwards. An archive that can't be opened leaves a null handle and counts as having no
 * entries, so the index checks turn down every index before libzip sees the handle.
 */
#include "platform/DurableZipArchive.h"
#include "platform/DurableFiles.h"
#include "platform/UntrustedText.h"

#include <cstring>
#include <zip.h>

namespace
{
    constexpr size_t copyBufferSize = 32768;

    // An entry name that stays inside the folder it is unpacked into.
    bool isSafeEntryName (const String& path)
    {
        if (path.startsWithChar ('/'))
            return false;

        // Only a whole part counts: "a/../b" is refused, "a..b/c" is not. Backslashes must have
        // been turned into slashes before, or "..\\b" would pass as one part.
        for (auto& part : StringArray::fromTokens (path, "/", ""))
            if (part == "..")
                return false;

        return true;
    }

    // Comparing paths as text can't show that an existing folder on the way is a link to somewhere
    // else, so each one from `folder` up to `root` is looked at. The root itself may be a link,
    // and folders that don't exist yet count as none.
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
        // A link with the mode 0xA1FF has the attributes 0xA1FF0000, and shifting by 28 leaves
        // 0xA; a regular file leaves 0x8. Attributes that can't be read count as no link.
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
            // For 40000 declared bytes this asks for 32768, then for 7233, so the total can't pass
            // 40001. It is at least 1, because the total never exceeds the declared size here; a
            // complete entry thus gets one more read, which returns 0 and ends the loop.
            auto wanted = (zip_uint64_t) jmin ((zip_uint64_t) copyBufferSize, declaredSize + 1 - total);
            auto n = zip_fread (&in, buffer, wanted);

            if (n < 0)
                return Result::fail ("Entry " + name + " is damaged: " + zip_error_strerror (zip_file_get_error (&in)));

            if (n == 0)
                break;

            total += (zip_uint64_t) n;

            // Checked before the write, so the piece that goes too far is not written.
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
    // Closes the archive without writing anything back, and has no result that a destructor would
    // have to deal with.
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
    // Capped so that each index fits an int; entries beyond that can't be reached.
    return handle == nullptr ? 0 : (int) jmin ((zip_int64_t) std::numeric_limits<int>::max(), zip_get_num_entries (handle.get(), 0));
}

String DurableZipArchive::getEntryName (int index) const
{
    if (index < 0 || index >= getNumEntries())
        return {};

    // Raw means the archive's own bytes, without libzip's guess at their encoding. Names that
    // unpackEntry refuses get a text here too, which its error message uses.
    auto* rawName = zip_get_name (handle.get(), (zip_uint64_t) index, ZIP_FL_ENC_RAW);
    return rawName == nullptr ? String() : UntrustedText::toValidUtf8 (rawName, std::strlen (rawName));
}

std::optional<int64> DurableZipArchive::getEntrySize (int index) const
{
    zip_stat_t stat;
    zip_stat_init (&stat);

    // libzip marks in `valid` which fields it filled in, so the size counts only with its bit set.
    // One too large for int64 would turn negative in the cast below and is reported as unknown.
    if (index < 0 || index >= getNumEntries()
        || zip_stat_index (handle.get(), (zip_uint64_t) index, ZIP_FL_ENC_RAW, &stat) != 0
        || (stat.valid & ZIP_STAT_SIZE) == 0
        || stat.size > (zip_uint64_t) std::numeric_limits<int64>::max())
        return std::nullopt;

    return (int64) stat.size;
}

Result DurableZipArchive::uncompressEntry (int index, const File& targetDirectory)
{
    Array<File> foldersWritten;
    auto result = unpackEntry (index, targetDirectory, foldersWritten);
    return result.wasOk() ? syncFolders (foldersWritten, getEntryName (index)) : result;
}

// The entry's name serves only the message; the first folder that fails ends the loop.
Result DurableZipArchive::syncFolders (const Array<File>& folders, const String& lastEntryName)
{
    for (auto& folder : folders)
        if (! syncFolderDurably (folder))
            return Result::fail ("Can't unpack " + lastEntryName + ": can't sync the folder " + folder.getFullPathName());

    return Result::ok();
}

Result DurableZipArchive::unpackEntry (int index, const File& targetDirectory, Array<File>& foldersWritten)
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
    // Done before the checks, so that they and the file's path see the same separators:
    // "dir\\file" is unpacked as "dir/file".
    auto path = name.replaceCharacter ('\\', '/');

    // An entry without a name has nowhere to go; it is passed over as a success, so it doesn't
    // stop uncompressTo.
    if (path.isEmpty())
        return Result::ok();

    auto fail = [&] (const String& why) { return Result::fail ("Can't unpack " + name + ": " + why); };
    auto targetFile = targetDirectory.getChildFile (path);

    // The name is checked part by part and then the path it resolves to. A path that resolves to
    // the target folder itself is refused as well.
    if (! isSafeEntryName (path) || ! targetFile.isAChildOf (targetDirectory))
        return fail ("its name leads outside " + targetDirectory.getFullPathName());

    // A folder's name lasts once the folder it is in is synced: every folder
    // from the entry's up to the target is, a folder made for it included.
    auto noteFoldersUpFrom = [&] (File folder)
    {
        // For "a/b/c.txt" this notes a/b, then a, then the target, and stops above it. Folders
        // already noted for earlier entries are not added twice.
        for (; folder == targetDirectory || folder.isAChildOf (targetDirectory); folder = folder.getParentDirectory())
            foldersWritten.addIfNotAlreadyThere (folder);
    };

    if (path.endsWithChar ('/'))
    {
        auto created = targetFile.createDirectory();

        if (created.failed())
            return fail (created.getErrorMessage());

        // The new folder's name is kept in its parent, so the list starts there; the folder itself
        // is noted when a file is unpacked into it.
        noteFoldersUpFrom (targetFile.getParentDirectory());
        return created;
    }

    if (isSymbolicLinkEntry (handle.get(), (zip_uint64_t) index))
        return fail ("symbolic links are not unpacked");

    auto folder = targetFile.getParentDirectory();

    // Must come before createDirectory, which would otherwise make the missing folders on the far
    // side of the link.
    if (leadsThroughLink (targetDirectory, folder))
        return fail ("its folder leads through a symbolic link");

    if (auto created = folder.createDirectory(); created.failed())
        return fail (created.getErrorMessage());

    std::unique_ptr<zip_file_t, int (*) (zip_file_t*)> in (zip_fopen_index (handle.get(), (zip_uint64_t) index, 0),
                                                           zip_fclose);

    if (in == nullptr)
        return fail (String ("the archive can't be read: ") + zip_strerror (handle.get()));

    // A damaged entry fails inside the callback, before the rename, so a file already at the
    // target path keeps its content.
    auto written = writeFileDurably (targetFile, [&] (OutputStream& out) {
        return copyEntry (*in, out, stat.size, name);
    }, FolderSync::byCaller);

    if (written.failed())
        return fail (written.getErrorMessage());

    noteFoldersUpFrom (folder);

    // libzip gives seconds and Time takes milliseconds. The times are set after the write because
    // the rename puts a new file in place; failing to set them doesn't fail the entry.
    if ((stat.valid & ZIP_STAT_MTIME) != 0)
    {
        auto modified = Time ((int64) stat.mtime * 1000);
        targetFile.setLastModificationTime (modified);
        targetFile.setLastAccessTime (modified);
    }

    return Result::ok();
}

Result DurableZipArchive::readEntry (int index, MemoryBlock& content) const
{
    zip_stat_t stat;
    zip_stat_init (&stat);

    if (index < 0 || index >= getNumEntries()
         || zip_stat_index (handle.get(), (zip_uint64_t) index, ZIP_FL_ENC_RAW, &stat) != 0
         || (stat.valid & ZIP_STAT_SIZE) == 0)
        return Result::fail ("No entry " + String (index) + " in " + archive.getFullPathName());

    std::unique_ptr<zip_file_t, int (*) (zip_file_t*)> in (zip_fopen_index (handle.get(), (zip_uint64_t) index, 0),
                                                           zip_fclose);

    if (in == nullptr)
        return Result::fail (String ("The archive can't be read: ") + zip_strerror (handle.get()));

    // False makes the stream replace what `content` held instead of adding to it. After a failure
    // the block holds the bytes read up to then, so only an ok result makes it usable.
    MemoryOutputStream out (content, false);
    return copyEntry (*in, out, stat.size, getEntryName (index));
}

DurableZipArchive::Unpacked DurableZipArchive::uncompressTo (const File& targetDirectory)
{
    StringArray unpacked;

    if (handle == nullptr)
        return { Result::fail ("Can't read the archive " + archive.getFullPathName()), unpacked };

    Array<File> foldersWritten;
    auto result = Result::ok();

    // The first failure ends the run; entries unpacked before it stay on disk and are listed in
    // the result.
    for (int i = 0; i < getNumEntries() && result.wasOk(); ++i)
    {
        result = unpackEntry (i, targetDirectory, foldersWritten);

        if (result.wasOk())
            unpacked.add (getEntryName (i));
    }

    if (result.failed())
        return { result, unpacked };

    // One sync per folder instead of one per entry.
    if (auto synced = syncFolders (foldersWritten, unpacked[unpacked.size() - 1]); synced.failed())
    {
        // The last entry is the one the message names as failed, so it is taken off the list of
        // those unpacked.
        unpacked.remove (unpacked.size() - 1);
        return { synced, unpacked };
    }

    return { result, unpacked };
}
