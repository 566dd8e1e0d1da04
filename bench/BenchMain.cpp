// qel_bench: how fast impulse files are read, saved and upgraded, and what
// the install run costs beyond its own pacing, each against the least the
// same work needs, measured side by side in one run.
//
//   qel_bench [--quick] [--runs N] [--install-runs N] [--fsync-delays MS,MS] [--preset-limit S]
//             [--folder DIR] [--case TEXT]
//
// Prints Markdown tables of ratios: median (min-max) over the runs.

#include "bench/BenchChildren.h"
#include "bench/ImpulseFixtures.h"
#include "bench/Measurement.h"
#include "bench/RawFileOperations.h"
#include "impulse/QEL_ImpulseFile.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

using namespace qelbench;

namespace
{
    // The figures of a plain run. memoryRuns has no switch of its own; only --quick changes it. An
    // installRuns or presetLimitSeconds of 0 leaves that part out.
    struct Options
    {
        bool quick = false;
        int runs = 5;
        int memoryRuns = 3;
        int installRuns = 3;
        // Extra milliseconds per fsync; the install run is measured once for each entry.
        Array<int> fsyncDelaysMs { 0, 3 };
        int presetLimitSeconds = 60;
        String caseFilter;
        File folder = File::getSpecialLocation (File::tempDirectory);
    };

    // Arguments take effect from left to right, so --quick overrides counts given before it:
    // "--runs 7 --quick" makes 3 runs, "--quick --runs 7" makes 7.
    Options parseOptions (const StringArray& arguments)
    {
        Options options;

        for (int i = 0; i < arguments.size(); ++i)
        {
            auto& argument = arguments[i];
            // Moves the loop's own index on, so the value is not read again as a switch. When the
            // value is missing it gives an empty string, which counts as 0: a trailing --runs
            // becomes 1 through its lower limit.
            auto next = [&] { return ++i < arguments.size() ? arguments[i] : String(); };

            if (argument == "--quick")
            {
                options.quick = true;
                options.runs = 3;
                options.memoryRuns = 1;
                options.installRuns = 1;
            }
            else if (argument == "--runs")
                options.runs = jmax (1, next().getIntValue());
            else if (argument == "--install-runs")
                options.installRuns = jmax (0, next().getIntValue());
            else if (argument == "--fsync-delays")
            {
                // A given list replaces the defaults instead of adding to them. "0,5" measures
                // without delay and with 5 ms; negative entries become 0.
                options.fsyncDelaysMs.clear();
                for (auto& delay : StringArray::fromTokens (next(), ",", ""))
                    options.fsyncDelaysMs.add (jmax (0, delay.getIntValue()));
            }
            else if (argument == "--preset-limit")
                options.presetLimitSeconds = jmax (0, next().getIntValue());
            else if (argument == "--folder")
                options.folder = File::getCurrentWorkingDirectory().getChildFile (next());
            else if (argument == "--case")
                options.caseFilter = next();
            else
                throw std::invalid_argument (("unknown argument " + argument
                                              + "\nusage: qel_bench [--quick] [--runs N] [--install-runs N] [--fsync-delays MS,MS] [--preset-limit S]"
                                                " [--folder DIR] [--case TEXT]").toStdString());
        }

        return options;
    }

    // Counts a megabyte as 1,000,000 bytes and shows two decimals below ten of them: 384,000 bytes
    // give 0.38 MB, 11,520,000 give 11.5 MB.
    String megabytes (int64 bytes)
    {
        return String ((double) bytes / 1.0e6, bytes < 10000000 ? 2 : 1) + " MB";
    }

    // Divides run by run and not median by median, so a slow spell of the machine that hit both
    // sides of a pair largely cancels out. 6 and 9 ms over 3 and 3 ms give 2 and 3. Surplus values
    // of the longer list are ignored, and a baseline must not be 0.
    Figure ratios (const Array<double>& measured, const Array<double>& baseline)
    {
        Figure figure;
        for (int i = 0; i < jmin (measured.size(), baseline.size()); ++i)
            figure.add (measured[i] / baseline[i]);
        return figure;
    }

