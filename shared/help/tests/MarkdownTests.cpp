/*
 * Checks how Help text is parsed: lines into blocks, table rows into cells, inline text into runs,
 * and which link targets pass. Where a test compares structure, kinds flattens the blocks and
 * describe the runs into one short string, so a single comparison covers them and a mismatch is
 * readable. Input outside the subset is still expected to give blocks or runs, with the complaint
 * reported separately in a list of errors.
 */
#include <ov_help/Markdown.h>

#include <gtest/gtest.h>

using namespace ov::help;

namespace
{
// Writes each block as kind:text; with #number added for numbered items, so "12. word" gives
// "5:word#12;". The kind is the enum's integer value, so reordering BlockKind changes the expected
// strings.
juce::String kinds (const Document& d)
{
    juce::String s;
    for (auto& b : d.blocks)
        s << (int) b.kind << ':' << runsText (b.runs) << (b.kind == BlockKind::numbered ? "#" + juce::String (b.number) : "") << ';';
    return s;
}

// Writes each run in brackets, then |b if it is bold and |link if it has one: a bold link reads
// "[in bold|b|ovhelp:tab/2]".
juce::String describe (const std::vector<Run>& runs)
{
    juce::String s;
    for (auto& r : runs)
        s << '[' << r.text << (r.bold ? "|b" : "") << (r.link.isNotEmpty() ? "|" + r.link : "") << ']';
    return s;
}
} // namespace

TEST (Markdown, BlocksFromLines)
{
    struct Case
    {
        const char* text;
        const char* blocks; // kind:text; per block
    };
    // Kinds 0 to 2 are the three heading levels, 3 is a paragraph, 4 a bullet and 5 a numbered
    // item. A marker counts only with a space after it, and a number only up to two digits here:
    // "12. word" is an item, "123. word" a paragraph. Neighbouring lines join with one space,
    // while a blank line starts a new block.
    const Case cases[] = {
        { "# One", "0:One;" },
        { "## Two", "1:Two;" },
        { "### Three", "2:Three;" },
        { "#### Four", "3:#### Four;" },
        { "#word", "3:#word;" },
        { "#", "3:#;" },
        { "a\nb", "3:a b;" },
        { "a\r\nb\rc", "3:a b c;" },
        { "a\n\nb", "3:a;3:b;" },
        { "- a\n  b", "4:a b;" },
        { "* a", "4:a;" },
        { "para\n  b", "3:para b;" },
        { "-a", "3:-a;" },
        { "12. word", "5:word#12;" },
        { "1. x\n  y", "5:x y#1;" },
        { "123. word", "3:123. word;" },
        { "12.x", "3:12.x;" },
        { "text\n## Head\nmore", "3:text;1:Head;3:more;" },
        { "> quoted", "3:> quoted;" },
        { "", "" },
    };
    for (auto& c : cases)
        EXPECT_EQ (kinds (parseMarkdown (c.text)), juce::String (c.blocks)) << c.text;
}

TEST (Markdown, TableRowsAreCutToTheFirstRow)
{
    // The first row has two cells, which fixes the column count, so the 3 in the last row is
    // dropped and reported. The line without a bar ends the table and becomes a paragraph.
    const auto d = parseMarkdown ("| A | B |\n|---|:-:|\n| 1 | 2 | 3 |\nafter");
    ASSERT_EQ (d.blocks.size(), 2u);
    const auto& t = d.blocks[0];
    ASSERT_EQ (t.kind, BlockKind::table);
    ASSERT_EQ (t.rows.size(), 2u);
    ASSERT_EQ (t.rows[1].size(), 2u);
    EXPECT_EQ (runsText (t.rows[1][0]), "1");
    EXPECT_EQ (runsText (t.rows[1][1]), "2");
    EXPECT_EQ (d.errors.joinIntoString ("\n"), "table row with 3 cells, not 2");
    EXPECT_EQ (d.blocks[1].kind, BlockKind::paragraph);

    // A short row is padded; a separator anywhere is skipped.
    const auto p = parseMarkdown ("|a|b|c|\n|1|\n| - |");
    // The row "|1|" grows from one cell to three and accounts for the one message; the separator
    // adds neither a row nor a message.
    ASSERT_EQ (p.blocks[0].rows.size(), 2u);
    EXPECT_EQ (p.blocks[0].rows[1].size(), 3u);
    EXPECT_EQ (p.errors.size(), 1);

    EXPECT_EQ (parseMarkdown ("| A | B |\n| 1 | 2 |").plainText(), "A  |  B\n1  |  2\n");
}

