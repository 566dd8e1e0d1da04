#include "impulse/QEL_ImpulseFile.h"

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
        WaitableEvent locked;
        std::thread holder ([&]
        {
            const ScopedLock sl (doc.lock);
            locked.signal();
            Thread::sleep (150);
            change();
        });

        locked.wait();
        operation();
        holder.join();
    }

    void addLatePreset (QEL_ImpulseFile& doc)
    {
        auto* preset = getOrCreateChild (doc.header, "presets")->createNewChildElement ("Preset");
        preset->setAttribute ("preset_name", "Late");
        preset->setAttribute ("preset_data", "late data");
    }
}

TEST (DocumentLock, IsTakenAgainByTheSameThread)
{
    QEL_ImpulseFile doc;
    const ScopedLock outer (doc.lock);
    {
        const ScopedLock inner (doc.lock);
        doc.addPreset ("Hall", "1");
    }
    EXPECT_EQ (doc.getPresetNames(), StringArray ("Hall"));
    EXPECT_EQ (doc.getPresetData ("hall"), "1");
}

TEST (DocumentLock, PresetOperationsWaitForIt)
{
    {
        QEL_ImpulseFile doc;
        StringArray names;
        runWhileAnotherThreadHoldsTheLock (doc, [&] { addLatePreset (doc); }, [&] { names = doc.getPresetNames(); });
        EXPECT_EQ (names, StringArray ("Late"));
    }
    {
        QEL_ImpulseFile doc;
        String data;
        runWhileAnotherThreadHoldsTheLock (doc, [&] { addLatePreset (doc); }, [&] { data = doc.getPresetData ("late"); });
        EXPECT_EQ (data, "late data");
    }
    {
        QEL_ImpulseFile doc;
        runWhileAnotherThreadHoldsTheLock (doc, [&] { addLatePreset (doc); }, [&] { doc.addPreset ("Early", "e"); });
        EXPECT_EQ (doc.header->getNumChildElements(), 1);
        EXPECT_EQ (doc.getPresetNames(), StringArray ("Early", "Late"));
    }
}

TEST (DocumentLock, TwoThreadsSeeNoTornPresetList)
{
    QEL_ImpulseFile doc;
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
                if (i > 0 && names[i - 1].compareNatural (names[i]) > 0)
                    ++tornReads;
            }
            if (halls != 1 || ! doc.getPresetData ("HALL").containsOnly ("0123456789") || doc.getPresetData ("hall").isEmpty())
                ++tornReads;
            ++reads;
        }
    });

    for (int i = 1; i <= 3000; ++i)
    {
        doc.addPreset (i % 2 == 0 ? "Hall" : "HALL", String (i));
        doc.addPreset ("Room " + String (i % 40), String (i));
    }

    writing = false;
    reader.join();

    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (tornReads.load(), 0);
    EXPECT_EQ (doc.getPresetNames().size(), 41);
    EXPECT_EQ (doc.getPresetData ("hall"), "3000");
}
