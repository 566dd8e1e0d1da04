// qel_impulse_info as support and scripts run it.

#include "impulse/QEL_ImpulseFile.h"
#include "FileLayout.h"
#include "support/ProgramRunner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qeltest;

namespace
{
    /** The tool's two streams apart. */
    ProgramRun runTool (const StringArray& arguments)
    {
        StringArray command { QEL_IMPULSE_INFO };
        command.addArray (arguments);
        return runProgram (command, {}, 60000);
    }

    // Builds the file both JSON and text reports are checked against: two channels of three
    // samples at 44100, marked crypted, with two presets. The save is checked with EXPECT because
    // ASSERT can't be used in a function that returns a value; after a failed save the path still
    // goes back to the caller, and the run of the tool fails as well.
    File savedImpulseFile (const ScratchFolder& folder)
    {
        QEL_ImpulseFile document;
        document.samples = new QEL_QelSampleBuffer (2, 3, 44100.0);
        // Gives the six samples a defined value before save writes them.
        document.samples->clear();
        document.sampleSource = 1;
        document.header->setAttribute ("samplerate", 44100);
        document.header->setAttribute ("crypted", "true");
        // The pool repeats the buffer's shape, number 2 and NumSamples 3 per channel. Change both
        // together: a header that disagrees with the stored blocks makes the read fail.
        auto* pool = getOrCreateChild (document.header, "IRSamplePool");
        pool->setAttribute ("number", 2);
        for (int channel = 0; channel < 2; ++channel)
            pool->createNewChildElement ("AudioSampleData")->setAttribute ("NumSamples", 3);
        // "12345" is what the reports give as 5 bytes of data. The second preset has no data and a
        // name outside ASCII, so it needs fromUTF8.
        document.addPreset ("Hall", "12345");
        document.addPreset (String::fromUTF8 ("Gro\xc3\x9f"), "");

        auto file = folder / "Good.qel";
        EXPECT_TRUE (document.save (file.getFullPathName()));
        return file;
    }
}

