// The durable settings write: the binary form byte for byte, the behaviour of
// the framework's PropertiesFile, and the old file surviving every real fault.

#include "install/DurableSettingsFile.h"
#include "install/SettingsFile.h"
#include "platform/UntrustedText.h"
#include "support/FaultInjection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qeltest;

namespace
{
    using Pairs = std::vector<std::pair<String, String>>;

    // The binary form from its layout: "PROP", the count as a 32-bit
    // little-endian integer, then name\0value\0 per pair.
    MemoryBlock binaryForm (const Pairs& pairs)
    {
        MemoryBlock bytes;
        bytes.append ("PROP", 4);
        // The count goes out byte by byte, lowest first, so the result doesn't depend on the
        // host's byte order: 41 pairs give 29 00 00 00 in hex.
        auto count = (uint32) pairs.size();
        const uint8 countBytes[] = { (uint8) count, (uint8) (count >> 8), (uint8) (count >> 16), (uint8) (count >> 24) };
        bytes.append (countBytes, 4);

        for (auto& [name, value] : pairs)
        {
            // getNumBytesAsUTF8 leaves out the terminating zero, so the + 1 copies it too. An
            // empty value therefore adds a single zero byte.
            bytes.append (name.toRawUTF8(), name.getNumBytesAsUTF8() + 1);
            bytes.append (value.toRawUTF8(), value.getNumBytesAsUTF8() + 1);
        }

        return bytes;
    }

    // The plug-in's pairs: some 2.5 kB, well inside the framework stream's
    // buffer, so that the framework meets a failed write only when it closes.
    Pairs pluginSettings()
    {
        // The path has to stay the first pair: the test of the late write changes expected[0] and
        // relies on finding it there.
        Pairs pairs { { "DEFAULT_IMPULSE_PATH", "/Users/someone/Documents/QEL Impulses" } };
        for (int i = 0; i < 40; ++i)
            pairs.push_back ({ "plugin_setting_" + String (i), "value " + String (i) + String::repeatedString ("x", 40) });
        return pairs;
    }

    // Returns void because gtest's ASSERT macros need that. A failed ASSERT leaves only this
    // helper, and the calling test runs on with the failure recorded.
    void writeFile (const File& file, const MemoryBlock& bytes)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }
}

//==============================================================================
TEST (DurableSettingsFile, WritesTheBinaryFormAndBehavesLikePropertiesFile)
{
    ScratchFolder scratch;
    // None of the folders from "Music" down exists yet, so the first write has several levels to
    // create.
    auto file = (scratch / "Music").getChildFile ("Audio Music Apps/QEL Audio Tools/QEL.settings");

    {
        // The block ends the object's life before the last two checks, so that they also cover
        // what its destructor does.
        DurableSettingsFile settings (file, getSettingsFileOptions());
        EXPECT_EQ (settings.getValue ("DEFAULT_IMPULSE_PATH", "fallback"), "fallback");
        // Opening and reading must leave the disk alone; only a change may create folders.
        EXPECT_FALSE (file.getParentDirectory().exists());

        settings.setValue ("DEFAULT_IMPULSE_PATH", "/home/u/Documents/QEL Impulses");
        EXPECT_EQ (fileBytes (file), binaryForm ({ { "DEFAULT_IMPULSE_PATH", "/home/u/Documents/QEL Impulses" } }))
            << "the first write creates the folders and writes the single pair";

        // The text is spelled as UTF-8 bytes so that the source file's encoding can't alter it. It
        // puts two-byte and three-byte characters through the write.
        settings.setValue ("Other", String (CharPointer_UTF8 ("R\xc3\xa4ume \xe2\x80\x93 gro\xc3\x9f")));
        settings.setValue ("empty", "");
        EXPECT_EQ (fileBytes (file), binaryForm ({ { "DEFAULT_IMPULSE_PATH", "/home/u/Documents/QEL Impulses" },
                                                   { "Other", String (CharPointer_UTF8 ("R\xc3\xa4ume \xe2\x80\x93 gro\xc3\x9f")) },
                                                   { "empty", "" } }));

        // The same value again writes nothing: the marker survives.
        file.replaceWithText ("marker");
        // The name is in lower case on purpose: it must match the stored upper-case name, or this
        // would count as a new pair and overwrite the marker.
        settings.setValue ("default_impulse_path", "/home/u/Documents/QEL Impulses");
        EXPECT_EQ (file.loadFileAsString(), "marker");
    }

    EXPECT_EQ (file.loadFileAsString(), "marker") << "nothing was left unwritten, so deleting writes nothing";
    // Exactly one name in the folder means that no temporary file from the earlier writes was left
    // behind.
    EXPECT_EQ (namesIn (file.getParentDirectory()), StringArray ("QEL.settings"));
}