    // The scale converts units on the way: 0.001 turns milliseconds into seconds, and 1 / size
    // turns bytes into multiples of the file.
    Figure figureOf (const Array<double>& values, double scale = 1.0)
    {
        Figure figure;
        for (auto value : values)
            figure.add (value * scale);
        return figure;
    }

    /** The least time of a job that each side's figure rests on. A read of
        0.2 ms timed a few times tells more of what the machine did in that
        millisecond than of the reader. */
    constexpr double leastTimedMs = 200.0;

    /** Times two ways of doing one job in turns, so drifts of the machine
        fall on both alike. Run 0 only warms up; a short job gets more runs
        than asked, enough for leastTimedMs of its baseline. */
    template <typename Measured, typename Baseline>
    void timeSideBySide (int runs, Array<double>& measuredMs, Array<double>& baselineMs, Measured&& measured, Baseline&& baseline)
    {
        // The limit can grow while the loop runs: run 0 raises it when the baseline proves short.
        for (int run = 0; run <= runs; ++run)
        {
            double m = 0, b = 0;

            // Run 0 and the other even runs take the baseline first, odd ones the measured job, so
            // neither always meets the caches the other warmed.
            if (run % 2 == 0)
            {
                b = baseline();
                m = measured();
            }
            else
            {
                m = measured();
                b = baseline();
            }

            // A baseline of 0.5 ms asks for 200 / 0.5 = 400 runs; one of 50 ms asks for 4, so 5
            // requested runs stay 5. The lower bound of 0.001 ms avoids a division by 0 and keeps
            // this estimate to 200,000 runs.
            if (run == 0)
                runs = jmax (runs, (int) std::ceil (leastTimedMs / jmax (b, 0.001)));
            else
            {
                // Both lists grow together, which keeps each measured time at the same index as
                // its baseline.
                measuredMs.add (m);
                baselineMs.add (b);
            }
        }
    }

    // The time lists come in pairs, the measured job and then its baseline, matched by index for
    // ratios. The peaks are in bytes and are set against fileSize.
    struct CaseResult
    {
        ImpulseCase impulse {};
        int64 fileSize = 0;
        Array<double> readMs, rawReadMs, saveMs, rawWriteMs, upgradeMs, copyMs, loadPeak, upgradePeak;
    };

