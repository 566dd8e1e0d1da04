/*
 * Checks what openSettingsFile() returns: how it reads the binary, compressed and XML forms, and
 * the binary file it writes when a value changes. Tests put bytes at the settings path, open the
 * file, change a value and compare the bytes on disk with those binarySettings() builds for the
 * expected pairs. SettingsFileTest holds the path and the open() helper; SettingsFormTest adds
 * store(), which writes one list of pairs in the form its parameter names. The new bytes have to
 * be on disk when setValue() returns, because some tests read them while the object is still open.
 */
#include "install/SettingsFile.h"
#include "support/SettingsLayout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qeltest;

namespace
{
    const String impulsePath ("DEFAULT_IMPULSE_PATH");

    class SettingsFileTest : public testing::Test
    {
    protected:
        // Declared before settings because members are initialised in this order: the path below
        // is worked out only once the home is set up.
        ScopedHome home;
        File settings = settingsFileUnderHome();

        // The caller owns the object, so reset() or the end of a scope destroys it, and a
        // PropertiesFile with an unsaved change tries to write it at that moment.
        static std::unique_ptr<PropertiesFile> open() { return std::unique_ptr<PropertiesFile> (openSettingsFile()); }
    };

    // Takes the UTF-8 bytes without a terminating zero, so "/a" gives two bytes.
    MemoryBlock bytesOf (const String& text)
    {
        return MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
}

TEST_F (SettingsFileTest, MissingFileGivesEmptySettingsAndFirstChangeWritesTheBinaryForm)
{
    ASSERT_FALSE (settings.getParentDirectory().exists());

    auto file = open();
    EXPECT_EQ (file->getValue (impulsePath, "fallback"), "fallback");
    EXPECT_TRUE (file->getAllProperties().size() == 0);
    EXPECT_FALSE (settings.exists()) << "opening must not create the file";

    // The missing "Music/Audio Music Apps/QEL Audio Tools" folders are made.
    const String chosen (CharPointer_UTF8 ("/Users/h\xc3\xa9l\xc3\xa8ne/Impulse \xe2\x80\x93 Hall"));
    file->setValue (impulsePath, chosen);
    EXPECT_EQ (readBytes (settings), binarySettings ({ { impulsePath, chosen } }));

    file->setValue ("OTHER", "");
    EXPECT_EQ (readBytes (settings), binarySettings ({ { impulsePath, chosen }, { "OTHER", "" } }));

    file.reset();
    EXPECT_EQ (readBytes (settings), binarySettings ({ { impulsePath, chosen }, { "OTHER", "" } }));

    // A new object reads the file from disk, and "other" finds "OTHER" because names are compared
    // without regard to letter case.
    EXPECT_EQ (open()->getValue ("other", "absent"), "") << "a present empty value is not the default";
}

TEST_F (SettingsFileTest, SettingTheStoredValueAgainLeavesTheFileUntouched)
{
    auto original = binarySettings ({ { "default_impulse_path", "/Volumes/Audio/QEL" }, { "zoom", "2" } });
    writeBytes (settings, original);
    // Time counts months from 0, so this is noon on 1 January 2001. A rewrite with identical bytes
    // would pass the comparison of contents below, but it would move this time to the present.
    const Time longAgo (2001, 0, 1, 12, 0);
    ASSERT_TRUE (settings.setLastModificationTime (longAgo));

    {
        auto file = open();
        file->setValue (impulsePath, "/Volumes/Audio/QEL");
    }

    EXPECT_EQ (readBytes (settings), original);
    EXPECT_EQ (settings.getLastModificationTime(), longAgo);
}

namespace
{
    enum class StoredForm { binary, compressed, xml };

    struct FormCase
    {
        const char* label;
        StoredForm form;
    };

    // googletest finds this by argument-dependent lookup; without it a failure would print the raw
    // bytes of the struct.
    void PrintTo (const FormCase& c, std::ostream* os) { *os << c.label; }

