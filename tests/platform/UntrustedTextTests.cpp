// Guards in front of the framework's String and XmlDocument for text from files.

#include "platform/UntrustedText.h"
#include "support/FaultInjection.h"

#include <gtest/gtest.h>

using namespace UntrustedText;

namespace
{
    // The bytes as they stand, as InputStream::readString keeps them.
    String raw (const char* bytes)
    {
        // The length comes from strlen, so a literal with a zero byte in it would be cut there.
        return String::fromUTF8 (bytes, (int) std::strlen (bytes));
    }

    // All opening tags come first, then as many closing ones: nested (2) is "<a><a></a></a>", two
    // levels deep with nothing beside them. A test can pass its own tags to put quoted markup into
    // each level.
    String nested (int depth, const String& open = "<a>", const String& close = "</a>")
    {
        return String::repeatedString (open, depth) + String::repeatedString (close, depth);
    }

    // attributes (2) gives ' a0="" a1=""'. The names must differ, since the scan refuses a
    // repeated attribute and a case would then fail for that instead of for the count. The leading
    // space lets the text follow "<a" directly.
    String attributes (int64 count)
    {
        String text;
        for (int64 i = 0; i < count; ++i)
            text << " a" << String (i) << "=\"\"";
        return text;
    }
}

TEST (UntrustedText, Utf8ValidityIsStrict)
{
    struct Case { const char* bytes; bool valid; };
    // The later rows have the shape of a sequence but encode nothing allowed: C1 99 would be
    // U+0059 in two bytes where one is enough, ED A0 80 is the surrogate U+D800, and F4 90 80 80
    // is U+110000, one past the last code point.
    const Case cases[] =
    {
        { "plain ASCII", true },
        { "R\xc3\xa4ume \xe2\x80\x93 \xf0\x9f\x8e\xb5", true },   // 2-, 3- and 4-byte sequences
        { "cut \xc3", false },                                   // lead byte before the end
        { "cut \xf0\x9f\x8e", false },
        { "\xf0", false },
        { "lone \x80 continuation", false },
        { "overlong \xc1\x99", false },
        { "surrogate \xed\xa0\x80", false },
        { "beyond \xf4\x90\x80\x80", false },
        { "five \xf8\x88\x80\x80\x80", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (isValidUtf8 (c.bytes, std::strlen (c.bytes)), c.valid) << c.bytes;

    // The size is given by hand, since strlen would stop at the zero byte and the invalid FF
    // behind it would never be in range.
    EXPECT_TRUE (isValidUtf8 ("ok\0\xff", 4)) << "text ends at the first zero byte, as String's does";
    // The literal holds four bytes, and the byte that completes the sequence lies just past the
    // size of 3. The check must not look at it.
    EXPECT_FALSE (isValidUtf8 ("ok\xc3\xa4", 3)) << "a sequence cut by the size is invalid";
}

TEST (UntrustedText, InvalidBytesBecomeReplacementCharacters)
{
    auto valid = String (CharPointer_UTF8 ("R\xc3\xa4ume"));
    EXPECT_EQ (toValidUtf8 (valid), valid);

    // The literal is split because a hex escape takes every hex digit that follows: "\xc3b" would
    // be read as one escape.
    auto damaged = raw ("a\xc3" "b\xf0\x9f" "c\xff");
    auto cleaned = toValidUtf8 (damaged);
    // Each bad byte gives one U+FFFD, not each broken sequence: F0 9F, a four-byte sequence cut
    // after two, becomes two of them.
    EXPECT_EQ (cleaned, String (CharPointer_UTF8 ("a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd" "c\xef\xbf\xbd")));
    EXPECT_TRUE (isValidUtf8 (cleaned.toRawUTF8(), std::strlen (cleaned.toRawUTF8())));
}

// The pre-scan lets through only text that the framework's parser reads
// straight through, and ends where the parser ends: with the root element.
TEST (UntrustedText, XmlPreScan)
{
    struct Case { const char* what; String text; bool safe; };
    // An expected true means only that the parser can be let loose on the text, not that the text
    // is well formed. In "closing tags end it first" the first "</a>" closes <r> although the
    // names differ, so the deep nesting after it is never reached and doesn't count.
    const Case cases[] =
    {
        { "an impulse header",        "<?xml version=\"1.0\"?>\n<QelImpulseFile version=\"2.1\"><IRSamplePool number=\"2\">"
                                      "<AudioSampleData channel=\"0\"/></IRSamplePool><!-- note --><presets>"
                                      "<Preset preset_name=\"a &lt; b\" preset_data='x &gt; \"y\"'/></presets></QelImpulseFile>", true },
        { "a settings file",          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE name=\"a\" val=\"b\"/>\r\n"
                                      "  <VALUE name=\"w\"><BOUNDS x=\"1\"/></VALUE>\r\n</PROPERTIES>\r\n", true },
        { "nothing at all",           "", true },
        { "nesting at the bound",     nested (maxXmlNesting), true },
        { "nesting past the bound",   nested (maxXmlNesting + 1), false },
        { "self-closed children",     "<r>" + String::repeatedString ("<a/>", 10000) + "</r>", true },
        { "siblings one level down",  "<r>" + String::repeatedString ("<a><b/></a>", 1000) + "</r>", true },
        { "quoted \"/>\" fakes no close",  nested (maxXmlNesting + 1, "<a x=\"/>\">"), false },
        { "quoted \"</a>\" is refused", "<a x='</a>'/>", false },
        { "the scan ends with the root", "<r></r>" + nested (maxXmlNesting + 1) + "<?x?>&#x", true },
        { "closing tags end it first", "<r>" + String::repeatedString ("</a>", 5) + nested (maxXmlNesting + 1) + "</r>", true },
        { "text, CDATA and comments", "<a>text > here ]]> <![CDATA[<!DOCTYPE x [<b><b><b>]]><!-- <!ENTITY x 'y'> --></a>", true },
        { "a plain DOCTYPE",          "<!DOCTYPE QelImpulseFile><QelImpulseFile/>", true },
        { "a DOCTYPE with a public id", "<!-- c --><!DOCTYPE a PUBLIC \"-//x//EN\" \"a.dtd\"><a/>", true },
        { "an internal DTD",          "<!DOCTYPE a [<!ENTITY x \"&y;&y;\">]><a>&x;</a>", false },
        { "a DOCTYPE naming a file",  "<!DOCTYPE a SYSTEM \"/dev/zero\"><a>&x;</a>", false },
        { "a second DOCTYPE",         "<!DOCTYPE a><!DOCTYPE a><a/>", false },
        { "a declaration in content", "<a><!ENTITY x 'y'></a>", false },
        { "instructions before the root", "<?xml version=\"1.0\"?><?style x?><a/>", true },
        { "an instruction in the root, then text", "<Q><?x?>e</Q>", false },
        { "an instruction in the root, then elements", "<Q><?x?><b/></Q>", false },
        { "references",               "<r a=\"&#x41;&#65;&amp;&AMP;\">&#x42;&lt;&quot;&unknown;</r>", true },
        { "an entity name read as markup", "<r>&" + nested (maxXmlNesting + 1) + ";</r>", false },
        { "an entity name with markup in a value", "<r a=\"&x<b>;\"/>", false },
        { "a reference without its \";\"", "<r>a & b</r>", false },
        { "a character reference at the end", "<r>&#x", false },
        { "a character reference too long", "<r>&#x123456789;</r>", false },
        { "a character reference without digits", "<r>&#;</r>", false },
        { "an abandoned tag hides nesting", "<r>" + nested (maxXmlNesting + 1, "<V = \"<a>", "</a>") + "\"></r>", false },
        { "an instruction behind a broken tag", "<OP>?>  <V\n= <?o?>2", false },
        { "a space before the name",  "< a/>", false },
        { "an unquoted value",        "<a b=1/>", false },
        { "a value without its quote", "<a b=\"1/>", false },
        { "an attribute without a value", "<a b/>", false },
        { "a close tag with junk",    "<a></a x>", false },
        { "an unclosed comment",      "<a><!-- x</a>", false },
        { "an unclosed CDATA section", "<a><![CDATA[x</a>", false },
        { "an unclosed root",         "<a><b/>", false },
        { "text before the root",     "x<a/>", false },
        { "invalid UTF-8",            raw ("<a b=\"\xf0\"/>"), false },
        { "a byte-order mark",        String::fromUTF8 ("\xef\xbb\xbf<?xml version=\"1.0\"?><a/>"), true },
        { "an attribute repeated",    "<a b=\"1\" c=\"2\" b=\"3\"/>", false },
        { "attributes at the bound",  "<a" + attributes (maxXmlAttributesPerElement) + "/>", true },
        { "attributes past the bound", "<a" + attributes (maxXmlAttributesPerElement + 1) + "/>", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (isSafeXml (c.text.toRawUTF8(), std::strlen (c.text.toRawUTF8())), c.safe) << c.what;
}

// Between a tag's name and its attribute only white space passes, the
// framework's white space (the C library's) whatever the character; the
// parser then reads what the scan let through.
TEST (UntrustedText, XmlPreScanTakesTheFrameworksWhiteSpace)
{
    std::vector<juce_wchar> characters;

    // Starts at 1, as a zero character would end the String.
    for (juce_wchar c = 1; c < 256; ++c)
        characters.push_back (c);

    // Beyond one byte, spaces by Unicode's reckoning are mixed with characters that are none. What
    // counts is the framework's answer for each, so no result is written down here.
    for (juce_wchar c : { 0x1680, 0x2000, 0x2028, 0x3000, 0xfeff, 0x4e00 })
        characters.push_back (c);

    for (auto c : characters)
    {
        auto text = "<a" + String::charToString (c) + "b=\"1\"/>";
        auto safe = isSafeXml (text.toRawUTF8(), std::strlen (text.toRawUTF8()));
        // With "x" as the character the text is '<axb="1"/>': the name runs on to the "=", which
        // leaves an attribute value without an attribute. With ">" the tag closes early and the
        // root is never closed. Both must be refused.
        EXPECT_EQ (safe, CharacterFunctions::isWhitespace (c)) << "U+" << String::toHexString ((int) c);

        if (safe)
        {
            // Having passed the scan isn't enough: the parser must also see the character as a
            // separator, or "b" would not be found as an attribute.
            auto parsed = parseXml (text);
            ASSERT_NE (parsed, nullptr);
            EXPECT_EQ (parsed->getStringAttribute ("b"), "1");
        }
    }
}

// Text from another tool: a stray byte costs its character, a harmless
// DOCTYPE nothing.
TEST (UntrustedText, ParseRepairsInvalidUtf8AndTakesAPlainDoctype)
{
    // E9 is an e with an acute accent in Latin-1, but in UTF-8 it opens a three-byte sequence.
    // Only that byte may be replaced: if the quote after it were swallowed too, the value would
    // run on into the next attribute.
    auto latin1 = parseXml (raw ("<presets><Preset preset_name=\"Caf\xe9\" preset_data=\"x\"/></presets>"));
    ASSERT_NE (latin1, nullptr);
    EXPECT_EQ (latin1->getChildElement (0)->getStringAttribute ("preset_name"), String (CharPointer_UTF8 ("Caf\xef\xbf\xbd")));

    auto withDoctype = parseXml ("<?xml version=\"1.0\"?>\n<!DOCTYPE QelImpulseFile>\n<QelImpulseFile version=\"2.1\"/>");
    ASSERT_NE (withDoctype, nullptr);
    EXPECT_EQ (withDoctype->getStringAttribute ("version"), "2.1");

    EXPECT_EQ (parseXml ("<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"), nullptr);
}

TEST (UntrustedText, ParseGivesNullForWhatTheFrameworkCannotTake)
{
    auto header = parseXml ("<QelImpulseFile version=\"2.1\"><presets/></QelImpulseFile>");
    ASSERT_NE (header, nullptr);
    EXPECT_EQ (header->getTagName(), "QelImpulseFile");

    EXPECT_EQ (parseXml ("not xml"), nullptr);
    EXPECT_EQ (parseXml (nested (200000)), nullptr);
    // Repairing the stray byte doesn't rescue this text, as its value and its tag are still open
    // at the end.
    EXPECT_EQ (parseXml (raw ("<a b=\"\xf0")), nullptr);

    EXPECT_EQ (parseXml ("<Q><?x?>e</Q>"), nullptr);

    // The framework's own parser dies on the deep document and never returns
    // from the instruction: the bounds matter.
    for (auto& text : { nested (200000), String ("<Q><?x?>e</Q>") })
    {
        // The parse runs in a child because a crash or an endless loop would take the whole suite
        // with it. The body reports no findings, so ok() would be true if the parser simply
        // returned; a signal or the 3 second limit makes it false.
        auto framework = qeltest::runInChild ({}, [&] (qeltest::Findings&) { (void) XmlDocument::parse (text); }, 3);
        EXPECT_FALSE (framework.ok()) << framework.describe();
    }
}

// Values with references are decoded by the scan, the parser given them
// empty: the document must come out as the parser alone makes it, values,
// elements and text in their places, whatever comes between them.
TEST (UntrustedText, ParseDecodesReferencesAsTheFrameworkDoes)
{
    // Between them the documents put references in attribute values, in text and beside CDATA,
    // next to values without any, and in many elements in a row, so a decoded value put back in
    // the wrong place shows up as a difference.
    const String documents[] =
    {
        "<r a=\"&#x41;&#65;&amp;&AMP;&lt;&GT;&quot;&apos;\" b='plain' c='&quot;x&quot;'/>",
        "<r><p n=\"a&unknown;b&#0;c\"/>text &lt; here<![CDATA[&amp;]]><p n='&#x10FFFF;&#9;&#13;&#10;' m=\"&#1;\"/></r>",
        "<r x=\"&amp;\">" + String::repeatedString ("<e v=\"1 &lt; 2\">t&amp;t</e><f/>", 50) + "<g a=\"&#x42;\" b=\"&#x43;\"/></r>",
        "<r><a v=\"&a b=\\\"c;\" w=\"x\"/></r>",   // a name read past the quote, as the parser reads it
        String::fromUTF8 ("\xef\xbb\xbf<?xml version=\"1.0\"?><?app x?><r v=\"&#1234;\"/>"),
    };

    for (auto& text : documents)
    {
        auto ours = parseXml (text);
        ASSERT_NE (ours, nullptr) << text;
        auto* start = text.getCharPointer().getAddress();
        // The framework's parser is given the text without its byte-order mark, which is three
        // bytes long in UTF-8, while parseXml gets it whole.
        auto framework = XmlDocument::parse (String (CharPointer_UTF8 (start + (text.startsWith (String::fromUTF8 ("\xef\xbb\xbf")) ? 3 : 0))));
        ASSERT_NE (framework, nullptr) << text;
        // The false makes the order of attributes count as well.
        EXPECT_TRUE (ours->isEquivalentTo (framework.get(), false)) << text << "\n" << ours->toString() << "\n" << framework->toString();
    }

    // A reference to a code that is no character reads as U+FFFD, where the
    // parser would make the String invalid UTF-8.
    auto replaced = parseXml ("<r a=\"x&#x110000;y&#55296;z&#xDFFF;\"/>");
    ASSERT_NE (replaced, nullptr);
    // The three codes are one past the last code point, U+10FFFF, and the two ends of the
    // surrogate range: 55296 is D800 in hex. The letters between them show that each reference is
    // replaced on its own.
    EXPECT_EQ (replaced->getStringAttribute ("a"), String::fromUTF8 ("x\xef\xbf\xbdy\xef\xbf\xbdz\xef\xbf\xbd"));
}

TEST (UntrustedText, ParseNamesTheBoundATextPasses)
{
    struct Case { const char* what; String text; const char* bound; };
    // Each text goes just past one bound and stays within the others, so the message can name only
    // that one. The root counts too: 262144 children and <r> make 262145 elements, and 10000 names
    // and "r" make 10001. In "text elements" each run of text counts as an element. For
    // "attributes", 524288 / 64 + 1 = 8193 elements carry 64 each, the most one may have. For
    // "references", 2048 values of 4096 make exactly 8388608, and the one in the text is one too
    // many.
    const Case cases[] =
    {
        { "nesting", nested (maxXmlNesting + 1), "nested deeper than 2048 levels" },
        { "elements", "<r>" + String::repeatedString ("<a/>", (int) maxXmlElements) + "</r>", "more than 262144 elements" },
        { "text elements", "<r>" + String::repeatedString ("t<a/>", (int) maxXmlElements / 2) + "</r>", "more than 262144 elements" },
        { "attributes of one element", "<a" + attributes (maxXmlAttributesPerElement + 1) + "/>", "an element with more than 64 attributes" },
        { "attributes", "<r>" + String::repeatedString ("<a" + attributes (64) + "/>", (int) (maxXmlAttributes / 64) + 1) + "</r>",
          "more than 524288 attributes" },
        { "names", "<r>" + [] { String e; for (int i = 0; i < maxXmlNames; ++i) e << "<n" << i << "/>"; return e; }() + "</r>",
          "more than 10000 different names" },
        { "references in a value", "<r a=\"" + String::repeatedString ("&lt;", (int) maxXmlReferencesPerValue + 1) + "\"/>",
          "a value with more than 4194304 references" },
        { "references", "<r>" + String::repeatedString ("<a v=\"" + String::repeatedString ("&lt;", 1 << 12) + "\"/>", 1 << 11) + "&lt;</r>",
          "more than 8388608 references" },
    };

    for (auto& c : cases)
    {
        // Fresh for each case, so a message left by the one before can't pass for this one's.
        String bound;
        EXPECT_EQ (parseXml (c.text, bound), nullptr) << c.what;
        EXPECT_EQ (bound, c.bound) << c.what;
    }

    String bound;
    // Exactly at the bound the document still parses, so the bound is the deepest nesting allowed,
    // not the first refused.
    EXPECT_NE (parseXml (nested (maxXmlNesting), bound), nullptr);
    EXPECT_TRUE (bound.isEmpty());
    // A null result alone doesn't tell the two failures apart: a caller has to look at whether the
    // bound's text is empty.
    EXPECT_EQ (parseXml ("<a><b></a>", bound), nullptr) << "malformed, not beyond a bound";
    EXPECT_TRUE (bound.isEmpty());
}
