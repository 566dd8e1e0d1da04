// The plug-in's settings file: opening it, every form it may be stored in,
// the binary form written byte for byte, damaged files read safely, and the
// old file surviving every real fault at a write.

#include "install/SettingsFile.h"
#include "platform/UntrustedText.h"
#include "support/FaultInjection.h"
#include "support/SettingsLayout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <zlib.h>

using namespace qeltest;

namespace
{
    const String impulsePath ("DEFAULT_IMPULSE_PATH");

    class SettingsFileTest : public testing::Test
    {
    protected:
        // Has to stay above settings: members are initialised in order of declaration, and the
        // path is worked out from the home in force at that moment.
        ScopedHome home;
        File settings = settingsFileUnderHome();

        // Returns the derived type and not PropertiesFile, because later tests ask it for the kept
        // damaged file and for the result of the last write.
        static std::unique_ptr<DurableSettingsFile> open() { return openSettingsFile(); }
    };

    // The terminating zero is left out, so a text's bytes can be compared with a file's or joined
    // to others without a stray zero between them.
    MemoryBlock bytesOf (const String& text)
    {
        return MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
}

TEST_F (SettingsFileTest, MissingFileGivesEmptySettingsAndFirstChangeWritesTheBinaryForm)
{
    // If the folder were already there, the write further down would not show that missing parents
    // are created.
    ASSERT_FALSE (settings.getParentDirectory().exists());

    auto file = open();
    EXPECT_EQ (file->getValue (impulsePath, "fallback"), "fallback");
    EXPECT_TRUE (file->getAllProperties().size() == 0);
    EXPECT_FALSE (settings.exists()) << "opening must not create the file";

    // The missing "Music/Audio Music Apps/QEL Audio Tools" folders are made.
    const String chosen (CharPointer_UTF8 ("/Users/h\xc3\xa9l\xc3\xa8ne/Impulse \xe2\x80\x93 Hall"));
    // The object is still open when the bytes are compared, so the change has to be written inside
    // setValue() and not later by a timer or the destructor.
    file->setValue (impulsePath, chosen);
    EXPECT_EQ (fileBytes (settings), binarySettings ({ { impulsePath, chosen } }));

    file->setValue ("OTHER", "");
    EXPECT_EQ (fileBytes (settings), binarySettings ({ { impulsePath, chosen }, { "OTHER", "" } }));

    file.reset();
    EXPECT_EQ (fileBytes (settings), binarySettings ({ { impulsePath, chosen }, { "OTHER", "" } }))
        << "nothing was left unwritten, so closing writes nothing more";
    EXPECT_EQ (namesIn (settings.getParentDirectory()), StringArray ("QEL.settings")) << "no temporary is left beside it";

    // This reads through a new object, so the value comes from the disk. It also relies on names
    // being compared without regard to letter case: "other" finds "OTHER", and its empty value is
    // returned instead of "absent".
    EXPECT_EQ (open()->getValue ("other", "absent"), "") << "a present empty value is not the default";
}

TEST_F (SettingsFileTest, SettingTheStoredValueAgainLeavesTheFileUntouched)
{
    auto original = binarySettings ({ { "default_impulse_path", "/Volumes/Audio/QEL" }, { "zoom", "2" } });
    writeBytes (settings, original);
    // Months count from 0 in Time, so this is noon on 1 January 2001. The old date is what reveals
    // a needless rewrite: one with the same bytes would pass the comparison of contents but would
    // set the time to the present.
    const Time longAgo (2001, 0, 1, 12, 0);
    ASSERT_TRUE (settings.setLastModificationTime (longAgo));

    {
        // The block ends before the checks, so they cover the closing of the file as well as the
        // call to setValue().
        auto file = open();
        file->setValue (impulsePath, "/Volumes/Audio/QEL");
    }

    EXPECT_EQ (fileBytes (settings), original);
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

    // googletest picks this up by argument-dependent lookup, so it has to stay in the namespace of
    // FormCase. Without it a failure would show the parameter as raw bytes.
    void PrintTo (const FormCase& c, std::ostream* os) { *os << c.label; }

    // Deriving from WithParamInterface beside the plain fixture is what lets TEST_P use the home,
    // the path and open() while GetParam() tells the form.
    class SettingsFormTest : public SettingsFileTest,
                             public testing::WithParamInterface<FormCase>
    {
    protected:
        // Each form is built from the same pairs, so a single expected result serves all three. A
        // new StoredForm needs a case here and a FormCase in the instantiation below; without the
        // case nothing would be written and the test would open a missing file.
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
    // The stored name is "Default_Impulse_Path", so this lookup succeeds only if letter case is
    // ignored. The write below must then keep the stored spelling and not take over the one passed
    // to setValue().
    EXPECT_EQ (file->getValue (impulsePath), "/old/place");
    EXPECT_EQ (file->getAllProperties().size(), 3) << "the pair without a name is skipped";

    file->setValue (impulsePath, "/new/place");

    EXPECT_EQ (fileBytes (settings),
               binarySettings ({ { "WindowBounds", "10 20 300 400" },
                                 { "Default_Impulse_Path", "/new/place" },
                                 { "Greeting", CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f <dich> & \"du\"") } }));
}

// The label is used as the suffix of the test name, which googletest accepts only if it is unique
// and consists of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Forms, SettingsFormTest,
                          testing::Values (FormCase { "binary", StoredForm::binary },
                                           FormCase { "compressed", StoredForm::compressed },
                                           FormCase { "xml", StoredForm::xml }),
                          [] (const testing::TestParamInfo<FormCase>& param) { return std::string (param.param.label); });