TEST (Markdown, SplitTableRow)
{
    struct Case
    {
        const char* line;
        juce::StringArray cells;
    };
    // The closing bar is optional and leading spaces are ignored. Nothing between two bars at the
    // start gives no cells, but a single space there gives one empty cell, and an empty cell
    // between others is kept so that later cells stay in their columns.
    const Case cases[] = {
        { "| a | b |", { "a", "b" } },
        { "  |a|b", { "a", "b" } },
        { "|", {} },
        { "||", {} },
        { "| |", { "" } },
        { "| a || b |", { "a", "", "b" } },
    };
    for (auto& c : cases)
        EXPECT_EQ (splitTableRow (c.line), c.cells) << c.line;
}

TEST (Markdown, InlineRunsAndMessages)
{
    struct Case
    {
        const char* text;
        const char* runs;
        const char* error; // "" for none
    };
    // Faulty input keeps its text: an unclosed ** makes the rest bold, and an ill-formed link
    // stays a link run, each with a message. With two opening brackets the link starts at the
    // inner one, and the outer bracket stays as text.
    const Case cases[] = {
        { "a **b** c", "[a ][b|b][ c]", "" },
        { "a **b c", "[a ][b c|b]", "bold not closed: a **b c" },
        { "see [site](https://x.org) now", "[see ][site|https://x.org][ now]", "" },
        { "[bad](javascript:alert)", "[bad|javascript:alert]", "link not well-formed: javascript:alert" },
        { "[**bold label**](mailto:a@b)", "[bold label|mailto:a@b]", "" },
        { "**[in bold](ovhelp:tab/2)**", "[in bold|b|ovhelp:tab/2]", "" },
        { "[a [b](https://c)", "[[a ][b|https://c]", "" },
        { "[no link] here", "[[no link] here]", "" },
        { "[x]( https://y.org )", "[x|https://y.org]", "" },
        { "*one* _two_ `three`", "[*one* _two_ `three`]", "" },
    };
    for (auto& c : cases)
    {
        // A fresh list for each case, since parseInline reports through it and messages from an
        // earlier case would spoil the comparison.
        juce::StringArray errors;
        EXPECT_EQ (describe (parseInline (c.text, errors)), juce::String (c.runs)) << c.text;
        EXPECT_EQ (errors.joinIntoString ("\n"), juce::String (c.error)) << c.text;
    }
}

TEST (Markdown, SubsetMessagesKeepTheLine)
{
    const auto d = parseMarkdown ("```code block that goes on for more than forty characters\n> quote");
    // The message quotes only the first 40 characters of the line, ending here at "than". The
    // block below keeps the whole line, and both lines join into one paragraph.
    EXPECT_EQ (d.errors.joinIntoString ("\n"), "not in the Help subset: ```code block that goes on for more than\n"
                                              "not in the Help subset: > quote");
    EXPECT_EQ (kinds (d), "3:```code block that goes on for more than forty characters > quote;");
}

TEST (Markdown, AllowedLinks)
{
    struct Case
    {
        const char* link;
        bool allowed;
    };
    // The scheme is matched in lower case only and something must follow it. A space, tab, double
    // quote or angle bracket anywhere in the target rejects it.
    const Case cases[] = {
        { "https://orvane.example", true }, { "http://a", true }, { "mailto:a", true },  { "ovhelp:tab/1", true },
        { "https://", false },              { "mailto:", false }, { "HTTPS://a", false }, { "javascript:alert", false },
        { "https://a b", false },           { "https://a\tb", false }, { "https://a\"b", false }, { "https://<a>", false },
        { "file:///etc/passwd", false },    { "", false },
    };
    for (auto& c : cases)
        EXPECT_EQ (isAllowedLink (c.link), c.allowed) << c.link;
}

TEST (Markdown, PlainTextHasNoMarkers)
{
    const auto d = parseMarkdown ("## Head\n- **item** [link](https://a)\n3. third\ntext");
    // List markers, the item's number and the link's target are all left out, and each block ends
    // with a line break.
    EXPECT_EQ (d.plainText(), "Head\nitem link\nthird\ntext\n");
}