// One run gets three files that end differently: one that reads, one whose header does not parse
// and one that does not exist. The results come back in the order of the arguments, and the two
// bad files do not stop the good one from being reported.
TEST (ImpulseInfoTool, ReportsEachFilesVerdictAsJson)
{
    ScratchFolder folder;
    auto good = savedImpulseFile (folder);
    auto refused = folder / "Refused.qel";
    // The outer XML is well formed, so the refusal has to come from the header inside it: the
    // expected log is HeaderParseError, not a missing file.
    ASSERT_TRUE (FileBytes().text (String (xmlDeclaration) + "<QelImpulseFile version=\"2.1\" cfh_data=\"abe6f4215\"/>").writeTo (refused));
    auto missing = folder / "Missing.qel";

    auto run = runTool ({ "--json", good.getFullPathName(), refused.getFullPathName(), missing.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1) << "a file that does not read fails the run";

    auto results = JSON::parse (run.standardOutput);
    ASSERT_TRUE (results.isArray()) << run.standardOutput;
    // ASSERT rather than EXPECT, since the checks below index results[0] to results[2].
    ASSERT_EQ (results.size(), 3);

    auto& first = results[0];
    EXPECT_EQ (first["file"].toString(), good.getFullPathName());
    EXPECT_TRUE ((bool) first["read"]);
    // Just the end of the log is fixed here; the lines before the two counts may change without
    // breaking this test.
    EXPECT_TRUE (first["readLog"].toString().endsWith ("NumChannels 2\nNumSamples 3\n"));
    EXPECT_EQ (first["header"]["samplerate"].toString(), "44100");
    // savedImpulseFile sets no attribute called channels or version. The 2 agrees with the pool's
    // number and the two channels saved, and 2.1 comes from the document itself.
    EXPECT_EQ (first["header"]["channels"].toString(), "2");
    EXPECT_EQ (first["header"]["version"].toString(), "2.1");
    EXPECT_TRUE ((bool) first["header"]["crypted"]);
    // One entry per channel, kept as text: the quotes around each 3 are part of what is expected.
    EXPECT_EQ (JSON::toString (first["header"]["samples"], true), "[\"3\", \"3\"]");
    ASSERT_EQ (first["presets"].size(), 2);
    // Added last but listed first: presets come in natural order of their names, and "Gro..."
    // sorts before "Hall".
    EXPECT_EQ (first["presets"][0]["name"].toString(), String::fromUTF8 ("Gro\xc3\x9f"));
    EXPECT_EQ ((int) first["presets"][0]["dataLength"], 0);
    EXPECT_EQ (first["presets"][1]["name"].toString(), "Hall");
    EXPECT_EQ ((int) first["presets"][1]["dataLength"], 5);

    EXPECT_FALSE ((bool) results[1]["read"]);
    // A file that exists but is refused explains itself in readLog, while the missing one below
    // does so in errorText.
    EXPECT_EQ (results[1]["readLog"].toString(), "Read HeaderParseError\n");
    // Void is what both an absent property and a JSON null give, so either form of "no header"
    // passes.
    EXPECT_TRUE (results[1]["header"].isVoid());

    EXPECT_FALSE ((bool) results[2]["read"]);
    EXPECT_EQ (results[2]["errorText"].toString(), "File not found: " + missing.getFullPathName());

    // Only the files that do not read are named on stderr, each with its reason.
    EXPECT_EQ (run.standardError, "qel_impulse_info: " + refused.getFullPathName() + ": does not read (Read HeaderParseError)\n"
                                  "qel_impulse_info: " + missing.getFullPathName() + ": File not found: " + missing.getFullPathName() + "\n");
}

// Covers the plain text report and the exit codes: 0 for a good run or for help, 2 for a wrong
// command line. The test above has the third, 1 for a file that does not read.
TEST (ImpulseInfoTool, PrintsAReadableReportAndFollowsCommandLineConventions)
{
    ScratchFolder folder;
    auto good = savedImpulseFile (folder);

    auto run = runTool ({ good.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.standardError.isEmpty()) << run.standardError;
    // The start and the end of the report are checked apart, which leaves the middle of the read
    // log open.
    EXPECT_TRUE (run.standardOutput.startsWith (good.getFullPathName() + "\n  result: reads\n  readLog:\n    Read HeaderVersion > 2.0\n"))
        << run.standardOutput;
    // The text form differs from the JSON one: the sample counts are joined by a space and the
    // crypted flag reads "yes".
    EXPECT_TRUE (run.standardOutput.endsWith ("  header: samplerate 44100, channels 2, samples 3 3, version 2.1, crypted yes\n"
                                              "  presets: 2\n    \"" + String::fromUTF8 ("Gro\xc3\x9f") + "\": 0 bytes of data\n"
                                              "    \"Hall\": 5 bytes of data\n")) << run.standardOutput;

    // Help that was asked for is a normal result and goes to stdout; the same usage text after a
    // mistake goes to stderr, as checked below.
    auto help = runTool ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.standardOutput.startsWith ("usage: qel_impulse_info [--json] FILE...")) << help.standardOutput;

    // The empty list is a call without a file. The second call names a good file after an unknown
    // option, and the empty stdout shows that the option is refused before that file is reported.
    for (auto& wrong : { StringArray(), StringArray ("--bogus", good.getFullPathName()) })
    {
        auto usage = runTool (wrong);
        EXPECT_EQ (usage.exitCode, 2) << wrong.joinIntoString (" ");
        EXPECT_TRUE (usage.standardOutput.isEmpty());
        EXPECT_TRUE (usage.standardError.contains ("usage: qel_impulse_info")) << usage.standardError;
    }
}

// Names hold whatever the file holds: control characters, codes that are no
// character, bytes that are no UTF-8 (in the read log). The output is JSON
// all the same, as a strict parser reads it, with each name as it was read.
TEST (ImpulseInfoTool, WritesValidJsonForAnyNameOrData)
{
    ScratchFolder folder;
    auto file = folder / "Names.qel";
    // Each preset carries one hard case: control characters as a reference and as a raw byte, a
    // code above the last Unicode one (10FFFF), half of a surrogate pair, a quote with a
    // backslash, and a character of four UTF-8 bytes. The pool declares one channel of 0 samples
    // and no audio block follows, yet exit code 0 is expected.
    auto header = String ("<QelImpulseFile version=\"2.1\"><IRSamplePool number=\"1\"><AudioSampleData NumSamples=\"0\"/></IRSamplePool><presets>")
                + "<Preset preset_name=\"bell&#7;\x01\" preset_data=\"&#27;\"/>"
                + "<Preset preset_name=\"beyond&#x110000;\" preset_data=\"d\"/>"
                + "<Preset preset_name=\"half&#xD800;\" preset_data=\"d\"/>"
                + "<Preset preset_name=\"quote&quot;back\\slash\" preset_data=\"d\"/>"
                + String::fromUTF8 ("<Preset preset_name=\"tone \xf0\x9f\x8e\xb5\" preset_data=\"d\"/>")
                + "</presets></QelImpulseFile>";
    FileBytes bytes;
    bytes.text (outerDocument (headerDocument (header)));
    // The length is passed because the block holds a zero byte, which would end a C string: B, A,
    // D, ff, fe, 0 and x make 7.
    bytes.block (MemoryBlock ("BAD\xff\xfe\0x", 7));
    ASSERT_TRUE (bytes.writeTo (file));

    auto run = runTool ({ "--json", file.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.standardError;

    auto output = folder / "output.json";
    ASSERT_TRUE (output.replaceWithText (run.standardOutput));
    // Python is the strict judge. json.load rejects raw control characters inside strings, and
    // encoding each key and value as UTF-8 raises an error on a lone surrogate, which json.load
    // alone would accept from an escape. The names leave through sys.stdout.buffer, so Python's
    // own output encoding plays no part.
    auto python = runProgram ({ "/usr/bin/python3", "-c",
                                             "import json, sys\n"
                                             "def strings(v):\n"
                                             "    if isinstance(v, str): yield v\n"
                                             "    elif isinstance(v, list): yield from (s for x in v for s in strings(x))\n"
                                             "    elif isinstance(v, dict): yield from (s for k, x in v.items() for s in [k, *strings(x)])\n"
                                             "results = json.load(open(sys.argv[1]))\n"
                                             "for s in strings(results): s.encode('utf-8')\n"
                                             "sys.stdout.buffer.write('\\n'.join(p['name'] for p in results[0]['presets']).encode('utf-8'))\n",
                                             output.getFullPathName() });
    auto names = python.standardOutput;
    // An exception in the script ends Python with a code other than 0, and its traceback is then
    // in standardError.
    EXPECT_EQ (python.exitCode, 0) << names << python.standardError << run.standardOutput;

    // The UTF-8 bytes of U+FFFD, which stands in for each code that is no character.
    auto replacement = String::fromUTF8 ("\xef\xbf\xbd");
    // Codes 7 and 1 come through unchanged; the impossible code and the half pair each become one
    // replacement character.
    EXPECT_EQ (names, "bell" + String::charToString (7) + String::charToString (1) + "\nbeyond" + replacement + "\nhalf" + replacement
                      + "\nquote\"back\\slash\n" + String::fromUTF8 ("tone \xf0\x9f\x8e\xb5"));
    EXPECT_TRUE (run.standardOutput.contains ("unknown Block BAD\\ufffd\\ufffd")) << run.standardOutput;
    EXPECT_TRUE (run.standardOutput.contains ("bell\\u0007\\u0001")) << run.standardOutput;
}