    class SettingsFormTest : public SettingsFileTest,
                             public testing::WithParamInterface<FormCase>
    {
    protected:
        void store (const SettingsPairs& pairs)
        {
            switch (GetParam().form)
            {
                case StoredForm::binary:      writeBytes (settings, binarySettings (pairs)); break;
                case StoredForm::compressed:  writeBytes (settings, compressedSettings (pairs)); break;
                case StoredForm::xml:         writeBytes (settings, bytesOf (xmlSettings (pairs))); break;
            }
        }
    };
}

// Every form is read with all the plug-in's other pairs, and the first change
// rewrites the file in the uncompressed binary form keeping them, in order,
// and keeping the stored letter case of the changed name.
TEST_P (SettingsFormTest, IsReadAndRewrittenAsBinaryKeepingEveryPair)
{
    store ({ { "WindowBounds", "10 20 300 400" },
             { "", "pair without a name" },
             { "Default_Impulse_Path", "/old/place" },
             { "Greeting", CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f <dich> & \"du\"") } });

    auto file = open();
    EXPECT_EQ (file->getValue (impulsePath), "/old/place");
    EXPECT_EQ (file->getAllProperties().size(), 3) << "the pair without a name is skipped";

    file->setValue (impulsePath, "/new/place");

    EXPECT_EQ (readBytes (settings),
               binarySettings ({ { "WindowBounds", "10 20 300 400" },
                                 { "Default_Impulse_Path", "/new/place" },
                                 { "Greeting", CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f <dich> & \"du\"") } }));
}

// The labels become part of the test names, so they have to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P (Forms, SettingsFormTest,
                          testing::Values (FormCase { "binary", StoredForm::binary },
                                           FormCase { "compressed", StoredForm::compressed },
                                           FormCase { "xml", StoredForm::xml }),
                          [] (const testing::TestParamInfo<FormCase>& param) { return std::string (param.param.label); });

TEST_F (SettingsFileTest, XmlValueHeldAsChildElementIsKeptAsItsText)
{
    writeBytes (settings, bytesOf ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n"
                                   "  <VALUE name=\"layout\"><LAYOUT width=\"3\"/></VALUE>\n"
                                   "  <VALUE name=\"DEFAULT_IMPULSE_PATH\" val=\"/a\"/>\n"
                                   "</PROPERTIES>\n"));
    auto file = open();
    file->setValue (impulsePath, "/b");

    EXPECT_EQ (readBytes (settings),
               binarySettings ({ { "layout", "<LAYOUT width=\"3\"/>" }, { "DEFAULT_IMPULSE_PATH", "/b" } }));
}

// Whatever lies at the path, opening gives an object and nothing crashes.
TEST_F (SettingsFileTest, UnreadableContentGivesWhatCouldBeRead)
{
    struct Case
    {
        const char* label;
        MemoryBlock bytes;
        String expectedPath;
    };

    auto truncated = binarySettings ({ { impulsePath, "/kept" }, { "lost", "value" } });
    // The last pair takes 11 bytes, "lost" and "value" with a zero after each. Dropping 8 leaves
    // "los", so the cut falls inside a name and the pair before it stays whole.
    truncated.setSize (truncated.getSize() - 8);

    auto wrongCount = binarySettings ({ { impulsePath, "/kept" } });
    wrongCount[4] = (char) 0xff; // -1 pairs as a little-endian count
    wrongCount[5] = wrongCount[6] = wrongCount[7] = (char) 0xff;

    // The bytes after the tag start with a valid zlib header, so the failure comes from the data
    // behind it.
    const char brokenZlib[] = "CPRP\x78\x9c not deflate data";

    const Case cases[] = {
        { "garbage", bytesOf ("not a settings file at all"), "fallback" },
        { "empty file", MemoryBlock(), "fallback" },
        { "truncated binary", truncated, "/kept" },
        { "negative count", wrongCount, "fallback" },
        { "broken zlib", MemoryBlock (brokenZlib, sizeof (brokenZlib) - 1), "fallback" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        writeBytes (settings, c.bytes);
        EXPECT_EQ (open()->getValue (impulsePath, "fallback"), c.expectedPath);
    }
}

TEST_F (SettingsFileTest, DirectoryInPlaceOfTheFileIsLeftAlone)
{
    ASSERT_TRUE (settings.createDirectory());

    auto file = open();
    EXPECT_EQ (file->getValue (impulsePath, "fallback"), "fallback");
    file->setValue (impulsePath, "/somewhere");
    // Destroying the object gives the unsaved change a last attempt at a write, which must leave
    // the folder alone too.
    file.reset();

    EXPECT_TRUE (settings.isDirectory());
    EXPECT_EQ (settings.getNumberOfChildFiles (File::findFilesAndDirectories), 0);
}
