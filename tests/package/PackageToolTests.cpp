// The package tool as the build runs it: the synthesised archive, and
// packages made from a folder of recordings.

#include "ImpulseAnalysis.h"
#include "support/FileContent.h"
#include "support/ProgramRunner.h"
#include "support/TestEnvironment.h"
#include "package/PackageRooms.h"
#include "impulse/QEL_ImpulseFile.h"

#include <gtest/gtest.h>

namespace
{
    struct ToolRun
    {
        int exitCode;
        String output;
    };

    // Joins the two output streams, standard output first, so that a test can search the messages
    // without knowing which stream carried them. The order between the streams is not kept.
    ToolRun runTool (const StringArray& arguments)
    {
        StringArray command { QEL_MAKE_PACKAGE };
        command.addArray (arguments);

        auto run = qeltest::runProgram (command);
        return { run.exitCode, run.standardOutput + run.standardError };
    }

    /** Unpacks every entry and reads it as an impulse file. */
    struct UnpackedPackage
    {
        // A failure to unpack is not thrown but kept in result, so a test has to check that before
        // it calls read().
        explicit UnpackedPackage (const File& archive)
        {
            ZipFile zip (archive);
            // The names keep the order stored in the zip, so comparing them with archiveNames()
            // checks the order as well as the contents.
            for (int i = 0; i < zip.getNumEntries(); ++i)
                entryNames.add (zip.getEntry (i)->filename);
            result = zip.uncompressTo (folder.get(), true);
        }

        // Returns the document even when reading fails. readOk and readLog tell how the latest
        // call went and are overwritten by the next one, so look at them before reading another
        // entry; they are mutable because this method is const.
        std::unique_ptr<QEL_ImpulseFile> read (const PackageEntry& entry) const
        {
            auto document = std::make_unique<QEL_ImpulseFile>();
            auto file = folder / entry.getArchiveName();
            readOk = document->readQelFile (file.getFullPathName());
            readLog = document->readLog;
            return document;
        }

        qeltest::ScratchFolder folder { "package" };
        StringArray entryNames;
        Result result = Result::ok();
        mutable bool readOk = false;
        mutable String readLog;
    };

    // In the order of getPackageEntries(), which the archive is expected to keep.
    StringArray archiveNames()
    {
        StringArray names;
        for (auto& entry : getPackageEntries())
            names.add (entry.getArchiveName());
        return names;
    }

    // A null element gives an empty list, so a missing parent shows as a failed comparison in the
    // caller and not as a crash.
    StringArray childNames (const XmlElement* element, const String& tag, const String& attribute)
    {
        StringArray values;
        if (element != nullptr)
            for (auto* child : element->getChildWithTagNameIterator (tag))
                values.add (child->getStringAttribute (attribute));
        return values;
    }

    /** The header facts every package file must carry, whatever made it. */
    void expectConsistentHeader (const QEL_ImpulseFile& document, const PackageEntry& entry)
    {
        SCOPED_TRACE (entry.fileName.toStdString());
        ASSERT_NE (document.samples, nullptr);
        auto channels = document.samples->getNumChannels();
        EXPECT_EQ (channels, entry.getNumChannels());

        auto* pool = document.header->getChildByName ("IRSamplePool");
        ASSERT_NE (pool, nullptr);
        EXPECT_EQ (pool->getIntAttribute ("number"), channels);

        int channel = 0;
        for (auto* data : pool->getChildWithTagNameIterator ("AudioSampleData"))
        {
            // The default of -1 makes a missing attribute fail for channel 0 too, where a default
            // of 0 would pass.
            EXPECT_EQ (data->getIntAttribute ("channel", -1), channel);
            EXPECT_EQ (data->getIntAttribute ("NumSamples"), document.samples->getNumSamples());
            EXPECT_TRUE (data->getStringAttribute ("Description").isNotEmpty());
            EXPECT_TRUE (data->getStringAttribute ("OriginalFile").isNotEmpty());
            ++channel;
        }
        // Catches a pool with too few or too many AudioSampleData children, which the loop alone
        // would accept as long as they are numbered from 0.
        EXPECT_EQ (channel, channels);

        // The package never carries the path of the machine it was made on.
        EXPECT_FALSE (document.header->hasAttribute ("filename"));

        StringArray factory;
        for (auto& preset : entry.room->presets)
            factory.add (preset.name);
        auto names = childNames (document.header->getChildByName ("presets"), "Preset", "preset_name");
        // Both lists are sorted, so the order of the presets in the header does not matter, while
        // a missing, extra or doubled name still fails.
        names.sortNatural();
        factory.sortNatural();
        EXPECT_EQ (names, factory);
    }

