// The distortion's own help page and product information, as the help panel shows them.

#include "EditorTestSupport.h"

#include <ov_help/HelpDocuments.h>
#include <ov_help/Markdown.h>

namespace
{
using namespace ovx;
using namespace ovx::testing;
using ov::help::BlockKind;

// Parsed once on first use and then shared by the tests. The static storage also keeps the block
// pointers handed out by section() valid after it returns.
const ov::help::Document& page()
{
    static const auto doc = ov::help::parseMarkdown (ov::help::embeddedDocument ("distortion.md"));
    return doc;
}

// The blocks under a level-2 heading, up to the next heading.
std::vector<const ov::help::Block*> section (const juce::String& heading)
{
    std::vector<const ov::help::Block*> blocks;
    bool inside = false;
    for (const auto& block : page().blocks)
    {
        if (ov::help::isHeading (block.kind))
        {
            // A heading of any level resets the flag, so the next different heading ends the
            // section. A heading the page lacks yields an empty list, which the checks then report
            // as a mismatch.
            inside = ov::help::runsText (block.runs) == heading;
            continue;
        }
        if (inside)
            blocks.push_back (&block);
    }
    return blocks;
}

// The bold lead-ins of a section's blocks of a kind, in order.
juce::StringArray leadIns (const juce::String& heading, BlockKind kind)
{
    juce::StringArray out;
    // Blocks that do not open in bold are left out, so a lost bold marker shows as a shorter list.
    // The empty test must come before front(), which needs at least one run.
    for (auto* block : section (heading))
        if (block->kind == kind && !block->runs.empty() && block->runs.front().bold)
            out.add (block->runs.front().text);
    return out;
}

int countOf (const juce::String& heading, BlockKind kind)
{
    int n = 0;
    for (auto* block : section (heading))
        n += block->kind == kind ? 1 : 0;
    return n;
}

// Ends each block with a newline, so a phrase searched for with contains() has to stand within one
// block.
juce::String sectionText (const juce::String& heading)
{
    juce::String text;
    for (auto* block : section (heading))
        text << ov::help::runsText (block->runs) << "\n";
    return text;
}

// A range as the page writes it: "-24 to +12 dB", with a hyphen for minus.
juce::String rangeText (const juce::RangedAudioParameter& p, const char* unit)
{
    const auto& r = p.getNormalisableRange();
    const auto number = [] (float v, bool plus)
    { return (plus && v > 0.0f ? "+" : "") + juce::String (juce::roundToInt (v)); };
    // The end gets its plus only when the range starts below zero: -24 and 12 give "-24 to +12
    // dB", while 20 and 200 give "20 to 200 Hz".
    return number (r.start, false) + " to " + number (r.end, r.start < 0.0f) + " " + unit;
}
} // namespace

TEST (DistortionHelp, SectionsInOrder)
{
    // A parse error stops the test here, since the block checks below would only repeat its
    // consequences.
    ASSERT_TRUE (page().errors.isEmpty()) << page().errors.joinIntoString ("\n");
    juce::StringArray headings;
    for (const auto& block : page().blocks)
    {
        // The page keeps to level-2 headings, and section() relies on it: a level-3 heading would
        // cut its section short.
        EXPECT_NE (block.kind, BlockKind::table);
        EXPECT_NE (block.kind, BlockKind::heading1);
        EXPECT_NE (block.kind, BlockKind::heading3);
        for (const auto& run : block.runs)
            EXPECT_TRUE (run.link.isEmpty()) << run.text;
        if (block.kind == BlockKind::heading2)
            headings.add (ov::help::runsText (block.runs));
    }
    EXPECT_EQ (headings, juce::StringArray ({"What it does", "Quick start",
                                             "The four modes: when to use each", "Controls",
                                             "Settings (the gear)", "The displays", "Tips"}));
    // Text ahead of the first heading would belong to no section and escape the checks below.
    EXPECT_EQ (page().blocks.front().kind, BlockKind::heading2);

    EXPECT_EQ (countOf ("What it does", BlockKind::paragraph), 1);
    EXPECT_EQ (countOf ("Quick start", BlockKind::numbered), 5);
    EXPECT_EQ (leadIns ("The four modes: when to use each", BlockKind::paragraph),
               juce::StringArray ({"GREEN: mid-focused overdrive.", "RED: high gain and aggressive.",
                                   "BLACK: dark and thick.", "PINK: bright, airy fuzz."}));
    EXPECT_EQ (leadIns ("Controls", BlockKind::bullet),
               juce::StringArray ({"MODE", "GAIN", "TONE", "LEVEL", "LOW CUT", "MIX", "BYPASS",
                                   "I/O", "Typing a value", "Preset bar", "UNDO / REDO"}));
    EXPECT_EQ (leadIns ("Settings (the gear)", BlockKind::bullet),
               juce::StringArray ({"QUALITY", "OVERSAMPLING", "LATENCY", "ENABLE NEON"}));
    // The middle dot takes two bytes in UTF-8, so this title goes through utf8() instead of being
    // passed as a plain literal.
    EXPECT_EQ (leadIns ("The displays", BlockKind::bullet),
               juce::StringArray (juce::String ("CLIPPING CURVE"), utf8 ("TONE \xc2\xb7 SPECTRUM"),
                                 juce::String ("OUT")));
    EXPECT_EQ (countOf ("Tips", BlockKind::bullet), 5);
}

