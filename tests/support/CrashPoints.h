#pragma once

#include "support/FaultInjection.h"

#include <map>

/*  Crash points: a run of some code is killed just before its k-th file system
    change inside one folder, for any k, and what the folder holds afterwards is
    handed back for checking. A change is an open that creates, truncates or
    opens for writing, a write, a sync of a file or a folder, a rename, an
    unlink, a mkdir or rmdir, an ftruncate (counted by the fault shim, so the
    suite must be linked with qel_link_fault_shim). Only paths in the folder
    count: the test's own files elsewhere do not.

    Two ways to die:
    - processKill: SIGKILL, and the folder is what the kernel had, as after a
      crash of the program;
    - powerCut: afterwards the folder is rebuilt as a power cut at that moment
      would leave it, in the harshest state a sound file system may show:
        - each folder holds the names of its last sync in the run, or of before
          the run when it was not synced (creates, renames, unlinks since then
          are undone; a folder created but never synced is empty);
        - each file holds the bytes of its last sync in the run, else its bytes
          from before the run; a file created or truncated (O_TRUNC, ftruncate)
          since its last sync is empty, since the truncation may have reached
          the disk before the data;
      so a file renamed into a synced folder but itself never synced is there,
      and empty. What existed before the run counts as durable; entries other
      than files and folders (links) are not rebuilt. A power cut just after
      the body ended is a crash point too: it catches a run that reports
      success with its result not yet on disk.

    Driving one upgrade step through it, e.g.:

        ScratchFolder scratch;
        auto folder = scratch / "impulses";
        auto prepare = [&] { folder.deleteRecursively(); ...write the starting files... };
        auto step = [&] (Findings& f) { ...run the step on folder, f.check what it reports... };

        CrashPoints::forEveryCrashPoint (folder, CrashPoints::Mode::powerCut, prepare, step,
            [&] (int64 k, const CrashPoints::Run& run)
            {
                // run.contents is the folder after the cut: check the presets are all
                // in the target or its backup, then run the step again to its end
                // and check the final folder.
            });

    The body runs in a forked child through runInChild (under `conditions`, if
    given), so it must not touch a GUI suite's display. The count of a whole run
    must not depend on timing: a body that changes the folder from more than one
    thread gives crash points that are not repeatable. Only calls that reach the
    C library through its exported names are seen (the framework's and ours);
    what the C library does inside, e.g. in fopen, is not. A mount over the
    folder (ChildConditions::withTmpfs) exists only in the child, so it does not
    go with powerCut, which rebuilds the folder the parent sees.
*/
namespace qeltest
{
    class CrashPoints
    {
    public:
        enum class Mode { processKill, powerCut };

        /** Relative path (with '/') -> bytes for each file; each folder is there
            as its path with a trailing '/' and no bytes. */
        using Contents = std::map<String, MemoryBlock>;

        struct Run
        {
            ChildResult child;          // what the body's child reported
            bool killed = false;        // died at the crash point
            int64 changes = -1;         // changes the body made (-1 when killed)
            Contents contents;          // the folder afterwards (after a power cut: as rebuilt)
        };

        /** Runs the body to its end and counts its changes in `folder`, which must
            exist (else the run fails with a finding saying so). */
        static Run countChanges (const File& folder, const std::function<void (Findings&)>& body,
                                 const ChildConditions& conditions = {});

        /** Runs the body and kills it just before its k-th change in `folder`
            (k >= 1). A body that makes fewer than k changes ends normally (killed
            is false). In powerCut mode the folder is then rewritten to what a power
            cut at that moment, or just after the body ended, would have left. */
        static Run crashAt (int64 k, const File& folder, const std::function<void (Findings&)>& body,
                            Mode mode, const ChildConditions& conditions = {});

        /** `prepare` sets up the folder's starting state; then the body is counted
            and, for every k from 1 to that count (one more in powerCut mode, for
            the cut after the end), prepared again, run to crash point k and handed
            with the outcome to `check`. Gives the number of crash points, or -1
            when the uninterrupted run's child failed. */
        static int64 forEveryCrashPoint (const File& folder, Mode mode,
                                         const std::function<void()>& prepare,
                                         const std::function<void (Findings&)>& body,
                                         const std::function<void (int64 k, const Run&)>& check,
                                         const ChildConditions& conditions = {});

        /** What `folder` holds now, in the form of Run::contents. */
        static Contents contentsOf (const File& folder);
    };
}
