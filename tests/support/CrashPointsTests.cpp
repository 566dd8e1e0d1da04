// Crash points must stop a run exactly where they say and rebuild a power cut
// as harshly as a sound file system may; then they show the durable writes
// keep old or new content at every point, and catch writes that do not.

#include "platform/DurableFiles.h"
#include "support/CrashPoints.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace qeltest;
using Contents = CrashPoints::Contents;
using Mode = CrashPoints::Mode;

namespace
{
    // Stops before the terminating zero, so bytes ("") is an empty block, equal to what a file of
    // no bytes holds.
    MemoryBlock bytes (const char* text)
    {
        return MemoryBlock (text, std::strlen (text));
    }

    // Gives one line for a whole folder, so that tests can compare these strings and a mismatch
    // prints both states readably. A key that ends in '/' stands for a folder and shows without
    // data: "b" holding "Hel" beside a folder "sub" reads { b="Hel", sub/ }.
    String describe (const Contents& contents)
    {
        StringArray parts;
        for (auto& [path, data] : contents)
            parts.add (path + (path.endsWithChar ('/') ? String() : "=\"" + data.toString() + "\""));
        return "{ " + parts.joinIntoString (", ") + " }";
    }

    // Plain system calls on paths, each failure a finding, so a body says
    // exactly which changes it makes.
    struct Calls
    {
        // Held by reference, so a Calls must not outlive the Findings of the run it was made for.
        Findings& f;

        // A failed open is recorded and its negative descriptor still returned, so the calls that
        // follow on it fail too and add their own findings. The permission bits matter only when
        // flags hold O_CREAT.
        int open (const File& file, int flags) const
        {
            auto fd = ::open (file.getFullPathName().toRawUTF8(), flags | O_CLOEXEC, 0644);
            f.check (fd >= 0, "open " + file.getFileName());
            return fd;
        }

        // Makes exactly one write call. A short write becomes a finding and is not continued,
        // because a second call would be one more change and shift the numbers of all later crash
        // points.
        void write (int fd, const char* text) const
        {
            f.check (::write (fd, text, std::strlen (text)) == (ssize_t) std::strlen (text), "write");
        }

        void sync (int fd) const                    { f.check (::fsync (fd) == 0, "fsync"); }
        // The result is not looked at, and closing is no change: the numbered body below gives its
        // closes no number.
        void close (int fd) const                   { ::close (fd); }

        // An fsync on a folder saves its entries, that is the names made, renamed or removed in
        // it, but not the data of the files they lead to. The open is not checked on its own,
        // since fsync on a bad descriptor already gives a finding.
        void syncFolder (const File& folder) const
        {
            auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            sync (fd);
            close (fd);
        }

        void rename (const File& from, const File& to) const
        {
            f.check (::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0, "rename");
        }

        void unlink (const File& file) const
        {
            f.check (::unlink (file.getFullPathName().toRawUTF8()) == 0, "unlink " + file.getFileName());
        }

        void mkdir (const File& folder) const
        {
            f.check (::mkdir (folder.getFullPathName().toRawUTF8(), 0755) == 0, "mkdir " + folder.getFileName());
        }
    };

    // Empties the folder first, because the run before may have left files in it. The assertions
    // need a function that returns void, and they end only this function, not the test that called
    // it.
    void makeFolderWith (const File& folder, const Contents& files)
    {
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory().wasOk());
        for (auto& [name, data] : files)
            ASSERT_TRUE (folder.getChildFile (name).replaceWithData (data.getData(), data.getSize()));
    }
}

