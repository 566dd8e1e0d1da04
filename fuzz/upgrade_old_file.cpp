// The per-file upgrade over an old impulse file of arbitrary bytes standing
// where the package file is to be installed.
//
// Whatever the old file holds, the upgrade must not crash, and when it stops
// the old file must still exist byte for byte at the target or in its backup;
// when it succeeds, the installed file must load, the backup must be gone, and
// every preset a readable old file had must be in the installed file.

#include "FuzzSupport.h"
#include "impulse/AsciiMatching.h"
#include "impulse/QEL_ImpulseFile.h"
#include "install/PackageInstaller.h"

#include <set>

namespace
{
    const String fileName ("Living Room stereo.qel");

    /** A small package file with factory presets, as the package tool makes them. */
    MemoryBlock makePackageFile (const File& scratch)
    {
        QEL_ImpulseFile document;
        document.header->setAttribute ("samplerate", 48000);
        auto* pool = getOrCreateChild (document.header, "IRSamplePool");
        pool->setAttribute ("number", 2);

        for (int channel = 0; channel < 2; ++channel)
        {
            auto* data = pool->createNewChildElement ("AudioSampleData");
            data->setAttribute ("channel", channel);
            data->setAttribute ("NumSamples", 64);
        }

        document.samples = new QEL_QelSampleBuffer (2, 64, 48000.0);
        document.samples->clear();
        document.samples->setSample (0, 0, 1.0f);
        document.samples->setSample (1, 3, 0.5f);
        document.sampleSource = 1;
        document.addPreset ("Factory Warm", "a=1");
        document.addPreset ("Factory Bright", "a=2");

        auto file = scratch.getChildFile ("package.qel");
        if (! document.save (file.getFullPathName()))
            qelfuzz::fail ("could not write the package file");

        MemoryBlock bytes;
        file.loadFileAsData (bytes);
        file.deleteFile();
        return bytes;
    }

    /** The upgrade's lines are not looked at; only its outcome and the files. */
    class SilentReporter : public InstallReporter
    {
    public:
        void logLine (const String&) override           {}
        void logFailure (const String&) override        {}
        void startPackageFile (int, int) override       {}
    };

    struct Session
    {
        Session()
            : directory (qelfuzz::scratchFolder().getChildFile ("impulses")),
              packageBytes (makePackageFile (qelfuzz::scratchFolder()))
        {
            directory.createDirectory();
        }

        const File directory;
        const MemoryBlock packageBytes;
    };

    Session& session()
    {
        static auto* s = new Session();
        return *s;
    }

    bool holds (const File& file, const uint8_t* data, size_t size)
    {
        MemoryBlock bytes;
        return file.existsAsFile() && file.loadFileAsData (bytes) && bytes.getSize() == size
                && (size == 0 || std::memcmp (bytes.getData(), data, size) == 0);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& s = session();
    auto target = s.directory.getChildFile (fileName);
    auto backup = target.getSiblingFile (fileName + ".setup_backupfile");
    auto package = target.withFileExtension ("qelx");

    target.deleteFile();
    backup.deleteFile();
    qelfuzz::writeInput (target, data, size);
    package.replaceWithData (s.packageBytes.getData(), s.packageBytes.getSize());

    StringArray oldNames;
    {
        QEL_ImpulseFile old;
        if (old.load (target.getFullPathName()))
            oldNames = old.getPresetNames();
    }

    SilentReporter reporter;

    if (PackageInstaller (s.directory, File()).installImpulseFile (fileName, reporter))
    {
        QEL_ImpulseFile installed;
        if (! installed.load (target.getFullPathName()))
            qelfuzz::fail ("the installed file does not load");

        if (backup.exists())
            qelfuzz::fail ("the backup was left after a successful upgrade");

        std::set<String> newNames;
        for (auto& name : installed.getPresetNames())
            newNames.insert (foldAsciiCase (name));

        for (auto& name : oldNames)
            if (newNames.count (foldAsciiCase (name)) == 0)
                qelfuzz::fail ("the user's preset \"" + name + "\" was lost");
    }
    else if (! holds (target, data, size) && ! holds (backup, data, size))
    {
        qelfuzz::fail ("the upgrade failed and the old file is gone");
    }

    return 0;
}
