// The compressor's two help pages: their structure, the facts they quote from the plug-in, and
// the places on this machine they name.

#include "EditorTestSupport.h"

#include "presets/UserPresetStore.h"

#include <ov_help/HelpDocuments.h>
#include <ov_help/Markdown.h>
#include <ov_platform/UserData.h>

namespace
{
using namespace ovc::testing;
using ov::help::BlockKind;

// Loads one embedded help document, keeps its raw text beside the parsed blocks, and gives the
// tests below two ways to check it. Structure is read from the blocks, by heading and block kind,
// while quoted facts and forbidden words are looked up in the raw text.
struct Page
{
    explicit Page (const char* file)
        : text (ov::help::embeddedDocument (file))
        , doc (ov::help::parseMarkdown (text))
    {
    }

    // Collects the heading texts in page order, so comparing the result with a list catches a
    // missing, added, renamed or moved section.
    juce::StringArray headings() const
    {
        juce::StringArray h;
        for (const auto& b : doc.blocks)
            if (ov::help::isHeading (b.kind))
            {
                // A heading of another level is reported as a failure but still added, so the
                // caller's list comparison stays meaningful.
                EXPECT_EQ (b.kind, BlockKind::heading2);
                h.add (ov::help::runsText (b.runs));
            }
        return h;
    }

    // Returns the blocks between the given heading and the next one, without the heading itself.
    // The pointers refer into doc.blocks, so they must not outlive this Page. An unknown heading
    // gives an empty list, which count() turns into 0.
    std::vector<const ov::help::Block*> section (const juce::String& heading) const
    {
        std::vector<const ov::help::Block*> blocks;
        bool inside = false;
        for (const auto& b : doc.blocks)
        {
            // Any heading, whatever its level, closes the current section. Blocks before the first
            // heading belong to no section and are skipped.
            if (ov::help::isHeading (b.kind))
                inside = ov::help::runsText (b.runs) == heading;
            else if (inside)
                blocks.push_back (&b);
        }
        return blocks;
    }

    int count (const juce::String& heading, BlockKind kind) const
    {
        int n = 0;
        for (auto* b : section (heading))
            n += b->kind == kind ? 1 : 0;
        return n;
    }

    void expectNoLinks() const
    {
        EXPECT_TRUE (doc.errors.isEmpty()) << doc.errors.joinIntoString ("\n");
        for (const auto& b : doc.blocks)
            for (const auto& run : b.runs)
                EXPECT_TRUE (run.link.isEmpty()) << run.link;
        // Searching the raw text also finds an address written as plain text, which has no link on
        // its run. "http" covers "https" too, and a single "@" anywhere on the page fails.
        for (const char* address : {"http", "www.", "@"})
            EXPECT_FALSE (text.contains (address)) << address;
    }

