// The drum gate's own help page, as the help panel shows and searches it.

#include "EditorTestSupport.h"

#include <ov_help/HelpDocuments.h>
#include <ov_help/Markdown.h>

namespace
{
using ov::help::BlockKind;

const ov::help::Document& page()
{
    // Parsed on the first call and kept for the whole run. section() and tableIn() return pointers
    // into this document, so a document built anew in each call would leave them dangling.
    static const auto doc = ov::help::parseMarkdown (ov::help::embeddedDocument ("drumgate.md"));
    return doc;
}

// The blocks under a level-2 heading, up to the next heading.
std::vector<const ov::help::Block*> section (const juce::String& heading)
{
    // A heading that is not on the page gives an empty list, not an error.
    std::vector<const ov::help::Block*> blocks;
    bool inside = false;
    for (const auto& block : page().blocks)
    {
        if (ov::help::isHeading (block.kind))
        {
            // Every heading decides afresh whether the blocks after it count, whatever its level,
            // so a sub-heading also ends the section. The text must match exactly.
            inside = ov::help::runsText (block.runs) == heading;
            continue;
        }
        if (inside)
            blocks.push_back (&block);
    }
    return blocks;
}

// Finds the first table under the heading, or null when there is none, so callers assert on the
// result before they read rows. The pointer outlives the temporary list because it points into
// page().
const ov::help::Block* tableIn (const juce::String& heading)
{
    for (auto* block : section (heading))
        if (block->kind == BlockKind::table)
            return block;
    return nullptr;
}

// A misspelt or renamed heading counts as 0, which fails the expectations below, since each of
// them wants at least one block.
int countOf (const juce::String& heading, BlockKind kind)
{
    int n = 0;
    for (auto* block : section (heading))
        n += block->kind == kind ? 1 : 0;
    return n;
}

// The caller must pass a cell index the row has; nothing here checks it.
juce::String cellText (const ov::help::Row& row, size_t cell)
{
    return ov::help::runsText (row[cell]);
}

// A number as the page writes it: no trailing zeros, a hyphen for minus.
juce::String numberText (double v)
{
    // Two decimals are written, then trimmed: 0.50 becomes 0.5, and -60.00 goes through "-60." to
    // -60. The test for a point stops the loop there, so 100.00 ends as 100 and not as 1.
    auto text = juce::String (v, 2);
    while (text.containsChar ('.') && (text.endsWithChar ('0') || text.endsWithChar ('.')))
        text = text.dropLastCharacters (1);
    return text;
}
} // namespace

TEST (DrumGateHelp, HeadingsAndStructure)
{
    // Parse errors stop the test here and are printed, so the checks below never judge a half-read
    // page.
    ASSERT_TRUE (page().errors.isEmpty()) << page().errors.joinIntoString ("\n");
    juce::StringArray headings;
    for (const auto& block : page().blocks)
        if (block.kind == BlockKind::heading2)
            headings.add (ov::help::runsText (block.runs));
    // Compares the whole list, so an added, missing, renamed or reordered section fails.
    EXPECT_EQ (headings,
               juce::StringArray ({"What it does", "Quick start", "Auto Learn", "Controls",
                                   "The graph and the meters", "The rest of the face"}));
    EXPECT_EQ (page().blocks.front().kind, BlockKind::heading2);

    EXPECT_EQ (countOf ("What it does", BlockKind::paragraph), 1);
    EXPECT_EQ (countOf ("Quick start", BlockKind::numbered), 4);
    EXPECT_EQ (countOf ("The graph and the meters", BlockKind::bullet), 5);
    EXPECT_EQ (countOf ("The rest of the face", BlockKind::bullet), 4);
}

// Every row of a table has the header's cell count (the panel checks it); the first column names
// the outcome or the control in bold.
TEST (DrumGateHelp, TablesOfOutcomesAndControls)
{
    // `names` leaves out the header row: five outcomes mean a table of six rows.
    const struct
    {
        const char* heading;
        juce::StringArray header, names;
    } tables[] = {
        {"Auto Learn",
         {"It says", "What it means"},
         {"Learned", "Hits barely clear the bleed", "No separate hits found", "Signal too quiet",
          "Cancelled"}},
        {"Controls",
         {"Control", "What it does"},
         {"THRESHOLD", "HYSTERESIS", "ATTACK", "HOLD", "RELEASE", "RANGE",
          utf8 ("-\xe2\x88\x9e dB"), "I/O"}},
    };
    for (const auto& t : tables)
    {
        auto* table = tableIn (t.heading);
        ASSERT_NE (table, nullptr) << t.heading;
        // An assertion rather than an expectation, because the loop over the names reads rows[r +
        // 1] and would run past the end of a shorter table.
        ASSERT_EQ (table->rows.size(), (size_t) t.names.size() + 1) << t.heading;
        for (const auto& row : table->rows)
            EXPECT_EQ (row.size(), (size_t) t.header.size()) << t.heading;
        for (size_t c = 0; c < table->rows[0].size(); ++c)
            EXPECT_EQ (cellText (table->rows[0], c), t.header[(int) c]);
        for (int r = 0; r < t.names.size(); ++r)
        {
            const auto& row = table->rows[(size_t) r + 1];
            EXPECT_EQ (cellText (row, 0), t.names[r]);
            // An empty cell has no first run, so the bold check on row[0][0] must not be reached.
            ASSERT_FALSE (row[0].empty());
            EXPECT_TRUE (row[0][0].bold) << t.names[r];
        }
    }
}

