/*
 * Checks what QEL_ImpulseFile::load does to a document on its two routes: a name ending in .qel is
 * read as an impulse file, other names go to the audio import. The files are written into a
 * scratch folder by writeImpulseFile or makeSoxAudio, and fillWithPreviousContent gives a document
 * old content so that a test can tell what was kept, replaced or dropped. The outcome shows in the
 * return value and in sampleSource, which is 1 after an impulse file, 2 after an import and 3
 * after a failure. errorText is filled for a missing file; the other failures leave it empty.
 */
#include "impulse/QEL_ImpulseFile.h"
#include "FileLayout.h"
#include "SoxAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <cstring>

using namespace qeltest;

namespace
{
    // Puts the element on one line without the XML declaration, so a test can compare a whole
    // header, attribute order included, with one literal.
    String formatSingleLine (const XmlElement& e)
    {
        return e.toString (XmlElement::TextFormat().singleLine().withoutHeader());
    }

    /** A good impulse file of one channel with the given presets. */
    bool writeImpulseFile (const File& file, const String& presetsXml = {}, const String& extraAttributes = {})
    {
        // extraAttributes goes in right after samplerate, so it must begin with its own space, and
        // its first attribute gets index 2.
        auto header = "<QelImpulseFile version=\"2.1\" samplerate=\"48000\"" + extraAttributes
                      + "><IRSamplePool number=\"1\"><AudioSampleData NumSamples=\"2\"/></IRSamplePool>"
                      + presetsXml + "</QelImpulseFile>";
        FileBytes bytes;
        // One block for channel 0 with two values, to match number="1" and NumSamples="2" above.
        // If they differ, the load is refused.
        bytes.text (outerDocument (headerDocument (header))).block (FileBytes::audioPayload (0, { 0.25f, -0.5f }));
        return bytes.writeTo (file);
    }

    /** A document with content to show what a load keeps or replaces. */
    void fillWithPreviousContent (QEL_ImpulseFile& doc)
    {
        doc.addPreset ("Before", "b");
        doc.samples = new QEL_QelSampleBuffer (1, 1, 44100.0);
        // 7.0 appears in none of the files made here, so it can't be mistaken for a loaded sample.
        doc.samples->setSample (0, 0, 7.0f);
        doc.readLog = "stale log";
        doc.errorText = "stale error";
    }

    // Changes the working directory of the whole process and puts it back at the end of the scope,
    // also when an ASSERT leaves the test early. Declare it after the ScratchFolder: it is then
    // destroyed first, and the process has left the folder before the folder's destructor runs.
    struct ScopedWorkingDirectory
    {
        explicit ScopedWorkingDirectory (const File& dir) : previous (File::getCurrentWorkingDirectory()) { dir.setAsCurrentWorkingDirectory(); }
        ~ScopedWorkingDirectory() { previous.setAsCurrentWorkingDirectory(); }
        // Initialised before the constructor's body runs, so it holds the directory from before
        // the change.
        File previous;
    };

    // A file name and whether load should treat it as an impulse file.
    struct RouteCase
    {
        const char* fileName;
        bool readsImpulseFile;
    };

    // Case does not matter, but the last extension must match as a whole: .qelx is another
    // extension, "qel" has none, and "Hall.qel.wav" counts as .wav.
    const RouteCase routeCases[] = {
        { "Hall.qel", true }, { "Hall.QEL", true }, { "Hall.Qel", true }, { "Hall.qelx", false }, { "qel", false },
        { "Hall.qel.wav", false },
    };

    class LoadRoute : public testing::TestWithParam<RouteCase> {};
}

