// What the progress view shows besides the status log: the progress bar in
// the row of "Close", and the status log written to the log file as well.

#include "ImpulseFixtures.h"
#include "InstallRunDriver.h"
#include "contents/PackageFileNames.h"
#include "platform/SetupLogFile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    /** Keeps what the progress bar draws: its value and its text. */
    class ProgressRecorder : public LookAndFeel_V4
    {
    public:
        void drawProgressBar (Graphics& g, ProgressBar& bar, int width, int height, double progress, const String& text) override
        {
            drawnProgress = progress;
            drawnText = text;
            LookAndFeel_V4::drawProgressBar (g, bar, width, height, progress, text);
        }

        double drawnProgress = -1.0;
        String drawnText;
    };

    /** What the bar showed while package file `started` was being installed. */
    struct Sample
    {
        int started = 0;
        double progress = 0.0;
        String text;
        Image picture;
    };

    /** Paints the bar every 20 ms of the run, as the screen would, noting the
        package file in progress: each file's lines start with an empty line,
        logged right after the file is started. */
    class BarSampler : private Timer
    {
    public:
        BarSampler (ProgressBar& barToUse, TextEditor& logToUse) : bar (barToUse), log (logToUse)
        {
            bar.setLookAndFeel (&recorder);
            startTimer (20);
        }

        ~BarSampler() override
        {
            bar.setLookAndFeel (nullptr);
        }

        Sample paintNow()
        {
            Image image (Image::ARGB, jmax (1, bar.getWidth()), jmax (1, bar.getHeight()), true);
            Graphics g (image);
            bar.paintEntireComponent (g, false);
            return { countEmptyLines(), recorder.drawnProgress, recorder.drawnText, image };
        }

        std::vector<Sample> samples;

    private:
        int countEmptyLines() const
        {
            int n = 0;
            auto text = log.getText();
            for (auto& line : StringArray::fromLines (text.endsWith ("\n") ? text.dropLastCharacters (1) : text))
                n += line.isEmpty() ? 1 : 0;
            return n;
        }

        // Samples stop at the first alert: the run's last file is over by then.
        void timerCallback() override
        {
            if (Component::getCurrentlyModalComponent() != nullptr)
                stopTimer();
            else if (bar.isVisible())
                samples.push_back (paintNow());
        }

        ProgressBar& bar;
        TextEditor& log;
        ProgressRecorder recorder;
    };

    struct ProgressRun
    {
        std::vector<Sample> samples;
        Sample atTheEnd;
        bool hiddenInTheFormView = false;
        Rectangle<int> bar, close, log;
        String logText;
    };

    ProgressRun runWatchingTheBar (const File& directory)
    {
        ProgressRun run;
        qeltest::GuiHarness gui;
        auto window = gui.makeMainWindow (qeltest::AgreementAnswer::agree);
        auto& panel = qeltest::GuiHarness::panelOf (*window);

        auto bars = qeltest::GuiHarness::findAll<ProgressBar> (panel);
        auto* log = qeltest::GuiHarness::findChild<TextEditor> (panel, "new text editor");
        auto* chooser = qeltest::GuiHarness::findChild<FilenameComponent> (panel, "new component");
        auto* install = qeltest::GuiHarness::findButton (panel, "Install");
        auto* close = qeltest::GuiHarness::findButton (panel, "Close");
        if (bars.size() != 1 || log == nullptr || chooser == nullptr || install == nullptr || close == nullptr)
        {
            ADD_FAILURE() << "the panel lacks its controls or has " << bars.size() << " progress bars";
            return run;
        }

        run.hiddenInTheFormView = ! bars[0]->isVisible();
        qeltest::GuiHarness::typeInto (*chooser, directory.getFullPathName());

        BarSampler sampler (*bars[0], *log);
        EXPECT_TRUE (gui.click (*install));

        run.samples = sampler.samples;
        // The bar takes up a new value on its own timer: give it the time the
        // window has between the run's end and a person looking.
        qeltest::GuiHarness::pump (200);
        run.atTheEnd = sampler.paintNow();
        run.bar = bars[0]->getBoundsInParent();
        run.close = close->getBoundsInParent();
        run.log = log->getBoundsInParent();
        run.logText = log->getText();
        return run;
    }

    /** For each package file started, the bar (as last drawn during that
        file) shows the files before it done, and the file's name. */
    void expectFilesDoneWhileEachFileRuns (const ProgressRun& run, int filesStarted)
    {
        auto names = getPackageFileNames();

        for (int started = 1; started <= filesStarted; ++started)
        {
            SCOPED_TRACE ("package file " + String (started));
            auto last = std::find_if (run.samples.rbegin(), run.samples.rend(), [&] (auto& s) { return s.started == started; });
            ASSERT_NE (last, run.samples.rend()) << "never drawn";
            EXPECT_DOUBLE_EQ (last->progress, (started - 1) / 24.0);
            EXPECT_EQ (last->text, String (started - 1) + " of 24 installed, now " + names[started - 1]);
        }

        for (auto& sample : run.samples)
            EXPECT_LE (sample.progress, jmax (0, sample.started - 1) / 24.0 + 1e-9) << "ahead of the files done";
    }
}

