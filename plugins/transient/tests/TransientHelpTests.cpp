// The transient shaper's help page: its sections in order, a list item per control starting with
// its bold name, and the ranges it quotes are the parameters' own.

#include "TransientEditorSupport.h"

#include <ov_help/HelpDocuments.h>
#include <ov_help/Markdown.h>

#include <map>

namespace
{
using ov::help::BlockKind;

// Splits the parsed page into sections by level-two heading, so that a test can ask what stands
// under a given title. The map holds pointers into doc.blocks, so doc must live as long as the map
// and stay unmodified; a copied Page would still point into the document it was copied from.
struct Page
{
    Page()
        : doc (ov::help::parseMarkdown (ov::help::embeddedDocument ("transient.md")))
    {
        for (const auto& block : doc.blocks)
        {
            // Blocks ahead of the first level-two heading belong to no section and are dropped. A
            // title used twice would be listed twice in headings but share one entry in the map.
            if (block.kind == BlockKind::heading2)
                headings.add (ov::help::runsText (block.runs));
            else if (!headings.isEmpty())
                blocks[headings[headings.size() - 1]].push_back (&block);
        }
    }

    int count (const juce::String& heading, BlockKind kind) const
    {
        int n = 0;
        // An entry exists only once a block has followed its heading, so at() throws for a title
        // that is absent or has nothing beneath it, which fails the test instead of counting 0.
        for (auto* b : blocks.at (heading))
            n += b->kind == kind ? 1 : 0;
        return n;
    }

    ov::help::Document doc;
    juce::StringArray headings;
    std::map<juce::String, std::vector<const ov::help::Block*>> blocks;
};
} // namespace

TEST (TransientHelp, SectionsControlsAndRanges)
{
    const Page p;
    ASSERT_TRUE (p.doc.errors.isEmpty()) << p.doc.errors.joinIntoString ("\n");
    EXPECT_EQ (p.headings, juce::StringArray ({"What it does", "Quick start", "Controls",
                                               "The graph", "Tips"}));
    EXPECT_EQ (p.count ("What it does", BlockKind::paragraph), 1);
    EXPECT_EQ (p.count ("Quick start", BlockKind::numbered), 5);
    EXPECT_EQ (p.count ("The graph", BlockKind::bullet), 8);

    // Each control's item starts with its bold name and quotes its parameter's range.
    auto processor = ovt::testing::makeProcessor();
    const struct
    {
        const char* name;
        const char* id;
        const char* range;
    } controls[] = {
        {"ATTACK", "attack", "-18 to +18 dB"},   {"SUSTAIN", "sustain", "-12 to +12 dB"},
        {"TIMING", "timing", "x0.50 to x2.00"},  {"OUTPUT", "output", "-24 to +12 dB"},
        {"MIX", "mix", "0 to 100 %"},            {"BYPASS", nullptr, nullptr},
        {"SETTINGS (the gear)", nullptr, nullptr},
    };
    std::vector<const ov::help::Block*> items;
    for (auto* b : p.blocks.at ("Controls"))
        if (b->kind == BlockKind::bullet)
            items.push_back (b);
    // Rows and items are paired by position, so the sizes must agree before the loop indexes
    // controls.
    ASSERT_EQ (items.size(), std::size (controls));
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& c = controls[i];
        ASSERT_FALSE (items[i]->runs.empty());
        EXPECT_TRUE (items[i]->runs[0].bold) << c.name;
        EXPECT_EQ (items[i]->runs[0].text, c.name);
        if (c.id == nullptr)
            continue;
        EXPECT_TRUE (ov::help::runsText (items[i]->runs).contains (c.range)) << c.name;
        const auto range = ovt::testing::param (*processor, c.id).getNormalisableRange();
        // Stripping the signs leaves number, "to", number, unit: "x0.50 to x2.00" becomes "0.50 to
        // 2.00 ", whose tokens 0 and 2 are 0.50 and 2.00. The minus stays, as the lower bound
        // needs it.
        const auto text = juce::String (c.range).replace ("x", "").replace ("+", "");
        const auto numbers = juce::StringArray::fromTokens (text, " ", "");
        EXPECT_EQ (numbers[0].getFloatValue(), range.start) << c.name;
        EXPECT_EQ (numbers[2].getFloatValue(), range.end) << c.name;
    }

    // What the panel shows on its first tab.
    ovt::testing::EditorFixture f;
    EXPECT_EQ (f.editor->helpPanel.pluginDocument, ov::help::embeddedDocument ("transient.md"));
    EXPECT_EQ (f.editor->helpPanel.product.name, "Orvane Transient Shaper");
    EXPECT_EQ (f.editor->helpPanel.product.build, "d4bb83a");
    // The provider is asked after prepare, as the rate and block size expected from it are the
    // ones passed here.
    f.prepare (44100.0, 256);
    const auto info = f.editor->helpPanel.systemInfoProvider();
    EXPECT_EQ (info.sampleRate, 44100.0);
    EXPECT_EQ (info.blockSize, 256);
}
