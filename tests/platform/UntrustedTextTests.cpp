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
        return String::fromUTF8 (bytes, (int) std::strlen (bytes));
    }

    String nested (int depth, const String& open = "<a>", const String& close = "</a>")
    {
        return String::repeatedString (open, depth) + String::repeatedString (close, depth);
    }
}

TEST (UntrustedText, Utf8ValidityIsStrict)
{
    struct Case { const char* bytes; bool valid; };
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

    EXPECT_TRUE (isValidUtf8 ("ok\0\xff", 4)) << "text ends at the first zero byte, as String's does";
    EXPECT_FALSE (isValidUtf8 ("ok\xc3\xa4", 3)) << "a sequence cut by the size is invalid";
}

TEST (UntrustedText, InvalidBytesBecomeReplacementCharacters)
{
    auto valid = String (CharPointer_UTF8 ("R\xc3\xa4ume"));
    EXPECT_EQ (toValidUtf8 (valid), valid);

    auto damaged = raw ("a\xc3" "b\xf0\x9f" "c\xff");
    auto cleaned = toValidUtf8 (damaged);
    EXPECT_EQ (cleaned, String (CharPointer_UTF8 ("a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd" "c\xef\xbf\xbd")));
    EXPECT_TRUE (isValidUtf8 (cleaned.toRawUTF8(), std::strlen (cleaned.toRawUTF8())));
}

TEST (UntrustedText, XmlSafetyBounds)
{
    struct Case { const char* what; String text; bool safe; };
    const Case cases[] =
    {
        { "an impulse header",        "<?xml version=\"1.0\"?>\n<QelImpulseFile version=\"2.1\"><IRSamplePool number=\"2\">"
                                      "<AudioSampleData channel=\"0\"/></IRSamplePool><!-- note --><presets>"
                                      "<Preset preset_name=\"a &lt; b\" preset_data=\"x\"/></presets></QelImpulseFile>", true },
        { "nesting at the bound",     nested (maxXmlNesting), true },
        { "nesting past the bound",   nested (maxXmlNesting + 1), false },
        { "self-closed children",     "<r>" + String::repeatedString ("<a/>", 10000) + "</r>", true },
        { "siblings one level down",  String::repeatedString ("<a><b/></a>", 1000), true },
        { "quoted \"/>\" fakes no close",  nested (maxXmlNesting + 1, "<a x=\"/>\">"), false },
        { "quoted \"</a>\" fakes no close", nested (maxXmlNesting + 1, "<a x='</a>'>"), false },
        { "closing tags first",       String::repeatedString ("</a>", 500) + nested (maxXmlNesting + 1), false },
        { "CDATA holding markup",     "<a><![CDATA[<!DOCTYPE x><b><b><b>]]></a>", true },
        { "comment holding markup",   "<a><!-- <!ENTITY x 'y'> --></a>", true },
        { "internal DTD",             "<!DOCTYPE a [<!ENTITY x \"&y;&y;\">]><a>&x;</a>", false },
        { "entity declaration",       "<a><!ENTITY x 'y'></a>", false },
        { "declaration before root",  "<?xml version=\"1.0\"?><?style x?><a/>", true },
        { "instruction in an element", "<Q><?x?>e</Q>", false },
        { "invalid UTF-8",            raw ("<a b=\"\xf0\"/>"), false },
    };

    for (auto& c : cases)
        EXPECT_EQ (isSafeXml (c.text.toRawUTF8(), std::strlen (c.text.toRawUTF8())), c.safe) << c.what;
}

TEST (UntrustedText, ParseGivesNullForWhatTheFrameworkCannotTake)
{
    auto header = parseXml ("<QelImpulseFile version=\"2.1\"><presets/></QelImpulseFile>");
    ASSERT_NE (header, nullptr);
    EXPECT_EQ (header->getTagName(), "QelImpulseFile");

    EXPECT_EQ (parseXml ("not xml"), nullptr);
    EXPECT_EQ (parseXml (nested (200000)), nullptr);
    EXPECT_EQ (parseXml (raw ("<a b=\"\xf0")), nullptr);

    EXPECT_EQ (parseXml ("<Q><?x?>e</Q>"), nullptr);

    // The framework's own parser dies on the deep document and never returns
    // from the instruction: the bounds matter.
    for (auto& text : { nested (200000), String ("<Q><?x?>e</Q>") })
    {
        auto framework = qeltest::runInChild ({}, [&] (qeltest::Findings&) { (void) XmlDocument::parse (text); }, 3);
        EXPECT_FALSE (framework.exited) << framework.describe();
    }
}
