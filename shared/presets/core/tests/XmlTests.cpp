/*
 * Pins down the XML reader's accepted subset, its exact error texts and the writer's layout.
 * Refusals are compared as whole strings, byte offset included, so a change to where the reader
 * notices a problem shows up as a failure. Other tests write a parsed tree out again to check that
 * both directions agree, cut a document at many lengths, and compare timings for two input sizes
 * to catch work that grows faster than the input.
 */
#include "TestSupport.h"

#include <ovpreset/Xml.h>

#include <gtest/gtest.h>

using namespace ovpreset;

namespace
{
// Each opening tag takes three bytes, so the tag of level n starts at byte 3 * (n - 1). Level 34
// starts at byte 99, the offset the depth error names.
std::string nested (int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "<a>";
    for (int i = 0; i < levels; ++i)
        s += "</a>";
    return s;
}
} // namespace

TEST (XmlReader, RefusalsNameTheirOffset)
{
    // Offsets count from zero and mark where the reader stood when it gave up, which is often past
    // the culprit. In <a b='&amp'/> the ampersand is byte 6, but the error names byte 10, the
    // closing quote. For element text it comes later still: in <a>&foo;</a> it is byte 12, just
    // after the closing tag. An empty document has no offset.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "empty document"},
        {" \t\r\n", "empty document"},
        {"<!-- only a comment -->", "empty document"},
        {"\xEF\xBB\xBF", "empty document"},
        {"<!-- x", "unterminated comment at byte 0"},
        {"<?xml version='1.0'", "unterminated XML declaration at byte 0"},
        {"<!DOCTYPE a><a/>", "unsupported XML construct at byte 0"},
        {"<?xml?><?xml?><a/>", "unsupported XML construct at byte 7"},
        {"<?pi?><a/>", "unsupported XML construct at byte 0"},
        {"<a><![CDATA[x]]></a>", "unsupported XML construct at byte 3"},
        {"<a><?pi?></a>", "unsupported XML construct at byte 3"},
        {"<a><!-- x</a>", "unterminated comment at byte 3"},
        {"abc", "expected '<' at byte 0"},
        {"<1a/>", "expected a name at byte 1"},
        {"<a b='1'c='2'/>", "expected whitespace before an attribute in <a> at byte 8"},
        {"<a b='1'/ >", "expected whitespace before an attribute in <a> at byte 8"},
        {"<a b='1' b='2'/>", "duplicate attribute 'b' at byte 10"},
        {"<a b '1'/>", "expected '=' after attribute 'b' at byte 5"},
        {"<a b= 1/>", "expected a quoted value for attribute 'b' at byte 6"},
        {"<a b='x<y'/>", "'<' is not allowed inside an attribute value at byte 7"},
        {"<a b='xy", "unterminated attribute value for 'b' at byte 8"},
        {"<a b='1'", "unexpected end of document inside <a> at byte 8"},
        {"<a><b></b>", "unexpected end of document inside <a> at byte 10"},
        {"<a>x", "unexpected end of document inside <a> at byte 4"},
        {"<a></a ", "expected '>' closing </a> at byte 7"},
        {"<a></b>", "</b> does not close <a> at byte 7"},
        {"<a b='&amp'/>", "unterminated entity at byte 10"},
        {"<a b='&#65;'/>", "unsupported entity &#65; at byte 11"},
        {"<a>&foo;</a>", "unsupported entity &foo; at byte 12"},
        {"<a>&toolong;</a>", "unterminated entity at byte 16"},
        {"<a/>x", "unexpected content after the root element at byte 4"},
        {"<a/><?xml?>", "unsupported XML construct at byte 4"},
        {nested (34), "element nesting too deep at byte 99"},
    };

    for (const auto& [text, message] : cases)
    {
        const auto r = parseXml (text);
        EXPECT_FALSE (r.ok) << text;
        EXPECT_EQ (r.error, message) << text;
    }
}