TEST (ProgressBar, LiesBesideCloseAndCountsThePackageFilesDone)
{
    qeltest::ScratchFolder directory ("progress");

    auto run = runWatchingTheBar (directory.get());

    EXPECT_TRUE (run.hiddenInTheFormView);

    // In the row of Close, left of it, under the log.
    EXPECT_EQ (run.bar.getY(), run.close.getY());
    EXPECT_EQ (run.bar.getHeight(), run.close.getHeight());
    EXPECT_LT (run.bar.getRight(), run.close.getX());
    EXPECT_GE (run.bar.getX(), run.log.getX());
    EXPECT_GT (run.bar.getWidth(), run.close.getWidth());
    EXPECT_GT (run.bar.getY(), run.log.getBottom());

    expectFilesDoneWhileEachFileRuns (run, 24);
    EXPECT_EQ (run.atTheEnd.progress, 1.0);

    // Halfway, the done part stands out plainly from the part still to go.
    auto halfway = std::find_if (run.samples.rbegin(), run.samples.rend(), [] (auto& s) { return s.started == 13; });
    ASSERT_NE (halfway, run.samples.rend());
    auto& picture = halfway->picture;
    auto done = picture.getPixelAt (picture.getWidth() / 4, 3), toGo = picture.getPixelAt (picture.getWidth() * 3 / 4, 3);
    auto difference = std::abs (done.getRed() - toGo.getRed()) + std::abs (done.getGreen() - toGo.getGreen()) + std::abs (done.getBlue() - toGo.getBlue());
    EXPECT_GT (difference, 150) << done.toDisplayString (false) << " against " << toGo.toDisplayString (false);
    EXPECT_EQ (run.atTheEnd.text, "24 of 24 installed");
}

TEST (ProgressBar, StopsAtTheFilesDoneBeforeAFailure)
{
    qeltest::ScratchFolder directory ("progress");
    ASSERT_TRUE ((directory / getPackageFileNames()[6]).replaceWithText ("damaged old file"));

    auto run = runWatchingTheBar (directory.get());

    expectFilesDoneWhileEachFileRuns (run, 7);
    EXPECT_DOUBLE_EQ (run.atTheEnd.progress, 6 / 24.0);
    EXPECT_EQ (run.atTheEnd.text, "6 of 24 installed");
}

