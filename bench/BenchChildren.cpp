#include "bench/BenchChildren.h"
#include "bench/Measurement.h"
#include "bench/RawFileOperations.h"
#include "impulse/QEL_ImpulseFile.h"
#include "install/PackageInstaller.h"
#include "platform/BundleLocation.h"
#include "platform/DurableZipArchive.h"
#include "support/ProgramRunner.h"

#include <iostream>
#include <stdexcept>

namespace qelbench
{
    namespace
    {
        const String upgradedName ("Bench Room.qel");

        void report (const String& key, double value)
        {
            std::cout << key << " " << String (value, 6) << std::endl;
        }

        void check (bool condition, const String& what)
        {
            if (! condition)
                throw std::runtime_error (what.toStdString());
        }

        void copyOrThrow (const File& source, const File& destination)
        {
            check (source.copyFileTo (destination), "Can't copy " + source.getFullPathName() + " to " + destination.getFullPathName());
        }

        /** The chosen directory as the install run leaves it before the
            per-file step: the package file unpacked, an older copy beside it. */
        File stageUpgrade (const File& packageFile, const File& oldFile, const File& folder)
        {
            folder.deleteRecursively();
            check (folder.createDirectory().wasOk(), "Can't create " + folder.getFullPathName());

            auto target = folder.getChildFile (upgradedName);
            copyOrThrow (packageFile, target.withFileExtension ("qelx"));
            copyOrThrow (oldFile, target);
            return target;
        }

        /** Counts the lines an installation reports and keeps its failures;
            with a pause, waits after every line as the panel's status log
            does to let the window repaint. */
        class CountingReporter : public InstallReporter
        {
        public:
            explicit CountingReporter (int pauseMsPerLine = 0) : pauseMs (pauseMsPerLine) {}

            void logLine (const String&) override                 { countLine(); }
            void logFailure (const String& text) override          { failures.add (text); countLine(); }
            void startPackageFile (int, int) override              {}

            int lines = 0;
            StringArray failures;

        private:
            void countLine()
            {
                ++lines;
                if (pauseMs > 0)
                    Thread::sleep (pauseMs);
            }

            const int pauseMs;
        };

        void upgradeOrThrow (const File& target)
        {
            CountingReporter reporter;
            auto upgraded = PackageInstaller (target.getParentDirectory(), File()).installImpulseFile (target.getFileName(), reporter);
            check (upgraded && reporter.failures.isEmpty(), "The upgrade of " + target.getFullPathName() + " failed: "
                                                              + reporter.failures.joinIntoString ("; "));
        }

        /** The upgraded file holds the package's presets and the user's own. */
        void checkUpgraded (const File& target)
        {
            check (! target.withFileExtension ("qelx").exists()
                     && ! File (target.getFullPathName() + ".setup_backupfile").exists(),
                   "The upgrade left files behind in " + target.getParentDirectory().getFullPathName());

            QEL_ImpulseFile installed;
            check (installed.load (target.getFullPathName()), "The upgraded file does not load: " + target.getFullPathName());
            check (installed.getPresetNames().contains ("My Snare") && installed.getPresetNames().contains ("Vocal Booth"),
                   "The upgraded file lacks presets: " + installed.getPresetNames().joinIntoString (", "));
        }

        int measureLoadPeak (const File& file)
        {
            QEL_ImpulseFile document;
            bool loaded = false;
            auto growth = peakResidentGrowthOf ([&] { loaded = document.load (file.getFullPathName()); });
            check (loaded, "Can't load " + file.getFullPathName());
            report ("load_peak_bytes", (double) growth);
            return 0;
        }