//==============================================================================
TEST (CrashPoints, CountsEveryChangeInTheFolderAndStopsJustBeforeEach)
{
    ScratchFolder scratch;
    // The two folders are siblings in one scratch folder, so only the path tells a counted change
    // from one that is not.
    auto folder = scratch / "watched", outside = scratch / "outside";
    ASSERT_TRUE (outside.createDirectory().wasOk());

    // Runs again from the start for each crash point, so it must make the same changes in the same
    // order every time. The number beside a call is its place in the count, and the table below
    // has to follow it: a call added here needs its own entry there.
    auto body = [&] (Findings& f)
    {
        Calls c { f };

        // Nothing outside the folder counts, nor reading inside it.
        auto other = c.open (outside.getChildFile ("x"), O_CREAT | O_WRONLY | O_TRUNC);
        c.write (other, "not counted");
        c.sync (other);
        c.close (other);
        c.rename (outside.getChildFile ("x"), outside.getChildFile ("y"));
        c.syncFolder (outside);

        auto a = folder.getChildFile ("a");
        auto fd = c.open (a, O_CREAT | O_WRONLY | O_TRUNC);                           // 1
        c.write (fd, "hello");                                                         // 2
        // The field iov_base is a plain void*, hence the casts; writev only reads from it. The two
        // parts hold 4 + 2 = 6 bytes.
        iovec parts[] = { { (void*) " wor", 4 }, { (void*) "ld", 2 } };
        // Two buffers but one call, so one change: the table goes from "hello" straight to "hello
        // world", with no state in between.
        f.check (::writev (fd, parts, 2) == 6, "writev");                              // 3
        // Overwrites the first byte only and leaves the descriptor's own offset alone, which turns
        // "hello world" into "Hello world".
        f.check (::pwrite (fd, "H", 1, 0) == 1, "pwrite");                             // 4
        // A sync alters nothing that can be read back, yet it counts, since a cut just before it
        // and one just after can differ. That is why some neighbours in the table are equal.
        c.sync (fd);                                                                   // 5
        f.check (::ftruncate (fd, 3) == 0, "ftruncate");                               // 6
        f.check (::fdatasync (fd) == 0, "fdatasync");                                  // 7
        c.close (fd);

        auto reader = c.open (a, O_RDONLY);
        c.close (reader);

        c.rename (a, folder.getChildFile ("b"));                                       // 8
        c.syncFolder (folder);                                                         // 9
        c.mkdir (folder.getChildFile ("sub"));                                         // 10
        // Goes through the C library's remove rather than unlink, to show that this way of
        // deleting a file is counted as well.
        f.check (std::remove (folder.getChildFile ("b").getFullPathName().toRawUTF8()) == 0, "remove"); // 11
        f.check (::rmdir (folder.getChildFile ("sub").getFullPathName().toRawUTF8()) == 0, "rmdir");    // 12
    };

    // What the folder holds just before change k.
    const std::vector<Contents> before =
    {
        {},
        { { "a", bytes ("") } },
        { { "a", bytes ("hello") } },
        { { "a", bytes ("hello world") } },
        { { "a", bytes ("Hello world") } },
        { { "a", bytes ("Hello world") } },
        { { "a", bytes ("Hel") } },
        { { "a", bytes ("Hel") } },
        { { "b", bytes ("Hel") } },
        { { "b", bytes ("Hel") } },
        { { "b", bytes ("Hel") }, { "sub/", {} } },
        { { "sub/", {} } },
    };

    makeFolderWith (folder, {});
    // Runs the body to its end to learn the total. It must match the table's twelve entries, one
    // for each change, or the loop below would compare the wrong states.
    auto whole = CrashPoints::countChanges (folder, body);
    ASSERT_TRUE (whole.child.ok()) << whole.child.describe();
    EXPECT_FALSE (whole.killed);
    EXPECT_EQ (whole.changes, (int64) before.size());
    EXPECT_TRUE (whole.contents.empty()) << describe (whole.contents);

    // Changes count from 1 and the table from 0, so the state before change k is before[k - 1].
    // For k = 9 the rename is done and the folder sync is not, and the folder holds "b" with
    // "Hel".
    for (size_t k = 1; k <= before.size(); ++k)
    {
        makeFolderWith (folder, {});
        // A killed process loses nothing it has already handed to the system: at k = 3 "hello" is
        // expected although no sync has run yet.
        auto run = CrashPoints::crashAt ((int64) k, folder, body, Mode::processKill);
        EXPECT_TRUE (run.killed) << "k = " << k << ": " << run.child.describe();
        EXPECT_TRUE (run.child.findings.isEmpty()) << run.child.findings;
        EXPECT_EQ (describe (run.contents), describe (before[k - 1])) << "k = " << k;
    }

    makeFolderWith (folder, {});
    // Asks for change 13 of a body that makes 12, so the crash point is never reached.
    auto past = CrashPoints::crashAt ((int64) before.size() + 1, folder, body, Mode::processKill);
    EXPECT_FALSE (past.killed) << "a run with fewer changes ends normally";
    EXPECT_TRUE (past.child.ok()) << past.child.describe();
    EXPECT_EQ (past.changes, (int64) before.size());
}

