/*
 * Checks the preset list that a QEL_ImpulseFile keeps in its header XML. A table of cases runs
 * through one parameterised test, which swaps in a header parsed from the case, applies its
 * additions in order and then compares the names, the looked-up data and, where given, the whole
 * header as text. Separate tests cover duplicate names, a null header, the state of a new
 * document, getOrCreateChild and adding many presets in one call. Where a test replaces the
 * header, it deletes the old element itself and gives the new one to the document.
 */
#include "impulse/QEL_ImpulseFile.h"
#include "impulse/AsciiMatching.h"

#include <gtest/gtest.h>
#include <clocale>
#include <set>

namespace
{
    /** The framework folds letter case through the C library, which in the C
        locale the tests start in folds ASCII letters only, as names here are
        matched; under a UTF-8 locale it folds \u00c4 to \u00e4 as well, so
        only there do the non-ASCII cases tell the two apart. */
    class Utf8Locale
    {
    public:
        // With a null pointer setlocale only reports the current name. It is copied into a string
        // because the C library may overwrite its buffer at the next setlocale call.
        Utf8Locale() : previous (std::setlocale (LC_CTYPE, nullptr))
        {
            // setlocale returns null and changes nothing when the system lacks this locale, so a
            // test must check active before it relies on the wider fold.
            active = std::setlocale (LC_CTYPE, "C.UTF-8") != nullptr;
        }

        // The locale belongs to the whole process, so it is put back for the tests that run later.
        ~Utf8Locale()   { std::setlocale (LC_CTYPE, previous.c_str()); }

        bool active = false;

    private:
        std::string previous;
    };

    using Pair = std::pair<String, String>;

    struct PresetCase
    {
        const char* title;
        // Null keeps the header a new document starts with; other text replaces the content of
        // that header.
        const char* headerChildren;          // XML inside the header
        std::vector<Pair> additions;         // addPreset calls, in order
        // Order and letter case both count: an added "HALL" that replaces "Hall" must be listed as
        // "HALL".
        std::vector<String> expectedNames;   // getPresetNames afterwards
        // Empty data is expected for a name that is not found and also for a preset without data,
        // such as "Room".
        std::vector<Pair> lookups;           // getPresetData name -> data
        // Null skips the comparison. Cases that set it also check element order and tag spelling,
        // which the names alone do not show.
        const char* expectedHeader = nullptr;  // whole header on one line
    };

    const char* const newHeader = "<QelImpulseFile version=\"2.1\"/>";

