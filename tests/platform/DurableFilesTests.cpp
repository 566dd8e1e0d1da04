// Durable copy, replace, move and unzip under real faults: whatever fails, the
// destination keeps its old bytes and no temporary is left behind.

#include "platform/DurableFiles.h"
#include "platform/DurableZipArchive.h"
#include "support/CrashPoints.h"
#include "support/FaultInjection.h"
#include "support/ProgramRunner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>

using namespace qeltest;

namespace
{
    // The same size and seed give the same bytes, so a test can rebuild or compare its data
    // freely, while different seeds keep old and new content apart. The base value rises by one
    // every 7 bytes and wraps at 251, so it repeats after 7 * 251 = 1757 bytes. About one byte in
    // four is then XORed with a random value.
    MemoryBlock someBytes (size_t size, int seed)
    {
        // Compressible but not trivial, like audio data.
        MemoryBlock data (size);
        Random random (seed);
        auto* bytes = static_cast<uint8*> (data.getData());
        for (size_t i = 0; i < size; ++i)
            bytes[i] = (uint8) ((i / 7) % 251 ^ (random.nextInt (4) == 0 ? (size_t) random.nextInt (256) : 0u));
        return data;
    }

    // ASSERT_TRUE returns only from this helper, which must therefore stay void. The calling test
    // runs on after a failed write, with the failure recorded.
    void writeBytes (const File& file, const MemoryBlock& data)
    {
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize())) << file.getFullPathName();
    }

    // Checks, inside a child, that `file` still holds `bytes` and that `folder`
    // holds nothing but `expectedNames`.
    void checkUntouched (Findings& f, const File& file, const MemoryBlock& bytes, const File& folder,
                         const StringArray& expectedNames)
    {
        f.check (fileBytes (file) == bytes, file.getFileName() + " lost its old bytes");
        // StringArray compares in order, so expectedNames has to follow the order namesIn gives.
        // The lists in these tests are in byte order, with capitals before small letters.
        auto names = namesIn (folder);
        f.check (names == expectedNames, "left in the folder: " + names.joinIntoString (", "));
    }
}

//==============================================================================
TEST (DurableCopy, KeepsTheContractOfFileCopyFileTo)
{
    ScratchFolder scratch;
    auto source = scratch / "source.qel", dest = scratch / "dest.qel";
    auto data = someBytes (70000, 1), old = someBytes (1000, 2);
    writeBytes (source, data);

    // A missing source must fail before anything appears at the destination, not leave an empty
    // file there.
    EXPECT_FALSE (copyFileDurably (scratch / "missing", dest));
    EXPECT_FALSE (dest.exists());

    EXPECT_TRUE (copyFileDurably (source, dest));
    EXPECT_EQ (fileBytes (dest), data);

    // The destination now shrinks to 1000 bytes before the 70000-byte source replaces it, so a
    // copy that left the old file in place would show in the comparison.
    writeBytes (dest, old);
    EXPECT_TRUE (copyFileDurably (source, dest)) << "an existing destination is replaced";
    EXPECT_EQ (fileBytes (dest), data);

    // Copying a file onto itself counts as success and must keep its content. Emptying or deleting
    // the destination before reading the source would lose it.
    EXPECT_TRUE (copyFileDurably (source, source));
    EXPECT_EQ (fileBytes (source), data);

    // An empty source is a valid copy, not a failure. getSize also gives 0 for a file that does
    // not exist, so it is the folder listing at the end that proves dest.qel is still there.
    auto empty = scratch / "empty";
    ASSERT_TRUE (empty.create());
    EXPECT_TRUE (copyFileDurably (empty, dest));
    EXPECT_EQ (dest.getSize(), 0);

    auto folder = scratch / "folder";
    folder.createDirectory();
    EXPECT_FALSE (copyFileDurably (folder, scratch / "copy-of-folder")) << "a directory is not a file to copy";
    EXPECT_FALSE (copyFileDurably (source, folder)) << "a directory in the way is not replaced";
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (copyFileDurably (source, (scratch / "no-such-folder").getChildFile ("dest")));

    // One listing covers all the calls above: no temporary is left, and neither copy-of-folder nor
    // no-such-folder was made by the copies that failed.
    EXPECT_EQ (namesIn (scratch.get()), StringArray ({ "dest.qel", "empty", "folder", "source.qel" }));
}