TEST (XmlReader, AcceptsTheSubset)
{
    // 33 levels is the deepest nesting accepted; the refusal table above holds the other side of
    // the limit with 34.
    EXPECT_TRUE (parseXml (nested (33)).ok);
    EXPECT_TRUE (
        parseXml ("\xEF\xBB\xBF<!-- c --><?xml version=\"1.0\"?><!-- d --><a/><!-- e -->\n").ok);

    const auto r =
        parseXml ("<a s='one \"1\"' d=\"two 'x' > \n\tz\" e='&lt;&amp;&gt;&quot;&apos;'/>");
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_EQ (r.root.getAttribute ("s"), "one \"1\"");
    EXPECT_EQ (r.root.getAttribute ("d"), "two 'x' > \n\tz");
    EXPECT_EQ (r.root.getAttribute ("e"), "<&>\"'");

    std::string out;
    writeXmlElement (r.root, out, 0);
    // Both quoting styles come out in double quotes, so inner quotes of either kind are written as
    // entities. A '>' that was read raw is escaped too, while the newline and tab stay as they
    // are.
    EXPECT_EQ (out, "<a s=\"one &quot;1&quot;\" d=\"two &apos;x&apos; &gt; \n\tz\" "
                    "e=\"&lt;&amp;&gt;&quot;&apos;\"/>\n");
}

TEST (XmlReader, Text)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<a> \n\t </a>", ""},             // whitespace only is dropped
        {"<a> x \n</a>", " x \n"},         // otherwise kept whole
        {"<a>1<b/>2<!--c-->3</a>", "123"}, // joined around children
        {"<a>&amp;</a>", "&"},
    };
    for (const auto& [doc, text] : cases)
    {
        const auto r = parseXml (doc);
        ASSERT_TRUE (r.ok) << doc << ": " << r.error;
        EXPECT_EQ (r.root.text, text) << doc;
    }
}

TEST (XmlReader, EntityDecoding)
{
    // The last field is the decoded text when decoding succeeds and the error message when it
    // fails. Messages have no offset here, unlike those from parseXml.
    const std::vector<std::tuple<std::string, bool, std::string>> cases{
        {"a&amp;b&lt;&gt;&quot;&apos;", true, "a&b<>\"'"},
        {"&abcde;", false, "unsupported entity &abcde;"}, // semicolon 6 bytes on: a name
        {"&abcdef;", false, "unterminated entity"},       // 7 bytes on: unterminated
        {"&;", false, "unsupported entity &;"},
        {"&#65;", false, "unsupported entity &#65;"},
        {"x&", false, "unterminated entity"},
    };
    for (const auto& [text, ok, expected] : cases)
    {
        std::string out, error;
        EXPECT_EQ (decodeXmlEntities (text, out, error), ok) << text;
        EXPECT_EQ (ok ? out : error, expected) << text;
    }
}

TEST (XmlReader, EveryPrefixOfADocumentFailsCleanly)
{
    // Run under AddressSanitizer this shows the reader never reads past the end.
    const std::string doc = "<?xml version=\"1.0\"?>\n<r a=\"1\" b='&amp;'>\n  <c d=\"x\"/>\n"
                            "  <e>text &lt;</e><!-- note -->\n</r>\n";
    ASSERT_TRUE (parseXml (doc).ok);
    const auto rootEnd = doc.rfind ('>');
    // A prefix that includes the root's last '>' is already a complete document, so the loop has
    // to stay below it. Lengths start at 0, which covers the empty input.
    for (std::size_t n = 0; n < rootEnd; ++n)
    {
        const auto r = parseXml (doc.substr (0, n));
        EXPECT_FALSE (r.ok) << n;
        EXPECT_FALSE (r.error.empty()) << n;
    }
}

