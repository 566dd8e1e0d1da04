// qel_bench: how fast impulse files are read, saved and upgraded, and what
// the install run costs beyond its own pacing, each against the least the
// same work needs, measured side by side in one run.
//
//   qel_bench [--quick] [--runs N] [--install-runs N] [--folder DIR] [--case TEXT]
//
// Prints Markdown tables of ratios: median (min-max) over the runs.

#include "bench/BenchChildren.h"
#include "bench/ImpulseFixtures.h"
#include "bench/Measurement.h"
#include "bench/RawFileOperations.h"
#include "impulse/QEL_ImpulseFile.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

using namespace qelbench;

namespace
{
    struct Options
    {
        bool quick = false;
        int runs = 5;
        int memoryRuns = 3;
        int installRuns = 3;
        String caseFilter;
        File folder = File::getSpecialLocation (File::tempDirectory);
    };

    Options parseOptions (const StringArray& arguments)
    {
        Options options;

        for (int i = 0; i < arguments.size(); ++i)
        {
            auto& argument = arguments[i];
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
            else if (argument == "--folder")
                options.folder = File::getCurrentWorkingDirectory().getChildFile (next());
            else if (argument == "--case")
                options.caseFilter = next();
            else
                throw std::invalid_argument (("unknown argument " + argument
                                              + "\nusage: qel_bench [--quick] [--runs N] [--install-runs N] [--folder DIR] [--case TEXT]").toStdString());
        }

        return options;
    }

    String megabytes (int64 bytes)
    {
        return String ((double) bytes / 1.0e6, bytes < 10000000 ? 2 : 1) + " MB";
    }

    Figure ratios (const Array<double>& measured, const Array<double>& baseline)
    {
        Figure figure;
        for (int i = 0; i < jmin (measured.size(), baseline.size()); ++i)
            figure.add (measured[i] / baseline[i]);
        return figure;
    }

    Figure figureOf (const Array<double>& values, double scale = 1.0)
    {
        Figure figure;
        for (auto value : values)
            figure.add (value * scale);
        return figure;
    }

    /** Times two ways of doing one job in turns, so drifts of the machine
        fall on both alike. Run 0 only warms up. */
    template <typename Measured, typename Baseline>
    void timeSideBySide (int runs, Array<double>& measuredMs, Array<double>& baselineMs, Measured&& measured, Baseline&& baseline)
    {
        for (int run = 0; run <= runs; ++run)
        {
            double m = 0, b = 0;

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

            if (run > 0)
            {
                measuredMs.add (m);
                baselineMs.add (b);
            }
        }
    }

    struct CaseResult
    {
        ImpulseCase impulse {};
        int64 fileSize = 0;
        Array<double> readMs, rawReadMs, saveMs, rawWriteMs, upgradeMs, copyMs, loadPeak, upgradePeak;
    };

    CaseResult measureCase (const ImpulseCase& impulse, const Options& options, const File& folder)
    {
        CaseResult result;
        result.impulse = impulse;

        auto packageFile = folder.getChildFile ("package.qel");
        auto oldFile = folder.getChildFile ("old copy.qel");
        saveOrThrow (*makeImpulseDocument (impulse, getPackagePresets()), packageFile);
        saveOrThrow (*makeImpulseDocument (impulse, getUserPresets()), oldFile);
        result.fileSize = packageFile.getSize();

        // Reading: the reader against the file's bytes read into memory.
        timeSideBySide (options.runs, result.readMs, result.rawReadMs,
            [&]
            {
                auto document = std::make_unique<QEL_ImpulseFile>();
                bool read = false;
                auto ms = millisecondsOf ([&] { read = document->readQelFile (packageFile.getFullPathName()); });
                if (! read)
                    throw std::runtime_error (("Can't read " + packageFile.getFullPathName() + "\n" + document->readLog).toStdString());
                return ms;
            },
            [&]
            {
                MemoryBlock bytes;
                return millisecondsOf ([&] { bytes = readWholeFile (packageFile); });
            });

        // Saving: the writer against the same number of bytes written to a new
        // file in the same folder, synced as the writer's stream syncs.
        {
            QEL_ImpulseFile document;
            if (! document.readQelFile (packageFile.getFullPathName()))
                throw std::runtime_error ("Can't read " + packageFile.getFullPathName().toStdString());

            auto bytes = readWholeFile (packageFile);
            auto saved = folder.getChildFile ("saved.qel");
            auto raw = folder.getChildFile ("raw write");

            timeSideBySide (options.runs, result.saveMs, result.rawWriteMs,
                [&]
                {
                    auto ms = millisecondsOf ([&] { saveOrThrow (document, saved); });
                    saved.deleteFile();
                    return ms;
                },
                [&]
                {
                    auto ms = millisecondsOf ([&] { writeNewFileSynced (raw, bytes.getData(), bytes.getSize()); });
                    raw.deleteFile();
                    return ms;
                });
        }

        for (int run = 0; run < options.memoryRuns; ++run)
            result.loadPeak.addArray (measureInChild ({ "load-peak", packageFile.getFullPathName() }, 120000)["load_peak_bytes"]);

        {
            auto upgradeFolder = folder.getChildFile ("upgrade");
            auto timed = measureInChild ({ "upgrade", packageFile.getFullPathName(), oldFile.getFullPathName(),
                                           upgradeFolder.getFullPathName(), String (options.runs) }, 600000);
            result.upgradeMs = timed["upgrade_ms"];
            result.copyMs = timed["copy_ms"];

            for (int run = 0; run < options.memoryRuns; ++run)
                result.upgradePeak.addArray (measureInChild ({ "upgrade-peak", packageFile.getFullPathName(), oldFile.getFullPathName(),
                                                               upgradeFolder.getFullPathName() }, 600000)["upgrade_peak_bytes"]);
        }

        packageFile.deleteFile();
        oldFile.deleteFile();
        return result;
    }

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