//==============================================================================
TEST (CrashPoints, PowerCutKeepsOnlyWhatWasSynced)
{
    // One rule of the power cut: the folder's content at the start, the calls made on it, and what
    // must be left once everything not synced is taken away.
    struct Case
    {
        const char* name;
        Contents start;
        std::function<void (const Calls&, const File&)> body;
        Contents afterCut;
    };

    // Never syncs the folder, so whether the name lasts is left to each case. Because of O_TRUNC,
    // an existing file loses its content before the new text is written.
    auto writeNew = [] (const Calls& c, const File& file, const char* text, bool sync)
    {
        auto fd = c.open (file, O_CREAT | O_WRONLY | O_TRUNC);
        c.write (fd, text);
        if (sync)
            c.sync (fd);
        c.close (fd);
    };

    // File and folder syncs are separate promises: a file's sync saves its data, its folder's sync
    // saves its name, and neither stands in for the other. The one unsynced change expected to
    // last is a truncation, because old data gone and new data missing is the harshest mix.
    const std::vector<Case> cases =
    {
        { "a file synced in a folder that was not loses its name", {},
          [&] (const Calls& c, const File& d) { writeNew (c, d.getChildFile ("new"), "data", true); },
          {} },
        { "a name synced without its file's data is an empty file", {},
          [&] (const Calls& c, const File& d) { writeNew (c, d.getChildFile ("new"), "data", false); c.syncFolder (d); },
          { { "new", bytes ("") } } },
        { "file and folder synced keep name and data", {},
          [&] (const Calls& c, const File& d) { writeNew (c, d.getChildFile ("new"), "data", true); c.syncFolder (d); },
          { { "new", bytes ("data") } } },
        { "an unlink not synced is undone", { { "old", bytes ("old") } },
          [&] (const Calls& c, const File& d) { c.unlink (d.getChildFile ("old")); },
          { { "old", bytes ("old") } } },
        { "a synced unlink stays", { { "old", bytes ("old") } },
          [&] (const Calls& c, const File& d) { c.unlink (d.getChildFile ("old")); c.syncFolder (d); },
          {} },
        { "data written after the last sync is lost", { { "old", bytes ("old") } },
          [&] (const Calls& c, const File& d)
          {
              auto fd = c.open (d.getChildFile ("old"), O_WRONLY | O_APPEND);
              c.write (fd, "+1");
              // Saves "old+1"; the "+2" written next on the same descriptor has no sync after it
              // and must be missing.
              c.sync (fd);
              c.write (fd, "+2");
              c.close (fd);
          },
          { { "old", bytes ("old+1") } } },
        { "a truncation not yet synced leaves the file empty", { { "old", bytes ("old") } },
          [&] (const Calls& c, const File& d) { writeNew (c, d.getChildFile ("old"), "new", false); },
          { { "old", bytes ("") } } },
        { "a file renamed into a synced folder has the data of its last sync", { { "old", bytes ("old") } },
          [&] (const Calls& c, const File& d)
          {
              auto fd = c.open (d.getChildFile ("tmp"), O_CREAT | O_WRONLY | O_TRUNC);
              c.write (fd, "new");
              // Fixes the data at "new". The later rename and folder sync move and save only the
              // name, so " and more" is lost even though it was written before them.
              c.sync (fd);
              c.write (fd, " and more");
              c.close (fd);
              c.rename (d.getChildFile ("tmp"), d.getChildFile ("old"));
              c.syncFolder (d);
          },
          { { "old", bytes ("new") } } },
        { "a folder not synced into its parent is gone with what it holds", {},
          [&] (const Calls& c, const File& d)
          {
              c.mkdir (d.getChildFile ("sub"));
              writeNew (c, d.getChildFile ("sub/f"), "x", true);
              // The file's data and its name in "sub" are both saved by now, but the name "sub" in
              // its own parent is not, so nothing leads to them after the cut.
              c.syncFolder (d.getChildFile ("sub"));
          },
          {} },
        { "a folder synced into its parent keeps what it synced", {},
          [&] (const Calls& c, const File& d)
          {
              c.mkdir (d.getChildFile ("sub"));
              writeNew (c, d.getChildFile ("sub/f"), "x", true);
              c.syncFolder (d.getChildFile ("sub"));
              // The only step that the case before lacks: it saves the name "sub", and with it the
              // way to everything synced inside.
              c.syncFolder (d);
          },
          { { "sub/", {} }, { "sub/f", bytes ("x") } } },
    };

    ScratchFolder scratch;
    auto folder = scratch / "watched";

    for (auto& c : cases)
    {
        // The starting files count as already on disk, which is why an unlink that was never
        // synced brings "old" back.
        makeFolderWith (folder, c.start);

        // Far past the last change: the cut comes just after the body ends.
        auto run = CrashPoints::crashAt (1000, folder, [&] (Findings& f) { c.body (Calls { f }, folder); },
                                         Mode::powerCut);
        EXPECT_TRUE (run.child.ok()) << c.name << ": " << run.child.describe();
        EXPECT_EQ (describe (run.contents), describe (c.afterCut)) << c.name;
    }
}