    // Leaves nothing of its own in the folder when it succeeds, so the next case can use the same
    // names.
    CaseResult measureCase (const ImpulseCase& impulse, const Options& options, const File& folder)
    {
        CaseResult result;
        result.impulse = impulse;

        auto packageFile = folder.getChildFile ("package.qel");
        auto oldFile = folder.getChildFile ("old copy.qel");
        saveOrThrow (*makeImpulseDocument (impulse, getPackagePresets()), packageFile);
        saveOrThrow (*makeImpulseDocument (impulse, getUserPresets()), oldFile);
        // The package file's size is the yardstick for both peaks, also for the upgrade, which
        // handles the old copy as well.
        result.fileSize = packageFile.getSize();

        // Reading: the reader against the file's bytes read into memory
        // placed as the reader places the samples.
        timeSideBySide (options.runs, result.readMs, result.rawReadMs,
            [&]
            {
                // Each run reads into a new document, so no run finds memory or presets from the
                // one before. Making and destroying it stay outside the timing.
                auto document = std::make_unique<QEL_ImpulseFile>();
                bool read = false;
                auto ms = millisecondsOf ([&] { read = document->readQelFile (packageFile.getFullPathName()); });
                if (! read)
                    throw std::runtime_error (("Can't read " + packageFile.getFullPathName() + "\n" + document->readLog).toStdString());
                return ms;
            },
            [&]
            {
                // Declared outside the timed block, so the time includes getting the memory but
                // not giving it back.
                AudioBuffer<float> bytes;
                return millisecondsOf ([&] { bytes = readWholeFileLikeTheReader (packageFile, impulse.channels); });
            });

        // Saving: the writer against the same bytes written as durably (a
        // temporary, synced, renamed over the file, the folder synced).
        {
            // Read once and saved in each run, which leaves the reading out of the figures.
            QEL_ImpulseFile document;
            if (! document.readQelFile (packageFile.getFullPathName()))
                throw std::runtime_error ("Can't read " + packageFile.getFullPathName().toStdString());

            // Loaded beforehand, so the baseline times nothing but the durable write.
            auto bytes = readWholeFile (packageFile);
            auto saved = folder.getChildFile ("saved.qel");
            auto raw = folder.getChildFile ("raw write");

            timeSideBySide (options.runs, result.saveMs, result.rawWriteMs,
                [&]
                {
                    auto ms = millisecondsOf ([&] { saveOrThrow (document, saved); });
                    // Removed after the clock has stopped, so each run creates the file anew
                    // instead of replacing the last one.
                    saved.deleteFile();
                    return ms;
                },
                [&]
                {
                    auto ms = millisecondsOf ([&] { writeFileDurablyRaw (raw, bytes.getData(), bytes.getSize()); });
                    raw.deleteFile();
                    return ms;
                });
        }

        // Each figure comes from a new child, as a heap that has already grown would hide the next
        // peak. A child gets two minutes.
        for (int run = 0; run < options.memoryRuns; ++run)
            result.loadPeak.addArray (measureInChild ({ "load-peak", packageFile.getFullPathName() }, 120000)["load_peak_bytes"]);

        {
            auto upgradeFolder = folder.getChildFile ("upgrade");
            // One child makes all the timed runs, with its own warm-up. Here the number of runs is
            // the one asked for, as leastTimedMs applies only in timeSideBySide.
            auto timed = measureInChild ({ "upgrade", packageFile.getFullPathName(), oldFile.getFullPathName(),
                                           upgradeFolder.getFullPathName(), String (options.runs) }, 600000);
            result.upgradeMs = timed["upgrade_ms"];
            result.copyMs = timed["copy_ms"];

            // The folder can be used again, since each child stages it afresh and deletes it when
            // done.
            for (int run = 0; run < options.memoryRuns; ++run)
                result.upgradePeak.addArray (measureInChild ({ "upgrade-peak", packageFile.getFullPathName(), oldFile.getFullPathName(),
                                                               upgradeFolder.getFullPathName() }, 600000)["upgrade_peak_bytes"]);
        }

        // The files go before the next case is built, so the disk never has to hold the files of
        // two cases.
        packageFile.deleteFile();
        oldFile.deleteFile();
        return result;
    }

    // Prints the ratios first and then the times behind them. A peak of 1.00 means that the
    // process grew by as much as the file's size.
    void printCaseTables (const Array<CaseResult>& results)
    {
        std::cout << "\n| impulse file | size | readQelFile / raw read | save / raw write | upgrade / synced copy"
                     " | load peak / size | upgrade peak / size |\n"
                     "|---|---|---|---|---|---|---|\n";

        for (auto& r : results)
        {
            auto size = (double) r.fileSize;
            std::cout << "| " << r.impulse.describe() << " | " << megabytes (r.fileSize)
                      << " | " << ratios (r.readMs, r.rawReadMs).describe (2)
                      << " | " << ratios (r.saveMs, r.rawWriteMs).describe (2)
                      << " | " << ratios (r.upgradeMs, r.copyMs).describe (2)
                      << " | " << figureOf (r.loadPeak, 1.0 / size).describe (2)
                      << " | " << figureOf (r.upgradePeak, 1.0 / size).describe (2) << " |\n";
        }

        std::cout << "\nMedian times in ms:\n\n"
                     "| impulse file | readQelFile | raw read | save | raw write | upgrade | synced copy |\n"
                     "|---|---|---|---|---|---|---|\n";

        for (auto& r : results)
            std::cout << "| " << r.impulse.describe()
                      << " | " << figureOf (r.readMs).describe (2) << " | " << figureOf (r.rawReadMs).describe (2)
                      << " | " << figureOf (r.saveMs).describe (2) << " | " << figureOf (r.rawWriteMs).describe (2)
                      << " | " << figureOf (r.upgradeMs).describe (2) << " | " << figureOf (r.copyMs).describe (2) << " |\n";
    }

