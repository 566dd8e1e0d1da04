// Reading a file for its presets alone: the document takes the header and
// never the samples; a file is refused by the same rules as a whole read,
// or, header only, whenever its header does not parse.

#include "impulse/QEL_ImpulseFile.h"
#include "FileLayout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qeltest;
using Check = QEL_ImpulseFile::PresetListCheck;

namespace
{
    // Added to the header by the cases that should give presets; the expected names and the data
    // "u2" below come from here.
    const String presetsXml ("<presets><Preset preset_name=\"Mine\" preset_data=\"m\"/>"
                             "<Preset preset_name=\"Room 2\" preset_data=\"u2\"/></presets>");

    // Gives the file up to the end of its header; a case appends its blocks itself, or leaves them
    // out to get a damaged file.
    FileBytes headerOf (const String& number, std::vector<int> numSamples)
    {
        auto header = poolHeader ("2.1", number, std::move (numSamples)).replace ("</QelImpulseFile>", presetsXml + "</QelImpulseFile>");
        FileBytes bytes;
        return bytes.text (outerDocument (headerDocument (header)));
    }

    // Two values per block, to match the NumSamples of 2 in the headers.
    const std::vector<float> twoSamples { 0.25f, -0.5f };

    // One file and whether it should be accepted by each of the two checks.
    struct PresetListCase
    {
        const char* name;
        // A function, so the bytes are built when the test runs and not while the table is set up.
        std::function<FileBytes()> file;      // none: no file at the path
        bool readsWhole, readsHeader;
    };

    // Found by GoogleTest through the type's namespace; a failure then shows the case's name
    // instead of raw bytes.
    void PrintTo (const PresetListCase& c, std::ostream* out) { *out << c.name; }

    // The cases with false, true are the ones that set the checks apart: the header is good, but
    // what follows it is cut short, missing or in disagreement.
    const PresetListCase cases[] = {
        { "WholeFile", [] { return headerOf ("2", { 2, 2 }).block (FileBytes::audioPayload (0, twoSamples))
                                                           .block (FileBytes::audioPayload (1, twoSamples)); }, true, true },
        // What a copy cut short by a crash leaves: the header, then part of a block.
        { "CutShortAfterTheHeader", [] { auto b = headerOf ("2", { 2, 2 }); return b.text ("BLOCK").text ("4"); }, false, true },
        { "SamplesDisagreeWithTheHeader", [] { return headerOf ("3", { 2, 2, 2 }).block (FileBytes::audioPayload (0, twoSamples)); }, false, true },
        { "NoSamplePool", [] { FileBytes b; return b.text (outerDocument (headerDocument ("<QelImpulseFile version=\"2.1\">" + presetsXml + "</QelImpulseFile>"))); }, false, true },
        { "NotAnImpulseFile", [] { FileBytes b; return b.raw ("not an impulse file", 19); }, false, false },
        { "EmptyFile", [] { return FileBytes(); }, false, false },
        { "NoFile", {}, false, false },
    };

    class PresetListRead : public testing::TestWithParam<PresetListCase> {};
}

TEST_P (PresetListRead, TakesTheHeaderAloneOrLeavesTheDocumentAsItWas)
{
    auto& c = GetParam();
    ScratchFolder folder ("preset-list");
    auto file = folder / "Hall.qel";

    // An empty function means no file. Calling it would throw, so it is tested first.
    if (c.file)
    {
        ASSERT_TRUE (c.file().writeTo (file));
    }

    // Both checks read the same file, each into a new document, so the second can't profit from
    // what the first read.
    for (auto [check, reads] : { std::pair { Check::wholeFile, c.readsWhole }, std::pair { Check::headerOnly, c.readsHeader } })
    {
        SCOPED_TRACE (check == Check::wholeFile ? "whole file" : "header only");
        QEL_ImpulseFile document;
        // Old content, which a successful read must replace and a refused one must leave alone.
        document.addPreset ("Before", "b");

        EXPECT_EQ (document.readPresetList (file.getFullPathName(), check), reads);
        // Holds after a success as well: even the whole-file check, which has to look at the
        // blocks, leaves no samples in the document.
        EXPECT_EQ (document.samples, nullptr) << "the document holds samples";

        if (reads)
        {
            EXPECT_EQ (document.getPresetNames(), StringArray ({ "Mine", "Room 2" }));
            // Asked for in lower case although the file says "Room 2".
            EXPECT_EQ (document.getPresetData ("room 2"), "u2");
        }
        else
        {
            EXPECT_EQ (document.getPresetNames(), StringArray ({ "Before" })) << "a refused file changed the document";
        }
    }
}

// The case names are plain letters, so they can serve as test names unchanged.
INSTANTIATE_TEST_SUITE_P (Files, PresetListRead, testing::ValuesIn (cases),
                          [] (const testing::TestParamInfo<PresetListCase>& param) { return std::string (param.param.name); });