    /** Makes one recording per package file with sox, in the given formats by turn. */
    void makeRecordings (const File& folder, const StringArray& extensions, double sampleRate)
    {
        int i = 0;
        for (auto& entry : getPackageEntries())
        {
            // Takes the formats in rotation: with six of them, entries 0, 6, 12 and 18 get the
            // first, and each format serves four of the 24 files.
            auto extension = extensions[i++ % extensions.size()];
            auto file = folder.getChildFile (entry.fileName.dropLastCharacters (4) + extension);
            StringArray command { "sox", "-n", "-r", String ((int) sampleRate), "-c", String (entry.getNumChannels()) };
            // Ogg Vorbis has no fixed sample size, so the bit depth is left out for it.
            if (! extension.equalsIgnoreCase (".ogg"))
                command.addArray ({ "-b", "16" });
            // A quarter of a second of noise that starts at once, with no fade in, and fades out
            // over its last 0.2 s, at half volume. The tests rely on this length and level.
            command.addArray ({ file.getFullPathName(), "synth", "0.25", "whitenoise", "fade", "0", "0.25", "0.2", "vol", "0.5" });
            ASSERT_EQ (qeltest::runProgram (command).exitCode, 0) << command.joinIntoString (" ");
        }
    }
}

TEST (PackageTool, WritesTheSameArchiveEveryTimeAsTheBundleHolds)
{
    // Two runs write to separate places, and the results must match byte for byte. Anything that
    // varies from run to run, such as the current time in a zip entry, would fail here.
    qeltest::ScratchFolder scratch ("tool");
    auto first = (scratch / "first").getChildFile ("data");
    auto second = (scratch / "second").getChildFile ("data");

    auto run1 = runTool (StringArray { first.getFullPathName() });
    auto run2 = runTool (StringArray { second.getFullPathName() });
    ASSERT_EQ (run1.exitCode, 0) << run1.output;
    ASSERT_EQ (run2.exitCode, 0) << run2.output;

    auto bytes = qeltest::fileBytes (first);
    // Equal archives could still both be nearly empty or far too big, which these wide bounds rule
    // out: more than 1,000,000 bytes and less than 40 MiB, or 41,943,040 bytes.
    EXPECT_GT (bytes.getSize(), 1000000u);
    EXPECT_LT (bytes.getSize(), 40u * 1024 * 1024);
    EXPECT_TRUE (bytes == qeltest::fileBytes (second));
    EXPECT_TRUE (bytes == qeltest::fileBytes (File (QEL_BUNDLED_DATA_ARCHIVE))) << "the bundle's archive is not the tool's";
}

TEST (PackageTool, ArchiveHoldsTheTwentyFourFilesEachConsistentWithItsRoom)
{
    // Reads the archive in the bundle and does not run the tool. The byte comparison in the test
    // above ties the two together.
    UnpackedPackage package (File (QEL_BUNDLED_DATA_ARCHIVE));
    ASSERT_TRUE (package.result.wasOk()) << package.result.getErrorMessage();
    EXPECT_EQ (package.entryNames, archiveNames());

    // Filled from the first channel of each stereo file and keyed by room name, for the limits at
    // the end.
    std::map<String, double> stereoReverbTimes;

    for (auto& entry : getPackageEntries())
    {
        auto document = package.read (entry);
        EXPECT_TRUE (package.readOk) << entry.fileName << "\n" << package.readLog;
        expectConsistentHeader (*document, entry);
        // Compared as text, so the header has to spell the rate without decimals.
        EXPECT_EQ (document->header->getStringAttribute ("samplerate"), "48000");
        EXPECT_EQ (document->samples->sampleRate, 48000.0);

        // expectConsistentHeader() compares just the names of the presets; this compares what they
        // hold.
        for (auto& preset : entry.room->presets)
            EXPECT_EQ (document->getPresetData (preset.name), preset.data);

        auto* samples = document->samples;
        for (int c = 0; c < samples->getNumChannels(); ++c)
        {
            auto rt = qeltest::measureChannel (samples->getReadPointer (c), samples->getNumSamples(), 48000.0).t30Mid;
            // The tolerance grows with the room: a reverb time of 2.0 s allows 1.8 to 2.2 s, one
            // of 0.3 s allows 0.27 to 0.33 s.
            EXPECT_NEAR (rt, entry.room->reverbTime, 0.1 * entry.room->reverbTime) << entry.fileName << " channel " << c;
            if (! entry.trueStereo && c == 0)
                stereoReverbTimes[entry.room->name] = rt;
        }
    }

    // Fixed limits, unlike the tolerance above, which moves along when a room's reverbTime is
    // changed. The names must be spelt as in the rooms, since operator[] gives 0.0 for an unknown
    // one.
    EXPECT_LT (stereoReverbTimes["Living Room"], 0.5);
    EXPECT_LT (stereoReverbTimes["Recording Studio small"], 0.35);
    EXPECT_GT (stereoReverbTimes["Church medium"], 2.5);
    EXPECT_GT (stereoReverbTimes["Concert Hall Arena"], 3.0);
}

