/*
 * Checks that one lock guards a QEL_ImpulseFile: the thread that holds it can take it again,
 * preset operations wait for it, and concurrent loads, saves and reads see one complete state. The
 * waiting tests go through runWhileAnotherThreadHoldsTheLock, which fixes the order of the two
 * threads. The stress tests let a second thread observe while the main thread changes the
 * document; the observer counts what it finds in atomics, which are checked after the join.
 */
#include "impulse/QEL_ImpulseFile.h"
#include "FileLayout.h"
#include "SoxAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <thread>

namespace
{
    /** Runs `change` on another thread while that thread holds the document's
        lock for a while, and calls `operation` here once the lock is taken:
        an operation that holds the lock itself can only run after the change. */
    void runWhileAnotherThreadHoldsTheLock (QEL_ImpulseFile& doc, std::function<void()> change, std::function<void()> operation)
    {
        // Without this event the operation could run before the other thread has the lock, and the
        // result would be chance.
        WaitableEvent locked;
        std::thread holder ([&]
        {
            const ScopedLock sl (doc.lock);
            // Signalled after the lock is taken, never before.
            locked.signal();
            // Leaves an operation that ignores the lock time to finish before the change, so that
            // its result gives it away.
            Thread::sleep (150);
            // Still under sl, which is released when this function ends.
            change();
        });

        locked.wait();
        operation();
        // The thread uses locals by reference, so it must end before they do; destroying a thread
        // that was not joined would also end the program.
        holder.join();
    }

    // Writes the preset into the XML directly and takes no lock itself; the caller must hold it.
    // It spells the name "Late", while the tests ask for "late".
    void addLatePreset (QEL_ImpulseFile& doc)
    {
        auto* preset = getOrCreateChild (doc.header, "presets")->createNewChildElement ("Preset");
        preset->setAttribute ("preset_name", "Late");
        preset->setAttribute ("preset_data", "late data");
    }
}

// With a lock that is not recursive this test would hang at `inner` instead of failing.
TEST (DocumentLock, IsTakenAgainByTheSameThread)
{
    qeltest::ScratchFolder folder;
    auto wav = folder / "nested.wav";
    ASSERT_TRUE (qeltest::makeSoxAudio (wav, 1, 64, 44100.0));

    QEL_ImpulseFile doc;
    const ScopedLock outer (doc.lock);
    {
        const ScopedLock inner (doc.lock);
        doc.addPreset ("Hall", "1");
        EXPECT_EQ (doc.getPresetNames(), StringArray ("Hall"));

        // load takes it again, importAudioFile inside it again, and
        // setChannelConf inside that once more.
        ASSERT_TRUE (doc.load (wav.getFullPathName()));
        EXPECT_EQ (doc.header->getStringAttribute ("ChannelConf"), "2");

        auto saved = folder / "nested.qel";
        // Save and load back are done with both locks still held, so each takes the lock a third
        // time.
        ASSERT_TRUE (doc.save (saved.getFullPathName()));
        ASSERT_TRUE (doc.load (saved.getFullPathName()));
        EXPECT_FALSE (doc.isCrypted());
    }
}

TEST (DocumentLock, PresetOperationsWaitForIt)
{
    {
        QEL_ImpulseFile doc;
        StringArray names;
        // Run too early, getPresetNames would give an empty list.
        runWhileAnotherThreadHoldsTheLock (doc, [&] { addLatePreset (doc); }, [&] { names = doc.getPresetNames(); });
        EXPECT_EQ (names, StringArray ("Late"));
    }
    {
        QEL_ImpulseFile doc;
        String data;
        // Finds "Late" under "late", as names are compared without case. Run too early, it would
        // give an empty string.
        runWhileAnotherThreadHoldsTheLock (doc, [&] { addLatePreset (doc); }, [&] { data = doc.getPresetData ("late"); });
        EXPECT_EQ (data, "late data");
    }
    {
        // Only after the other thread's preset is there can this one replace it;
        // run first, it would be followed by a second preset of that name.
        QEL_ImpulseFile doc;
        runWhileAnotherThreadHoldsTheLock (doc, [&] { addLatePreset (doc); }, [&] { doc.addPreset ("late", "replaced"); });
        // The header's one child is the preset list: addPreset used the list that was there and
        // made no second one.
        EXPECT_EQ (doc.header->getNumChildElements(), 1);
        // The replaced preset takes the new spelling of its name.
        EXPECT_EQ (doc.getPresetNames(), StringArray ("late"));
        EXPECT_EQ (doc.getPresetData ("Late"), "replaced");
    }
}