TEST (XmlReader, HostileInputStaysLinear)
{
    // Duplicate checks must stay linear: four times the attributes take about four times as
    // long, not sixteen. Deep nesting must not recurse without bound: it stops at a fixed depth.
    const auto attributes = [] (int count)
    {
        std::string text = "<a";
        for (int i = 0; i < count; ++i)
            text += " n" + std::to_string (i) + "=''";
        return text + "/>";
    };
    // The names are all different, so no duplicate ends the parse early and each attribute has to
    // be checked against those before it. The text comes to 988,894 bytes, under the 1,048,576
    // asserted below.
    const auto manyAttributes = attributes (100000);
    ASSERT_LE (manyAttributes.size(), 1u << 20);
    const auto wide = parseXml (manyAttributes);
    EXPECT_TRUE (wide.ok);
    EXPECT_EQ (wide.root.attributes.size(), 100000u);

    std::string deep;
    for (int i = 0; i < 300000; ++i)
        deep += "<a>";
    // None of the 300,000 tags is closed, yet the error is the one for 34 levels: the reader stops
    // at the limit and does not first run to the end of the input.
    EXPECT_EQ (parseXml (deep).error, "element nesting too deep at byte 99");

    // GTEST_SKIP returns from the test, so the checks that need no clock stand above it and run
    // everywhere.
    if (! ovpreset::test::growthIsMeasurable())
        GTEST_SKIP() << "the heap, not the reader, sets the growth under Wine";
    // The counts differ by the factor of four that growthRatio expects. The larger text is about
    // 71 kB, which keeps to the size advice given there.
    const auto small = attributes (2000);
    const auto large = attributes (8000);
    const auto ratio =
        ovpreset::test::growthRatio ([&] { parseXml (small); }, [&] { parseXml (large); });
    EXPECT_LT (ratio, ovpreset::test::quadraticGrowth) << "time for 4n attributes over time for n";
    RecordProperty ("growthRatio", std::to_string (ratio));
}

TEST (XmlWriter, LayoutAndRoundTrip)
{
    XmlNode root;
    root.name = "r";
    root.setAttribute ("x", "1");
    root.setAttribute ("x", "2"); // replaces
    XmlNode leaf;
    leaf.name = "leaf";
    leaf.text = "a<b";
    XmlNode empty;
    empty.name = "e";
    empty.setAttribute ("q", "\"&'");
    XmlNode mid;
    mid.name = "m";
    // The list copies its nodes, so "empty" can be used again under the root, where the same
    // element appears at another indent.
    mid.children = {empty, leaf};
    root.children = {mid, empty};

    std::string out;
    writeXmlElement (root, out, 0);
    EXPECT_EQ (out, "<r x=\"2\">\n"
                    "  <m>\n"
                    "    <e q=\"&quot;&amp;&apos;\"/>\n"
                    "    <leaf>a&lt;b</leaf>\n"
                    "  </m>\n"
                    "  <e q=\"&quot;&amp;&apos;\"/>\n"
                    "</r>\n");

    // Trees are compared through their written form. The indentation between elements is
    // whitespace-only text, which the reader drops, so the second write does not pick it up and
    // gives the same bytes.
    const auto back = parseXml (out);
    ASSERT_TRUE (back.ok) << back.error;
    std::string again;
    writeXmlElement (back.root, again, 0);
    EXPECT_EQ (again, out);
    EXPECT_EQ (back.root.children[0].children[1].text, "a<b");

    // Text and children together: the layout written between the children joins the text.
    XmlNode mixed;
    mixed.name = "m";
    mixed.text = "t";
    mixed.children = {empty};
    std::string mixedOut;
    writeXmlElement (mixed, mixedOut, 0);
    EXPECT_EQ (mixedOut, "<m>t\n  <e q=\"&quot;&amp;&apos;\"/>\n</m>\n");
    const auto mixedBack = parseXml (mixedOut);
    ASSERT_TRUE (mixedBack.ok) << mixedBack.error;
    // Here the text is not blank, so it is kept whole: "t", then the newline and two spaces before
    // the child, then the newline after it. Mixed content therefore gains whitespace in a round
    // trip.
    EXPECT_EQ (mixedBack.root.text, "t\n  \n");
    EXPECT_EQ (mixedBack.root.children.size(), 1u);
}