    // A look-up takes the first preset whose name matches by ASCII case: with "Hall" before
    // "HALL", "hall" gives "first". A missing preset_name counts as an empty name, so looking up
    // "" finds that preset. After additions the list is in natural order, with "Room 2" before
    // "Room 10".
    const PresetCase presetCases[] = {
        { "new document", nullptr, {}, {}, { { "Hall", "" }, { "", "" } }, newHeader },
        { "lookup folds ASCII case",
          "<presets><Preset preset_name=\"Big Hall\" preset_data=\"1\"/></presets>", {},
          { "Big Hall" }, { { "big hall", "1" }, { "BIG HALL", "1" }, { "Big Hal", "" } } },
        { "lookup keeps non-ASCII case",
          "<presets><Preset preset_name=\"\xc3\x84ther\" preset_data=\"1\"/></presets>", {},
          { String::fromUTF8 ("\xc3\x84ther") },
          { { String::fromUTF8 ("\xc3\xa4ther"), "" }, { String::fromUTF8 ("\xc3\x84THER"), "1" } } },
        { "addition keeps a name that differs in non-ASCII case",
          "<presets><Preset preset_name=\"\xc3\x84ther\" preset_data=\"1\"/></presets>",
          { { String::fromUTF8 ("\xc3\xa4ther"), "2" } },
          { String::fromUTF8 ("\xc3\x84ther"), String::fromUTF8 ("\xc3\xa4ther") },
          { { String::fromUTF8 ("\xc3\x84ther"), "1" }, { String::fromUTF8 ("\xc3\xa4ther"), "2" } } },
        // The long s (U+017F) folds to an ASCII S in the framework's fold.
        { "element names match by ASCII case only",
          "<pre\xc5\xbf" "ets><Preset preset_name=\"a\" preset_data=\"1\"/></pre\xc5\xbf" "ets>"
          "<presets><Pre\xc5\xbf" "et preset_name=\"b\" preset_data=\"2\"/><Preset preset_name=\"c\" preset_data=\"3\"/></presets>",
          {}, { "c" }, { { "a", "" }, { "b", "" }, { "c", "3" } } },
        { "first of two equal names wins",
          "<presets><Preset preset_name=\"Hall\" preset_data=\"first\"/><Preset preset_name=\"HALL\" preset_data=\"second\"/></presets>",
          {}, { "Hall", "HALL" }, { { "hall", "first" } } },
        { "preset without a name",
          "<presets><Preset preset_data=\"anonymous\"/><Preset preset_name=\"Room\"/></presets>", {},
          { "", "Room" }, { { "", "anonymous" }, { "Room", "" } } },
        { "other children of presets are not listed",
          "<presets><Note preset_name=\"Hall\" preset_data=\"no\"/><Preset preset_name=\"Hall\" preset_data=\"yes\"/></presets>",
          {}, { "Hall" }, { { "Hall", "yes" } } },
        { "addition creates presets as the last child",
          "<IRSamplePool number=\"1\"/><Picture/>", { { "Room", "r" } }, { "Room" }, { { "room", "r" } },
          "<QelImpulseFile version=\"2.1\"><IRSamplePool number=\"1\"/><Picture/>"
          "<presets><Preset preset_name=\"Room\" preset_data=\"r\"/></presets></QelImpulseFile>" },
        { "addition replaces the preset of that name",
          "<presets><Preset preset_name=\"Hall\" preset_data=\"old\"/><Preset preset_name=\"Room\" preset_data=\"r\"/></presets>",
          { { "HALL", "new" } }, { "HALL", "Room" }, { { "hall", "new" } },
          "<QelImpulseFile version=\"2.1\"><presets><Preset preset_name=\"HALL\" preset_data=\"new\"/>"
          "<Preset preset_name=\"Room\" preset_data=\"r\"/></presets></QelImpulseFile>" },
        { "natural order after additions",
          nullptr, { { "Room 10", "10" }, { "Beta", "b" }, { "Room 2", "2" }, { "alpha", "a" } },
          { "alpha", "Beta", "Room 2", "Room 10" }, { { "room 2", "2" }, { "ROOM 10", "10" } } },
        { "unnamed and non-Preset children sort first",
          "<presets><Preset preset_name=\"B\" preset_data=\"b\"/><Comment/></presets>", { { "A", "a" } },
          { "A", "B" }, {},
          "<QelImpulseFile version=\"2.1\"><presets><Comment/><Preset preset_name=\"A\" preset_data=\"a\"/>"
          "<Preset preset_name=\"B\" preset_data=\"b\"/></presets></QelImpulseFile>" },
        { "element names in other letter case",
          "<PRESETS><preset preset_name=\"x\" preset_data=\"1\"/></PRESETS>", { { "y", "2" } },
          { "x", "y" }, { { "X", "1" }, { "Y", "2" } },
          "<QelImpulseFile version=\"2.1\"><PRESETS><preset preset_name=\"x\" preset_data=\"1\"/>"
          "<Preset preset_name=\"y\" preset_data=\"2\"/></PRESETS></QelImpulseFile>" },
        { "attribute names are matched exactly",
          "<presets><Preset PRESET_NAME=\"Hall\" preset_data=\"1\"/></presets>", {}, { "" }, { { "Hall", "" }, { "", "1" } } },
    };

    class PresetOperations : public testing::TestWithParam<PresetCase> {};

    // Collects name and data from each grandchild of the header, whatever its tag, with empty
    // strings for missing attributes. The header must not be null.
    std::vector<Pair> presetPairs (const QEL_ImpulseFile& doc)
    {
        std::vector<Pair> pairs;
        for (auto* presets : doc.header->getChildIterator())
            for (auto* p : presets->getChildIterator())
                pairs.emplace_back (p->getStringAttribute ("preset_name"), p->getStringAttribute ("preset_data"));
        return pairs;
    }
}