// One thread keeps replacing and adding presets while the other checks that each list it gets is
// complete and sorted.
TEST (DocumentLock, TwoThreadsSeeNoTornPresetList)
{
    QEL_ImpulseFile doc;
    // Added before the reader starts, since the reader expects exactly one "Hall" from its first
    // round on.
    doc.addPreset ("Hall", "0");
    std::atomic<bool> writing { true };
    std::atomic<int> tornReads { 0 }, reads { 0 };

    std::thread reader ([&]
    {
        while (writing)
        {
            auto names = doc.getPresetNames();
            int halls = 0;
            for (int i = 0; i < names.size(); ++i)
            {
                halls += names[i].equalsIgnoreCase ("hall") ? 1 : 0;
                // Each name is compared with the one before it, so a list caught in the middle of
                // a change shows up as out of order.
                if (i > 0 && names[i - 1].compareNatural (names[i]) > 0)
                    ++tornReads;
            }
            // containsOnly is also true for an empty string, so a preset without its data needs
            // the isEmpty check.
            if (halls != 1 || ! doc.getPresetData ("HALL").containsOnly ("0123456789") || doc.getPresetData ("hall").isEmpty())
                ++tornReads;
            ++reads;
        }
    });

    for (int i = 1; i <= 3000; ++i)
    {
        // Both spellings mean the same preset, which is replaced 3000 times and never doubled.
        doc.addPreset (i % 2 == 0 ? "Hall" : "HALL", String (i));
        // i % 40 gives "Room 0" to "Room 39", which with the hall makes the 41 names expected
        // below.
        doc.addPreset ("Room " + String (i % 40), String (i));
    }

    // Cleared after the last write, to let the reader leave its loop; the join would wait forever
    // otherwise.
    writing = false;
    reader.join();

    // A run in which the reader never got a turn would prove nothing.
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (tornReads.load(), 0);
    EXPECT_EQ (doc.getPresetNames().size(), 41);
    EXPECT_EQ (doc.getPresetData ("hall"), "3000");
}

// The main thread switches one document between two files while another reads names and saves
// copies.
TEST (DocumentLock, LoadsSavesAndReadsOfOneDocumentDoNotInterleave)
{
    qeltest::ScratchFolder folder;
    auto makeFile = [&] (const String& name, int channels, const String& presets)
    {
        // Four samples per channel, the same length as each block written below.
        std::vector<int> lengths ((size_t) channels, 4);
        auto header = qeltest::poolHeader ("2.1", String (channels), lengths).replace ("</QelImpulseFile>", presets + "</QelImpulseFile>");
        qeltest::FileBytes bytes;
        bytes.text (qeltest::outerDocument (qeltest::headerDocument (header)));
        for (int c = 0; c < channels; ++c)
            bytes.block (qeltest::FileBytes::audioPayload (c, { 1, 2, 3, 4 }));
        auto file = folder / name;
        EXPECT_TRUE (bytes.writeTo (file));
        return file;
    };

    // The files differ in channels and in names: 1 channel goes with A and B, 3 channels with C. A
    // mix of the two can therefore be recognised.
    auto first = makeFile ("First.qel", 1, "<presets><Preset preset_name=\"A\" preset_data=\"1\"/><Preset preset_name=\"B\" preset_data=\"1\"/></presets>");
    auto second = makeFile ("Second.qel", 3, "<presets><Preset preset_name=\"C\" preset_data=\"3\"/></presets>");

    QEL_ImpulseFile doc;
    // Loaded before the observer starts, so that its first look already finds valid names.
    ASSERT_TRUE (doc.load (first.getFullPathName()));
    std::atomic<bool> running { true };
    std::atomic<int> mismatches { 0 }, checks { 0 };

    // The names always come from one file. A saved copy always loads, which
    // needs its header and its channels to come from the same file.
    std::thread observer ([&]
    {
        auto copy = folder / "Copy.qel";
        for (int i = 0; running; ++i)
        {
            auto names = doc.getPresetNames();
            if (names != StringArray ("A", "B") && names != StringArray ("C"))
                ++mismatches;

            if (i % 10 == 0)
            {
                copy.deleteFile();
                QEL_ImpulseFile reread;
                // The two comparisons must agree: 3 channels if and only if the one preset is C.
                // The || order matters, as the samples are looked at only after a load that
                // succeeded.
                if (! doc.save (copy.getFullPathName()) || ! reread.load (copy.getFullPathName())
                     || (reread.samples->getNumChannels() == 3) != (reread.getPresetNames() == StringArray ("C")))
                    ++mismatches;
            }
            ++checks;
        }
    });

    // Even rounds load the second file and odd ones the first. As the first is already in the
    // document, each load changes its content.
    for (int i = 0; i < 300; ++i)
        if (! doc.load ((i % 2 == 0 ? second : first).getFullPathName()))
            ++mismatches;

    running = false;
    observer.join();

    EXPECT_GT (checks.load(), 0);
    EXPECT_EQ (mismatches.load(), 0);
}