        int timeUpgrades (const File& packageFile, const File& oldFile, const File& folder, int runs)
        {
            auto plainCopy = folder.getChildFile ("plain copy");

            // Run 0 warms the caches and is not reported.
            for (int run = 0; run <= runs; ++run)
            {
                auto target = stageUpgrade (packageFile, oldFile, folder);
                double copyMs = 0, upgradeMs = 0;

                auto timeCopy = [&] { copyMs = millisecondsOf ([&] { copyFileSynced (packageFile, plainCopy); }); };
                auto timeUpgrade = [&] { upgradeMs = millisecondsOf ([&] { upgradeOrThrow (target); }); };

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
                    checkUpgraded (target);
                    continue;
                }

                report ("copy_ms", copyMs);
                report ("upgrade_ms", upgradeMs);
            }

            folder.deleteRecursively();
            return 0;
        }

        int measureUpgradePeak (const File& packageFile, const File& oldFile, const File& folder)
        {
            auto target = stageUpgrade (packageFile, oldFile, folder);
            auto growth = peakResidentGrowthOf ([&] { upgradeOrThrow (target); });
            report ("upgrade_peak_bytes", (double) growth);

            folder.deleteRecursively();
            return 0;
        }

        /** Whole install runs, paced as the panel's log paces them (100 ms
            after every line): first into a directory that does not exist
            yet, then again over the installed package. Then the same runs
            without the pacing, which leaves the run's own work. */
        int timeInstallRuns (const File& folder, int runs)
        {
            auto directory = folder.getChildFile ("QEL Impulses");

            auto timeRun = [&] (const String& key, int pauseMs)
            {
                CountingReporter reporter (pauseMs);
                bool installed = false;
                auto ms = millisecondsOf ([&] { installed = PackageInstaller (directory, getDataArchive()).run (reporter); });
                check (installed && reporter.failures.isEmpty(), "The install run into " + directory.getFullPathName() + " failed: "
                                                                   + reporter.failures.joinIntoString ("; "));
                report (key + "_ms", ms);
                report (key + "_lines", reporter.lines);
            };

            for (auto repeated : { false, true })
            {
                for (int run = 0; run < runs; ++run)
                {
                    if (! repeated)
                        directory.deleteRecursively();

                    timeRun (repeated ? "again" : "fresh", 100);
                }
            }

            for (int run = 0; run < runs; ++run)
            {
                directory.deleteRecursively();
                timeRun ("fresh_work", 0);
                timeRun ("again_work", 0);
            }

            // The part of the work that is unpacking the archive, as the run
            // unpacks it: each entry checked and synced.
            for (int run = 0; run < runs; ++run)
            {
                directory.deleteRecursively();
                check (directory.createDirectory().wasOk(), "Can't create " + directory.getFullPathName());
                Result unpacked = Result::ok();
                report ("unpack_ms", millisecondsOf ([&] { unpacked = DurableZipArchive (getDataArchive()).uncompressTo (directory); }));
                check (unpacked.wasOk(), unpacked.getErrorMessage());
            }

            folder.deleteRecursively();
            return 0;
        }
    }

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

            std::cerr << "unknown child role: " << arguments.joinIntoString (" ") << std::endl;
        }
        catch (const std::exception& e)
        {
            std::cerr << e.what() << std::endl;
        }

        return 1;
    }

    std::map<String, Array<double>> measureInChild (const StringArray& arguments, int timeoutMs)
    {
        StringArray command;
        command.add (File::getSpecialLocation (File::currentExecutableFile).getFullPathName());
        command.add ("--child");
        command.addArray (arguments);

        auto run = qeltest::runProgram (command, {}, timeoutMs);
        auto output = run.standardOutput;

        if (run.exitCode != 0)
            throw std::runtime_error (("The child " + arguments.joinIntoString (" ") + " failed:\n" + output
                                       + run.standardError).toStdString());

        std::map<String, Array<double>> values;

        for (auto& line : StringArray::fromLines (output))
        {
            auto tokens = StringArray::fromTokens (line, " ", "");

            if (tokens.size() == 2 && tokens[1].containsOnly ("0123456789.-e"))
                values[tokens[0]].add (tokens[1].getDoubleValue());
        }

        return values;
    }
}