    // The outer key is the added delay in ms, and a map keeps the rows in rising order of it. The
    // inner keys are those the install child prints.
    void printInstallTable (const std::map<int, std::map<String, Array<double>>>& runsByDelay)
    {
        std::cout << "\nInstall run of the package as the panel makes it (its status log, its log file, its pumps), paced as\n"
                     "the panel paces it, against its floor: 100 ms for each pump (one before the first step, one after\n"
                     "every line). Beyond: what the run took over its floor. Work: the same run without pacing.\n\n"
                     "| install run | fsync latency added | pumps | floor | run | run / floor | beyond | work |\n"
                     "|---|---|---|---|---|---|---|---|\n";

        for (auto& [delayMs, runs] : runsByDelay)
        {
            for (auto& [key, title] : { std::pair<String, String> { "fresh", "into a new directory" },
                                        std::pair<String, String> { "again", "over the installed package" } })
            {
                // For "fresh" these are fresh_ms, fresh_pumps and fresh_work_ms.
                auto ms = runs.find (key + "_ms");
                auto pumps = runs.find (key + "_pumps");
                auto work = runs.find (key + "_work_ms");

                // A row needs all three figures; without one of them it is left out rather than
                // printed with gaps.
                if (ms == runs.end() || pumps == runs.end() || work == runs.end() || pumps->second.isEmpty())
                    continue;

                // 42 pumps make a floor of 4200 ms, shown as 4.20 s. The count comes from a single
                // unpaced run.
                auto floorMs = pumps->second[0] * 100.0;
                Array<double> floors, beyond;
                for (auto runMs : ms->second)
                {
                    // The same floor is repeated for each run, because ratios pairs its lists by
                    // index.
                    floors.add (floorMs);
                    // A run of 4350 ms over a floor of 4200 ms is 150 ms beyond it.
                    beyond.add (runMs - floorMs);
                }

                std::cout << "| " << title << " | " << delayMs << " ms | " << roundToInt (pumps->second[0])
                          << " | " << String (floorMs / 1000.0, 2) << " s | " << figureOf (ms->second, 0.001).describe (2)
                          << " s | " << ratios (ms->second, floors).describe (3)
                          << " | " << figureOf (beyond).describe (0) << " ms | " << figureOf (work->second).describe (0) << " ms |\n";
            }
        }

        for (auto& [delayMs, runs] : runsByDelay)
            if (auto unpack = runs.find ("unpack_ms"); unpack != runs.end())
                std::cout << "\nUnpacking the data archive alone takes " << figureOf (unpack->second).describe (0)
                          << " ms of the work (" << delayMs << " ms added per fsync).";

        std::cout << "\n";
    }

    /** Reading, saving and upgrading a small file whose user has many presets
        of their own, from 10 to 100,000; a count whose child does not end in
        the time limit ends the series. */
    void printPresetSeries (const File& folder, int limitSeconds)
    {
        std::cout << "\nA file of 2 ch 1 s 48 kHz whose user has n presets of their own (none in the package's file), each\n"
                     "figure one run; per preset: the upgrade's time over n.\n\n"
                     "| presets | readQelFile | save | upgrade | upgrade per preset | upgrade lines |\n"
                     "|---|---|---|---|---|---|\n";

        // The counts rise, so once one has run out of time the larger ones needn't be tried.
        for (auto count : { 10, 100, 1000, 10000, 100000 })
        {
            // Progress goes to stderr, which keeps the tables on stdout whole when they are
            // redirected to a file.
            std::cerr << "measuring the upgrade of " << count << " presets" << std::endl;
            // The limit covers the whole child: building the files, reading, saving and upgrading,
            // not the upgrade alone.
            auto values = measureInChildWithin ({ "presets", folder.getChildFile ("presets").getFullPathName(), String (count) },
                                                limitSeconds * 1000);
            if (! values)
            {
                // The killed child had no chance to delete its folder, so that is done here.
                folder.getChildFile ("presets").deleteRecursively();
                std::cout << "| " << count << " | not measured: over the limit of " << limitSeconds << " s for one count | | | | |\n";
                break;
            }

            auto& v = *values;
            // The upgrade's time is also shown in microseconds per preset: 50 ms for 100 presets
            // times 1000 / 100 gives 500 us. If that figure stays level as n grows, the cost is
            // linear.
            std::cout << "| " << count << " | " << figureOf (v["read_ms"]).describe (1) << " ms | " << figureOf (v["save_ms"]).describe (1)
                      << " ms | " << figureOf (v["upgrade_ms"]).describe (1) << " ms | " << figureOf (v["upgrade_ms"], 1000.0 / count).describe (1)
                      << " us | " << figureOf (v["upgrade_lines"]).describe (0) << " |\n";
        }
    }

