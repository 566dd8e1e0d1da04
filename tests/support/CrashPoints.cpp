/*
 * Runs a body in a forked child that the fault shim counts or kills at a chosen change, then hands
 * back what the folder holds. Counting and crashing share one path, runArmed: it makes a store
 * beside the folder, takes a snapshot if a power cut is asked for, sets up the shim through the
 * environment and reads the count back from a file. After a power cut the parent rebuilds the
 * folder from the snapshot and the shim's records, matched by inode, so that renames do not
 * matter. The snapshot must be finished before the child starts, and the store must outlive the
 * rebuild.
 */
#include "support/CrashPoints.h"

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qeltest
{
    namespace
    {
        // Inodes are named as the shim names them: "<device>-<inode>".
        using InodeKey = std::string;

        // Device 2049 and inode 131 give "2049-131". The text also serves as a file name, for the
        // pins and for the shim's records, so its form must stay the same as the shim's.
        InodeKey keyOf (dev_t device, ino_t inode)
        {
            return std::to_string ((unsigned long long) device) + "-" + std::to_string ((unsigned long long) inode);
        }

        // One name in a folder. The bytes or the listing behind it are looked up by key, so two
        // names of one inode lead to the same content.
        struct Entry
        {
            std::string name;
            bool isFolder;
            InodeKey key;
        };

        using Listing = std::vector<Entry>;

        /** The folder as it was before the run, which counts as durable. Every file
            is also hard-linked into `pins`, so that its inode number cannot be
            given to a file the run creates. */
        struct Snapshot
        {
            // The shim's folder records hold inode numbers without a device; this completes them
            // to keys.
            dev_t device = 0;
            InodeKey rootKey;
            // Keyed by inode and not by path: a file or folder that the run renames keeps its key,
            // so its state from before is still found under the new name.
            std::map<InodeKey, Listing> listings;
            std::map<InodeKey, MemoryBlock> contents;
        };

        // Walks the tree depth first, filling one listing for each folder and one content for each
        // regular file. Links and other special entries are left out of the listings, so a rebuild
        // does not bring them back.
        void takeSnapshotOf (const std::string& path, const InodeKey& key, Snapshot& snapshot, const File& pins)
        {
            // The reference stays good while the recursion below adds more listings, because
            // std::map does not move its elements on insertion.
            auto& listing = snapshot.listings[key];
            auto* dir = opendir (path.c_str());
            if (dir == nullptr)
                return;

            while (auto* entry = readdir (dir))
            {
                std::string name = entry->d_name;
                auto child = path + "/" + name;
                struct stat info;

                // lstat does not follow symbolic links, so a link to a folder is not walked into,
                // which could lead out of the tree or round in circles.
                if (name == "." || name == ".." || lstat (child.c_str(), &info) != 0)
                    continue;

                auto childKey = keyOf (info.st_dev, info.st_ino);

                if (S_ISDIR (info.st_mode))
                {
                    listing.push_back ({ name, true, childKey });
                    takeSnapshotOf (child, childKey, snapshot, pins);
                }
                else if (S_ISREG (info.st_mode))
                {
                    listing.push_back ({ name, false, childKey });
                    // The bytes are copied because the pin made below is only another name for the
                    // same inode: it would show whatever the run writes into the file later.
                    snapshot.contents[childKey] = fileBytes (File (child));
                    auto pin = pins.getChildFile (childKey).getFullPathName().toStdString();
                    (void) link (child.c_str(), pin.c_str());
                }
            }

            closedir (dir);
        }

        Snapshot takeSnapshot (const File& folder, const File& pins)
        {
            Snapshot snapshot;
            auto path = folder.getFullPathName().toStdString();
            struct stat info;

            // Unlike the entries below it, the folder itself may be reached through a symbolic
            // link, since stat follows it to the real folder whose key is wanted.
            if (stat (path.c_str(), &info) == 0)
            {
                snapshot.device = info.st_dev;
                snapshot.rootKey = keyOf (info.st_dev, info.st_ino);
                takeSnapshotOf (path, snapshot.rootKey, snapshot, pins);
            }

            return snapshot;
        }

        // The shim's record of a synced folder: type, inode and name, each ended by a zero byte.
        Listing parseListing (const MemoryBlock& record, dev_t device)
        {
            // The bytes "d", 0, "131", 0, "sub", 0 on device 2049 become one folder entry named
            // "sub" with the key "2049-131". A last entry with fewer than three ended fields adds
            // nothing.
            Listing listing;
            std::vector<std::string> fields;
            std::string field;

            for (size_t i = 0; i < record.getSize(); ++i)
            {
                auto c = static_cast<const char*> (record.getData())[i];
                if (c != 0)
                {
                    field += c;
                    continue;
                }

                fields.push_back (field);
                field.clear();

                if (fields.size() == 3)
                {
                    // An entry of another type is dropped, but its three fields are still cleared,
                    // so the next entry starts at its type again.
                    if (fields[0] == "d" || fields[0] == "f")
                        listing.push_back ({ fields[2], fields[0] == "d",
                                             keyOf (device, (ino_t) std::stoull (fields[1])) });
                    fields.clear();
                }
            }

            return listing;
        }

        /** Rebuilds a folder as a power cut leaves it, from the snapshot and the shim's records. */
        class PowerCut
        {
        public:
            PowerCut (const Snapshot& before, const File& shadowFolder) : snapshot (before), shadow (shadowFolder) {}

            void apply (const File& folder)
            {
                // Only what is inside is deleted; the folder itself stays. The records needed for
                // the rebuild are not in it but in the shadow folder.
                for (const auto& entry : RangedDirectoryIterator (folder, false, "*", File::findFilesAndDirectories))
                    entry.getFile().deleteRecursively();

                // Holds the folders from the root down to the one being rebuilt, not all those
                // seen so far.
                std::set<InodeKey> onPath;
                rebuild (folder, snapshot.rootKey, onPath);
            }

        private:
            // A key has up to three records in the shadow folder, told apart by suffix: ".dir" for
            // a listing, ".data" for bytes and ".truncated" as a mark whose mere presence counts.
            File record (const InodeKey& key, const char* suffix) const
            {
                return shadow.getChildFile (key + suffix);
            }

            // The last synced listing replaces the one from before the run as a whole; the two are
            // not merged. An empty record is therefore a folder synced while empty, and does not
            // fall back to the snapshot. A folder in neither place was created in the run and not
            // synced, and comes out empty.
            Listing durableListing (const InodeKey& key) const
            {
                if (auto synced = record (key, ".dir"); synced.existsAsFile())
                    return parseListing (fileBytes (synced), snapshot.device);

                auto before = snapshot.listings.find (key);
                return before != snapshot.listings.end() ? before->second : Listing();
            }

            MemoryBlock durableContent (const InodeKey& key) const
            {
                // This mark must be looked at first: it makes the file empty even if there is a
                // ".data" record or the snapshot has its old bytes.
                if (record (key, ".truncated").existsAsFile())
                    return {};
                if (auto synced = record (key, ".data"); synced.existsAsFile())
                    return fileBytes (synced);

                // A file known to neither the records nor the snapshot was not synced, so its name
                // can be durable while its bytes are lost.
                auto before = snapshot.contents.find (key);
                return before != snapshot.contents.end() ? before->second : MemoryBlock();
            }

            // Listings from different moments can put a folder inside itself; such a
            // loop is cut where it closes.
            void rebuild (const File& folder, const InodeKey& key, std::set<InodeKey>& onPath)
            {
                onPath.insert (key);

                for (auto& entry : durableListing (key))
                {
                    // Names are kept as the raw bytes readdir gave and are read as UTF-8 only
                    // here.
                    auto child = folder.getChildFile (String::fromUTF8 (entry.name.c_str()));

                    if (! entry.isFolder)
                    {
                        // replaceWithData deletes the file for no data.
                        auto content = durableContent (entry.key);
                        // Without this case a file whose name is durable but whose bytes are not
                        // would vanish from the result instead of being there and empty.
                        if (content.isEmpty())
                            child.create();
                        else
                            child.replaceWithData (content.getData(), content.getSize());
                    }
                    else if (onPath.count (entry.key) == 0 && child.createDirectory().wasOk())
                    {
                        rebuild (child, entry.key, onPath);
                    }
                }

                // Taking the key off again lets the same folder be rebuilt in a second place. If
                // it was moved from a to b and only b was synced, both listings name it and it
                // appears in both.
                onPath.erase (key);
            }

            // Only a reference, so the snapshot must outlive this object.
            const Snapshot& snapshot;
            File shadow;
        };

        // Looks the function up by name at run time, so this code links without the shim; the
        // result is null when no loaded library exports the name.
        template <typename Fn>
        Fn shimFunction (const char* name)
        {
            return reinterpret_cast<Fn> (dlsym (RTLD_DEFAULT, name));
        }

        /** The shim's records live beside the folder, on the same file system (for
            the hard links of the snapshot), and are gone after the run. */
        class ScopedStore
        {
        public:
            explicit ScopedStore (const File& folder)
                : root (folder.getSiblingFile ("." + folder.getFileName() + ".crashpoints"))
            {
                // Clears what an interrupted earlier run may have left, whose records would
                // otherwise be taken for this run's.
                root.deleteRecursively();
                shadow.createDirectory();
                pins.createDirectory();

                // A child that dropped its privileges still records here.
                chmod (root.getFullPathName().toRawUTF8(), 0777);
                // The child writes its count into root and the shim's records go into shadow, so
                // both are opened up. The pins are made by the parent before the fork and need no
                // such access.
                chmod (shadow.getFullPathName().toRawUTF8(), 0777);
            }

            ~ScopedStore()          { root.deleteRecursively(); }

            // Must stay the first member: the three paths below are built from it, and members are
            // initialised in the order they are declared.
            File root;
            File shadow { root.getChildFile ("shadow") };
            File pins { root.getChildFile ("pins") };
            File changes { root.getChildFile ("changes") };

            JUCE_DECLARE_NON_COPYABLE (ScopedStore)
        };

        // The common path of counting and crashing. A crashAt of 0 sets no crash point, so the
        // body runs to its end and is only counted.
        CrashPoints::Run runArmed (int64 crashAt, const File& folder, const std::function<void (Findings&)>& body,
                                   CrashPoints::Mode mode, const ChildConditions& conditions)
        {
            CrashPoints::Run run;
            if (! folder.isDirectory())
            {
                // The child result keeps its default of not having exited, so ok() is false and
                // callers see a failed run.
                run.child.findings = "no folder " + folder.getFullPathName() + " to run in";
                return run;
            }

            ScopedStore store (folder);
            auto powerCut = mode == CrashPoints::Mode::powerCut;
            // Comes after the store, which has the folder for the pins, and before the child,
            // which changes what is to be recorded. A process kill rebuilds nothing and so needs
            // no snapshot.
            auto before = powerCut ? takeSnapshot (folder, store.pins) : Snapshot();

            run.child = runInChild (conditions, [&] (Findings& f)
            {
                auto reload = shimFunction<void (*)()> ("qel_faultshim_reload");
                auto changes = shimFunction<long long (*)()> ("qel_faultshim_changes");
                if (reload == nullptr || changes == nullptr)
                {
                    f.fail ("the fault shim is not loaded (link the suite with qel_link_fault_shim)");
                    return;
                }

                // Set in the child, so the parent's environment and later runs are not affected.
                // All three must be in place before reload is called, and reload before the body
                // starts.
                setenv ("QEL_CRASH_FOLDER", folder.getFullPathName().toRawUTF8(), 1);
                setenv ("QEL_CRASH_AT", String (crashAt).toRawUTF8(), 1);
                setenv ("QEL_CRASH_SHADOW", powerCut ? store.shadow.getFullPathName().toRawUTF8() : "", 1);
                reload();

                body (f);

                // Reached only when the body returns, so a child that was killed leaves no file
                // and the parent reads -1. A file is used because the parent cannot see the
                // child's memory; it lies outside the folder and so is not a change in it.
                store.changes.replaceWithText (String (changes()));
            });

            // A timeout leaves signal at 0, so a body that hangs is not taken for one that died at
            // its crash point.
            run.killed = crashAt > 0 && ! run.child.exited && run.child.signal == SIGKILL;
            run.changes = store.changes.existsAsFile() ? store.changes.loadFileAsString().getLargeIntValue() : -1;

            // Power cut after the body ended counts too: what it left unsynced is lost then.
            if (powerCut && (run.killed || run.child.exited))
                PowerCut (before, store.shadow).apply (folder);

            // Read after any rebuild. When the child timed out or died of another signal nothing
            // was rebuilt, and this is the folder just as the child left it.
            run.contents = CrashPoints::contentsOf (folder);
            return run;
        }
    }

    //==============================================================================
    CrashPoints::Run CrashPoints::countChanges (const File& folder, const std::function<void (Findings&)>& body,
                                                const ChildConditions& conditions)
    {
        // Process kill mode with no crash point leaves the folder alone afterwards, so the
        // contents are what the body really made, synced or not.
        return runArmed (0, folder, body, Mode::processKill, conditions);
    }

    CrashPoints::Run CrashPoints::crashAt (int64 k, const File& folder, const std::function<void (Findings&)>& body,
                                           Mode mode, const ChildConditions& conditions)
    {
        // A k of 0 would silently turn the crash into a plain counting run.
        jassert (k >= 1);
        return runArmed (k, folder, body, mode, conditions);
    }

    int64 CrashPoints::forEveryCrashPoint (const File& folder, Mode mode,
                                           const std::function<void()>& prepare,
                                           const std::function<void (Findings&)>& body,
                                           const std::function<void (int64, const Run&)>& check,
                                           const ChildConditions& conditions)
    {
        // Counting must start from the same state as the crash runs, or change k here would not be
        // change k there.
        prepare();
        auto whole = countChanges (folder, body, conditions);
        if (! whole.child.ok() || whole.changes < 0)
            return -1;

        // A power cut just after the body ended is one more point.
        auto points = whole.changes + (mode == Mode::powerCut ? 1 : 0);

        // With 5 changes a process kill has points 1 to 5 and a power cut 1 to 6. At point 6 the
        // body ends normally, so killed is false, and the folder is still rebuilt from what was
        // synced.
        for (int64 k = 1; k <= points; ++k)
        {
            // The run before, and perhaps check itself, has changed the folder.
            prepare();
            check (k, crashAt (k, folder, body, mode, conditions));
        }

        return points;
    }

    CrashPoints::Contents CrashPoints::contentsOf (const File& folder)
    {
        Contents contents;

        // Goes through all levels. A folder named "sub" holding "a" gives "sub/" and "sub/a"; the
        // slash at the end keeps an empty folder apart from an empty file, as both have no bytes.
        for (const auto& entry : RangedDirectoryIterator (folder, true, "*", File::findFilesAndDirectories))
        {
            auto path = entry.getFile().getRelativePathFrom (folder);

            if (entry.isDirectory())
                contents[path + "/"] = {};
            else
                contents[path] = fileBytes (entry.getFile());
        }

        return contents;
    }
}
