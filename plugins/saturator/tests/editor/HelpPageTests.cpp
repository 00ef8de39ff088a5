// The saturator's own help page: its sections in order, the chip and control tables, and that
// what it quotes is what the plug-in has.

#include "EditorTestSupport.h"

#include "SaturatorParameters.h"
#include "editor/EditorText.h"

#include <ov_help/HelpDocuments.h>
#include <ov_help/Markdown.h>

#include <map>

namespace
{
using ov::help::BlockKind;

// The page's level-2 sections in order, each with the blocks under it.
struct Page
{
    // Only pointers into doc.blocks go into the map, so doc must be filled first and left
    // unchanged for as long as the Page is used. A copied Page would still point into the
    // original's doc.
    Page()
        : doc (ov::help::parseMarkdown (ov::help::embeddedDocument ("saturator.md")))
    {
        for (const auto& block : doc.blocks)
        {
            if (block.kind == BlockKind::heading2)
            {
                headings.add (ov::help::runsText (block.runs));
                continue;
            }
            // Blocks before the first level-2 heading are dropped, and a heading with nothing
            // under it gets no map entry. Two sections with the same heading would share one
            // entry.
            if (!headings.isEmpty())
                blocks[headings[headings.size() - 1]].push_back (&block);
        }
    }

    // Uses at() because the map is const here: a heading that is missing, or has nothing under it,
    // throws std::out_of_range instead of counting as 0.
    int count (const juce::String& heading, BlockKind kind) const
    {
        int n = 0;
        for (auto* b : blocks.at (heading))
            n += b->kind == kind ? 1 : 0;
        return n;
    }

    // Takes the first table under the heading. Null means the section has blocks but no table; an
    // unknown heading throws, as in count().
    const ov::help::Block* table (const juce::String& heading) const
    {
        for (auto* b : blocks.at (heading))
            if (b->kind == BlockKind::table)
                return b;
        return nullptr;
    }

    ov::help::Document doc;
    juce::StringArray headings;
    std::map<juce::String, std::vector<const ov::help::Block*>> blocks;
};

// Parsed on first use and shared by the tests. Returned by reference, which keeps the block
// pointers with the document they point into.
const Page& page()
{
    static const Page p;
    return p;
}

juce::String cell (const ov::help::Row& row, size_t i)
{
    return ov::help::runsText (row[i]);
}
} // namespace

TEST (SaturatorHelp, SectionsInOrder)
{
    const auto& p = page();
    ASSERT_TRUE (p.doc.errors.isEmpty()) << p.doc.errors.joinIntoString ("\n");
    // The page must open with a section heading, so the Page constructor has dropped no leading
    // block.
    ASSERT_EQ (p.doc.blocks.front().kind, BlockKind::heading2);
    EXPECT_EQ (p.headings, juce::StringArray ({"What it does", "Quick start", "Character", "Flavor",
                                               "Controls", "The graphs", "The rest of the face"}));
    EXPECT_EQ (p.count ("What it does", BlockKind::paragraph), 1);
    EXPECT_EQ (p.count ("Quick start", BlockKind::numbered), 4);
    EXPECT_EQ (p.count ("Flavor", BlockKind::bullet), 4);
    EXPECT_EQ (p.count ("The graphs", BlockKind::bullet), 5);
    EXPECT_EQ (p.count ("The rest of the face", BlockKind::bullet), 4);
    EXPECT_EQ (p.count ("Controls", BlockKind::paragraph), 1);
}