//==============================================================================
namespace
{
    struct Replacement
    {
        const char* name;
        // Decides what the old state is: the old content when true, no file at all when false.
        bool targetExists;
        // Returns true only when the replacement reports that it is done; a function that has no
        // use for the source ignores it.
        std::function<bool (const File& target, const File& source)> replace;
        bool sourceKeepsNewUntilDone;   // a move: the new content is in the source until it lands
    };

    // The two texts differ in wording and in length, so a part of either, or one written over the
    // other without truncation, equals neither and is counted as broken.
    const MemoryBlock oldContent = bytes ("the old content of the target, which must not be lost");
    const MemoryBlock newContent = bytes ("the new content, complete or not at all");

    // The callback passes a refused write on as a failed Result, so that it is not taken for
    // complete content.
    bool writeNewContent (const File& target)
    {
        return writeFileDurably (target, [] (OutputStream& out)
        {
            return out.write (newContent.getData(), newContent.getSize()) ? Result::ok() : Result::fail ("write");
        }).wasOk();
    }

    /** For every crash point of `replace` in `mode`: how many left the target with
        its old content, with its new content, and with anything else (described). */
    struct Tally
    {
        int64 points = 0;
        int old = 0, complete = 0;
        // One line for each thing found wrong, not one for each point: a single crash point can
        // add several.
        StringArray broken;
    };

    Tally tallyCrashPoints (const Replacement& r, Mode mode)
    {
        ScratchFolder scratch;
        auto folder = scratch / "impulses";
        auto target = folder.getChildFile ("Room.qel"), source = folder.getChildFile ("Room.qelx");

        // Puts back the same start each time: the source holds the new content, and the target
        // exists only if the case asks for it.
        auto prepare = [&]
        {
            Contents start { { "Room.qelx", newContent } };
            if (r.targetExists)
                start["Room.qel"] = oldContent;
            makeFolderWith (folder, start);
        };

        Tally tally;
        // Gives the number of crash points. The body makes one replacement, and the last function
        // sorts what each run left behind into the tally.
        tally.points = CrashPoints::forEveryCrashPoint (folder, mode, prepare,
            [&] (Findings& f) { f.check (r.replace (target, source), "the replacement failed"); },
            [&] (int64 k, const CrashPoints::Run& run)
            {
                auto found = run.contents.find ("Room.qel");
                // Keeps a missing target apart from an empty one. For a new file, no target is the
                // old state, while a target of no bytes is a broken one.
                auto held = found != run.contents.end() ? std::optional<MemoryBlock> (found->second) : std::nullopt;
                auto newInSource = run.contents.count ("Room.qelx") > 0 && run.contents.at ("Room.qelx") == newContent;

                // Sorts every point into exactly one of three: new, old or broken. With an
                // existing target, old means the old bytes are intact; a target that has vanished
                // falls through to broken.
                if (held == newContent)
                    ++tally.complete;
                else if (r.targetExists ? held == oldContent : ! held.has_value())
                    ++tally.old;
                else
                    tally.broken.add ("k = " + String (k) + ": " + describe (run.contents));

                // Asked on top of the sorting above. A move that removed its source before the
                // target held the new content would still be tallied as old there, but the content
                // would be lost.
                if (r.sourceKeepsNewUntilDone && held != newContent && ! newInSource)
                    tally.broken.add ("k = " + String (k) + ": the new content is nowhere: " + describe (run.contents));

                // A killed child can't be expected to end well, so only a run that reached its end
                // must also have reported success.
                if (! run.killed && ! run.child.ok())
                    tally.broken.add ("k = " + String (k) + ": " + run.child.describe());
            });

        return tally;
    }
}