// Each name gets the same valid impulse file as content, so a different result can come from the
// name alone.
TEST_P (LoadRoute, GoesByTheExtension)
{
    const auto& c = GetParam();
    ScratchFolder folder;
    auto file = folder / c.fileName;
    ASSERT_TRUE (writeImpulseFile (file));

    QEL_ImpulseFile doc;
    fillWithPreviousContent (doc);
    // Kept just for comparing addresses, which tells the old header object from a new one with
    // equal content.
    auto* previousHeader = doc.header;

    auto loaded = doc.load (file.getFullPathName());
    EXPECT_TRUE (doc.errorText.isEmpty());

    if (c.readsImpulseFile)
    {
        EXPECT_TRUE (loaded) << doc.readLog;
        EXPECT_EQ (doc.sampleSource, 1);
        EXPECT_TRUE (doc.readLog.startsWith ("Read HeaderVersion > 2.0\n"));
        EXPECT_EQ (doc.header->getStringAttribute ("filename"), file.getFullPathName());
        ASSERT_NE (doc.samples, nullptr);
        // The file's second sample; the old buffer had one sample of 7.0, so this also shows that
        // the buffer was replaced.
        EXPECT_EQ (doc.samples->getSample (0, 1), -0.5f);
    }
    else
    {
        // The import finds no audio format for it: no samples, header as it was.
        EXPECT_FALSE (loaded);
        // A failed import is not without effect: sampleSource becomes 3 and the old samples are
        // gone, while header, presets and log stay.
        EXPECT_EQ (doc.sampleSource, 3);
        EXPECT_EQ (doc.samples, nullptr);
        EXPECT_EQ (doc.header, previousHeader);
        EXPECT_EQ (doc.getPresetNames(), StringArray ("Before"));
        EXPECT_EQ (doc.readLog, "stale log");
    }
}

INSTANTIATE_TEST_SUITE_P (Extensions, LoadRoute, testing::ValuesIn (routeCases),
                          [] (const auto& testInfo)
                          {
                              // Test names may hold letters, digits and underscores, so the dots
                              // go: "Hall.qel.wav" becomes "Hall_qel_wav".
                              return String (testInfo.param.fileName).replaceCharacter ('.', '_').toStdString();
                          });

// The path is stored as the caller wrote it, on both routes, though the file is found through the
// working directory.
TEST (Load, KeepsARelativePathAsPassed)
{
    ScratchFolder folder;
    ASSERT_TRUE (writeImpulseFile (folder / "Relative.qel"));
    ASSERT_TRUE (makeSoxAudio (folder / "relative.wav", 1, 10, 44100.0));
    // From here on relative names resolve inside the scratch folder.
    ScopedWorkingDirectory cwd (folder.get());

    QEL_ImpulseFile doc;
    ASSERT_TRUE (doc.load ("Relative.qel"));
    EXPECT_EQ (doc.header->getStringAttribute ("filename"), "Relative.qel");

    ASSERT_TRUE (doc.load ("./relative.wav"));
    EXPECT_EQ (doc.header->getStringAttribute ("filename"), "./relative.wav");
    // The import stores the path a second time, in each channel's entry, and there too it stays
    // relative.
    EXPECT_EQ (doc.header->getChildByName ("IRSamplePool")->getChildElement (0)->getStringAttribute ("OriginalFile"), "./relative.wav");

    EXPECT_FALSE (doc.load ("absent.qel"));
    // The error text, unlike the stored filename, gives the full path.
    EXPECT_EQ (doc.errorText, "File not found: " + (folder / "absent.qel").getFullPathName());
}

// Loads two files into one document; nothing of the first may be left, and the presets must not be
// merged.
TEST (Load, SecondLoadReplacesHeaderAndPresets)
{
    ScratchFolder folder;
    auto first = folder / "First.qel";
    auto second = folder / "Second.qel";
    ASSERT_TRUE (writeImpulseFile (first, "<presets><Preset preset_name=\"One\" preset_data=\"1\"/></presets>"));
    ASSERT_TRUE (writeImpulseFile (second, "<presets><Preset preset_name=\"Two\" preset_data=\"2\"/></presets>",
                                   " filename=\"/somewhere/else.qel\" ChannelConf=\"2\""));

    QEL_ImpulseFile doc;
    ASSERT_TRUE (doc.load (first.getFullPathName()));
    EXPECT_EQ (doc.getPresetNames(), StringArray ("One"));
    // The first file brings no filename attribute, so load appends it as the last one.
    EXPECT_EQ (doc.header->getAttributeName (doc.header->getNumAttributes() - 1), "filename");

    ASSERT_TRUE (doc.load (second.getFullPathName()));
    EXPECT_EQ (doc.getPresetNames(), StringArray ("Two"));
    // A preset that is not there gives an empty string.
    EXPECT_EQ (doc.getPresetData ("One"), String());

    // An existing filename gets the new value in its place.
    EXPECT_EQ (doc.header->getAttributeName (2), "filename");
    EXPECT_EQ (doc.header->getStringAttribute ("filename"), second.getFullPathName());
    // version, samplerate, filename and ChannelConf make 4; a filename appended a second time
    // would make 5.
    EXPECT_EQ (doc.header->getNumAttributes(), 4);
}