TEST_F (SettingsFileTest, XmlValueHeldAsChildElementIsKeptAsItsText)
{
    // The "layout" entry has a child element and no val attribute. Changing the other entry
    // rewrites the whole file, so the child has to come back out as plain text on one line, in its
    // old place before the path.
    writeBytes (settings, bytesOf ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n"
                                   "  <VALUE name=\"layout\"><LAYOUT width=\"3\"/></VALUE>\n"
                                   "  <VALUE name=\"DEFAULT_IMPULSE_PATH\" val=\"/a\"/>\n"
                                   "</PROPERTIES>\n"));
    auto file = open();
    file->setValue (impulsePath, "/b");

    EXPECT_EQ (fileBytes (settings),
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
    // The last pair is "lost" and "value" with a zero after each, 11 bytes. Cutting 8 leaves
    // "los", so the pair has neither a whole name nor a value, while the path's pair before it is
    // complete.
    truncated.setSize (truncated.getSize() - 8);

    auto wrongCount = binarySettings ({ { impulsePath, "/kept" } });
    // The four-byte tag takes offsets 0 to 3 and the count offsets 4 to 7. The path's pair behind
    // it is intact, yet the fallback is expected, since a negative count lets no pair be read.
    wrongCount[4] = (char) 0xff; // -1 pairs as a little-endian count
    wrongCount[5] = wrongCount[6] = wrongCount[7] = (char) 0xff;

    // The two bytes after the tag are a valid zlib header, so decoding gets under way and fails on
    // the text that follows. The table below leaves out the literal's terminating zero by taking
    // one from sizeof.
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

// Real settings files are a few KB: of a larger one the first 16 MiB are
// read, and the file is kept aside before it is replaced.
TEST_F (SettingsFileTest, OfAFileLargerThan16MiBWhatTheFirst16MiBHoldIsRead)
{
    constexpr size_t limit = 16 * 1024 * 1024;

    // "PROP", the count, the path's pair, then a pair "big" whose value pads the file.
    auto fileOfSize = [] (size_t size)
    {
        // With an empty "big" value the file has 39 bytes: 8 for tag and count, 26 for the path's
        // pair and 5 for "big" and its empty value. Each "x" adds one byte, so size - 39 of them
        // give exactly the size asked for.
        auto fixed = binarySettings ({ { impulsePath, "/old" }, { "big", "" } }).getSize();
        return binarySettings ({ { impulsePath, "/old" }, { "big", String::repeatedString ("x", (int) (size - fixed)) } });
    };

    // The two sizes sit on either side of the bound. At limit + 1 the byte left unread is the zero
    // that ends the value of "big", so that pair is incomplete and only the path's pair counts.
    struct Case { const char* label; size_t size; int pairsRead; bool keptAside; };
    const Case cases[] = { { "exactly 16 MiB", limit, 2, false }, { "one byte more", limit + 1, 1, true } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Removes whatever the case before left in the folder, a kept file included.
        settings.getParentDirectory().deleteRecursively();
        auto bytes = fileOfSize (c.size);
        ASSERT_EQ (bytes.getSize(), c.size);
        writeBytes (settings, bytes);

        auto file = open();
        EXPECT_EQ (file->getValue (impulsePath, "fallback"), "/old");
        EXPECT_EQ (file->getAllProperties().size(), c.pairsRead);
        file->setValue (impulsePath, "/new");
        // An empty File means that nothing was set aside. The question makes sense only after
        // setValue(), because the old file is kept when it is about to be replaced, not when it is
        // opened.
        EXPECT_EQ (file->getKeptUnreadableFile() != File(), c.keptAside);

        if (c.keptAside)
        {
            EXPECT_EQ (fileBytes (file->getKeptUnreadableFile()), bytes);
        }
    }
}

//==============================================================================
namespace
{
    // The plug-in's pairs: some 2.5 kB, well inside the framework stream's
    // buffer, so that the framework meets a failed write only when it closes.
    SettingsPairs pluginSettings()
    {
        SettingsPairs pairs { { "DEFAULT_IMPULSE_PATH", "/Users/someone/Documents/QEL Impulses" } };
        // Each pair takes 65 or 67 bytes, which brings the file to about 2.7 kB. That is more than
        // the 1000 used as a size limit further down, so a write under that limit cannot complete.
        for (int i = 0; i < 40; ++i)
            pairs.push_back ({ "plugin_setting_" + String (i), "value " + String (i) + String::repeatedString ("x", 40) });
        return pairs;
    }
}

TEST (DurableSettingsFile, WritesNothingWhereItMayNot)
{
    ScratchFolder scratch;

    auto folder = scratch / "QEL.settings";
    folder.createDirectory();
    {
        // The block ends before the folder is checked, so the destructor's own attempt to write
        // the pending change is covered too.
        DurableSettingsFile settings (folder, getSettingsFileOptions());
        settings.setValue ("DEFAULT_IMPULSE_PATH", "/x");
        EXPECT_FALSE (settings.save());
    }
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (namesIn (scratch.get()), StringArray ("QEL.settings"));

    auto file = scratch / "plain.settings";
    auto options = getSettingsFileOptions();
    options.doNotSave = true;
    {
        DurableSettingsFile settings (file, options);
        settings.setValue ("DEFAULT_IMPULSE_PATH", "/x");
    }
    EXPECT_FALSE (file.exists());

    // An ordinary file stands where the parent folder would have to be, so the folder can't be
    // created and the write must fail without touching that file.
    auto blocked = scratch / "a-file";
    blocked.replaceWithText ("in the way of the parent folder");
    {
        DurableSettingsFile settings (blocked.getChildFile ("QEL.settings"), getSettingsFileOptions());
        settings.setValue ("DEFAULT_IMPULSE_PATH", "/x");
        EXPECT_FALSE (settings.save());
    }
    EXPECT_EQ (blocked.loadFileAsString(), "in the way of the parent folder");

    // The framework's own unchecked write, reached through the base class,
    // has no file to write to.
    auto reached = scratch / "reached.settings";
    {
        DurableSettingsFile settings (reached, getSettingsFileOptions());
        settings.setValue ("DEFAULT_IMPULSE_PATH", "/x");
        // setValue() has already stored its change, so nothing is pending and the marker replaces
        // a finished file. Any write after this, by the call below or by the destructor, would
        // destroy the marker.
        ASSERT_TRUE (reached.replaceWithText ("marker"));

        // save() is not virtual in PropertiesFile, so the type of the reference decides which
        // version runs: this one calls the framework's.
        PropertiesFile& base = settings;
        EXPECT_FALSE (base.save());
    }
    EXPECT_EQ (reached.loadFileAsString(), "marker");
}

//==============================================================================
// Real faults at the write after setValue. Where the framework's PropertiesFile
// gets far enough to write, it fails the same checks, which shows the fault bites.
TEST (DurableSettingsFile, OldFileSurvivesEveryFault)
{
    ScratchFolder scratch;
    auto folder = scratch / "QEL Audio Tools";
    folder.createDirectory();
    auto file = folder.getChildFile ("QEL.settings");
    auto old = binarySettings (pluginSettings());
    // The log lies outside the folder that gets mounted over or made read-only, so it can still be
    // written there, and it does not show up when the folder's names are listed.
    auto log = scratch / "faults.log";

    struct Case
    {
        const char* fault;
        ChildConditions conditions;
        // fillsDisk has the child fill the mounted disk before the change. frameworkWrites is
        // false where the framework can't even begin a write, so the old file survives with either
        // class and the comparison run proves nothing.
        bool fillsDisk, frameworkWrites;
    };

    // Both writers' temporaries match "*.settings*"; the folder does not.
    const Case cases[] =
    {
        { "full disk (tmpfs)",    ChildConditions().withTmpfs (folder, 256 * 1024),                        true,  true },
        { "file size limit",      ChildConditions().withFileSizeLimit (1000),                               false, true },
        { "write cut short",      ChildConditions().withShim ({ "*.settings*", "write", "ENOSPC", 1000, log }), false, true },
        { "fsync fails",          ChildConditions().withShim ({ "*.settings*", "fsync", "EIO", -1, log }),      false, true },
        { "close fails",          ChildConditions().withShim ({ "*.settings*", "close", "EIO", -1, log }),      false, true },
        { "rename fails",         ChildConditions().withShim ({ "*/QEL.settings", "rename", "EIO", -1, log }),  false, true },
        { "read-only bind mount", ChildConditions().withReadOnly (folder),                                  false, false },
        { "unprivileged process", ChildConditions().asUnprivileged(),                                       false, false },
    };

    StringArray notRun;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        // An empty answer means the conditions can be set up here. Otherwise the case is noted and
        // passed over, so the remaining ones still run.
        if (auto why = whyCannotRun (c.conditions); why.isNotEmpty())
        {
            notRun.add (String (c.fault) + ": " + why);
            continue;
        }

        // The second pass repeats the case with the framework's own class, as a control. If that
        // class also kept the old file and left nothing beside it, the fault would not have been
        // severe enough to test anything.
        for (auto durable : { true, false })
        {
            // Both are renewed for each pass: the control run may have damaged the file, and a log
            // left from an earlier pass would look like proof that this one met its fault.
            writeBytes (file, old);
            log.deleteFile();

            auto result = runInChild (c.conditions, [&] (Findings& f)
            {
                if (c.fillsDisk)
                {
                    // The tmpfs mounted over the folder starts empty and hides the file written by
                    // the parent, so the child has to write it again, and before the disk is full.
                    writeBytes (file, old);
                    f.check (fillDisk (folder), "the disk did not fill");
                }

                {
                    // Both branches end up as a unique_ptr to PropertiesFile, so the two passes
                    // make the same calls. The block destroys the object before the checks, which
                    // puts its closing write under the fault as well.
                    auto settings = durable ? std::make_unique<DurableSettingsFile> (file, getSettingsFileOptions())
                                            : std::make_unique<PropertiesFile> (file, getSettingsFileOptions());
                    settings->setValue ("DEFAULT_IMPULSE_PATH", "/a/new/choice");
                }

                f.check (fileBytes (file) == old, "the settings file changed: " + String (file.getSize()) + " bytes");
                // The file that filled the disk is left out of the list. A temporary left behind
                // by a failed write would appear here as a second name.
                auto names = namesIn (folder, { "fill" });
                f.check (names == StringArray ("QEL.settings"), "left beside it: " + names.joinIntoString (", "));
            });

            if (durable)
            {
                EXPECT_TRUE (result.ok()) << result.describe();
                // Conditions without a shim have no paths and need no log. With one, a missing log
                // means the call was never intercepted, and the old file would have survived for
                // no reason worth testing.
                EXPECT_TRUE (c.conditions.shim.paths.isEmpty() || log.existsAsFile()) << "the fault was never met";
            }
            else if (c.frameworkWrites)
            {
                EXPECT_FALSE (result.ok()) << "the framework's PropertiesFile came through, so this case proves nothing";
            }
        }
    }

    // GTEST_SKIP leaves the test body, so it comes after the loop: the cases that can run have run
    // by then, and a failure among them still counts as one.
    if (! notRun.isEmpty())
        GTEST_SKIP() << "not run here: " << notRun.joinIntoString ("; ");
}

