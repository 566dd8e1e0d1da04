// Settings files in their XML form with stray markup between or after the
// entries, as a hand edit or another tool leaves them: every entry is read,
// or the file is kept aside byte for byte before the install replaces it.

#include "install/SettingsFile.h"
#include "support/FileContent.h"
#include "support/SettingsLayout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qeltest;

TEST (SettingsWithStrayMarkup, NoEntryIsLostWithoutTheFileKeptAside)
{
    const String head ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                       "  <VALUE name=\"PLUGIN_WINDOW\" val=\"10 20 600 400\"/>\n");
    const String volume ("  <VALUE name=\"VOLUME\" val=\"0.8\"/>\n");
    const String lastPreset ("  <VALUE name=\"LAST_PRESET\" val=\"My own vocal\"/>\n");
    const String end ("</PROPERTIES>\n");

    struct Case
    {
        const char* label;
        String text;
    };
    const Case cases[] = {
        { "a stray end tag between entries", head + "  </VALUE>\n" + volume + lastPreset + end },
        { "a lone '<' in text between entries", head + "  a < b\n" + volume + lastPreset + end },
        { "entries after the root's end", head + end + volume + lastPreset },
        { "a second root after the first", head + end + "<PROPERTIES>\n" + volume + lastPreset + end },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScopedHome home;
        auto settings = settingsFileUnderHome();
        MemoryBlock bytes (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8());
        writeBytes (settings, bytes);

        auto file = openSettingsFile();
        auto readInFull = file->getValue ("PLUGIN_WINDOW") == "10 20 600 400"
            && file->getValue ("VOLUME") == "0.8"
            && file->getValue ("LAST_PRESET") == "My own vocal";

        // What the install does: store the folder, which rewrites the file.
        file->setValue ("DEFAULT_IMPULSE_PATH", "/new");
        ASSERT_TRUE (file->getLastWriteResult().wasOk()) << file->getLastWriteResult().getErrorMessage();

        auto kept = file->getKeptUnreadableFile();
        EXPECT_TRUE (readInFull || (kept.existsAsFile() && fileBytes (kept) == bytes))
            << "VOLUME=\"" << file->getValue ("VOLUME", "(none)") << "\", LAST_PRESET=\"" << file->getValue ("LAST_PRESET", "(none)")
            << "\" read, and the file is " << (kept == File() ? "not kept" : "kept as " + kept.getFullPathName())
            << "; beside it: " << namesIn (settings.getParentDirectory()).joinIntoString (", ");
        EXPECT_EQ (file->getValue ("PLUGIN_WINDOW"), "10 20 600 400") << "the entry before the damage";
    }
}