TEST (DurableCopy, FullDiskLeavesTheDestinationByteForByte)
{
    ScratchFolder scratch;
    auto disk = scratch / "disk";
    disk.createDirectory();
    auto source = scratch / "source.qel";
    auto data = someBytes (200000, 3), old = someBytes (30000, 4);
    writeBytes (source, data);

    // The 1 MiB file system is mounted over `disk` for the child, while the source stays outside
    // it and remains readable when the disk is full.
    auto conditions = ChildConditions().withTmpfs (disk, 1024 * 1024);
    QEL_SKIP_UNLESS_POSSIBLE (conditions);

    // The framework's own copy fails the same checks: it deletes first and
    // reports a cut-short copy as success.
    struct Case { const char* name; std::function<bool (const File&, const File&)> copy; bool holds; };
    const Case cases[] =
    {
        { "copyFileDurably",  copyFileDurably, true },
        { "File::copyFileTo", [] (const File& s, const File& d) { return s.copyFileTo (d); }, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto result = runInChild (conditions, [&] (Findings& f)
        {
            auto dest = disk.getChildFile ("dest.qel");
            // The old file is written here in the child, because the tmpfs hides whatever the
            // parent puts in `disk`, and before fillDisk, because afterwards there would be no
            // room for it. The name "fill" in the expected list is the file that fillDisk leaves.
            writeBytes (dest, old);
            f.check (fillDisk (disk), "the disk did not fill");
            f.check (! c.copy (source, dest), "the copy reported success");
            checkUntouched (f, dest, old, disk, { "dest.qel", "fill" });
        });

        // For File::copyFileTo a child with findings is the expected result. This shows that the
        // checks can tell a lossy copy from a durable one, and the test fails if that copy ever
        // passes them.
        EXPECT_EQ (result.ok(), c.holds) << result.describe();
    }
}

TEST (DurableCopy, FileSizeLimitImmutableAndReadOnlyFailWithoutLoss)
{
    ScratchFolder scratch;
    auto source = scratch / "source.qel";
    auto data = someBytes (100000, 5), old = someBytes (20000, 6);
    writeBytes (source, data);

    // The destination has a folder of its own, so that the folder can be made read-only or
    // immutable without affecting the source, and so that a leftover temporary is the only thing
    // that could add a name to it.
    auto target = scratch / "target";
    target.createDirectory();
    auto dest = target.getChildFile ("dest.qel");

    // The old bytes are written in the parent before the child starts, since under the read-only
    // mount the child could not write them itself.
    auto expectCopyFails = [&] (const ChildConditions& conditions)
    {
        writeBytes (dest, old);
        auto result = runInChild (conditions, [&] (Findings& f)
        {
            f.check (! copyFileDurably (source, dest), "the copy reported success");
            checkUntouched (f, dest, old, target, { "dest.qel" });
        });
        EXPECT_TRUE (result.ok()) << result.describe();
    };

    {
        SCOPED_TRACE ("RLIMIT_FSIZE below the source's size");
        // The limit of 50000 lies between the 20000 old bytes and the 100000 of the source, so the
        // copy can start but is stopped about halfway.
        expectCopyFails (ChildConditions().withFileSizeLimit (50000));
    }

    {
        SCOPED_TRACE ("read-only bind mount");
        auto readOnly = ChildConditions().withReadOnly (target);
        // A plain `if` leaves out only this condition. GTEST_SKIP would return from the whole
        // test, and the immutable cases below would not run either.
        if (whyCannotRun (readOnly).isEmpty())
            expectCopyFails (readOnly);
    }

    if (auto why = whyImmutableUnavailable (scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;

    {
        SCOPED_TRACE ("immutable destination");
        // The old bytes have to be in place before the lock, as an immutable file refuses writes.
        // The block ends the lock's scope before the next one locks the folder and before the
        // scratch folder is destroyed.
        writeBytes (dest, old);
        ScopedImmutable locked (dest);
        ASSERT_TRUE (locked.isSet());
        EXPECT_FALSE (copyFileDurably (source, dest));
        EXPECT_EQ (fileBytes (dest), old);
        // A temporary can still be created beside an immutable file; only putting it over the
        // destination fails. The copy then has to remove that temporary again.
        EXPECT_EQ (namesIn (target), StringArray ("dest.qel"));
    }

    {
        SCOPED_TRACE ("immutable folder");
        // Here no name in the folder can be added, removed or renamed, but dest itself could still
        // be written in place. Comparing its bytes catches a copy that falls back to overwriting
        // it directly.
        ScopedImmutable locked (target);
        ASSERT_TRUE (locked.isSet());
        EXPECT_FALSE (copyFileDurably (source, dest));
        EXPECT_EQ (fileBytes (dest), old);
        EXPECT_EQ (namesIn (target), StringArray ("dest.qel"));
    }
}

TEST (DurableCopy, EachFailingCallOfTheCopyIsReported)
{
    ScratchFolder scratch;
    auto source = scratch / "source.qel", dest = scratch / "dest.qel";
    auto data = someBytes (100000, 7), old = someBytes (5000, 8);
    writeBytes (source, data);
    auto log = scratch / "faults.log";

    // `paths` is the pattern of files whose calls fail, and `afterBytes` is how much may be
    // written first: 0 fails the first write, 40000 lets through part of the 100000 bytes. The
    // calls that carry no byte count use -1. The temporary matches *.partial, while the rename is
    // matched by its destination.
    struct Case { const char* paths; const char* calls; int64 afterBytes; };
    const Case cases[] =
    {
        { "*.partial",   "write",  0 },
        { "*.partial",   "write",  40000 },     // cut short in the middle
        { "*.partial",   "fsync",  -1 },
        { "*.partial",   "close",  -1 },
        { "*/dest.qel",  "rename", -1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (String (c.calls) + " after " + String (c.afterBytes));
        writeBytes (dest, old);
        // A log left from the previous case would make the existence check after the run pass even
        // if this case's fault was never met.
        log.deleteFile();

        auto conditions = ChildConditions().withShim ({ c.paths, c.calls, "EIO", c.afterBytes, log });
        QEL_SKIP_UNLESS_POSSIBLE (conditions);

        auto result = runInChild (conditions, [&] (Findings& f)
        {
            f.check (! copyFileDurably (source, dest), "the copy reported success");
            // faults.log belongs to the expected names because it is deleted before each run and
            // comes back when the fault strikes. A missing fault therefore fails here as well.
            checkUntouched (f, dest, old, scratch.get(), { "dest.qel", "faults.log", "source.qel" });
        });

        EXPECT_TRUE (result.ok()) << result.describe();
        EXPECT_TRUE (log.existsAsFile()) << "the fault was never met";
    }
}

TEST (DurableCopy, AFileSystemThatCannotSyncLosesNothing)
{
    // Such file systems say EINVAL for every sync of a file or a folder; the
    // copy is complete there all the same. Any other error of the sync fails it.
    ScratchFolder scratch;
    auto source = scratch / "source.qel", dest = scratch / "dest.qel";
    auto data = someBytes (20000, 11), old = someBytes (500, 12);
    writeBytes (source, data);
    auto log = scratch / "faults.log";

    for (auto error : { EINVAL, EIO })
    {
        SCOPED_TRACE (std::strerror (error));
        writeBytes (dest, old);
        log.deleteFile();

        // The star directly after the folder's path makes the pattern match the folder itself as
        // well as everything in it, so the syncs of the temporary and of the folder both fail.
        auto conditions = ChildConditions().withShim ({ scratch.get().getFullPathName() + "*", "fsync", String (error), -1, log });
        QEL_SKIP_UNLESS_POSSIBLE (conditions);

        // This is the outcome expected of the copy: true for EINVAL, where the refused syncs are
        // tolerated, and false for EIO, where the old bytes have to stay.
        auto canSync = error == EINVAL;
        auto result = runInChild (conditions, [&] (Findings& f)
        {
            f.check (copyFileDurably (source, dest) == canSync, "the copy reported the wrong outcome");
        });

        EXPECT_TRUE (result.ok()) << result.describe();
        EXPECT_EQ (fileBytes (dest), canSync ? data : old);
        EXPECT_EQ (namesIn (scratch.get()), StringArray ({ "dest.qel", "faults.log", "source.qel" }));
        // The log holds one line for each sync that was refused. A closing newline would count as
        // one more, empty line in fromLines, so it is trimmed off first.
        EXPECT_EQ (StringArray::fromLines (log.loadFileAsString().trim()).size(), canSync ? 2 : 1)
            << "file and folder are both synced, or the copy stops at the file";
    }
}

//==============================================================================
TEST (DurableReplace, RenamesOverTheTargetAndCopiesAcrossFileSystems)
{
    ScratchFolder scratch;
    auto newFile = scratch / "new.qel", target = scratch / "target.qel";
    auto data = someBytes (50000, 9), old = someBytes (3000, 10);

    // With no source there is nothing to move, and the target does not exist yet either.
    EXPECT_FALSE (moveFileDurably (newFile, target));

    writeBytes (newFile, data);
    writeBytes (target, old);
    EXPECT_TRUE (moveFileDurably (newFile, target));
    EXPECT_EQ (fileBytes (target), data);
    EXPECT_FALSE (newFile.exists());

    // The second move goes the other way in size, 3000 bytes over 50000, so no tail of the longer
    // file may survive.
    writeBytes (newFile, old);
    EXPECT_TRUE (moveFileDurably (newFile, target));
    EXPECT_EQ (fileBytes (target), old);
    EXPECT_FALSE (newFile.exists());
    // Moving a file onto itself succeeds and keeps it. A move that copied and then deleted its
    // source would leave nothing.
    EXPECT_TRUE (moveFileDurably (target, target));
    EXPECT_EQ (fileBytes (target), old);

    auto folder = scratch / "folder";
    folder.createDirectory();
    writeBytes (newFile, data);
    EXPECT_FALSE (moveFileDurably (newFile, folder)) << "a directory in the way is not replaced";
    EXPECT_TRUE (folder.isDirectory());
    // A refused move must not use up its source, so the new file still has all its bytes.
    EXPECT_EQ (fileBytes (newFile), data);

    // A tmpfs in the child is another file system: rename says EXDEV there.
    auto other = scratch / "other-fs";
    other.createDirectory();
    auto conditions = ChildConditions().withTmpfs (other, 1024 * 1024);
    QEL_SKIP_UNLESS_POSSIBLE (conditions);

    auto result = runInChild (conditions, [&] (Findings& f)
    {
        // The source is made inside the child's tmpfs and the target lies outside it, so a rename
        // cannot work. The move has to copy the bytes and then remove the source, and the checks
        // below cover both halves.
        auto across = other.getChildFile ("across.qel");
        writeBytes (across, data);
        f.check (moveFileDurably (across, target), "the move across file systems failed");
        f.check (fileBytes (target) == data, "the target does not hold the moved bytes");
        f.check (! across.exists(), "the moved file is still there");
    });
    EXPECT_TRUE (result.ok()) << result.describe();
}

TEST (DurableReplace, FailedRenameOrSyncKeepsBothFiles)
{
    ScratchFolder scratch;
    auto newFile = scratch / "new.qel", target = scratch / "target.qel";
    auto data = someBytes (50000, 11), old = someBytes (3000, 12);

    // An EIO from rename must end the move; unlike EXDEV it is no reason to fall back to copying,
    // which would report success here.
    for (auto* calls : { "rename", "fsync" })
    {
        SCOPED_TRACE (calls);
        writeBytes (newFile, data);
        writeBytes (target, old);

        // Only the source is synced before the rename; failing it must stop the move.
        auto conditions = ChildConditions().withShim ({ "*/new.qel", calls, "EIO", -1, {} });
        QEL_SKIP_UNLESS_POSSIBLE (conditions);

        // No fault log is needed: if the shim did not match, the move would succeed and the first
        // check would fail.
        auto result = runInChild (conditions, [&] (Findings& f)
        {
            f.check (! moveFileDurably (newFile, target), "the move reported success");
            f.check (fileBytes (target) == old, "the target lost its old bytes");
            f.check (fileBytes (newFile) == data, "the file to move lost its bytes");
        });
        EXPECT_TRUE (result.ok()) << result.describe();
    }
}

// A file already on disk goes into place without its content being synced
// again; the rename still has to reach the disk.
TEST (DurableReplace, FileAlreadyOnDiskIsMovedWithoutSyncingItAgain)
{
    ScratchFolder scratch;
    auto newFile = scratch / "new.qel", target = scratch / "target.qel";
    auto data = someBytes (50000, 13), old = someBytes (3000, 14);

    struct Case { const char* paths; bool moves; };
    // The first two cases make a sync of the file fail under its old and its new name, and the
    // move must succeed because it makes neither. The last pattern is the folder's exact path,
    // without a star, so only the folder's sync fails and the move has to report it.
    const Case cases[] = { { "*/new.qel", true }, { "*/target.qel", true }, { scratch.get().getFullPathName().toRawUTF8(), false } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.paths);
        writeBytes (newFile, data);
        writeBytes (target, old);

        auto conditions = ChildConditions().withShim ({ c.paths, "fsync", "EIO", -1, {} });
        QEL_SKIP_UNLESS_POSSIBLE (conditions);

        auto result = runInChild (conditions, [&] (Findings& f)
        {
            f.check (moveSyncedFileDurably (newFile, target) == c.moves,
                     c.moves ? "the move failed on a sync it need not make" : "the move reported success with its folder unsynced");
            // These two checks hold in the failing case too. The folder is synced after the
            // rename, so by then the bytes are already under the target's name; failure means that
            // this may not outlast a power cut, not that the move was undone.
            f.check (fileBytes (target) == data, "the target does not hold the moved bytes");
            f.check (! newFile.exists(), "the moved file is still there");
        });
        EXPECT_TRUE (result.ok()) << result.describe();
    }

    EXPECT_FALSE (moveSyncedFileDurably (newFile, target)) << "there is nothing to move";
}

//==============================================================================
TEST (DurableWrite, WriterFailureOrDirectoryKeepsTheDestination)
{
    ScratchFolder scratch;
    auto dest = scratch / "settings";
    dest.replaceWithText ("old");

    // The writer puts out some text and then fails. Its own message must reach the caller
    // unchanged, and the partial text must appear neither in the destination nor in a leftover
    // temporary.
    auto result = writeFileDurably (dest, [] (OutputStream& out)
    {
        out.writeString ("half of it");
        return Result::fail ("the content could not be made");
    });

    EXPECT_EQ (result.getErrorMessage(), "the content could not be made");
    EXPECT_EQ (dest.loadFileAsString(), "old");
    EXPECT_EQ (namesIn (scratch.get()), StringArray ("settings"));

    auto folder = scratch / "folder";
    folder.createDirectory();
    EXPECT_TRUE (writeFileDurably (folder, [] (OutputStream&) { return Result::ok(); }).failed());
    EXPECT_TRUE (folder.isDirectory());

    // File names are commonly limited to 255 bytes. Simply adding ".partial" to these 250
    // characters would give 258, so the temporary's name has to be made shorter than that.
    auto longName = scratch / String::repeatedString ("n", 250);
    EXPECT_TRUE (writeFileDurably (longName, [] (OutputStream& out) { out << "x"; return Result::ok(); }).wasOk())
        << "a name near the limit still gets a temporary";
    EXPECT_EQ (longName.loadFileAsString(), "x");
}

//==============================================================================
namespace
{
    struct Entry
    {
        String name;
        MemoryBlock data;
        int level;          // 0 = stored
    };

    MemoryBlock makeZip (const std::vector<Entry>& entries)
    {
        // The builder takes ownership of each stream, and the stream keeps its own copy of the
        // data. The fixed time lets a test check the date of an unpacked file; JUCE counts months
        // from 0, so 2 is March.
        ZipFile::Builder builder;
        for (auto& e : entries)
            builder.addEntry (new MemoryInputStream (e.data, true), e.level, e.name, Time (2024, 2, 3, 4, 5, 6));

        MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    // Offset of an entry's data, from its local header.
    size_t entryDataOffset (const MemoryBlock& zip, const String& name)
    {
        // A local header is 30 fixed bytes, the name, an extra field and then the data; the two
        // lengths are stored at offsets 26 and 28. For "broken.qelx" (11 bytes) without an extra
        // field the data starts 41 bytes after the signature. Matching the signature as well as
        // the name passes over the copy of the name in the central directory.
        auto* bytes = static_cast<const char*> (zip.getData());
        auto nameBytes = name.toStdString();

        for (size_t pos = 0; pos + 30 + nameBytes.size() <= zip.getSize(); ++pos)
            if (ByteOrder::littleEndianInt (bytes + pos) == 0x04034b50
                && std::string (bytes + pos + 30, nameBytes.size()) == nameBytes
                && ByteOrder::littleEndianShort (bytes + pos + 26) == nameBytes.size())
                return pos + 30 + nameBytes.size() + ByteOrder::littleEndianShort (bytes + pos + 28);

        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded and the caller goes on with offset 0.
        ADD_FAILURE() << "no local header for " << name;
        return 0;
    }

    void flipByteAt (MemoryBlock& zip, size_t offset)
    {
        // XOR with a value other than zero changes the byte whatever it was, which writing a
        // constant would not guarantee. The offset is not checked, so it has to lie inside the
        // block.
        static_cast<uint8*> (zip.getData())[offset] ^= 0x5a;
    }
}

TEST (DurableUnzip, UnpacksEveryEntryAndReplacesExistingFiles)
{
    ScratchFolder scratch;
    auto archive = scratch / "data", target = scratch / "target";
    target.createDirectory();

    // Together the entries cover deflated and stored data, a folder that must be created, and an
    // entry with no bytes at all.
    std::vector<Entry> entries { { "Room stereo.qelx", someBytes (120000, 13), 9 },
                                 { "Room true stereo.qelx", someBytes (80000, 14), 0 },
                                 { "docs/readme.txt", MemoryBlock ("read me", 7), 6 },
                                 { "empty.qelx", {}, 9 } };
    writeBytes (archive, makeZip (entries));
    target.getChildFile ("Room stereo.qelx").replaceWithText ("an earlier run's leftover");

    DurableZipArchive zip (archive);
    ASSERT_EQ (zip.getNumEntries(), 4);
    auto result = zip.uncompressTo (target);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();

    for (auto& e : entries)
        EXPECT_EQ (fileBytes (target.getChildFile (e.name)), e.data) << e.name;

    EXPECT_EQ (target.getChildFile ("empty.qelx").getLastModificationTime().getYear(), 2024);
    // The listing shows only the top level, hence docs without its readme. It also proves that no
    // temporary stayed behind.
    EXPECT_EQ (namesIn (target), StringArray ({ "Room stereo.qelx", "Room true stereo.qelx", "docs", "empty.qelx" }));
}

TEST (DurableUnzip, ArchiveMadeByTheZipToolWithDataDescriptors)
{
    if (! haveProgram ("zip"))
        GTEST_SKIP() << "needs the zip tool";

    ScratchFolder scratch;
    auto input = scratch / "input.bin", target = scratch / "target";
    auto data = someBytes (90000, 15);
    writeBytes (input, data);
    target.createDirectory();

    // Read from a pipe, zip streams the entry and puts its CRC after the data.
    auto archive = scratch / "piped.zip";
    // The paths are passed as $0 and $1 instead of being pasted into the command, so spaces in
    // them do no harm. zip names an entry read from standard input "-", which is why the unpacked
    // file has that name.
    ASSERT_EQ (runProgram ({ "sh", "-c", "cat \"$0\" | zip -q \"$1\" -", input.getFullPathName(), archive.getFullPathName() }).exitCode, 0);

    DurableZipArchive zip (archive);
    ASSERT_EQ (zip.getNumEntries(), 1);
    auto result = zip.uncompressTo (target);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (fileBytes (target.getChildFile ("-")), data);
}

TEST (DurableUnzip, DamagedEntryFailsAndLeavesNothingUnderItsName)
{
    ScratchFolder scratch;
    auto archive = scratch / "data", target = scratch / "target";
    target.createDirectory();

    struct Case { const char* what; int level; bool existedBefore; };
    const Case cases[] =
    {
        { "deflated entry, no file before",      9, false },
        { "deflated entry over an older file",   9, true },
        { "stored entry (only the CRC can tell)", 0, false },
        { "stored entry over an older file",     0, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<Entry> entries { { "first.qelx", someBytes (5000, 16), 9 },
                                     { "broken.qelx", someBytes (60000, 17), c.level },
                                     { "after.qelx", someBytes (5000, 18), 9 } };
        auto zipBytes = makeZip (entries);
        // A stored entry is damaged 20100 bytes into its 60000, where only the content changes. A
        // deflated entry is shorter than its content, so there the flip stays near the start, 100
        // bytes in.
        flipByteAt (zipBytes, entryDataOffset (zipBytes, "broken.qelx") + 20000 * (c.level == 0) + 100);
        writeBytes (archive, zipBytes);

        // Each case starts with an empty folder; otherwise first.qelx from the case before would
        // satisfy the check even if nothing was unpacked.
        target.deleteRecursively();
        target.createDirectory();
        auto broken = target.getChildFile ("broken.qelx");
        if (c.existedBefore)
            broken.replaceWithText ("older file");

        DurableZipArchive zip (archive);
        auto result = zip.uncompressTo (target);

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("broken.qelx")) << result.getErrorMessage();
        EXPECT_EQ (fileBytes (target.getChildFile ("first.qelx")), entries[0].data);
        EXPECT_EQ (broken.exists(), c.existedBefore);
        if (c.existedBefore)
        {
            EXPECT_EQ (broken.loadFileAsString(), "older file");
        }
        EXPECT_FALSE (target.getChildFile ("after.qelx").exists()) << "unpacking stops at the first failure";
        // What remains is first.qelx, plus the older broken.qelx where there was one. Any
        // temporary would raise the count.
        EXPECT_EQ (namesIn (target).size(), c.existedBefore ? 2 : 1) << namesIn (target).joinIntoString (", ");
    }
}

TEST (DurableUnzip, RefusesEntriesThatLeaveTheTargetFolder)
{
    ScratchFolder scratch;
    // The target lies one level deeper than usual, so that names climbing out of it land in
    // "inside", for example ok/../../escaped2.txt as inside/escaped2.txt. The listings further
    // down would show such a file.
    auto archive = scratch / "data", target = (scratch / "inside").getChildFile ("target");
    target.createDirectory();

    const char* names[] = { "../escaped.txt", "/tmp/absolute-qel-test.txt", "ok/../../escaped2.txt",
                            "..\\escaped3.txt" };

    for (auto* name : names)
    {
        SCOPED_TRACE (name);
        writeBytes (archive, makeZip ({ { name, MemoryBlock ("evil", 4), 6 } }));

        DurableZipArchive zip (archive);
        ASSERT_EQ (zip.getNumEntries(), 1);
        auto result = zip.uncompressEntry (0, target);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Can't unpack ")) << result.getErrorMessage();
    }

    // A name that is not UTF-8: the framework's String would walk past its end.
    // Marked as UTF-8 (as our archives' names are) it makes the archive unreadable;
    // unmarked it is refused by itself.
    auto zipBytes = makeZip ({ { "cut#.qelx", MemoryBlock ("x", 1), 6 } });
    auto* bytes = static_cast<uint8*> (zipBytes.getData());
    // The loop does not stop at the first match, because the name stands both in the local header
    // and in the central directory. The byte 0xf0 opens a four-byte UTF-8 sequence, but a plain
    // "." follows. Replacing one byte by another keeps all lengths and offsets in the archive
    // valid.
    for (size_t i = 0; i + 4 <= zipBytes.getSize(); ++i)
        if (std::memcmp (bytes + i, "cut#", 4) == 0)
            bytes[i + 3] = 0xf0;
    writeBytes (archive, zipBytes);
    EXPECT_TRUE (DurableZipArchive (archive).uncompressTo (target).failed());

    // The 16-bit flags start at offset 6 of a local header and at offset 8 of a central one, low
    // byte first. Bit 11 is therefore bit 3 (0x08) of the byte at 7 or 9. The bound of 12 keeps
    // both inside the block.
    for (size_t i = 0; i + 12 <= zipBytes.getSize(); ++i)
    {
        auto signature = ByteOrder::littleEndianInt (bytes + i);
        if (signature == 0x04034b50 || signature == 0x02014b50)
            bytes[i + (signature == 0x04034b50 ? 7u : 9u)] &= (uint8) ~0x08u;   // the UTF-8 flag, bit 11
    }
    writeBytes (archive, zipBytes);
    auto invalidName = DurableZipArchive (archive).uncompressTo (target);
    EXPECT_TRUE (invalidName.failed());
    EXPECT_TRUE (invalidName.getErrorMessage().contains ("not valid UTF-8")) << invalidName.getErrorMessage();

    // These checks come after all the refused names, so one look at each level shows that none of
    // them left a file in the target, beside it or above it.
    EXPECT_EQ (namesIn (scratch / "inside"), StringArray ("target"));
    EXPECT_EQ (namesIn (scratch.get()), StringArray ({ "data", "inside" }));
    EXPECT_EQ (namesIn (target).size(), 0);
    EXPECT_FALSE (File ("/tmp/absolute-qel-test.txt").exists());

    // A folder inside the target that is a link to elsewhere is not written through.
    auto elsewhere = scratch / "elsewhere";
    elsewhere.createDirectory();
    // The link is created inside the target and points to `elsewhere`. The entry's name has
    // nothing suspicious in it, so checking the text of the name alone would not stop the write.
    ASSERT_TRUE (elsewhere.createSymbolicLink (target.getChildFile ("linked"), true));
    writeBytes (archive, makeZip ({ { "linked/file.txt", MemoryBlock ("x", 1), 6 } }));
    EXPECT_TRUE (DurableZipArchive (archive).uncompressTo (target).failed());
    EXPECT_EQ (namesIn (elsewhere).size(), 0);
}

TEST (DurableUnzip, UnreadableArchivesFail)
{
    ScratchFolder scratch;
    auto target = scratch / "target";
    target.createDirectory();

    EXPECT_TRUE (DurableZipArchive (scratch / "missing").uncompressTo (target).failed());

    auto notZip = scratch / "not-a-zip";
    notZip.replaceWithText ("no archive here");
    EXPECT_TRUE (DurableZipArchive (notZip).uncompressTo (target).failed());

    auto zipBytes = makeZip ({ { "a.qelx", someBytes (40000, 19), 9 } });
    auto truncated = scratch / "truncated";
    // A zip's central directory stands at its end, so the first half of the file has lost the list
    // of entries.
    writeBytes (truncated, MemoryBlock (zipBytes.getData(), zipBytes.getSize() / 2));
    EXPECT_TRUE (DurableZipArchive (truncated).uncompressTo (target).failed());

    EXPECT_EQ (namesIn (target).size(), 0);
}

TEST (DurableUnzip, FullDiskDuringAnEntryKeepsTheOlderFile)
{
    ScratchFolder scratch;
    auto archive = scratch / "data", target = scratch / "target";
    target.createDirectory();
    auto big = someBytes (400000, 20);
    writeBytes (archive, makeZip ({ { "small.qelx", someBytes (1000, 21), 9 }, { "big.qelx", big, 0 } }));

    // 256 KiB is 262144 bytes: enough for small.qelx and the older file, but not for the 400000
    // bytes of big.qelx, so the disk fills in the middle of that entry.
    auto conditions = ChildConditions().withTmpfs (target, 256 * 1024);
    QEL_SKIP_UNLESS_POSSIBLE (conditions);

    auto result = runInChild (conditions, [&] (Findings& f)
    {
        target.getChildFile ("big.qelx").replaceWithText ("older big");
        auto unpacked = DurableZipArchive (archive).uncompressTo (target);
        f.check (unpacked.failed(), "unpacking onto a full disk reported success");
        f.check (unpacked.getErrorMessage().contains ("big.qelx"), "the failure does not name the entry: "
                                                                   + unpacked.getErrorMessage());
        f.check (target.getChildFile ("big.qelx").loadFileAsString() == "older big", "the older file was lost");
        // The entry unpacked before the failure stays, and the unfinished temporary of big.qelx
        // must be gone.
        auto names = namesIn (target);
        f.check (names == StringArray ({ "big.qelx", "small.qelx" }), "left: " + names.joinIntoString (", "));
    });
    EXPECT_TRUE (result.ok()) << result.describe();
}

TEST (DurableUnzip, AFolderThatCannotBeSyncedFailsTheUnpacking)
{
    ScratchFolder scratch;
    auto archive = scratch / "data", target = scratch / "target";
    target.createDirectory();
    writeBytes (archive, makeZip ({ { "Hall.qelx", someBytes (5000, 33), 9 }, { "Club.qelx", someBytes (5000, 34), 9 } }));

    // Only the folder's own path: the entries' data syncs pass.
    auto result = runInChild (ChildConditions().withShim ({ target.getFullPathName(), "fsync", "EIO", -1, {} }), [&] (Findings& f)
    {
        auto unpacked = DurableZipArchive (archive).uncompressTo (target);
        // The folder is synced only after the last entry, so the failure is reported under
        // Club.qelx, and only Hall.qelx counts as unpacked.
        f.check (unpacked.failed(), "an unsynced folder was reported as unpacked");
        f.check (unpacked.getErrorMessage().contains ("Club.qelx"), "the failure names no entry: " + unpacked.getErrorMessage());
        f.check (unpacked.unpackedNames == StringArray ("Hall.qelx"), "unpacked: " + unpacked.unpackedNames.joinIntoString (", "));
        f.check (getLastFileError() == EIO, "the error is not the sync's: " + String (getLastFileError()));
    });
    EXPECT_TRUE (result.ok()) << result.describe();
}

// Each folder is synced once, after the last entry: a power cut at any moment
// leaves each entry whole or not there (a leftover temporary at most), and
// once the call has returned it takes none of them, also in folders that the
// archive makes, one inside another, and folders with no file of their own.
TEST (DurableUnzip, EachEntryIsWholeOrAbsentAfterAPowerCutAndAllAreThereOnceItReturned)
{
    struct Case
    {
        const char* label;
        std::vector<Entry> entries;
    };
    // The nested cases have folders that hold no file of their own, such as docs or a/b. Their
    // names must reach the disk too, or the files below them would be lost. Placing the root entry
    // first or last varies which folder is written to at the end.
    const Case cases[] = {
        { "entries beside each other", { { "Hall.qelx", someBytes (70000, 31), 0 }, { "Club.qelx", someBytes (50000, 32), 9 },
                                         { "docs/readme.txt", MemoryBlock ("read me", 7), 6 } } },
        { "only nested entries", { { "docs/en/readme.txt", someBytes (3000, 41), 9 }, { "docs/en/notes.txt", someBytes (2000, 42), 0 } } },
        { "a root entry first", { { "Hall.qelx", someBytes (9000, 43), 9 }, { "docs/en/readme.txt", someBytes (3000, 44), 9 } } },
        { "a root entry last", { { "a/b/c/deep.txt", someBytes (3000, 45), 9 }, { "a/top.txt", someBytes (100, 46), 0 }, { "Club.qelx", someBytes (9000, 47), 9 } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScratchFolder scratch;
        auto archive = scratch / "data", target = scratch / "target";
        writeBytes (archive, makeZip (c.entries));

        // Each run needs an empty target, as files from an earlier run would look like entries
        // that survived the cut. The archive lies outside the target and is left alone.
        auto prepare = [&] { target.deleteRecursively(); target.createDirectory(); };
        auto body = [&] (Findings& f)
        {
            auto unpacked = DurableZipArchive (archive).uncompressTo (target);
            f.check (unpacked.wasOk(), "the unpacking failed: " + unpacked.getErrorMessage());
        };

        auto points = CrashPoints::forEveryCrashPoint (target, CrashPoints::Mode::powerCut, prepare, body,
            [&] (int64 k, const CrashPoints::Run& run)
            {
                for (auto& e : c.entries)
                {
                    // An entry that is found must be whole in every run. One that is missing is
                    // accepted only if the run was killed before the call returned. Only the
                    // entries' own names are looked up, so a leftover temporary does not count
                    // against the run.
                    auto found = run.contents.find (e.name);
                    if (found != run.contents.end())
                        EXPECT_EQ (found->second, e.data) << "cut " << k << ": " << e.name << " is there, but not whole";
                    else
                        EXPECT_TRUE (run.killed) << "cut " << k << " after the call returned: " << e.name << " is lost";
                }
            });
        // With no crash points the callback would never run and the test would pass without
        // checking anything.
        EXPECT_GT (points, 3);
    }
}