    void printInstallTable (const std::map<String, Array<double>>& runs)
    {
        std::cout << "\nInstall run of the package with the log's 100 ms pacing, against its floor (logged lines x 100 ms).\n"
                     "Beyond: what the run took over its floor. Work: the same run without pacing.\n\n"
                     "| install run | lines | floor | run | run / floor | beyond | work |\n"
                     "|---|---|---|---|---|---|---|\n";

        for (auto& [key, title] : { std::pair<String, String> { "fresh", "into a new directory" },
                                    std::pair<String, String> { "again", "over the installed package" } })
        {
            auto ms = runs.find (key + "_ms");
            auto lines = runs.find (key + "_lines");
            auto work = runs.find (key + "_work_ms");

            if (ms == runs.end() || lines == runs.end() || work == runs.end())
                continue;

            Array<double> floors, beyond;
            for (int i = 0; i < lines->second.size(); ++i)
            {
                floors.add (lines->second[i] * 100.0);
                beyond.add (ms->second[i] - floors.getLast());
            }

            std::cout << "| " << title << " | " << figureOf (lines->second).describe (0)
                      << " | " << figureOf (floors, 0.001).describe (2) << " s | " << figureOf (ms->second, 0.001).describe (2)
                      << " s | " << ratios (ms->second, floors).describe (3)
                      << " | " << figureOf (beyond).describe (0) << " ms | " << figureOf (work->second).describe (0) << " ms |\n";
        }

        if (auto unpack = runs.find ("unpack_ms"); unpack != runs.end())
            std::cout << "\nUnpacking the data archive alone takes " << figureOf (unpack->second).describe (0) << " ms of the work.\n";
    }

    int runBenchmark (const Options& options)
    {
        auto folder = options.folder.getNonexistentChildFile ("qel-bench", {}, false);
        if (! folder.createDirectory())
            throw std::runtime_error ("Can't create " + folder.getFullPathName().toStdString());

        const ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };

        // The install run writes the plug-in's settings file: never the real one.
        // (macOS takes the home folder from CFFIXED_USER_HOME.)
        auto home = folder.getChildFile ("home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("CFFIXED_USER_HOME", home.getFullPathName().toRawUTF8(), 1);

        auto started = Time::getMillisecondCounterHiRes();

        std::cout << "qel_bench in " << folder.getFullPathName() << ": " << options.runs << " runs per figure, "
                  << options.memoryRuns << " per peak, " << options.installRuns << " per install run" << std::endl;

        Array<CaseResult> results;

        for (auto& impulse : getImpulseCases (options.quick))
        {
            if (! impulse.describe().contains (options.caseFilter))
                continue;

            std::cerr << "measuring " << impulse.describe() << std::endl;
            results.add (measureCase (impulse, options, folder));
        }

        printCaseTables (results);

        if (options.installRuns > 0)
        {
            std::cerr << "measuring the install run" << std::endl;
            printInstallTable (measureInChild ({ "install", folder.getChildFile ("install").getFullPathName(),
                                                 String (options.installRuns) }, 1200000));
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

    if (arguments[0] == "--child")
    {
        arguments.remove (0);
        return runChild (arguments);
    }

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