TEST (PackageTool, BuildsThePackageFromAFolderOfRecordings)
{
    qeltest::ScratchFolder recordings ("recordings");
    // .WAV and .aif check that other spellings of an extension are found too. The rate differs
    // from the synthesised archive's 48000, so a 44100 read back must come from the recordings.
    makeRecordings (recordings.get(), { ".wav", ".aiff", ".flac", ".ogg", ".WAV", ".aif" }, 44100.0);

    qeltest::ScratchFolder out ("out");
    auto archive = out / "data";
    auto run = runTool ({ "--recordings", recordings.get().getFullPathName(), archive.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    UnpackedPackage package (archive);
    ASSERT_TRUE (package.result.wasOk());
    EXPECT_EQ (package.entryNames, archiveNames());

    for (auto& entry : getPackageEntries())
    {
        auto document = package.read (entry);
        EXPECT_TRUE (package.readOk) << entry.fileName << "\n" << package.readLog;
        expectConsistentHeader (*document, entry);
        EXPECT_EQ (document->samples->sampleRate, 44100.0);
        // 0.25 s at 44100 Hz is 11025 samples: no format may add padding or lose the end.
        EXPECT_EQ (document->samples->getNumSamples(), 11025);
        // The right length could still be silence, so the first channel has to carry a signal as
        // well.
        EXPECT_GT (document->samples->getMagnitude (0, 0, 11025), 0.1f);

        auto originalFile = document->header->getChildByName ("IRSamplePool")
                                ->getChildByName ("AudioSampleData")->getStringAttribute ("OriginalFile");
        // The extension depends on the entry's turn in makeRecordings(), so the comparison stops
        // at the dot.
        EXPECT_TRUE (originalFile.startsWith (entry.fileName.dropLastCharacters (4) + ".")) << originalFile;
        EXPECT_FALSE (originalFile.contains ("/"));
    }
}

TEST (PackageTool, NamesEveryUnusableRecordingAndWritesNothing)
{
    // Starts from a complete, usable set and spoils five entries in four different ways. One run
    // has to report them all and not stop at the first.
    qeltest::ScratchFolder recordings ("recordings");
    makeRecordings (recordings.get(), { ".wav" }, 48000.0);

    ASSERT_TRUE ((recordings / "Church medium stereo.wav").deleteFile());
    ASSERT_TRUE ((recordings / "Living Room true stereo.wav").deleteFile());
    // Found under the right name, but it cannot be decoded.
    ASSERT_TRUE ((recordings / "Club small stereo.wav").replaceWithText ("not audio at all"));
    // Overwrites the recording with a mono one, where a stereo entry needs two channels.
    ASSERT_EQ (qeltest::runProgram ({ "sox", "-n", "-r", "48000", "-c", "1", (recordings / "Jazz Studio small stereo.wav").getFullPathName(),
                                      "synth", "0.1", "whitenoise" }).exitCode, 0);
    // Usable by itself, but it stands beside the .wav made above, so the choice between them is
    // ambiguous.
    ASSERT_EQ (qeltest::runProgram ({ "sox", "-n", "-r", "48000", "-c", "2", (recordings / "Swimming Pool stereo.flac").getFullPathName(),
                                      "synth", "0.1", "whitenoise" }).exitCode, 0);

    qeltest::ScratchFolder out ("out");
    auto archive = out / "data";
    // An archive already in place has to survive a failed run unchanged.
    ASSERT_TRUE (archive.replaceWithText ("an earlier archive"));

    auto run = runTool ({ "--recordings", recordings.get().getFullPathName(), archive.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);

    // The unreadable file's label and name are searched for separately, so whatever the tool
    // prints between them does not matter.
    for (auto* expected : { "missing: Church medium stereo (", "missing: Living Room true stereo (",
                            "unreadable: ", "Club small stereo.wav",
                            "Jazz Studio small stereo.wav has 1, 2 needed",
                            "more than one recording for Swimming Pool stereo: Swimming Pool stereo.flac, Swimming Pool stereo.wav" })
        EXPECT_TRUE (run.output.contains (expected)) << "missing \"" << expected << "\" in:\n" << run.output;

    // A room whose recordings are fine must not turn up among the complaints.
    EXPECT_FALSE (run.output.contains ("Recording Studio 2 stereo"));
    EXPECT_EQ (archive.loadFileAsString(), "an earlier archive");
    // The one child is the earlier archive: no partly written file may be left beside it.
    EXPECT_EQ (out.get().getNumberOfChildFiles (File::findFilesAndDirectories), 1);
}

TEST (PackageTool, TheReadmesTableAndPictureOfTheRoomsAreTheArchives)
{
    qeltest::ScratchFolder scratch ("describe");
    auto picture = scratch / "rooms.png";
    auto run = runTool ({ "--describe", QEL_BUNDLED_DATA_ARCHIVE, picture.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // The table is whatever the tool prints before its line about the picture. That text has to
    // keep starting with "Drew ", or the rest would count as table.
    auto table = run.output.upToFirstOccurrenceOf ("Drew ", false, false);
    EXPECT_EQ (StringArray::fromLines (table.trim()).size(), 14) << table; // a header, a rule, twelve rooms

    auto source = File (QEL_SOURCE_DIR);
    // A checkout with Windows line ends must still match the tool's output.
    auto readme = source.getChildFile ("README.md").loadFileAsString().replace ("\r\n", "\n");
    auto remake = "build/release/tools/qel_make_package --describe build/release/package/data package/rooms.png";
    EXPECT_TRUE (readme.contains (table)) << "the README's table of the rooms is not the archive's; make it again with\n  "
                                          << remake << "\nand put this in:\n" << table;
    // Compared byte for byte, so a change in how the tool draws or encodes the picture needs
    // package/rooms.png made again, even if the rooms stay the same.
    EXPECT_TRUE (qeltest::fileBytes (picture) == qeltest::fileBytes (source.getChildFile ("package/rooms.png")))
        << "package/rooms.png is not the archive's picture; make it again with\n  " << remake;
}

TEST (PackageTool, DescribingAnArchiveWithoutRoomsToMeasureFailsAndSaysSo)
{
    qeltest::ScratchFolder scratch ("describe");
    auto notAnArchive = scratch / "data";
    ASSERT_TRUE (notAnArchive.replaceWithText ("not a zip"));

    auto run = runTool ({ "--describe", notAnArchive.getFullPathName(), (scratch / "rooms.png").getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("No data archive with package files at " + notAnArchive.getFullPathName())) << run.output;

    // An archive of silent recordings has nothing to measure.
    qeltest::ScratchFolder recordings ("recordings");
    for (auto& entry : getPackageEntries())
    {
        auto file = recordings.get().getChildFile (entry.fileName.dropLastCharacters (4) + ".wav");
        // -D turns off dither, whose faint noise would otherwise keep the file from being truly
        // silent. Trimming the null input gives half a second of zeros.
        ASSERT_EQ (qeltest::runProgram ({ "sox", "-D", "-n", "-r", "48000", "-c", String (entry.getNumChannels()), "-b", "16",
                                          file.getFullPathName(), "trim", "0", "0.5" }).exitCode, 0);
    }
    auto silent = scratch / "silent";
    // Silence is accepted when the archive is made; it is the description that has to refuse it.
    ASSERT_EQ (runTool ({ "--recordings", recordings.get().getFullPathName(), silent.getFullPathName() }).exitCode, 0);

    run = runTool ({ "--describe", silent.getFullPathName(), (scratch / "rooms.png").getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("Recording Studio 2 stereo.qelx in the archive is too short or silent to measure")) << run.output;
    // Both failed runs were given this path, so neither may have left a picture there.
    EXPECT_FALSE ((scratch / "rooms.png").exists());
}