// Takes each replacement through every crash point in both modes. One point with anything but
// whole old or whole new content fails the test and is listed with its k.
TEST (CrashPoints, DurableReplacementsKeepOldOrNewContentAtEveryPoint)
{
    // The last flag is true only for the move, which is the one that gives up its source. A copy
    // leaves the source alone, and writeNewContent never looks at it.
    const std::vector<Replacement> replacements =
    {
        { "writeFileDurably over a file", true, [] (const File& t, const File&) { return writeNewContent (t); }, false },
        { "writeFileDurably of a new file", false, [] (const File& t, const File&) { return writeNewContent (t); }, false },
        { "copyFileDurably over a file", true, [] (const File& t, const File& s) { return copyFileDurably (s, t); }, false },
        { "moveFileDurably over a file", true, [] (const File& t, const File& s) { return moveFileDurably (s, t); }, true },
    };

    for (auto& r : replacements)
        for (auto mode : { Mode::processKill, Mode::powerCut })
        {
            auto modeName = mode == Mode::powerCut ? " (power cut)" : " (killed)";
            auto tally = tallyCrashPoints (r, mode);

            ASSERT_GT (tally.points, 0) << r.name << modeName << ": the run did not finish";
            EXPECT_TRUE (tally.broken.isEmpty()) << r.name << modeName << ":\n" << tally.broken.joinIntoString ("\n");
            // Both outcomes are met, or the points never reached the replacement;
            // after a power cut the new content shows only at the cut after the end,
            // which is the proof that a replacement reported done is on disk.
            EXPECT_GT (tally.old, 0) << r.name << modeName;
            EXPECT_GT (tally.complete, 0) << r.name << modeName;
        }
}

// The counterpart of the test above: the same tally must report replacements that cut a corner, or
// its clean results would prove nothing.
TEST (CrashPoints, CatchWritesThatAreNotDurable)
{
    // The bool beside each replacement says whether killing the process is enough to expose it, or
    // only a power cut does.
    const std::vector<std::pair<Replacement, bool>> unsound =
    {
        // The rename and the folder are synced, the data never is.
        { { "renamed into place with unsynced data", true, [] (const File& t, const File&)
            {
                auto temporary = t.getSiblingFile (".Room.qel.tmp");
                auto fd = ::open (temporary.getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
                // No fsync of this descriptor follows. A killed process still leaves the data
                // readable, but after a power cut the synced name can lead to an empty file.
                auto written = ::write (fd, newContent.getData(), newContent.getSize()) == (ssize_t) newContent.getSize();
                ::close (fd);
                auto folderFd = ::open (t.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                // The order matters: the rename runs only after a full write, and the folder is
                // synced only after the rename, so that the sync saves the new name.
                auto ok = written && ::rename (temporary.getFullPathName().toRawUTF8(), t.getFullPathName().toRawUTF8()) == 0
                       && ::fsync (folderFd) == 0;
                ::close (folderFd);
                return ok;
            }, false }, false },
        // Truncated and written over in place, as the framework's stream does.
        { { "rewritten in place", true, [] (const File& t, const File&)
            {
                // The stream opens an existing file at its end, and truncate cuts at the current
                // position, so the move to 0 is what empties the file. A stop between the
                // truncation and the write then leaves neither content, and no power cut is needed
                // to see it.
                FileOutputStream out (t);
                return out.openedOk() && out.setPosition (0) && out.truncate().wasOk()
                    && out.write (newContent.getData(), newContent.getSize());
            }, false }, true },
    };

    for (auto& [r, caughtByKill] : unsound)
    {
        auto killed = tallyCrashPoints (r, Mode::processKill);
        auto cut = tallyCrashPoints (r, Mode::powerCut);

        // Checked in both directions: the rename with unsynced data must get through the kill mode
        // unnoticed, which shows that the power cut finds what a kill can't.
        EXPECT_EQ (! killed.broken.isEmpty(), caughtByKill) << r.name << ":\n" << killed.broken.joinIntoString ("\n");
        EXPECT_FALSE (cut.broken.isEmpty()) << r.name << ": a power cut must catch it";
    }
}