// The ranges and defaults the page quotes are the parameters' own.
TEST (DrumGateHelp, ControlRowsQuoteTheParameterRanges)
{
    TestGate gate;
    auto* table = tableIn ("Controls");
    ASSERT_NE (table, nullptr);
    const std::pair<const char*, const char*> rows[] = {
        {"THRESHOLD", ovdg::ids::threshold}, {"HYSTERESIS", ovdg::ids::hysteresis},
        {"ATTACK", ovdg::ids::attack},       {"HOLD", ovdg::ids::hold},
        {"RELEASE", ovdg::ids::release},     {"RANGE", ovdg::ids::range},
        {"I/O", ovdg::ids::ioGainDb},
    };
    for (const auto& [name, id] : rows)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (gate.parameters.getParameter (id));
        ASSERT_NE (p, nullptr);
        const auto& range = p->getNormalisableRange();
        juce::String text;
        // If no row carries the name, the text stays empty and the range check below fails with
        // the control's name.
        for (const auto& row : table->rows)
            if (cellText (row, 0) == name)
                text = cellText (row, 1);
        const auto from = numberText (range.start), to = numberText (range.end);
        // The upper end gets a plus sign only when the range crosses zero: -24 to 24 reads "-24 to
        // +24", while 0 to 500 stays "0 to 500".
        const auto span = from + " to " + (range.end > 0 && range.start < 0 ? "+" : "") + to;
        EXPECT_TRUE (text.contains (span)) << name << ": " << text << " lacks " << span;
        // The I/O row need only quote its range; its default is not looked for.
        if (juce::String (id) != ovdg::ids::ioGainDb)
        {
            // The parameter reports its default normalised, so it is converted to the plain value
            // that the page quotes.
            const auto fallback =
                "default " + numberText (p->convertFrom0to1 (p->getDefaultValue()));
            EXPECT_TRUE (text.contains (fallback)) << name << ": " << text << " lacks " << fallback;
        }
    }
}

// The page says what the plug-in does: a restored session ends a learn with an empty line (the
// editor test shows it), and the mute chip is named as it reads.
TEST (DrumGateHelp, StatesWhatTheGateDoes)
{
    auto* outcomes = tableIn ("Auto Learn");
    ASSERT_NE (outcomes, nullptr);
    // The last row is the "Cancelled" one, an order TablesOfOutcomesAndControls pins down; cell 1
    // holds its meaning.
    const auto cancelled = cellText (outcomes->rows.back(), 1);
    EXPECT_FALSE (cancelled.containsIgnoreCase ("project")) << cancelled;
    const auto plain = page().plainText();
    EXPECT_TRUE (plain.contains ("Reloading the host project also stops a learn"));
    EXPECT_TRUE (plain.contains ("the line under the graph is then empty"));
}

// Follows the page through the editor's panel: tab 0 must hold the same source text that the other
// tests parse, and a search must report matches from that tab.
TEST (DrumGateHelp, ThePanelShowsAndSearchesIt)
{
    EditorFixture f;
    auto& panel = f.editor->helpPanel;
    EXPECT_EQ (panel.pageDocument (0), ov::help::embeddedDocument ("drumgate.md"));
    EXPECT_EQ (panel.product.name, "Orvane DrumGate");

    const auto found = panel.searchDocument ("hysteresis");
    EXPECT_TRUE (found.contains ("## " + ov::help::HelpPanel::tabTitle (0))) << found;
    int hits = 0;
    // Counts only result lines that are list items linking to tab 0, so matches from other tabs do
    // not help. Asking for at least three leaves room to reword the page.
    for (const auto& line : juce::StringArray::fromLines (found))
        hits += line.startsWith ("- [") && line.contains ("(ovhelp:tab/0)") ? 1 : 0;
    EXPECT_GE (hits, 3) << found;
}