// Runs the same change over three stored forms of the same pairs. Whatever form was read, the file
// must afterwards equal the plain binary form, with the pairs in their old order.
TEST (DurableSettingsFile, ReadsEveryFormAndRewritesItAsBinaryKeepingAllPairs)
{
    ScratchFolder scratch;
    auto file = scratch / "QEL.settings";

    auto compressed = [] (const Pairs& pairs)
    {
        MemoryOutputStream out;
        out.write ("CPRP", 4);
        {
            // The inner block matters: the compressor writes its remaining output when it is
            // destroyed, so out is complete only after that.
            GZIPCompressorOutputStream zipped (out, 9);
            auto binary = binaryForm (pairs);
            // Skips the four bytes of "PROP", since "CPRP" already stands uncompressed in front.
            // The count is compressed together with the pairs.
            zipped.write (static_cast<const char*> (binary.getData()) + 4, binary.getSize() - 4);
        }
        return out.getMemoryBlock();
    };

    // Names and values go in without escaping, so this suits only text free of quotes, ampersands
    // and angle brackets, as the pairs below are.
    auto xml = [] (const Pairs& pairs)
    {
        String text ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n");
        for (auto& [name, value] : pairs)
            text << "  <VALUE name=\"" << name << "\" val=\"" << value << "\"/>\n";
        text << "</PROPERTIES>\n";
        return MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    };

    // The first name is stored in lower case while the test asks for it in upper case. That shows
    // both that the lookup ignores case and that rewriting keeps the stored spelling.
    const Pairs stored { { "default_impulse_path", "/old/path" }, { "PluginGain", "0.5" }, { "Zoom", "2" } };
    const Pairs expected { { "default_impulse_path", "/new/path" }, { "PluginGain", "0.5" }, { "Zoom", "2" } };

    struct Form { const char* name; MemoryBlock bytes; };
    const Form forms[] = { { "binary", binaryForm (stored) }, { "compressed binary", compressed (stored) },
                           { "XML", xml (stored) } };

    for (auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        // Replaces the binary file left by the previous round, so each form is read from its own
        // bytes. This must come before the object is made, which reads the file.
        writeFile (file, form.bytes);

        DurableSettingsFile settings (file, getSettingsFileOptions());
        EXPECT_EQ (settings.getValue ("DEFAULT_IMPULSE_PATH"), "/old/path");

        settings.setValue ("DEFAULT_IMPULSE_PATH", "/new/path");
        EXPECT_EQ (fileBytes (file), binaryForm (expected)) << "the stored name keeps its case, the others stay";
    }
}