    // Must stay declared before doc: members are initialised in declaration order, and doc is
    // parsed from text.
    juce::String text;
    ov::help::Document doc;
};

// The path as the page writes it: under the home folder as "~/...".
#if !JUCE_WINDOWS
juce::String fromHome (const juce::File& file)
{
    // A file outside the home folder would come out with "../" steps after the "~/".
    return "~/" + file.getRelativePathFrom (juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}
#endif

TEST (CompressorHelp, ThisPluginPage)
{
    const Page page ("compressor.md");
    // Stops here on an empty page, on which the checks for absent links and addresses would pass
    // without proving anything.
    ASSERT_TRUE (page.text.isNotEmpty());
    page.expectNoLinks();
    EXPECT_EQ (page.headings(), juce::StringArray ({"What it does", "Quick start",
                                                    "The five characters: when to use each",
                                                    "Controls", "Tips"}));
    EXPECT_EQ (page.count ("Quick start", BlockKind::numbered), 4);
    EXPECT_EQ (page.count ("Tips", BlockKind::bullet), 5);
    EXPECT_TRUE (page.text.contains ("Orvane Compressor"));

    // One paragraph led by each character's name in bold, then the greyed-controls one.
    juce::StringArray leads;
    // The empty check must come before front(). Paragraphs that don't open in bold are passed
    // over, so plain follow-up text under a character is allowed.
    for (auto* b : page.section ("The five characters: when to use each"))
        if (b->kind == BlockKind::paragraph && !b->runs.empty() && b->runs.front().bold)
            leads.add (b->runs.front().text);
    EXPECT_EQ (leads, juce::StringArray ({"MODERN", "VCA / BUS", "FET", "OPTO", "TUBE",
                                          "Why are some controls grayed out?"}));

    // Figures the page quotes, read from the plug-in itself.
    auto processor = makeProcessor();
    auto& hpf = param (*processor, ovc::ids::hpfHz);
    const auto range = hpf.getNormalisableRange();
    // The default is stored normalised from 0 to 1 and needs converting to Hz, while the range
    // ends are already in Hz. Rounding keeps a converted 79.9999 reading as "80".
    EXPECT_TRUE (page.text.contains (
        "on at " + juce::String (juce::roundToInt (hpf.convertFrom0to1 (hpf.getDefaultValue()))) +
        " Hz in a new instance, " + juce::String (juce::roundToInt (range.start)) + " to " +
        juce::String (juce::roundToInt (range.end)) + " Hz"));
    // Backs the words "on at" above: a normalised default of 0.5 or more counts as on.
    EXPECT_GE (param (*processor, ovc::ids::hpfOn).getDefaultValue(), 0.5f);
    const auto trim = param (*processor, ovc::ids::inputGain).getNormalisableRange();
    // A negative start prints its own minus sign, but the plus has to be added: a range of -12 to
    // 12 is looked up as "-12 to +12 dB".
    EXPECT_TRUE (page.text.contains (juce::String (juce::roundToInt (trim.start)) + " to +" +
                                     juce::String (juce::roundToInt (trim.end)) + " dB"));
    EXPECT_TRUE (page.text.contains (juce::String (OrvaneCompressorProcessor::kLatencySamples) +
                                     " samples"));
}

TEST (CompressorHelp, GettingStartedNamesThisBuildsFolders)
{
    const Page page ("compressor-getting-started.md");
    ASSERT_TRUE (page.text.isNotEmpty());
    page.expectNoLinks();
    EXPECT_EQ (page.headings(), juce::StringArray ({"Install", "Presets", "Undo",
                                                    "Bypass and latency", "Settings"}));

    // The path goes through UTF-8 so that a user name with non-ASCII letters survives the
    // conversion.
    const auto folder = juce::File (juce::String::fromUTF8 (
        ovc::utf8FromPath (ovc::userPresetFolder()).c_str()));
    ASSERT_NE (folder, juce::File());
#if JUCE_WINDOWS
    // A Windows user finds the folder under %APPDATA%, and deleted presets in the Recycle Bin.
    EXPECT_EQ (folder, ov::platform::userDataFolder().getChildFile ("Orvane Audio")
                           .getChildFile ("OVComp").getChildFile ("Presets"));
    EXPECT_TRUE (page.text.contains ("%APPDATA%/Orvane Audio/OVComp/Presets"));
    EXPECT_TRUE (page.text.contains ("it goes to the Recycle Bin."));
    for (const char* elsewhere : {"~/", ".local/share", "Library", "Mac", "trash", "Linux"})
        EXPECT_FALSE (page.text.contains (elsewhere)) << elsewhere;
#else
    EXPECT_TRUE (page.text.contains (fromHome (folder))) << fromHome (folder);
    // The trash the store hands presets to, at its freedesktop place.
    EXPECT_TRUE (page.text.contains (fromHome (juce::File::getSpecialLocation (
                                                   juce::File::userHomeDirectory)
                                                   .getChildFile (".local/share/Trash"))));
    // The search is case-sensitive, so "Library" does not trip on "library". "Library" and "Mac"
    // are barred in both branches.
    for (const char* elsewhere : {"%APPDATA%", "Library", "Mac", "Recycle Bin", "Windows", "C:\\"})
        EXPECT_FALSE (page.text.contains (elsewhere)) << elsewhere;
#endif
}

TEST (CompressorHelp, PanelShowsBothPagesAndTheSharedOnes)
{
    EditorFixture f;
    auto& panel = f.editor->helpPanel;
    const auto& shared = ov::help::HelpDocuments::builtIn();
    // Expected texts come from the same embedded sources, so rewording a page leaves these checks
    // alone, while reordering the panel's pages breaks them.
    EXPECT_EQ (panel.pageDocument (0), ov::help::embeddedDocument ("compressor.md"));
    EXPECT_EQ (panel.pageDocument (1), ov::help::embeddedDocument ("compressor-getting-started.md"));
    EXPECT_EQ (panel.pageDocument (2), shared.troubleshootingPaid);
    EXPECT_EQ (panel.pageDocument (3), shared.policiesPaid);
    EXPECT_EQ (panel.pageDocument (4), shared.contactPaid);
    EXPECT_TRUE (panel.searchDocument ("Recovery").contains ("THIS PLUG-IN"));
}
} // namespace
