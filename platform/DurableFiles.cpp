#include "platform/DurableFiles.h"
#include "platform/CheckedFileOutputStream.h"
#include "platform/UntrustedText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace
{
    constexpr size_t copyBufferSize = 32768;

    String describeErrno (const String& what, const File& file, int errorNumber)
    {
        return what + file.getFullPathName() + ": " + String (std::strerror (errorNumber));
    }

    // A hidden name beside `target` that no file of the target's kind matches.
    File newTemporarySibling (const File& target)
    {
        auto name = target.getFileName();

        // Keep within NAME_MAX (255 bytes) once the prefix and suffix are added.
        while (name.getNumBytesAsUTF8() > 200)
            name = name.dropLastCharacters (1);

        auto random = String::toHexString (Random::getSystemRandom().nextInt64());
        return target.getSiblingFile ("." + name + "." + random + ".partial");
    }

    // Syncs the data of an existing file or folder to disk.
    bool syncToDisk (const File& file)
    {
        auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;

        auto ok = ::fsync (fd) == 0;
        auto error = errno;
        ::close (fd);

        // File systems that cannot sync say EINVAL; nothing is lost there.
        return ok || error == EINVAL;
    }

    bool renameOver (const File& from, const File& to, int& errorNumber)
    {
        if (::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
            return true;

        errorNumber = errno;
        return false;
    }

    bool syncFolders (const File& a, const File& b)
    {
        auto folderA = a.getParentDirectory(), folderB = b.getParentDirectory();
        return syncToDisk (folderA) && (folderA == folderB || syncToDisk (folderB));
    }
}

//==============================================================================
Result writeFileDurably (const File& destination, const std::function<Result (OutputStream&)>& writeContent)
{
    if (destination.isDirectory())
        return Result::fail ("Can't replace the directory " + destination.getFullPathName());

    auto temporary = newTemporarySibling (destination);
    auto result = Result::ok();

    {
        std::unique_ptr<CheckedFileOutputStream> opened;

        // A name taken by a leftover of an earlier, interrupted write is skipped.
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            opened = std::make_unique<CheckedFileOutputStream> (temporary, copyBufferSize);

            if (opened->openedOk() || ! temporary.exists())
                break;

            temporary = newTemporarySibling (destination);
        }

        auto& out = *opened;

        if (! out.openedOk())
            return out.getStatus();

        result = writeContent (out);

        if (! out.finish() && result.wasOk())
            result = out.getStatus();
    }

    int error = 0;

    if (result.wasOk() && ! renameOver (temporary, destination, error))
        result = Result::fail (describeErrno ("Can't replace ", destination, error));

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

bool replaceFileAtomically (const File& newFile, const File& target)
{
    if (newFile == target)
        return true;

    if (! newFile.exists())
        return false;

    int error = 0;

    if (renameOver (newFile, target, error))
        return syncFolders (newFile, target);

    if (error != EXDEV)
        return false;

    return copyFileDurably (newFile, target) && newFile.deleteFile() && syncToDisk (newFile.getParentDirectory());
}

bool moveFileDurably (const File& source, const File& destination)
{
    if (source == destination)
        return true;

    if (! source.exists() || ! syncToDisk (source))
        return false;

    return replaceFileAtomically (source, destination);
}

//==============================================================================
namespace
{
    uint16 littleEndianShortAt (const MemoryBlock& data, size_t offset)
    {
        return ByteOrder::littleEndianShort (static_cast<const char*> (data.getData()) + offset);
    }

    uint32 littleEndianIntAt (const MemoryBlock& data, size_t offset)
    {
        return ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + offset);
    }

    constexpr uint32 endOfCentralDirectorySignature = 0x06054b50;
    constexpr uint32 centralHeaderSignature = 0x02014b50;
    constexpr size_t endRecordSize = 22, centralHeaderSize = 46;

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
}

DurableZipArchive::DurableZipArchive (const File& archiveFile)
    : archive (archiveFile), zip (archiveFile)
{
    records = readCentralDirectory (archiveFile, archiveReadable);
}