// Three obstacles in turn: a folder at the file's own path, an option that forbids saving, and a
// plain file where the parent folder should be. The first and last must make save() report false,
// and in none may anything on disk change.
TEST (DurableSettingsFile, WritesNothingWhereItMayNot)
{
    ScratchFolder scratch;

    // A folder takes the settings file's own name, so there is no file to replace and the folder
    // must not be removed to make room.
    auto folder = scratch / "QEL.settings";
    folder.createDirectory();
    {
        // Each object here lives in its own block because deleting it tries again to write an
        // unsaved change. The checks after the block cover that attempt as well.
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

    // The parent of the settings path is a regular file, so creating the folder can't succeed, and
    // the file must keep its text.
    auto blocked = scratch / "a-file";
    blocked.replaceWithText ("in the way of the parent folder");
    {
        DurableSettingsFile settings (blocked.getChildFile ("QEL.settings"), getSettingsFileOptions());
        settings.setValue ("DEFAULT_IMPULSE_PATH", "/x");
        EXPECT_FALSE (settings.save());
    }
    EXPECT_EQ (blocked.loadFileAsString(), "in the way of the parent folder");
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
    // These 41 pairs make 2727 bytes, so the file size limit of 1000 among the cases is reached
    // partway through writing them again.
    auto old = binaryForm (pluginSettings());
    // The log lies outside the settings folder, so it neither shows up in the check for leftovers
    // nor disappears under the tmpfs or the read-only mount.
    auto log = scratch / "faults.log";

    struct Case
    {
        const char* fault;
        ChildConditions conditions;
        // fillsDisk makes the child set up the folder's contents itself before the write.
        // frameworkWrites is true where the framework's class is expected to fail the checks;
        // where it is false, its result is not judged.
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

    // Cases this machine can't set up are collected instead of ending the test, so the others
    // still run.
    StringArray notRun;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        if (auto why = whyCannotRun (c.conditions); why.isNotEmpty())
        {
            notRun.add (String (c.fault) + ": " + why);
            continue;
        }

        // The durable class runs first and must pass. The framework's class then meets the same
        // condition as a control.
        for (auto durable : { true, false })
        {
            // Written afresh for each run, because the framework's run may have damaged the file.
            // This happens in the parent, outside the fault.
            writeFile (file, old);
            // A log left by the run before would satisfy the later check that the fault was met.
            log.deleteFile();

            auto result = runInChild (c.conditions, [&] (Findings& f)
            {
                if (c.fillsDisk)
                {
                    // A new tmpfs is empty and hides the file written by the parent, so the old
                    // settings must be put in place again before the space is used up.
                    writeFile (file, old);
                    f.check (fillDisk (folder), "the disk did not fill");
                }

                {
                    // Both choices convert to a pointer to PropertiesFile, so the same call drives
                    // either class. The block deletes the object before the checks, which brings
                    // in the destructor's second attempt to write.
                    auto settings = durable ? std::make_unique<DurableSettingsFile> (file, getSettingsFileOptions())
                                            : std::make_unique<PropertiesFile> (file, getSettingsFileOptions());
                    settings->setValue ("DEFAULT_IMPULSE_PATH", "/a/new/choice");
                }

                // Comparing the whole contents also catches a file of the right size with wrong
                // bytes; the size in the message helps to tell a truncated file from an altered
                // one.
                f.check (fileBytes (file) == old, "the settings file changed: " + String (file.getSize()) + " bytes");
                // "fill" is the file that used up the disk, so it doesn't count as a leftover.
                auto names = namesIn (folder, { "fill" });
                f.check (names == StringArray ("QEL.settings"), "left beside it: " + names.joinIntoString (", "));
            });

            if (durable)
            {
                EXPECT_TRUE (result.ok()) << result.describe();
                // Without this, a shim that matched no call would let the durable class pass
                // untested. Cases without a shim have no paths and are exempt.
                EXPECT_TRUE (c.conditions.shim.paths.isEmpty() || log.existsAsFile()) << "the fault was never met";
            }
            else if (c.frameworkWrites)
            {
                EXPECT_FALSE (result.ok()) << "the framework's PropertiesFile came through, so this case proves nothing";
            }
        }
    }

    // Comes last so that a skip is reported only after the possible cases have run. gtest still
    // counts the test as failed if one of them failed.
    if (! notRun.isEmpty())
        GTEST_SKIP() << "not run here: " << notRun.joinIntoString ("; ");
}

// The file can't be changed or replaced while the flag is set, so save() must say false, and
// neither the contents nor the folder's list of names may differ afterwards.
TEST (DurableSettingsFile, ImmutableSettingsFileStaysAsItWas)
{
    ScratchFolder scratch;
    if (auto why = whyImmutableUnavailable (scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;

    auto file = scratch / "QEL.settings";
    auto old = binaryForm (pluginSettings());
    writeFile (file, old);
    ScopedImmutable locked (file);
    // Stops here if the flag did not take, since the checks below would then be judging an
    // ordinary, writable file.
    ASSERT_TRUE (locked.isSet());

    {
        // The block closes while locked is still alive, so the attempt made on deletion meets the
        // immutable file too.
        DurableSettingsFile settings (file, getSettingsFileOptions());
        settings.setValue ("DEFAULT_IMPULSE_PATH", "/a/new/choice");
        EXPECT_FALSE (settings.save());
    }

    EXPECT_EQ (fileBytes (file), old);
    EXPECT_EQ (namesIn (scratch.get()), StringArray ("QEL.settings"));
}

// Follows one change through a full disk: setValue fails to write it, the object keeps it as
// pending, space is freed, and deleting the object writes it.
TEST (DurableSettingsFile, AChangeThatCouldNotBeWrittenIsWrittenWhenDeleted)
{
    ScratchFolder scratch;
    auto folder = scratch / "QEL Audio Tools";
    folder.createDirectory();
    auto file = folder.getChildFile ("QEL.settings");
    auto old = binaryForm (pluginSettings());

    auto conditions = ChildConditions().withTmpfs (folder, 256 * 1024);
    QEL_SKIP_UNLESS_POSSIBLE (conditions);

    auto result = runInChild (conditions, [&] (Findings& f)
    {
        writeFile (file, old);
        f.check (fillDisk (folder), "the disk did not fill");

        // Held by pointer so that the test can choose the moment of deletion, after the space has
        // been freed.
        auto settings = std::make_unique<DurableSettingsFile> (file, getSettingsFileOptions());
        settings->setValue ("DEFAULT_IMPULSE_PATH", "/a/new/choice");
        f.check (fileBytes (file) == old, "the failed write changed the file");
        // This pending state is what makes the destructor try again; if the failed write cleared
        // it, the change would be lost without notice.
        f.check (settings->needsToBeSaved(), "the unwritten change was forgotten");

        // Removing the filler gives the write room again. It has to happen before the reset below,
        // which is the last chance to save.
        folder.getChildFile ("fill").deleteFile();
        settings.reset();

        auto expected = pluginSettings();
        // Only the value changes and the pair keeps its place, so the byte comparison also proves
        // that the other 40 pairs came through in order.
        expected[0].second = "/a/new/choice";
        f.check (fileBytes (file) == binaryForm (expected), "deleting the object did not write the change");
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

    // The first VALUE is intact and the damage goes into the second. Reading no properties at all
    // therefore shows that such a file is dropped as a whole, not read up to the fault.
    auto xmlWith = [] (const String& value)
    {
        return "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"DEFAULT_IMPULSE_PATH\" val=\"/old/path\"/>\n"
               "  <VALUE name=\"Window\">" + value + "</VALUE>\n</PROPERTIES>\n";
    };

    auto bytesOf = [] (const String& text) { return MemoryBlock (text.toRawUTF8(), std::strlen (text.toRawUTF8())); };

    // frameworkSurvives set to false demands that the framework's reader fails on the case. Set to
    // true, it demands nothing, and that reader's result is ignored.
    struct Case { const char* what; MemoryBlock bytes; bool frameworkSurvives; };
    MemoryBlock cutShort = bytesOf (xmlWith ("<BOUNDS/>"));
    // The last 23 bytes are the closing tags of VALUE and PROPERTIES with their line ends, so
    // cutting 20 leaves "</V" and both elements open.
    cutShort.setSize (cutShort.getSize() - 20);
    cutShort.append ("R\xc3", 2);       // ends inside a character, as a cut-short write leaves it

    // The deep nesting would cost a recursive parser 200000 nested calls. The entity is defined as
    // two copies of itself, so expanding it in full would never end.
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
        writeFile (file, c.bytes);

        // The framework's reader runs in a child process, because a crash or hang there must not
        // take the test program with it. Constructing the object is enough to make it read the
        // file.
        auto framework = runInChild ({}, [&] (Findings&) { PropertiesFile (file, getSettingsFileOptions()); }, 3);
        if (! c.frameworkSurvives)
        {
            EXPECT_FALSE (framework.ok()) << "the framework read it after all, so this case proves nothing";
        }

        {
            // This one runs in the test's own process: it has to come back from the same bytes
            // with an empty set of properties and still be usable for writing.
            DurableSettingsFile settings (file, getSettingsFileOptions());
            EXPECT_EQ (settings.getAllProperties().size(), 0);
            EXPECT_EQ (settings.getFile(), file);
            settings.setValue ("DEFAULT_IMPULSE_PATH", "/new/path");
        }

        // The new file holds just the one pair, so nothing of the damaged text was carried over.
        EXPECT_EQ (fileBytes (file), binaryForm ({ { "DEFAULT_IMPULSE_PATH", "/new/path" } }));
    }

    SCOPED_TRACE ("binary form with stray bytes");
    auto binary = binaryForm ({ { "DEFAULT_IMPULSE_PATH", "/old/path" }, { "Name", "x" }, { "Gain", "0.5" } });
    // Counted from the end: "0.5" and its zero take 4 bytes, "Gain" and its zero 5, the zero after
    // "x" 1, so "x" is the 11th byte from the end.
    static_cast<char*> (binary.getData())[binary.getSize() - 11] = (char) 0xc3;    // "Name"'s value "x" becomes "\xc3"
    writeFile (file, binary);

    DurableSettingsFile settings (file, getSettingsFileOptions());
    // The stray byte is read as U+FFFD, the replacement character, whose UTF-8 form is these three
    // bytes.
    EXPECT_EQ (settings.getValue ("Name"), String (CharPointer_UTF8 ("\xef\xbf\xbd")));
    // 0xc3 announces a second byte, and the next one here is the value's terminating zero. A
    // reader that swallowed it would run "Name" into "Gain".
    EXPECT_EQ (settings.getValue ("Gain"), "0.5");
    settings.setValue ("DEFAULT_IMPULSE_PATH", "/new/path");
    // Unlike the damaged XML, this file keeps its other pairs, and the replacement character is
    // what gets stored from now on.
    EXPECT_EQ (fileBytes (file), binaryForm ({ { "DEFAULT_IMPULSE_PATH", "/new/path" },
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
    // A wrong path or empty folders would let the loop below pass without having opened anything.
    ASSERT_FALSE (inputs.isEmpty());

    ScratchFolder scratch;
    auto file = scratch / "QEL.settings";

    for (auto& input : inputs)
    {
        SCOPED_TRACE (input.getFileName());
        // Works on a copy, so the stored inputs stay as they are for the next run.
        ASSERT_TRUE (input.copyFileTo (file));

        // Here the durable class itself runs in a child, so a crash or hang on one input is
        // reported under that input's name and the remaining ones still get their turn.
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