TEST_P (PresetOperations, ListLookUpAndAdd)
{
    const auto& c = GetParam();
    Utf8Locale locale;
    ASSERT_TRUE (locale.active) << "the C.UTF-8 locale is missing";
    // The premise of the non-ASCII cases: if the framework's comparison did not take these pairs
    // as equal, the cases would pass whichever fold the code under test used.
    ASSERT_TRUE (String::fromUTF8 ("\xc3\x84").equalsIgnoreCase (String::fromUTF8 ("\xc3\xa4"))
                 && String::fromUTF8 ("\xc5\xbf").equalsIgnoreCase ("s"))
        << "the framework's fold must reach non-ASCII letters here";

    QEL_ImpulseFile doc;

    if (c.headerChildren != nullptr)
    {
        // The case text holds raw UTF-8 bytes, so it is decoded before the parse, and the root tag
        // joins several children into one well-formed document.
        auto parsed = parseXML (String ("<QelImpulseFile version=\"2.1\">") + String::fromUTF8 (c.headerChildren) + "</QelImpulseFile>");
        ASSERT_NE (parsed, nullptr);
        // The header is a raw pointer: the old element is freed here, and release keeps the
        // parser's smart pointer from freeing the new one.
        delete doc.header;
        doc.header = parsed.release();
    }

    for (auto& [name, data] : c.additions)
        doc.addPreset (name, data);

    auto names = doc.getPresetNames();

    EXPECT_EQ (names, StringArray (c.expectedNames.data(), (int) c.expectedNames.size()));

    for (auto& [name, data] : c.lookups)
        EXPECT_EQ (doc.getPresetData (name), data) << "lookup of \"" << name << "\"";

    if (c.expectedHeader != nullptr)
    {
        // One line without the XML declaration matches the form of the literals in the table.
        EXPECT_EQ (doc.header->toString (XmlElement::TextFormat().singleLine().withoutHeader()), String (c.expectedHeader));
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, PresetOperations, testing::ValuesIn (presetCases),
                          [] (const auto& testInfo)
                          {
                              // GoogleTest wants only letters, digits and underscores here, so
                              // "lookup keeps non-ASCII case" becomes
                              // "lookup_keeps_non_ASCII_case".
                              return String (testInfo.param.title).replaceCharacters (" -", "__").toStdString();
                          });

TEST (PresetOperations, AdditionReplacesOnlyTheFirstOfTwoDuplicates)
{
    // Equal names are equivalent for the sort, so only the set is defined.
    QEL_ImpulseFile doc;
    delete doc.header;
    doc.header = parseXML ("<QelImpulseFile><presets><Preset preset_name=\"Hall\" preset_data=\"a\"/>"
                           "<Preset preset_name=\"hall\" preset_data=\"b\"/></presets></QelImpulseFile>").release();

    // The name matches both presets; the first takes the new spelling and data, the second keeps
    // "hall" and "b".
    doc.addPreset ("HALL", "c");

    auto pairs = presetPairs (doc);
    // Capitals sort before small letters, so "HALL" comes first whatever order the document has.
    std::sort (pairs.begin(), pairs.end());
    EXPECT_EQ (pairs, (std::vector<Pair> { { "HALL", "c" }, { "hall", "b" } }));
}

TEST (PresetOperations, WithoutHeaderNothingHappens)
{
    QEL_ImpulseFile doc;
    delete doc.header;
    doc.header = nullptr;

    // With a null header an addition is dropped, and both queries return empty values.
    doc.addPreset ("Hall", "1");
    EXPECT_TRUE (doc.getPresetNames().isEmpty());
    EXPECT_EQ (doc.getPresetData ("Hall"), String());

    // The document gets a header again before it is destroyed.
    doc.header = new XmlElement ("QelImpulseFile");
}

TEST (ImpulseDocument, StartsWithDefaultHeaderContainerAndNoSamples)
{
    QEL_ImpulseFile doc;
    ASSERT_NE (doc.header, nullptr);
    ASSERT_NE (doc.container, nullptr);
    // Equal content but separate objects, so that replacing or deleting one leaves the other
    // alone.
    EXPECT_NE (doc.header, doc.container);

    for (auto* element : { doc.header, doc.container })
    {
        EXPECT_EQ (element->getTagName(), "QelImpulseFile");
        EXPECT_EQ (element->getNumAttributes(), 1);
        EXPECT_EQ (element->getStringAttribute ("version"), "2.1");
        EXPECT_EQ (element->getNumChildElements(), 0);
    }

    // A new document has no buffer rather than an empty one, so users of samples must expect null.
    EXPECT_EQ (doc.samples, nullptr);
    EXPECT_EQ (doc.sampleSource, 0);
    EXPECT_TRUE (doc.readLog.isEmpty() && doc.errorText.isEmpty() && doc.pictureData.isEmpty());
    for (auto* channel : doc.channelData)
        EXPECT_EQ (channel, nullptr);
}

TEST (GetOrCreateChild, FindsIgnoringCaseOrAppends)
{
    XmlElement parent ("QelImpulseFile");
    auto* first = parent.createNewChildElement ("A");
    auto* pool = parent.createNewChildElement ("IRSAMPLEPOOL");

    // Comparing pointers shows that the existing element comes back and that tags match in other
    // letter case.
    EXPECT_EQ (getOrCreateChild (&parent, "IRSamplePool"), pool);
    EXPECT_EQ (getOrCreateChild (&parent, "a"), first);

    // No child matches, so one is appended as the third, with the tag spelled as requested.
    auto* created = getOrCreateChild (&parent, "presets");
    EXPECT_EQ (parent.getNumChildElements(), 3);
    EXPECT_EQ (parent.getChildElement (2), created);
    EXPECT_EQ (created->getTagName(), "presets");
    EXPECT_EQ (getOrCreateChild (&parent, "PRESETS"), created);
}

// Adding many presets at once gives what adding them one by one gives: the
// same presets, each name's latest data, sorted; the list is sorted once.
TEST (AddPresets, GivesWhatOneAdditionAfterAnotherGives)
{
    /** An unsorted list, as another tool may leave it, after a child that
        is no preset. */
    auto fill = [] (QEL_ImpulseFile& doc)
    {
        auto* presets = getOrCreateChild (doc.header, "presets");
        presets->createNewChildElement ("Comment")->setAttribute ("text", "not a preset");

        for (int i = 600; --i >= 0;)
        {
            auto* preset = presets->createNewChildElement (i % 7 == 0 ? "PRESET" : "Preset");
            // 7 and 600 share no factor, so i * 7 % 600 gives each number from 0 to 599 once, in
            // mixed order. "Room 4" comes from i = 172, as 172 * 7 = 1204.
            preset->setAttribute ("preset_name", "Room " + String (i * 7 % 600));
            preset->setAttribute ("preset_data", "old " + String (i));
        }
    };

    std::vector<QEL_ImpulseFile::Preset> additions;
    // A third of the 600 additions replace a "Room", a third add a "Hall" and a third replace the
    // "Hall" just added: i = 1 adds "Hall 1", and i = 2 replaces it as "hall 1".
    for (int i = 0; i < 600; ++i)
    {
        // Replacing old ones in other letter case, new ones, and new ones
        // replaced again later in the same batch.
        auto name = i % 3 == 0 ? "ROOM " + String (i) : i % 3 == 1 ? "Hall " + String (i) : "hall " + String (i - 1);
        additions.push_back ({ name, "new " + String (i) });
    }

    QEL_ImpulseFile one, all;
    fill (one);
    fill (all);

    for (auto& preset : additions)
        one.addPreset (preset.name, preset.data);

    all.addPresets (additions);

    auto asSet = [] (QEL_ImpulseFile& doc)
    {
        // A multiset ignores the order but still counts duplicates, and the exact spelling of each
        // name is compared too.
        std::multiset<std::pair<std::string, std::string>> presets;
        for (auto& preset : doc.getPresets())
            presets.emplace (preset.name.toStdString(), preset.data.toStdString());
        return presets;
    };

    EXPECT_EQ (asSet (all), asSet (one));
    // 600 rooms and 200 halls.
    EXPECT_EQ (all.getPresets().size(), (size_t) 800);
    EXPECT_EQ (all.getPresetData ("room 3"), "new 3");
    EXPECT_EQ (all.getPresetData ("hall 1"), "new 2");
    // 4 is not divisible by 3, so no addition touches "Room 4" and it keeps the data from i = 172.
    EXPECT_EQ (all.getPresetData ("room 4"), "old 172");

    auto* presets = findChildIgnoringAsciiCase (*all.header, "presets");
    ASSERT_NE (presets, nullptr);
    EXPECT_EQ (presets->getNumChildElements(), 801);
    EXPECT_EQ (presets->getChildElement (0)->getTagName(), "Comment") << "an element without a name sorts first";

    // Starts after the Comment element and compares neighbours; zero is allowed for equal names.
    for (int i = 1; i + 1 < presets->getNumChildElements(); ++i)
        EXPECT_LE (PresetNameComparator().compareElements (presets->getChildElement (i), presets->getChildElement (i + 1)), 0) << i;
}