// The numbers the page quotes are the plug-in's own.
TEST (DistortionHelp, QuotesThePlugInsOwnNumbers)
{
    DistortionProcessor p;
    const auto range = [&] (const char* id, const char* unit)
    {
        // The cast result is dereferenced at once, so id must name an existing ranged parameter.
        return rangeText (*dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter (id)),
                          unit);
    };
    const auto controls = sectionText ("Controls");
    // The percentage is spelled out because rangeText puts a space before the unit.
    for (const auto& text : {range (ids::level, "dB"), range (ids::lowCut, "Hz"),
                             range (ids::inputGain, "dB"), juce::String ("0 to 100%")})
        EXPECT_TRUE (controls.contains (text)) << text;
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_TRUE (controls.contains (gainRangeText (mode))) << gainRangeText (mode);
    EXPECT_TRUE (controls.contains ("I/O *"));
    EXPECT_TRUE (controls.contains ("Ctrl+Z") && controls.contains ("Ctrl+Shift+Z"));

    const auto settings = sectionText ("Settings (the gear)");
    // Only the sample count comes from the code. The 2 ms is fixed text that holds for 96 samples,
    // as 96 / 48000 = 0.002 s, so a changed latency needs both halves of the phrase rewritten.
    EXPECT_TRUE (settings.contains (juce::String (DistortionProcessor::latencySamples) +
                                    " samples, 2 ms at 48 kHz"));
    EXPECT_TRUE (settings.contains ("ULTRA is the default"));

    const auto modes = sectionText ("The four modes: when to use each");
    // The same two levels between which the gate's gain rises from 0 to 1 in the mode chain tests,
    // so moving the thresholds means editing the page as well.
    EXPECT_TRUE (modes.contains ("-66 dBFS") && modes.contains ("-54 dBFS"));
    EXPECT_TRUE (modes.contains ("not gated"));
    EXPECT_TRUE (sectionText ("What it does").contains ("from a little grit to full fuzz"));
}

TEST (DistortionHelp, ProductInformationAndSystemInfo)
{
    EditorFixture f;
    f.prepare (44100.0, 256);
    auto& panel = f.editor->helpPanel;
    EXPECT_EQ (panel.pageDocument (0), ov::help::embeddedDocument ("distortion.md"));
    EXPECT_EQ (panel.product.name, "Orvane Distortion");
    EXPECT_EQ (panel.product.tagline,
               "Four modes of distortion, from warm overdrive to bright fuzz, with a parallel blend.");
    EXPECT_EQ (panel.product.version, "1.0.0");
    // The name, version and build appear again in the first line of the system info below, so a
    // new build changes both expectations.
    EXPECT_EQ (panel.product.build, "7dcd654");
    EXPECT_TRUE (panel.product.plugin);
    EXPECT_FALSE (panel.product.asio);
    EXPECT_EQ (panel.product.notices, ov::help::familyNotices());
    EXPECT_TRUE (panel.themeSupplied);

    // The moment of copying: the rate and block size of now.
    const auto info = panel.systemInfoText();
    EXPECT_TRUE (info.startsWith ("Orvane Distortion 1.0.0 (build 7dcd654)\n")) << info;
    EXPECT_TRUE (info.contains ("Host: " + juce::String (juce::PluginHostType().getHostDescription())));
    EXPECT_TRUE (info.contains ("Sample rate: 44100 Hz")) << info;
    EXPECT_TRUE (info.contains ("Block size: 256 samples")) << info;
    // Preparing again with the same panel shows that the text is built from the current rate and
    // not kept from the first call.
    f.prepare (96000.0, 1024);
    EXPECT_TRUE (panel.systemInfoText().contains ("Sample rate: 96000 Hz"));

    const auto found = panel.searchDocument ("mid scoop");
    EXPECT_TRUE (found.contains ("(ovhelp:tab/0)")) << found;
}