// Every row has the header's cells and names its chip or control in bold; the chip rows carry
// the chips' own notes, and the characters that need HIGH say so.
TEST (SaturatorHelp, ChipAndControlTables)
{
    const struct
    {
        const char* heading;
        juce::StringArray header, names;
    } tables[] = {
        {"Character",
         {"Chip", "What it is"},
         {"MODERN", "TUBE", "TRANSISTOR", "POLYNOMIAL", "TAPE"}},
        {"Controls",
         {"Control", "What it does"},
         {"DRIVE", "DYNAMICS", "HI-CUT", "MIX", "QUALITY", "STUDIO, LIVE", "I/O"}},
    };
    for (const auto& t : tables)
    {
        auto* table = page().table (t.heading);
        ASSERT_NE (table, nullptr) << t.heading;
        // One row more than the names, for the header: five chips need 6 rows, seven controls need
        // 8.
        ASSERT_EQ (table->rows.size(), (size_t) t.names.size() + 1) << t.heading;
        for (size_t c = 0; c < table->rows[0].size(); ++c)
            EXPECT_EQ (cell (table->rows[0], c), t.header[(int) c]);
        for (int r = 0; r < t.names.size(); ++r)
        {
            // Row 0 is the header, so MODERN (r = 0) is looked up in row 1 and TAPE (r = 4) in row
            // 5.
            const auto& row = table->rows[(size_t) r + 1];
            // Has to stop the test on a mismatch, since the first cell is indexed right after it.
            ASSERT_EQ (row.size(), (size_t) t.header.size());
            EXPECT_EQ (cell (row, 0), t.names[r]);
            EXPECT_TRUE (row[0][0].bold) << t.names[r];
        }
    }

    // The assertions in the loop above have already shown that this table exists and has 6 rows,
    // so neither is checked again.
    auto* chips = page().table ("Character");
    for (int character = 0; character < 5; ++character)
    {
        // The chip's note without its name and its "Needs HIGH" sentence.
        auto note =
            ovsat::characterDescription (character).fromFirstOccurrenceOf (": ", false, false);
        // A note without that sentence comes back whole, so the same call serves all five
        // characters.
        note = note.upToFirstOccurrenceOf (" Needs HIGH", false, false);
        const auto text = cell (chips->rows[(size_t) character + 1], 1);
        // Only the start has to match, in either case, so the page may say more after the note.
        EXPECT_TRUE (text.startsWithIgnoreCase (note)) << text;
        const bool needsHigh = character == ovsat::transistor || character == ovsat::tape;
        // Checked both ways: the transistor and tape rows must have the phrase, and the other
        // three must not.
        EXPECT_EQ (text.contains ("HIGH quality (4x) at least"), needsHigh) << text;
    }
    EXPECT_TRUE (cell (chips->rows[5], 1).contains ("even at MIX 0%"));
}

// The ranges the page quotes are the parameters' own.
TEST (SaturatorHelp, ControlRangesAreTheParameters)
{
    OrvaneSaturatorProcessor processor;
    auto* table = page().table ("Controls");
    ASSERT_NE (table, nullptr);
    // A control missing from the table gives an empty string, so the expectation on its text fails
    // without touching a missing row.
    auto textOf = [&] (const char* name)
    {
        for (const auto& row : table->rows)
            if (cell (row, 0) == name)
                return cell (row, 1);
        return juce::String();
    };
    // The id must be one the processor has, because getParameter() returns null for an unknown
    // one.
    auto rangeOf = [&] (const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        return p->getNormalisableRange();
    };
    const auto drive = rangeOf (ovsat::ids::drive);
    // The plus sign is fixed text, so a range of -12 to 12 would have to read "-12 to +12 dB" on
    // the page.
    EXPECT_TRUE (textOf ("DRIVE").contains (juce::String (drive.start, 0) + " to +" +
                                            juce::String (drive.end, 0) + " dB"));
    const auto dynamics = rangeOf (ovsat::ids::dynamics);
    EXPECT_TRUE (textOf ("DYNAMICS")
                     .contains (juce::String (dynamics.start, 0) + " to +" +
                                juce::String (dynamics.end, 0)));
    const auto trim = rangeOf (ovsat::ids::inputGain);
    EXPECT_TRUE (textOf ("I/O").contains (juce::String (trim.start, 0) + " to +" +
                                          juce::String (trim.end, 0) + " dB"));
    // HI-CUT and MIX are compared with fixed wording, not with the parameters, so a changed range
    // must be carried over here by hand.
    EXPECT_TRUE (
        textOf ("HI-CUT").startsWith ("A low-pass after the saturation, 500 Hz to 20 kHz"));
    EXPECT_TRUE (textOf ("MIX").startsWith ("0 to 100%"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (textOf ("QUALITY").contains (ovsat::qualityLabel (i)));

    // Searches the text of the whole document, so the sentence with the defaults may stand in any
    // section.
    const auto plain = page().doc.plainText();
    EXPECT_TRUE (plain.contains ("Drive 0 dB, Dynamics 0, Hi-Cut OFF, Mix 100%"));
}

TEST (SaturatorHelp, ThePanelShowsAndSearchesIt)
{
    EditorFixture f;
    auto& panel = f.editor->helpPanel;
    EXPECT_EQ (panel.pageDocument (0), ov::help::embeddedDocument ("saturator.md"));
    // The word must occur in the help text, and the result must link to tab 0, the same index
    // pageDocument() was asked for above.
    const auto found = panel.searchDocument ("flutter");
    EXPECT_TRUE (found.contains ("(ovhelp:tab/0)")) << found;
}