// The log file holds each run's status log, line for line, under a header
// with the program's version, the directory and the time it started, and
// closes it with a line saying how the run ended.
TEST (RunLogFile, HoldsEachRunsStatusLogUnderItsHeader)
{
    qeltest::ScratchFolder state ("state");
    qeltest::ScopedEnvironmentVariable stateHome ("XDG_STATE_HOME", state.get().getFullPathName());
    qeltest::ScratchFolder scratch ("log-runs");
    auto directory = scratch / "QEL Impulses";
    ASSERT_TRUE (directory.createDirectory());
    ASSERT_TRUE (directory.getChildFile (getPackageFileNames()[2]).replaceWithText ("damaged old file"));
    auto notAFolder = scratch / "not a folder";
    ASSERT_TRUE (notAFolder.replaceWithText ("an ordinary file"));

    auto startedBefore = Time::getCurrentTime() - RelativeTime::seconds (1);
    auto first = qeltest::runInstallThroughPanel (directory);
    auto second = qeltest::runInstallThroughPanel (notAFolder);

   #if JUCE_LINUX
    ASSERT_EQ (getSetupLogFile(), state / "QEL Extra Package Setup/setup.log");
   #endif
    auto logText = getSetupLogFile().loadFileAsString();
    auto lines = StringArray::fromLines (logText);
    auto firstLines = StringArray::fromLines (first.log.trimCharactersAtEnd ("\n"));
    auto secondLines = StringArray::fromLines (second.log.trimCharactersAtEnd ("\n"));
    ASSERT_EQ (lines.size(), 1 + firstLines.size() + 1 + 1 + 1 + secondLines.size() + 1 + 1) << logText;

    auto expectHeader = [&] (const String& header, const File& into)
    {
        auto prefix = "QEL Extra Package Setup 2.4.11z7, installation into " + into.getFullPathName() + " started ";
        ASSERT_TRUE (header.startsWith (prefix)) << header;
        auto started = Time::fromISO8601 (header.fromFirstOccurrenceOf (prefix, false, false).replaceCharacter (' ', 'T'));
        EXPECT_GE (started.toMilliseconds(), startedBefore.toMilliseconds() - 1000) << header;
        EXPECT_LE (started.toMilliseconds(), Time::getCurrentTime().toMilliseconds() + 1000) << header;
    };

    expectHeader (lines[0], directory);
    EXPECT_EQ (StringArray (lines.begin() + 1, firstLines.size()), firstLines);
    EXPECT_EQ (lines[1 + firstLines.size()], "Installation failed: Can't open old " + directory.getChildFile (getPackageFileNames()[2]).getFullPathName());
    EXPECT_EQ (lines[2 + firstLines.size()], "");
    expectHeader (lines[3 + firstLines.size()], notAFolder);
    EXPECT_EQ (StringArray (lines.begin() + 4 + firstLines.size(), secondLines.size()), secondLines);
    EXPECT_TRUE (second.log.startsWith ("Can't Create Directory ")) << second.log;
    EXPECT_EQ (lines[lines.size() - 2], "Installation failed: " + secondLines[0]);
}

// With a plain file where the log's folder belongs, the installation and its
// screen are those of a run with a working log file.
TEST (RunLogFile, ALogFileThatCantBeWrittenChangesNothing)
{
    qeltest::ScratchFolder scratch ("log-blocked");
    qeltest::ScopedEnvironmentVariable stateHome ("XDG_STATE_HOME", (scratch / "state").getFullPathName());
    auto directory = scratch / "QEL Impulses";
    auto logFolder = getSetupLogFile().getParentDirectory();

    auto runOnce = [&]
    {
        directory.deleteRecursively();
        EXPECT_TRUE (directory.createDirectory());
        EXPECT_TRUE (directory.getChildFile (getPackageFileNames()[2]).replaceWithText ("damaged old file"));
        return qeltest::runInstallThroughPanel (directory);
    };

    auto withLog = runOnce();
    ASSERT_TRUE (getSetupLogFile().existsAsFile());

    ASSERT_TRUE (logFolder.deleteRecursively());
    ASSERT_TRUE (logFolder.replaceWithText ("not a folder"));
    auto withoutLog = runOnce();

    EXPECT_EQ (withoutLog.log, withLog.log);
    ASSERT_EQ (withoutLog.alerts.size(), withLog.alerts.size());
    for (size_t i = 0; i < withLog.alerts.size(); ++i)
        EXPECT_EQ (withoutLog.alerts[i].message, withLog.alerts[i].message);
    EXPECT_TRUE (qeltest::readImpulseFile (directory.getChildFile (getPackageFileNames()[1])).readable);
    EXPECT_EQ (logFolder.loadFileAsString(), "not a folder");
}