    // Measures the cases first, then the preset series and the install runs, and prints each part
    // as soon as it is done. A failure anywhere throws and ends the run, with the tables printed
    // so far left standing.
    int runBenchmark (const Options& options)
    {
        // Takes a name not yet in use, so an existing folder is neither measured in nor deleted by
        // the guard below.
        auto folder = options.folder.getNonexistentChildFile ("qel-bench", {}, false);
        if (! folder.createDirectory())
            throw std::runtime_error ("Can't create " + folder.getFullPathName().toStdString());

        // Also runs when a measurement throws, since main catches the exception and the stack is
        // unwound.
        const ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };

        // The install run writes the plug-in's settings file and the log file:
        // never the real ones. (macOS takes the home folder from CFFIXED_USER_HOME.)
        auto home = folder.getChildFile ("home");
        home.createDirectory();
        // These changes must come before the first child starts, as it is the children that
        // install.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("CFFIXED_USER_HOME", home.getFullPathName().toRawUTF8(), 1);
        // If set, it would name a place for state files outside the new home folder.
        unsetenv ("XDG_STATE_HOME");

        auto started = Time::getMillisecondCounterHiRes();

        std::cout << "qel_bench in " << folder.getFullPathName() << ": " << options.runs << " runs per figure, "
                  << options.memoryRuns << " per peak, " << options.installRuns << " per install run" << std::endl;

        Array<CaseResult> results;

        for (auto& impulse : getImpulseCases (options.quick))
        {
            // The filter is compared with the text shown in the tables' first column, and capitals
            // matter. If no case matches, the tables have only their headings.
            if (! impulse.describe().contains (options.caseFilter))
                continue;

            std::cerr << "measuring " << impulse.describe() << std::endl;
            results.add (measureCase (impulse, options, folder));
        }

        printCaseTables (results);

        if (options.presetLimitSeconds > 0)
            printPresetSeries (folder, options.presetLimitSeconds);

        if (options.installRuns > 0)
        {
            std::map<int, std::map<String, Array<double>>> installRuns;

            // Results are stored by delay, so a delay given twice is measured twice but shown
            // once, with the later figures.
            for (auto delayMs : options.fsyncDelaysMs)
            {
                std::cerr << "measuring the install run, " << delayMs << " ms added per fsync" << std::endl;
                // Paced runs wait 100 ms for each line by design, so this child may take up to an
                // hour.
                installRuns[delayMs] = measureInChild ({ "install", folder.getChildFile ("install").getFullPathName(),
                                                         String (options.installRuns) }, 3600000, delayMs);
            }

            printInstallTable (installRuns);
        }

        std::cout << "\nTotal time " << String ((Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) << " s" << std::endl;
        return 0;
    }
}

int main (int argc, char* argv[])
{
   #if defined (__GLIBC__)
    // glibc serves a large block from memory freed earlier or from fresh pages
    // depending on what the process freed before, which makes a read into a
    // new block a few times faster or slower from one run to the next. With a
    // fixed threshold every large block is fresh memory, for the measured code
    // and the baselines alike, as for the first file a program reads.
    mallopt (M_MMAP_THRESHOLD, 128 * 1024);
   #endif

    StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (String::fromUTF8 (argv[i]));

    // Must come before parseOptions, which would reject --child as unknown. With no arguments at
    // all, index 0 gives an empty string and the benchmark starts.
    if (arguments[0] == "--child")
    {
        // runChild expects the role at index 0.
        arguments.remove (0);
        return runChild (arguments);
    }

    // A wrong argument and a failed measurement end the same way: the message on stderr and exit
    // code 1. The child branch above needs no such block, as runChild catches its own exceptions.
    try
    {
        return runBenchmark (parseOptions (arguments));
    }
    catch (const std::exception& e)
    {
        std::cerr << "qel_bench: " << e.what() << std::endl;
        return 1;
    }
}