// Finds the central directory the way the framework's ZipFile does (the last
// end record within the final megabyte, and its allowance for archives whose
// offset points just past the first header's signature), so that record i here
// describes the framework's entry i.
std::vector<DurableZipArchive::CentralRecord> DurableZipArchive::readCentralDirectory (const File& archiveFile,
                                                                                      bool& readable)
{
    std::vector<CentralRecord> result;
    readable = false;

    FileInputStream in (archiveFile);
    if (! in.openedOk())
        return result;

    auto total = in.getTotalLength();
    auto tailStart = jmax ((int64) 0, total - 1048576 - (int64) endRecordSize);
    MemoryBlock tail;

    if (! in.setPosition (tailStart) || in.readIntoMemoryBlock (tail, (ssize_t) (total - tailStart)) != (size_t) (total - tailStart)
        || tail.getSize() < endRecordSize)
        return result;

    auto endRecord = (int64) tail.getSize() - (int64) endRecordSize;
    while (endRecord >= 0 && littleEndianIntAt (tail, (size_t) endRecord) != endOfCentralDirectorySignature)
        --endRecord;

    if (endRecord < 0)
        return result;

    auto numEntries = (int) littleEndianShortAt (tail, (size_t) endRecord + 10);
    auto offset = (int64) littleEndianIntAt (tail, (size_t) endRecord + 16);

    if (offset >= 4 && in.setPosition (offset) && (uint32) in.readInt() != centralHeaderSignature)
        if (in.setPosition (offset - 4) && (uint32) in.readInt() == centralHeaderSignature)
            offset -= 4;

    if (offset < 0 || offset >= total)
        return result;

    MemoryBlock directory;
    auto size = (size_t) (total - offset);

    if (! in.setPosition (offset) || in.readIntoMemoryBlock (directory, (ssize_t) size) != size)
        return result;

    readable = true;

    for (size_t pos = 0; (int) result.size() < numEntries && pos + centralHeaderSize <= size;)
    {
        auto nameLength = (size_t) littleEndianShortAt (directory, pos + 28);

        if (pos + centralHeaderSize + nameLength > size)
            break;

        result.push_back ({ String::fromUTF8 (static_cast<const char*> (directory.getData()) + pos + centralHeaderSize,
                                              (int) nameLength),
                            littleEndianIntAt (directory, pos + 16),
                            (int64) littleEndianIntAt (directory, pos + 24) });

        pos += centralHeaderSize + nameLength + littleEndianShortAt (directory, pos + 30)
                                              + littleEndianShortAt (directory, pos + 32);
    }

    return result;
}

Result DurableZipArchive::copyVerified (InputStream& in, OutputStream& out, const CentralRecord& record)
{
    HeapBlock<char> buffer (copyBufferSize);
    uLong crc = crc32 (0, nullptr, 0);
    int64 total = 0;

    // One byte more than declared is enough to know the entry is too long, and
    // it bounds what a crafted entry can make us write.
    while (total <= record.uncompressedSize)
    {
        auto wanted = (int) jmin ((int64) copyBufferSize, record.uncompressedSize + 1 - total);
        auto n = in.read (buffer, wanted);

        if (n <= 0)
            break;

        crc = crc32 (crc, reinterpret_cast<const Bytef*> (buffer.get()), (uInt) n);
        total += n;

        if (! out.write (buffer, (size_t) n))
            return Result::fail ("Can't write " + record.name);
    }

    if (total != record.uncompressedSize)
        return Result::fail ("Entry " + record.name + " holds " + (total > record.uncompressedSize ? "more" : "less")
                             + " than its declared " + String (record.uncompressedSize) + " bytes");

    if ((uint32) crc != record.crc)
        return Result::fail ("Entry " + record.name + " fails its CRC check");

    return Result::ok();
}

Result DurableZipArchive::uncompressEntry (int index, const File& targetDirectory)
{
    auto* entry = zip.getEntry (index);

    if (entry == nullptr)
        return Result::fail ("No entry " + String (index) + " in " + archive.getFullPathName());

    // The name is the archive's bytes as they stand; nothing else may touch it
    // before it is known to be valid UTF-8.
    auto* rawName = entry->filename.toRawUTF8();

    if (! UntrustedText::isValidUtf8 (rawName, std::strlen (rawName)))
        return Result::fail ("Can't unpack " + UntrustedText::toValidUtf8 (entry->filename)
                             + ": its name is not valid UTF-8");

    auto path = entry->filename.replaceCharacter ('\\', '/');

    if (path.isEmpty())
        return Result::ok();

    auto fail = [&] (const String& why) { return Result::fail ("Can't unpack " + entry->filename + ": " + why); };
    auto targetFile = targetDirectory.getChildFile (path);

    if (! isSafeEntryName (path) || ! targetFile.isAChildOf (targetDirectory))
        return fail ("its name leads outside " + targetDirectory.getFullPathName());

    if (path.endsWithChar ('/'))
    {
        auto created = targetFile.createDirectory();
        return created.wasOk() ? created : fail (created.getErrorMessage());
    }

    if (entry->isSymbolicLink)
        return fail ("symbolic links are not unpacked");

    if ((size_t) index >= records.size() || records[(size_t) index].name != entry->filename
        || records[(size_t) index].uncompressedSize != entry->uncompressedSize)
        return fail ("the archive's directory is damaged");

    auto folder = targetFile.getParentDirectory();

    if (leadsThroughLink (targetDirectory, folder))
        return fail ("its folder leads through a symbolic link");

    if (auto created = folder.createDirectory(); created.failed())
        return fail (created.getErrorMessage());

    std::unique_ptr<InputStream> in (zip.createStreamForEntry (index));

    if (in == nullptr)
        return fail ("the archive can't be read");

    auto written = writeFileDurably (targetFile, [&] (OutputStream& out)
    {
        return copyVerified (*in, out, records[(size_t) index]);
    });

    if (written.failed())
        return fail (written.getErrorMessage());

    targetFile.setLastModificationTime (entry->fileTime);
    targetFile.setLastAccessTime (entry->fileTime);
    return Result::ok();
}

Result DurableZipArchive::uncompressTo (const File& targetDirectory)
{
    if (! archiveReadable)
        return Result::fail ("Can't read the archive " + archive.getFullPathName());

    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (auto result = uncompressEntry (i, targetDirectory); result.failed())
            return result;

    return Result::ok();
}