// Imports two audio files one after the other into the same document and compares the complete
// header each time.
TEST (Load, ImportOfStereoAndMonoWavBuildsTheHeader)
{
    ScratchFolder folder;
    auto stereo = folder / "stereo.wav";
    auto mono = folder / "mono.WAV";
    ASSERT_TRUE (makeSoxAudio (stereo, 2, 1000, 44100.0));
    ASSERT_TRUE (makeSoxAudio (mono, 1, 480, 48000.0, "wav"));

    QEL_ImpulseFile doc;
    fillWithPreviousContent (doc);
    // Set to show that an import does not touch the picture.
    doc.pictureData = "kept";

    ASSERT_TRUE (doc.load (stereo.getFullPathName()));
    auto path = stereo.getFullPathName();
    // The import builds a new header with one AudioSampleData per channel, numbered from 0. The
    // rate is written as a whole number, 44100 and not 44100.0.
    EXPECT_EQ (formatSingleLine (*doc.header),
               "<QelImpulseFile version=\"2.1\" samplerate=\"44100\" ChannelConf=\"2\" filename=\"" + path + "\">"
               "<IRSamplePool number=\"2\">"
               "<AudioSampleData channel=\"0\" NumSamples=\"1000\" Description=\"-\" OriginalFile=\"" + path + "\"/>"
               "<AudioSampleData channel=\"1\" NumSamples=\"1000\" Description=\"-\" OriginalFile=\"" + path + "\"/>"
               "</IRSamplePool></QelImpulseFile>");
    EXPECT_EQ (doc.sampleSource, 2);
    ASSERT_NE (doc.samples, nullptr);
    EXPECT_EQ (doc.samples->getNumChannels(), 2);
    EXPECT_EQ (doc.samples->getNumSamples(), 1000);
    EXPECT_EQ (doc.samples->sampleRate, 44100.0);
    // "Before" was in the old header and went with it.
    EXPECT_TRUE (doc.getPresetNames().isEmpty());
    EXPECT_EQ (doc.pictureData, "kept");
    // An import writes no read log, so the old one remains; errorText, in contrast, is cleared.
    EXPECT_EQ (doc.readLog, "stale log");
    EXPECT_TRUE (doc.errorText.isEmpty());

    ASSERT_TRUE (doc.load (mono.getFullPathName()));
    path = mono.getFullPathName();
    // ChannelConf is 2 for the mono file too: it does not follow the channel count, which stands
    // in the pool's number.
    EXPECT_EQ (formatSingleLine (*doc.header),
               "<QelImpulseFile version=\"2.1\" samplerate=\"48000\" ChannelConf=\"2\" filename=\"" + path + "\">"
               "<IRSamplePool number=\"1\">"
               "<AudioSampleData channel=\"0\" NumSamples=\"480\" Description=\"-\" OriginalFile=\"" + path + "\"/>"
               "</IRSamplePool></QelImpulseFile>");
    EXPECT_EQ (doc.samples->getNumChannels(), 1);
}

// Sends audio through import, save and load. The header the import builds must agree with the
// blocks save writes, or the second load would refuse the file.
TEST (Load, ImportedDocumentSavedAndLoadedPassesTheChecks)
{
    ScratchFolder folder;
    auto wav = folder / "impulse.wav";
    auto saved = folder / "impulse.qel";
    ASSERT_TRUE (makeSoxAudio (wav, 2, 3000, 96000.0));

    QEL_ImpulseFile imported;
    ASSERT_TRUE (imported.load (wav.getFullPathName()));
    ASSERT_TRUE (imported.save (saved.getFullPathName()));

    QEL_ImpulseFile reread;
    ASSERT_TRUE (reread.load (saved.getFullPathName())) << reread.readLog;
    EXPECT_TRUE (reread.readLog.endsWith ("NumChannels 2\nNumSamples 3000\n"));
    EXPECT_EQ (reread.samples->sampleRate, 96000.0);
    // Compared byte by byte, so the floats must survive the save exactly and not just nearly.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (reread.samples->getReadPointer (c), imported.samples->getReadPointer (c), 3000 * sizeof (float)), 0);
    // The two paths part here: filename follows the file just loaded, while OriginalFile was saved
    // in the header and still names the wav.
    EXPECT_EQ (reread.header->getStringAttribute ("filename"), saved.getFullPathName());
    EXPECT_EQ (reread.header->getChildByName ("IRSamplePool")->getChildElement (1)->getStringAttribute ("OriginalFile"),
               wav.getFullPathName());
}

