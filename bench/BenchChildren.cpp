/*
 * Runs the measurements that want a process of their own, and starts those processes. The parent
 * launches its own executable with --child in front of the arguments; in the child, runChild picks
 * a role by the first word and the number of arguments. A role does its work on real files and
 * prints key and value lines, which parseValues gathers by key back in the parent. A step that
 * fails in a child throws, ends as text on stderr with exit code 1, and is thrown again in the
 * parent with that text. Roles that write files delete their folder once they succeed.
 */
#include "bench/BenchChildren.h"
#include "bench/ImpulseFixtures.h"
#include "bench/Measurement.h"
#include "bench/RawFileOperations.h"
#include "impulse/QEL_ImpulseFile.h"
#include "install/ImpulseFileUpgrade.h"
#include "contents/PackageFileNames.h"
#include "install/PackageInstaller.h"
#include "platform/BundleLocation.h"
#include "platform/DurableFiles.h"
#include "platform/DurableZipArchive.h"
#include "support/ProgramRunner.h"
#include "ui/PackageProgressBar.h"
#include "ui/StatusLogPacing.h"
#include "ui/StatusLogText.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace qelbench
{
    namespace
    {
        // The two staged files differ in their extension only: the older copy is Bench Room.qel,
        // the unpacked package file Bench Room.qelx.
        const String upgradedName ("Bench Room.qel");

        // The key must hold no space, since parseValues accepts a line of exactly two words. A
        // value of 12.5 goes out as 12.500000, and endl flushes it, so it reaches the parent even
        // if a later step fails.
        void report (const String& key, double value)
        {
            std::cout << key << " " << String (value, 6) << std::endl;
        }

        // Throws rather than returns, so one failed step ends the whole role through the catch in
        // runChild. The message is built on each call, even when the condition holds.
        void check (bool condition, const String& what)
        {
            if (! condition)
                throw std::runtime_error (what.toStdString());
        }

        /** The chosen directory as the install run leaves it before the
            per-file step: the package file unpacked (written durably, as the
            unpacking writes it) and an older copy beside it, on disk. */
        File stageUpgrade (const File& packageFile, const File& oldFile, const File& folder)
        {
            // An upgrade changes both files, so whatever an earlier run left goes first and each
            // run starts from the same two.
            folder.deleteRecursively();
            check (folder.createDirectory().wasOk(), "Can't create " + folder.getFullPathName());

            auto target = folder.getChildFile (upgradedName);
            // withFileExtension swaps .qel for .qelx. The copies must be durable, because
            // upgradeOrThrow tells the upgrade that the package file is already synced.
            for (auto [source, destination] : { std::pair { packageFile, target.withFileExtension ("qelx") }, std::pair { oldFile, target } })
                check (copyFileDurably (source, destination), "Can't copy " + source.getFullPathName() + " to " + destination.getFullPathName());

            return target;
        }

        /** Counts the lines an upgrade reports and keeps its failures. */
        class CountingReporter : public InstallReporter
        {
        public:
            // Both kinds of line are counted, so lines includes the failures.
            void logLine (const String&) override                 { ++lines; }
            void logFailure (const String& text) override          { failures.add (text); ++lines; }
            void startPackageFile (int, int) override              {}

            int lines = 0;
            StringArray failures;
        };

        /** The per-file step as the install run takes it, after its unpacking. */
        void upgradeOrThrow (const File& target, CountingReporter& reporter)
        {
            // The state "synced" holds only because stageUpgrade copied durably; a target staged
            // in another way would need another state here.
            auto upgraded = ImpulseFileUpgrade (target, reporter, ImpulseFileUpgrade::PackageFileState::synced).run();
            // A true result is not enough: a single logged failure fails the step as well, and its
            // text goes into the message.
            check (upgraded && reporter.failures.isEmpty(), "The upgrade of " + target.getFullPathName() + " failed: "
                                                              + reporter.failures.joinIntoString ("; "));
        }

        // For callers that don't need the line count. The reporter is new on each call, so
        // failures of one run can't count against the next.
        void upgradeOrThrow (const File& target)
        {
            CountingReporter reporter;
            upgradeOrThrow (target, reporter);
        }

        /** The upgraded file holds the package's presets and the user's own. */
        void checkUpgraded (const File& target, const StringArray& expectedNames)
        {
            // A finished upgrade leaves the .qel file alone in place. The backup's suffix is added
            // to the whole name, giving Bench Room.qel.setup_backupfile, whereas the package
            // file's extension replaces .qel.
            check (! target.withFileExtension ("qelx").exists()
                     && ! File (target.getFullPathName() + ".setup_backupfile").exists(),
                   "The upgrade left files behind in " + target.getParentDirectory().getFullPathName());

            QEL_ImpulseFile installed;
            check (installed.load (target.getFullPathName()), "The upgraded file does not load: " + target.getFullPathName());

            auto names = installed.getPresetNames();
            // Only the presence of the names is tested; further presets in the file are no
            // failure.
            for (auto& name : expectedNames)
                check (names.contains (name), "The upgraded file lacks the preset " + name);
        }

        // The empty document is made before the measurement and outlives it, so the growth covers
        // the loading and nothing is freed before the peak is taken.
        int measureLoadPeak (const File& file)
        {
            QEL_ImpulseFile document;
            bool loaded = false;
            auto growth = peakResidentGrowthOf ([&] { loaded = document.load (file.getFullPathName()); });
            // Checked outside the measured block, so that the message's strings don't add to the
            // growth.
            check (loaded, "Can't load " + file.getFullPathName());
            report ("load_peak_bytes", (double) growth);
            return 0;
        }

        // Prints one copy_ms and one upgrade_ms for each run after the first. With runs at 5 the
        // loop makes six passes, 0 to 5, and reports five pairs.
        int timeUpgrades (const File& packageFile, const File& oldFile, const File& folder, int runs)
        {
            // Lies beside the folder and not in it, because stageUpgrade deletes the folder at the
            // start of each pass. For a folder named "upgrade" it is "upgrade plain copy".
            auto plainCopy = folder.getSiblingFile (folder.getFileName() + " plain copy");

            // Run 0 warms the caches and is not reported.
            for (int run = 0; run <= runs; ++run)
            {
                // Staging stays outside both timings. It has to be repeated for each pass, since
                // the upgrade uses up the .qelx file.
                auto target = stageUpgrade (packageFile, oldFile, folder);
                double copyMs = 0, upgradeMs = 0;

                auto timeCopy = [&] { copyMs = millisecondsOf ([&] { copyFileDurablyRaw (packageFile, plainCopy); }); };
                auto timeUpgrade = [&] { upgradeMs = millisecondsOf ([&] { upgradeOrThrow (target); }); };

                // The order alternates, so neither side always profits from what the other left in
                // the caches: runs 2 and 4 copy first, runs 1, 3 and 5 upgrade first.
                if (run % 2 == 0)
                {
                    timeCopy();
                    timeUpgrade();
                }
                else
                {
                    timeUpgrade();
                    timeCopy();
                }

                if (run == 0)
                {
                    // The content is checked on the warm-up pass, where loading the result can't
                    // disturb a reported figure. The later passes rely on the check in
                    // upgradeOrThrow.
                    checkUpgraded (target, { "My Snare", "Vocal Booth" });
                    continue;
                }

                // The two values are printed as a pair, because the parent divides the nth upgrade
                // by the nth copy.
                report ("copy_ms", copyMs);
                report ("upgrade_ms", upgradeMs);
            }

            plainCopy.deleteFile();
            folder.deleteRecursively();
            return 0;
        }

        // Makes a single upgrade, as a second one in the same process would reuse memory the first
        // had already claimed. The parent starts a child for each figure it wants.
        int measureUpgradePeak (const File& packageFile, const File& oldFile, const File& folder)
        {
            auto target = stageUpgrade (packageFile, oldFile, folder);
            auto growth = peakResidentGrowthOf ([&] { upgradeOrThrow (target); });
            report ("upgrade_peak_bytes", (double) growth);

            folder.deleteRecursively();
            return 0;
        }

        //==============================================================================
        /** The panel's status log as the install run meets it: each line is
            added to the log's editor (set up as the panel's) once the pause
            after the line before has run out, paced as the panel paces it;
            the installer writes the log file itself. */
        class PanelReporter : public InstallReporter
        {
        public:
            explicit PanelReporter (int pauseMsPerLine)
                : pacing (pauseMsPerLine)
            {
                // Wrapping and layout are part of what a log line costs, so the editor needs the
                // multi-line mode and the real bounds below.
                statusLog.setMultiLine (true, true);
                statusLog.setReturnKeyStartsNewLine (true);
                statusLog.setReadOnly (true);
                statusLog.setScrollbarsShown (true);
                statusLog.setCaretVisible (true);
                statusLog.setBounds (8, 88, 664, 472);
                progressBar.setBounds (8, 576, 440, 24);

                // The panel's pause as it shows its progress view.
                ++pumps;
                // The first pause starts here, so the first logged line already has to wait for
                // it.
                pacing.startPause (statusLog);
            }

            /** The last line's pause, which the panel waits out as the run ends. */
            void endRun()                                          { pacing.finishPause(); }

            void logLine (const String& text) override             { show (text); }
            void logFailure (const String& text) override          { failures.add (text); show (text); }

            void startPackageFile (int index, int count) override
            {
                // The index counts from 1, the list of names from 0: file 1 shows the name at
                // position 0.
                progressBar.showFileStarted (index, count, getPackageFileNames()[index - 1]);
            }

            // pumps is one more than lines, for the pause started in the constructor. A run of 41
            // lines makes 42 pumps.
            int lines = 0, pumps = 0;
            StringArray failures;

        private:
            void show (const String& text)
            {
                ++lines;
                ++pumps;
                // The old pause must end before the line is added and the new one start after it.
                // The installer's work between two lines thus falls inside a pause, and only what
                // exceeds the pause lengthens the run.
                pacing.finishPause();
                appendStatusLogLine (statusLog, text);
                pacing.startPause (statusLog);
            }

            StatusLogPacing pacing;
            TextEditor statusLog;
            PackageProgressBar progressBar;
        };

        /** Whole install runs as the panel makes them (its log, its log file,
            its pumps), paced (100 ms a pump) or not: first into a directory
            that does not exist yet, then again over the installed package. */
        int timeInstallRuns (const File& folder, int runs)
        {
            // The log's editor needs the framework's GUI, not a display: one
            // that goes away would end the process, and without DISPLAY the
            // framework tries :0. No server answers to this one.
            setenv ("DISPLAY", ":999999", 1);
            // Has to come after DISPLAY is set and before the first component is made, and must
            // outlive the reporters below, which own components.
            const ScopedJuceInitialiser_GUI framework;
            auto directory = folder.getChildFile ("QEL Impulses");

            // Times one run and reports it under the key with _ms added. The reporter is made,
            // ended and destroyed inside the timed block, so the first and the last pause count,
            // as they do in the floor of 100 ms a pump.
            auto timeRun = [&] (const String& key, int pauseMs)
            {
                bool installed = false;
                std::unique_ptr<PanelReporter> reporter;
                auto ms = millisecondsOf ([&]
                {
                    reporter = std::make_unique<PanelReporter> (pauseMs);
                    installed = PackageInstaller (directory, getDataArchive()).run (*reporter);
                    reporter->endRun();
                    reporter.reset();
                });
                check (installed, "The install run into " + directory.getFullPathName() + " failed");
                report (key + "_ms", ms);
            };

            // Counts without waiting. The pumps depend on the lines logged and not on the pause,
            // so the number also fits the paced runs.
            auto countPumps = [&]
            {
                PanelReporter reporter (0);
                check (PackageInstaller (directory, getDataArchive()).run (reporter) && reporter.failures.isEmpty(),
                       "The install run into " + directory.getFullPathName() + " failed: " + reporter.failures.joinIntoString ("; "));
                return reporter.pumps;
            };

            directory.deleteRecursively();
            report ("fresh_pumps", countPumps());
            // Must follow the fresh count directly, as it installs over what that one left in the
            // directory.
            report ("again_pumps", countPumps());

            // Paced and unpaced runs in turns, fresh then again each time.
            for (int run = 0; run < runs; ++run)
            {
                for (auto pauseMs : { 100, 0 })
                {
                    // Paced runs report fresh_ms and again_ms, unpaced ones fresh_work_ms and
                    // again_work_ms. The parent looks up these exact keys.
                    auto suffix = pauseMs > 0 ? String() : String ("_work");
                    // Only the fresh run gets an empty place; the second needs the package the
                    // first has just installed.
                    directory.deleteRecursively();
                    timeRun ("fresh" + suffix, pauseMs);
                    timeRun ("again" + suffix, pauseMs);
                }
            }

            // The part of the work that is unpacking the archive, as the run
            // unpacks it: each entry checked and synced.
            for (int run = 0; run < runs; ++run)
            {
                directory.deleteRecursively();
                check (directory.createDirectory().wasOk(), "Can't create " + directory.getFullPathName());
                Result unpacked = Result::ok();
                // The result is kept in a variable outside, so the check stays out of the timing.
                report ("unpack_ms", millisecondsOf ([&] { unpacked = DurableZipArchive (getDataArchive()).uncompressTo (directory); }));
                check (unpacked.wasOk(), unpacked.getErrorMessage());
            }

            folder.deleteRecursively();
            return 0;
        }

        //==============================================================================
        /** Reading, saving and upgrading a file whose user has `count` presets
            of their own, none of them in the package's file. */
        int timePresetCount (const File& folder, int count)
        {
            check (folder.createDirectory().wasOk(), "Can't create " + folder.getFullPathName());
            // Two channels of one second at 48 kHz: so little sound that the number of presets
            // governs the times.
            const ImpulseCase small { 2, 1, 48000, false };
            auto packageFile = folder.getChildFile ("package.qel"), oldFile = folder.getChildFile ("old.qel");
            saveOrThrow (*makeImpulseDocument (small, getPackagePresets()), packageFile);
            saveOrThrow (*makeImpulseDocumentWithPresets (small, count), oldFile);

            QEL_ImpulseFile old;
            // Fills the document that the next line saves, so the two can't change places.
            report ("read_ms", millisecondsOf ([&] { check (old.readQelFile (oldFile.getFullPathName()), "Can't read " + oldFile.getFullPathName()); }));
            report ("save_ms", millisecondsOf ([&] { saveOrThrow (old, folder.getChildFile ("saved.qel")); }));

            auto target = stageUpgrade (packageFile, oldFile, folder.getChildFile ("upgrade"));
            CountingReporter reporter;
            report ("upgrade_ms", millisecondsOf ([&] { upgradeOrThrow (target, reporter); }));
            report ("upgrade_lines", reporter.lines);
            // Looks for the first and the last of the user's presets, which count from 0: for 10
            // presets numbers 0 and 9. The count must therefore be at least 1.
            checkUpgraded (target, { "Vocal Booth", userPresetName (0), userPresetName (count - 1) });

            folder.deleteRecursively();
            return 0;
        }

        // Values of a repeated key are kept in the order printed, which pairs of figures depend
        // on.
        std::map<String, Array<double>> parseValues (const String& output)
        {
            std::map<String, Array<double>> values;

            for (auto& line : StringArray::fromLines (output))
            {
                auto tokens = StringArray::fromTokens (line, " ", "");

                // Other output of the child is skipped: a line must be two words, the second made
                // of number characters. "copy_ms 3.250000" adds 3.25 under copy_ms, while a line
                // ending in "nan" is dropped.
                if (tokens.size() == 2 && tokens[1].containsOnly ("0123456789.-e"))
                    values[tokens[0]].add (tokens[1].getDoubleValue());
            }

            return values;
        }

        // --child has to be the first argument, the only place where main looks for it.
        StringArray childCommand (const StringArray& arguments)
        {
            StringArray command;
            command.add (File::getSpecialLocation (File::currentExecutableFile).getFullPathName());
            command.add ("--child");
            command.addArray (arguments);
            return command;
        }

        /** The environment that puts the fsync latency shim into a child. */
        qeltest::EnvironmentChanges fsyncDelayEnvironment (int delayMs)
        {
            // With no delay the shim is not loaded at all, so the figures for 0 ms are free of its
            // overhead.
            if (delayMs <= 0)
                return {};

            // The loader reads LD_PRELOAD as a program starts, so it must be in the child's
            // environment from the outset. The shim takes microseconds: 3 ms is passed as 3000.
            return { { "LD_PRELOAD", String (QEL_BENCH_FSYNC_DELAY_SHIM) },
                     { "QEL_BENCH_FSYNC_DELAY_US", String (delayMs * 1000) } };
        }
    }

    // The counts compared below include the role itself. An empty list gives an empty role, which
    // matches none.
    int runChild (const StringArray& arguments)
    {
        try
        {
            auto role = arguments[0];

            if (role == "load-peak" && arguments.size() == 2)
                return measureLoadPeak (File (arguments[1]));

            if (role == "upgrade" && arguments.size() == 5)
                return timeUpgrades (File (arguments[1]), File (arguments[2]), File (arguments[3]), arguments[4].getIntValue());

            if (role == "upgrade-peak" && arguments.size() == 4)
                return measureUpgradePeak (File (arguments[1]), File (arguments[2]), File (arguments[3]));

            if (role == "install" && arguments.size() == 3)
                return timeInstallRuns (File (arguments[1]), arguments[2].getIntValue());

            if (role == "presets" && arguments.size() == 3)
                return timePresetCount (File (arguments[1]), arguments[2].getIntValue());

            // A known role with the wrong number of arguments ends up here too.
            std::cerr << "unknown child role: " << arguments.joinIntoString (" ") << std::endl;
        }
        catch (const std::exception& e)
        {
            std::cerr << e.what() << std::endl;
        }

        return 1;
    }

    std::map<String, Array<double>> measureInChild (const StringArray& arguments, int timeoutMs, int fsyncDelayMs)
    {
        auto run = qeltest::runProgram (childCommand (arguments), fsyncDelayEnvironment (fsyncDelayMs), timeoutMs);
        auto output = run.standardOutput;

        // What the child printed before it failed goes into the message along with its errors, to
        // show how far it got.
        if (run.exitCode != 0)
            throw std::runtime_error (("The child " + arguments.joinIntoString (" ") + " failed:\n" + output
                                       + run.standardError).toStdString());

        return parseValues (output);
    }

    // Treats just the time-out as an answer. Another exit code than 0 still throws, so a failed
    // child is not taken for a slow one.
    std::optional<std::map<String, Array<double>>> measureInChildWithin (const StringArray& arguments, int timeoutMs)
    {
        auto run = qeltest::runProgram (childCommand (arguments), {}, timeoutMs);

        // Killed when it did not end in time.
        if (run.exitCode == -1)
            return std::nullopt;

        if (run.exitCode != 0)
            throw std::runtime_error (("The child " + arguments.joinIntoString (" ") + " failed:\n" + run.standardOutput
                                       + run.standardError).toStdString());

        return parseValues (run.standardOutput);
    }
}