TEST (DurableSettingsFile, ImmutableSettingsFileStaysAsItWas)
{
    ScratchFolder scratch;
    if (auto why = whyImmutableUnavailable (scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;

    auto file = scratch / "QEL.settings";
    auto old = binarySettings (pluginSettings());
    writeBytes (file, old);
    // The lock is set after the file has its content, since an immutable file can't be written.
    // Declared after scratch, it is also destroyed before it.
    ScopedImmutable locked (file);
    ASSERT_TRUE (locked.isSet());

    {
        DurableSettingsFile settings (file, getSettingsFileOptions());
        settings.setValue ("DEFAULT_IMPULSE_PATH", "/a/new/choice");
        EXPECT_FALSE (settings.save());
    }

    EXPECT_EQ (fileBytes (file), old);
    EXPECT_EQ (namesIn (scratch.get()), StringArray ("QEL.settings"));
}

TEST (DurableSettingsFile, AChangeThatCouldNotBeWrittenIsWrittenWhenDeleted)
{
    ScratchFolder scratch;
    auto folder = scratch / "QEL Audio Tools";
    folder.createDirectory();
    auto file = folder.getChildFile ("QEL.settings");
    auto old = binarySettings (pluginSettings());

    // The mount exists only for the child, so writing the file, filling the disk and comparing the
    // result all have to happen inside it.
    auto conditions = ChildConditions().withTmpfs (folder, 256 * 1024);
    QEL_SKIP_UNLESS_POSSIBLE (conditions);

    auto result = runInChild (conditions, [&] (Findings& f)
    {
        writeBytes (file, old);
        f.check (fillDisk (folder), "the disk did not fill");

        // Held by pointer so that the object can be deleted at a chosen moment, after there is
        // room on the disk again.
        auto settings = std::make_unique<DurableSettingsFile> (file, getSettingsFileOptions());
        settings->setValue ("DEFAULT_IMPULSE_PATH", "/a/new/choice");
        f.check (fileBytes (file) == old, "the failed write changed the file");
        f.check (settings->needsToBeSaved(), "the unwritten change was forgotten");

        // Deleting the filler makes room. No value is changed after this, so the only thing that
        // can still write the new path is the destructor run by the next line.
        folder.getChildFile ("fill").deleteFile();
        settings.reset();

        auto expected = pluginSettings();
        // Index 0 is the path's pair in pluginSettings(); the other 40 must come through unchanged
        // and in order.
        expected[0].second = "/a/new/choice";
        f.check (fileBytes (file) == binarySettings (expected), "deleting the object did not write the change");
    });
    EXPECT_TRUE (result.ok()) << result.describe();
}

//==============================================================================
// The framework parses a settings file in XML form straight from its bytes; a
// damaged one must neither crash nor hang the program, nor feed it invalid text.
TEST (DurableSettingsFile, DamagedFilesAreReadSafely)
{
    ScratchFolder scratch;
    auto file = scratch / "QEL.settings";

    // The path's entry comes first, so that it is complete before the reader meets whatever damage
    // is put into "Window".
    auto xmlWith = [] (const String& value)
    {
        return "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"DEFAULT_IMPULSE_PATH\" val=\"/old/path\"/>\n"
               "  <VALUE name=\"Window\">" + value + "</VALUE>\n</PROPERTIES>\n";
    };

    struct Case { const char* what; MemoryBlock bytes; bool frameworkSurvives; };
    MemoryBlock cutShort = bytesOf (xmlWith ("<BOUNDS/>"));
    // The text ends with 23 bytes of closing tags and line feeds. Cutting 20 leaves "</V", and the
    // append makes that "</VR" and 0xc3, the first byte of a two-byte character. "Window" is
    // therefore never closed properly.
    cutShort.setSize (cutShort.getSize() - 20);
    cutShort.append ("R\xc3", 2);       // ends inside a character, as a cut-short write leaves it

    const Case unreadable[] =
    {
        { "XML cut inside a character", cutShort, true },
        { "XML nested 200000 deep", bytesOf (xmlWith (String::repeatedString ("<a>", 200000))), false },
        { "XML with an instruction in an element", bytesOf (xmlWith ("<a><?x?>text</a>")), false },
        { "XML with an entity bomb", bytesOf ("<!DOCTYPE PROPERTIES [<!ENTITY a \"&a;&a;\">]>" + xmlWith ("&a;")), true },
    };

    for (auto& c : unreadable)
    {
        SCOPED_TRACE (c.what);
        writeBytes (file, c.bytes);

        // The framework reads the file in a child with a bound of 3, because a crash or an endless
        // loop is just what some of these inputs cause. Where frameworkSurvives is true the
        // outcome is not judged.
        auto framework = runInChild ({}, [&] (Findings&) { PropertiesFile (file, getSettingsFileOptions()); }, 3);
        if (! c.frameworkSurvives)
        {
            EXPECT_FALSE (framework.ok()) << "the framework read it after all, so this case proves nothing";
        }

        // The entry before the damage still reads, the damaged one does not;
        // the file is kept aside, byte for byte, before it is replaced.
        {
            DurableSettingsFile settings (file, getSettingsFileOptions());
            EXPECT_EQ (settings.getValue ("DEFAULT_IMPULSE_PATH"), "/old/path");
            // The default comes back only if there is no such entry, so this also rules out a
            // damaged value having been stored under the name.
            EXPECT_EQ (settings.getValue ("Window", "absent"), "absent");
            EXPECT_EQ (settings.getFile(), file);
            settings.setValue ("DEFAULT_IMPULSE_PATH", "/new/path");
            EXPECT_EQ (fileBytes (settings.getKeptUnreadableFile()), c.bytes);
            // The kept copy is removed so that the next case starts with the settings file alone.
            settings.getKeptUnreadableFile().deleteFile();
        }

        EXPECT_EQ (fileBytes (file), binarySettings ({ { "DEFAULT_IMPULSE_PATH", "/new/path" } }));
    }

    SCOPED_TRACE ("binary form with stray bytes");
    auto binary = binarySettings ({ { "DEFAULT_IMPULSE_PATH", "/old/path" }, { "Name", "x" }, { "Gain", "0.5" } });
    // Counted from the end: "0.5" and its zero take 4 bytes, "Gain" and its zero 5, the zero after
    // "x" 1, so "x" itself is the 11th. The lengths stay the same and the pairs around it still
    // decode.
    static_cast<char*> (binary.getData())[binary.getSize() - 11] = (char) 0xc3;    // "Name"'s value "x" becomes "\xc3"
    writeBytes (file, binary);

    DurableSettingsFile settings (file, getSettingsFileOptions());
    // 0xc3 on its own is not valid UTF-8, so it is read as the replacement character U+FFFD. The
    // entry is kept, and the rewrite below stores those three valid bytes in place of the stray
    // one.
    EXPECT_EQ (settings.getValue ("Name"), String (CharPointer_UTF8 ("\xef\xbf\xbd")));
    EXPECT_EQ (settings.getValue ("Gain"), "0.5");
    settings.setValue ("DEFAULT_IMPULSE_PATH", "/new/path");
    EXPECT_EQ (fileBytes (file), binarySettings ({ { "DEFAULT_IMPULSE_PATH", "/new/path" },
                                               { "Name", String (CharPointer_UTF8 ("\xef\xbf\xbd")) },
                                               { "Gain", "0.5" } }));
}

// The inputs with which fuzzing broke the framework's own reader (a hang, a
// read past the end) open without harm here.
TEST (DurableSettingsFile, OpensWhatBrokeTheFrameworksReader)
{
    Array<File> inputs;
    for (auto* folder : { "known-findings", "regressions" })
        inputs.addArray (File (QEL_FUZZ_FOLDER).getChildFile (folder).getChildFile ("settings_file")
                             .findChildFiles (File::findFiles, false));
    // With no inputs the loop would have nothing to do and the test would pass without opening a
    // file.
    ASSERT_FALSE (inputs.isEmpty());

    ScratchFolder scratch;
    auto file = scratch / "QEL.settings";

    for (auto& input : inputs)
    {
        SCOPED_TRACE (input.getFileName());
        ASSERT_TRUE (input.copyFileTo (file));

        // Each input gets a child of its own and a bound of 20, so one that crashes or hangs is
        // reported by name and the others still run.
        auto result = runInChild ({}, [&] (Findings& f)
        {
            DurableSettingsFile settings (file, getSettingsFileOptions());
            for (auto& text : settings.getAllProperties().getAllValues())
                f.check (UntrustedText::isValidUtf8 (text.toRawUTF8(), std::strlen (text.toRawUTF8())),
                         "a value is not valid UTF-8");
        }, 20);

        EXPECT_TRUE (result.ok()) << result.describe();
    }
}

//==============================================================================
namespace
{
    /** The plug-in's own entries that a damaged file must not cost. */
    const SettingsPairs pluginEntries { { "PLUGIN_WINDOW", "<BOUNDS x=\"10\" y=\"20\"/>" },
                                        { "LAST_PRESET", CharPointer_UTF8 ("H\xc3\xa9l\xc3\xa8ne's \xf0\x9f\x8e\xb8 room") },
                                        { "VOLUME", "0.8" } };

    // Puts the plug-in's entries ahead of the given pairs. Damage done to a later pair, or a cut
    // at the end of the file, therefore falls behind the entries that have to survive.
    SettingsPairs withEntries (SettingsPairs pairs)
    {
        pairs.insert (pairs.begin(), pluginEntries.begin(), pluginEntries.end());
        return pairs;
    }

    MemoryBlock asUtf16 (const String& text, bool bigEndian)
    {
        MemoryBlock bytes;
        auto append16 = [&] (uint32 unit)
        {
            // Splits a unit into two bytes in the order asked for: 0xfeff becomes fe ff in
            // big-endian order and ff fe in little-endian.
            uint8 pair[2] = { (uint8) (bigEndian ? unit >> 8 : unit & 0xff), (uint8) (bigEndian ? unit & 0xff : unit >> 8) };
            bytes.append (pair, 2);
        };

        // The byte order mark goes first, because it is what tells a reader which of the two
        // orders follows.
        append16 (0xfeff);
        for (auto c : text)
        {
            if (c >= 0x10000)
            {
                // Characters from 0x10000 up need two surrogates. The guitar in "LAST_PRESET" is
                // 0x1f3b8: less 0x10000 that is 0xf3b8, whose upper bits give 0xd83c and whose
                // lower ten give 0xdfb8.
                append16 (0xd800 + (((uint32) c - 0x10000) >> 10));
                append16 (0xdc00 + (((uint32) c - 0x10000) & 0x3ff));
            }
            else
            {
                append16 ((uint32) c);
            }
        }
        return bytes;
    }

    /** The bytes with the first `what` replaced by `with`. */
    MemoryBlock replaced (const MemoryBlock& bytes, const char* what, const MemoryBlock& with)
    {
        auto* begin = static_cast<const char*> (bytes.getData());
        auto* end = begin + bytes.getSize();
        auto* found = std::search (begin, end, what, what + std::strlen (what));
        EXPECT_NE (found, end) << what;

        MemoryBlock out (begin, (size_t) (found - begin));
        out.append (with.getData(), with.getSize());
        // If the text was not found, the check above has failed the test but the function goes on.
        // Stepping past the text would then lead beyond the end of the block, so nothing more is
        // appended.
        if (found != end)
            out.append (found + std::strlen (what), (size_t) (end - found) - std::strlen (what));
        return out;
    }

    /** Cut or padded to `size` bytes. */
    MemoryBlock resizedTo (MemoryBlock bytes, size_t size, char padding)
    {
        auto oldSize = bytes.getSize();
        // The added bytes are not cleared here, so the memset below has to fill them; otherwise
        // the content would differ from run to run. When the block is cut, there is nothing to
        // fill.
        bytes.setSize (size, false);

        if (size > oldSize)
            std::memset (static_cast<char*> (bytes.getData()) + oldSize, padding, size - oldSize);

        return bytes;
    }
}

// Damaged and unusual files of every form: the plug-in's entries are read
// whatever else in the file is damaged, and a file that did not read in full
// is kept aside, byte for byte, when the first change replaces it.
TEST_F (SettingsFileTest, DamageCostsOnlyTheDamagedEntry)
{
    constexpr size_t limit = 16 * 1024 * 1024;

    // The "@" occurs in no other entry, so the cases can use it as a marker for the one value they
    // damage.
    auto xml = xmlSettings (withEntries ({ { "OTHER", "@" } }));
    auto xmlBytes = bytesOf (xml);
    // Deeper than the XML reader takes (a header or settings file of 2,048 levels reads).
    auto nested = xmlSettings (withEntries ({})).replace ("</PROPERTIES>", "  <VALUE name=\"DEEP\">"
                      + String::repeatedString ("<a>", 3000) + String::repeatedString ("</a>", 3000) + "</VALUE>\n</PROPERTIES>");
    // The reference is put in after the XML has been built. Passed in as a value, its "&" would be
    // escaped and the file would hold plain text instead of an entity.
    auto withDoctype = [&] (const String& doctype, const String& otherValue)
    {
        return bytesOf (xmlSettings (withEntries ({ { "OTHER", "@" } }))
                            .replace ("<PROPERTIES>", doctype + "\n<PROPERTIES>").replace ("val=\"@\"", "val=\"" + otherValue + "\""));
    };

    auto dtd = home.get().getChildFile ("outside.dtd");
    // If the reader followed the DOCTYPE to this file, "&leak;" would turn into "SECRET", which
    // the loop below looks for in every value.
    ASSERT_TRUE (dtd.replaceWithText ("<!ENTITY leak \"SECRET\">"));

    auto wrongAdler = compressedSettings (withEntries ({ { "OTHER", "abc" } }));
    // A zlib stream ends with its Adler-32 checksum. XOR with a nonzero number is sure to change
    // the last byte, so the data decodes in full and only the checksum disagrees.
    wrongAdler[wrongAdler.getSize() - 1] = (char) (wrongAdler[wrongAdler.getSize() - 1] ^ 0x5a);
    // A stored block, so that one flipped bit changes one byte of a value and
    // the pairs still decode; only the checksum tells.
    auto flippedBit = compressedSettings (withEntries ({ { "OTHER", "abc" } }), 0);
    // "a" is 0x61 and "`" is 0x60, so this flips the lowest bit. The search can find "abc" in the
    // stream because level 0 stores the data unpacked.
    flippedBit = replaced (flippedBit, "abc", bytesOf ("`bc"));

    // The value of "big" alone is as long as the bound, so the whole file is longer than limit + 1
    // and resizedTo() cuts it inside that value. The compressed case is short and gets padded
    // instead.
    auto bigBinary = binarySettings (withEntries ({ { "big", String::repeatedString ("x", (int) limit) } }));
    auto bigXml = bytesOf (xmlSettings (withEntries ({ { "big", String::repeatedString ("x", (int) limit) } })));

    struct Case
    {
        const char* label;
        MemoryBlock bytes;
        bool keptAside;                 // it did not read in full
        SettingsPairs alsoRead = {};    // besides the plug-in's entries
    };

    const Case cases[] = {
        { "XML with a Latin-1 byte in another value", replaced (xmlBytes, "@", MemoryBlock ("\xe9", 1)), true,
          { { "OTHER", CharPointer_UTF8 ("\xef\xbf\xbd") } } },
        { "XML with an internal entity", withDoctype ("<!DOCTYPE PROPERTIES [<!ENTITY e \"x\">]>", "&e;"), true },
        { "XML with a SYSTEM DTD", withDoctype ("<!DOCTYPE PROPERTIES SYSTEM \"" + dtd.getFullPathName() + "\">", "&leak;"), true },
        { "XML with a parameter entity",
          withDoctype ("<!DOCTYPE PROPERTIES [<!ENTITY % p \"<!ENTITY q 'x'>\"> %p;]>", "&q;"), true },
        { "XML with a DOCTYPE naming nothing", withDoctype ("<!DOCTYPE PROPERTIES>", "plain"), false, { { "OTHER", "plain" } } },
        { "UTF-16 little-endian XML", asUtf16 (xml, false), false, { { "OTHER", "@" } } },
        { "UTF-16 big-endian XML", asUtf16 (xml, true), false, { { "OTHER", "@" } } },
        { "a VALUE nested 3,000 levels", bytesOf (nested), true },
        { "compressed with a wrong checksum", wrongAdler, true, { { "OTHER", "abc" } } },
        { "compressed with one flipped bit", flippedBit, true, { { "OTHER", "`bc" } } },
        { "binary of 16 MiB and one byte", resizedTo (bigBinary, limit + 1, 'x'), true },
        { "compressed of 16 MiB and one byte",
          resizedTo (compressedSettings (withEntries ({})), limit + 1, '\0'), true },
        { "XML of 16 MiB and one byte", resizedTo (bigXml, limit + 1, 'x'), true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The number of names is checked below, so a copy kept by an earlier case must be gone.
        // The DTD lies directly in the home and is not affected.
        settings.getParentDirectory().deleteRecursively();
        writeBytes (settings, c.bytes);

        auto expected = pluginEntries;
        expected.insert (expected.end(), c.alsoRead.begin(), c.alsoRead.end());

        auto file = open();
        for (auto& [name, value] : expected)
            EXPECT_EQ (file->getValue (name, "absent"), value) << name;
        for (auto& value : file->getAllProperties().getAllValues())
            EXPECT_FALSE (value.contains ("SECRET")) << "a file the DOCTYPE names was read";

        file->setValue (impulsePath, "/new");
        expected.push_back ({ impulsePath, "/new" });

        auto names = namesIn (settings.getParentDirectory());
        if (c.keptAside)
        {
            // Exactly two names are allowed, the new settings file and one kept copy, so a
            // leftover temporary would fail here too.
            ASSERT_EQ (names.size(), 2) << names.joinIntoString (", ").toStdString();
            auto kept = file->getKeptUnreadableFile();
            EXPECT_TRUE (kept.getFileName().startsWith ("QEL.settings.unreadable-")) << kept.getFileName();
            EXPECT_EQ (fileBytes (kept), c.bytes) << "the damaged file is kept byte for byte";
        }
        else
        {
            EXPECT_EQ (names, StringArray ("QEL.settings")) << "a file read in full is not kept";
        }

        // Closing first and opening again shows that the entries really reached the disk, and that
        // the rewritten file can be read without the damaged one.
        file.reset();
        auto reread = open();
        for (auto& [name, value] : expected)
            EXPECT_EQ (reread->getValue (name, "absent"), value) << name << " after the rewrite";
    }
}

// Reading costs what the bytes hold: many entries are read in one pass, and a
// count claiming far more pairs than the bytes can hold reads what is there.
TEST_F (SettingsFileTest, ReadingIsBoundedByWhatTheBytesHold)
{
    SettingsPairs many;
    // Reading or rewriting that compared each entry with all those before it would need some 20
    // billion comparisons for this many, and the test would show it by its running time.
    for (int i = 0; i < 200000; ++i)
        many.push_back ({ "entry_" + String (i), "value " + String (i) });

    writeBytes (settings, binarySettings (many));
    {
        auto file = open();
        ASSERT_EQ (file->getAllProperties().size(), 200000);
        EXPECT_EQ (file->getValue ("ENTRY_199999"), "value 199999");
        file->setValue ("entry_0", "changed");
    }
    many[0].second = "changed";
    EXPECT_EQ (fileBytes (settings), binarySettings (many)) << "every entry written back in the file's order";

    // 2^31 - 1 pairs claimed, in a zlib stream of empty pairs that unpacks
    // far beyond the bound.
    std::vector<uint8> claim { 0xff, 0xff, 0xff, 0x7f };
    // After the count there are only zeros, and two of them make a pair with an empty name and an
    // empty value. The claimed pairs would need about 4 GiB, while 64 MiB are there, four times
    // the 16 MiB bound.
    claim.resize (64 * 1024 * 1024, 0);
    std::vector<uint8> packed (compressBound ((uLong) claim.size()));
    // compress2() takes the buffer's capacity in this variable and returns the packed length in
    // it, so only that many bytes are appended below and not the whole worst-case buffer.
    auto packedSize = (uLongf) packed.size();
    ASSERT_EQ (compress2 (packed.data(), &packedSize, claim.data(), (uLong) claim.size(), 9), Z_OK);
    MemoryBlock claiming ("CPRP", 4);
    claiming.append (packed.data(), packedSize);
    writeBytes (settings, claiming);

    auto file = open();
    // Pairs without a name are skipped, so however many were decoded before the bound, none of
    // them counts as an entry.
    EXPECT_EQ (file->getAllProperties().size(), 0);
    file->setValue (impulsePath, "/new");
    EXPECT_TRUE (file->getLastWriteResult().wasOk()) << file->getLastWriteResult().getErrorMessage();
    EXPECT_EQ (fileBytes (file->getKeptUnreadableFile()), claiming);
    EXPECT_EQ (fileBytes (settings), binarySettings ({ { impulsePath, "/new" } }));
}

// What is not a regular file is not opened (a FIFO would block the start for
// good); the setting then replaces it, or, where a folder stands, fails and says so.
TEST_F (SettingsFileTest, APathThatIsNoRegularFileIsNotRead)
{
    // mkfifo() does not create missing folders, and a fresh home has none for the settings file.
    ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
    ASSERT_EQ (mkfifo (settings.getFullPathName().toRawUTF8(), 0644), 0);

    // Opening a FIFO for reading waits until somebody opens it for writing. In a child with a
    // bound of 10 such a wait ends as a failure instead of stopping the whole suite.
    auto result = runInChild ({}, [&] (Findings& f)
    {
        auto file = open();
        f.check (file->getAllProperties().size() == 0, "a FIFO gave settings");
        file->setValue (impulsePath, "/new");
        f.check (file->getLastWriteResult().wasOk(), "the setting was not stored in place of the FIFO");
    }, 10);
    EXPECT_TRUE (result.ok()) << result.describe();
    EXPECT_EQ (fileBytes (settings), binarySettings ({ { impulsePath, "/new" } }));

    ASSERT_TRUE (settings.deleteFile());
    ASSERT_TRUE (settings.createDirectory().wasOk());
    auto file = open();
    file->setValue (impulsePath, "/new");
    EXPECT_TRUE (file->getLastWriteResult().failed());
    // The system's error code is checked besides the failed result, so the reason given has to be
    // the folder and not some other fault on the way.
    EXPECT_EQ (file->getLastWriteError(), EISDIR);
    EXPECT_TRUE (settings.isDirectory());
}