// Seven files fail in three ways, and each way leaves the document in a different state. Common to
// them are the result false, sampleSource 3 and a header without filename.
TEST (Load, FailuresLeaveWhatTheTableSays)
{
    ScratchFolder folder;
    auto wav = folder / "real.wav";
    ASSERT_TRUE (makeSoxAudio (wav, 2, 100, 44100.0));
    // Real audio under a name that is no audio format's; the .aiff below is the reverse, a fitting
    // name without audio in it.
    auto wavAsText = folder / "real.txt";
    ASSERT_TRUE (wav.copyFileTo (wavAsText));
    auto notAudio = folder / "notes.aiff";
    ASSERT_TRUE (notAudio.replaceWithText ("just words"));
    // A wav of length 0 has a valid format but counts as no audio.
    auto noSamples = folder / "silent.wav";
    ASSERT_TRUE (makeSoxAudio (noSamples, 1, 0, 44100.0));
    // A folder exists, so it is not reported as missing; it fails later, in the import.
    auto directory = folder / "folder.wav";
    ASSERT_TRUE (directory.createDirectory());
    auto disagreeing = folder / "disagree.qel";
    FileBytes bytes;
    // The header says 3 channels and one block follows, which gives the "3 != 1" message checked
    // at the end.
    bytes.text (outerDocument (headerDocument (poolHeader ("2.1", "3", { 1 }))));
    ASSERT_TRUE (bytes.block (FileBytes::audioPayload (0, { 1.0f })).writeTo (disagreeing));

    struct Case { File file; const char* outcome; };
    for (auto& [file, outcome] : { Case { folder / "missing.wav", "missing" }, Case { folder / "missing.qel", "missing" },
                                   Case { wavAsText, "no audio" }, Case { notAudio, "no audio" },
                                   Case { noSamples, "no audio" }, Case { directory, "no audio" },
                                   Case { disagreeing, "disagrees" } })
    {
        SCOPED_TRACE (file.getFileName() + ": " + outcome);
        // A new document for each case, so that no case sees what an earlier one left behind.
        QEL_ImpulseFile doc;
        fillWithPreviousContent (doc);
        auto* previousHeader = doc.header;
        auto* previousSamples = doc.samples;

        EXPECT_FALSE (doc.load (file.getFullPathName()));
        EXPECT_EQ (doc.sampleSource, 3);
        EXPECT_FALSE (doc.header->hasAttribute ("filename"));

        if (String (outcome) == "missing")
        {
            // A missing file is noticed before the content is touched: header and samples are
            // still the same objects.
            EXPECT_EQ (doc.errorText, "File not found: " + file.getFullPathName());
            EXPECT_EQ (doc.header, previousHeader);
            EXPECT_EQ (doc.samples, previousSamples);
        }
        else if (String (outcome) == "no audio")
        {
            EXPECT_TRUE (doc.errorText.isEmpty());
            EXPECT_EQ (doc.header, previousHeader);
            // Here the old samples are dropped although nothing replaces them; the header is still
            // the old one.
            EXPECT_EQ (doc.samples, nullptr);
        }
        else
        {
            EXPECT_TRUE (doc.errorText.isEmpty());
            // The disagreement is found after header and samples were taken over, so the document
            // holds the refused file's content: "Before" is gone and the one channel read is
            // there.
            EXPECT_TRUE (doc.getPresetNames().isEmpty());
            ASSERT_NE (doc.samples, nullptr);
            EXPECT_EQ (doc.samples->getNumChannels(), 1);
            EXPECT_TRUE (doc.readLog.endsWith ("channels in xml (3 != channels in blocks (1)\n"));
        }
    }
}
