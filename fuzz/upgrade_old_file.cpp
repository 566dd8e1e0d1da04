// The per-file upgrade through the real panel, over an old impulse file of
// arbitrary bytes standing where the package file is to be installed.
//
// Whatever the old file holds, the step must not crash, and when it stops the
// old file must still exist byte for byte at the target or in its backup; when
// it succeeds, the installed file must load, the backup must be gone, and
// every preset a readable old file had must be in the installed file.
//
// Needs an X display (scripts/fuzz.sh runs the targets under xvfb-run). The
// message loop is told to stop before the panel is made, so the agreement
// window and every alert return at once and the log does not pause.

#include "FuzzSupport.h"
#include "impulse/AsciiMatching.h"
#include "impulse/QEL_ImpulseFile.h"
#include "ui/FindChildComponent.h"
#include "ui/QEL_SetupWindow.h"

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

    // Running as a standalone application makes the framework install its
    // X error handlers, as in the program itself.
    class FuzzApplication : public JUCEApplication
    {
    public:
        const String getApplicationName() override     { return "QEL Fuzz"; }
        const String getApplicationVersion() override  { return "1.0"; }
        bool moreThanOneInstanceAllowed() override     { return true; }
        void initialise (const String&) override       {}
        void shutdown() override                       {}
    };

    struct Session
    {
        Session()
        {
            if (std::getenv ("DISPLAY") == nullptr)
                qelfuzz::fail ("this target needs an X display: run it under xvfb-run");

            // Settings and the default folder stay inside the scratch folder.
            setenv ("HOME", qelfuzz::scratchFolder().getChildFile ("home").getFullPathName().toRawUTF8(), 1);

            JUCEApplicationBase::createInstance = [] () -> JUCEApplicationBase* { return new FuzzApplication(); };
            application = std::make_unique<FuzzApplication>();
            framework = std::make_unique<ScopedJuceInitialiser_GUI>();

            MessageManager::getInstance()->stopDispatchLoop();
            MessageManager::getInstance()->runDispatchLoopUntil (10);

            directory = qelfuzz::scratchFolder().getChildFile ("impulses");
            directory.createDirectory();
            packageBytes = makePackageFile (qelfuzz::scratchFolder());

            panel = std::make_unique<QEL_SetupWindow>();
            chooser = findChildComponent<FilenameComponent> (*panel, "new component");
            log = findChildComponent<TextEditor> (*panel, "new text editor");

            if (chooser == nullptr || log == nullptr)
                qelfuzz::fail ("the panel lacks its chooser or its log");

            chooser->setCurrentFile (directory, false, dontSendNotification);
        }

        std::unique_ptr<FuzzApplication> application;
        std::unique_ptr<ScopedJuceInitialiser_GUI> framework;
        File directory;
        MemoryBlock packageBytes;
        std::unique_ptr<QEL_SetupWindow> panel;
        FilenameComponent* chooser = nullptr;
        TextEditor* log = nullptr;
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
    s.log->clear();

    StringArray oldNames;
    {
        QEL_ImpulseFile old;
        if (old.load (target.getFullPathName()))
            oldNames = old.getPresetNames();
    }

    if (s.panel->installImpulseFile (fileName))
    {
        QEL_ImpulseFile installed;
        if (! installed.load (target.getFullPathName()))
            qelfuzz::fail ("the installed file does not load");

        if (backup.exists())
            qelfuzz::fail ("the backup was left after a successful upgrade");

        auto newNames = installed.getPresetNames();
        for (auto& name : oldNames)
            if (! containsIgnoringAsciiCase (newNames, name))
                qelfuzz::fail ("the user's preset \"" + name + "\" was lost");
    }
    else if (! holds (target, data, size) && ! holds (backup, data, size))
    {
        qelfuzz::fail ("the upgrade failed and the old file is gone");
    }

    return 0;
}
