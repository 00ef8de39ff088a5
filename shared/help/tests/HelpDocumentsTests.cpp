#include <ov_help/HelpPanel.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ov::help;

namespace
{
std::vector<std::pair<juce::String, juce::String>> allBuiltIn()
{
    const auto& d = HelpDocuments::builtIn();
    return {
        { "gettingStartedPaid", d.gettingStartedPaid },
        { "gettingStartedFreePlugin", d.gettingStartedFreePlugin },
        { "gettingStartedApp", d.gettingStartedApp },
        { "troubleshootingPaid", d.troubleshootingPaid },
        { "troubleshootingFreePlugin", d.troubleshootingFreePlugin },
        { "troubleshootingApp", d.troubleshootingApp },
        { "policiesPaid", d.policiesPaid },
        { "policiesFree", d.policiesFree },
        { "contactPaid", d.contactPaid },
        { "contactFreePlugin", d.contactFreePlugin },
        { "contactApp", d.contactApp },
        { "notices", familyNotices() },
    };
}

void collectLinks (const std::vector<Run>& runs, juce::StringArray& out)
{
    for (auto& r : runs)
        if (r.link.isNotEmpty())
            out.add (r.link);
}

juce::StringArray linksOf (const Document& doc)
{
    juce::StringArray out;
    for (auto& b : doc.blocks)
    {
        collectLinks (b.runs, out);
        for (auto& row : b.rows)
            for (auto& cell : row)
                collectLinks (cell, out);
    }
    return out;
}

bool isTabLink (const juce::String& l)
{
    return l.length() == 12 && l.startsWith ("ovhelp:tab/") && l.getLastCharacter() >= '0' && l.getLastCharacter() <= '5';
}
} // namespace

TEST (HelpDocuments, EveryBuiltInDocumentParsesCleanlyWithSafeLinks)
{
    HelpPanel about;
    about.product.notices = familyNotices();
    auto docs = allBuiltIn();
    docs.push_back ({ "about", about.aboutDocument() });

    for (auto& [name, text] : docs)
    {
        ASSERT_TRUE (text.isNotEmpty()) << name;
        const auto doc = parseMarkdown (text);
        EXPECT_TRUE (doc.errors.isEmpty()) << name << ": " << doc.errors.joinIntoString ("; ");
        for (auto& link : linksOf (doc))
            EXPECT_TRUE (isTabLink (link) || (isAllowedLink (link) && ! link.startsWith ("ovhelp:"))) << name << ": " << link;
        EXPECT_FALSE (text.contains ("{{")) << name << " holds an unfilled placeholder";
    }
}

// A Linux build is copied into ~/.vst3 and hands files to the desktop's trash, a Windows build is
// copied into the standard VST3 folder and hands them to the Recycle Bin; a page carried over
// from another platform's edition would send the reader looking for things that are not there.
TEST (HelpDocuments, NoDocumentNamesAnotherPlatformsInstallOrBin)
{
    const auto names = embeddedDocumentNames();
    for (auto* expected :
         {"getting-started-paid.md", "notices.md", "compressor.md", "compressor-getting-started.md",
          "distortion.md", "drumgate.md", "eq.md", "saturator.md", "transient.md"})
        ASSERT_TRUE (names.contains (expected)) << expected << " is not compiled in";

    // The licence texts quoted in the notices stay as their packages word them ("On Debian
    // GNU/Linux systems ..."): only our own words before them are checked.
    const auto ownNotices = familyNotices().upToFirstOccurrenceOf ("\n## ", false, false);
    std::vector<std::pair<juce::String, juce::String>> docs;
    for (auto& name : names)
        docs.push_back ({name, name == "notices.md" ? ownNotices : embeddedDocument (name)});
    HelpPanel about;
    about.product.notices = ownNotices;
    docs.push_back ({"about", about.aboutDocument()});

#if JUCE_WINDOWS
    // Nor do the licence texts point to Debian's folder of them: the notices carry the texts.
    EXPECT_FALSE (familyNotices().contains ("/usr/"));
    const char* elsewhere[] = {"trash", "~/", "Linux", ".local/share", ".config"};
#else
    const char* elsewhere[] = {"Recycle Bin", "installer", "Program Files", "C:\\", "%APPDATA%"};
#endif
    for (auto& [name, text] : docs)
    {
        ASSERT_TRUE (text.isNotEmpty()) << name;
        for (auto* phrase : elsewhere)
            EXPECT_FALSE (text.containsIgnoreCase (phrase)) << name << " says \"" << phrase << "\"";
    }
}

// The viewer draws a backtick as it stands (it has no inline code), so our own texts never use
// one; the licence texts quoted in the notices keep their own `quotes' as written.
TEST (HelpDocuments, OwnTextsHoldNoInlineCodeMarks)
{
    const auto notices = familyNotices();
    std::vector<std::pair<juce::String, juce::String>> docs;
    for (auto& name : embeddedDocumentNames())
        if (name != "notices.md")
            docs.push_back ({name, embeddedDocument (name)});
    for (auto& [name, text] : allBuiltIn())
        if (name != "notices")
            docs.push_back ({name, text});
    docs.push_back ({"notices before the licence texts", notices.upToFirstOccurrenceOf ("\n## ", false, false)});
    HelpPanel about;
    about.product.notices = "N.";
    docs.push_back ({"about", about.aboutDocument()});

    ASSERT_TRUE (notices.contains ("juce_VST3Common.h"));
    for (auto& [name, text] : docs)
    {
        ASSERT_TRUE (text.isNotEmpty()) << name;
        EXPECT_FALSE (text.containsChar ('`')) << name << ": " << text.fromFirstOccurrenceOf ("`", true, false).substring (0, 60);
    }
}

// GETTING STARTED tells a user of the build how it is installed, not a developer's build step,
// and names this system's VST3 folder and bin: on Windows the family's installer puts the bundles
// into the standard VST3 folder, on Linux the user copies them into ~/.vst3.
TEST (HelpDocuments, InstallTextSaysHowThisSystemsBuildIsInstalled)
{
#if JUCE_WINDOWS
    const juce::String folder = "C:\\Program Files\\Common Files\\VST3", system = "Windows",
                       bin = "the Recycle Bin";
    const juce::StringArray steps = {
        "- Run the installer, then open your DAW and rescan its plug-ins. ",
        "- It is installed in the standard VST3 folder (" + folder + "), so a normal rescan finds it.\n"};
    const juce::StringArray never = {".vst3 bundle", "Copy ", "~/", "Linux"};
#else
    const juce::String folder = "~/.vst3", system = "Linux", bin = "the desktop's trash";
    const juce::StringArray steps = {".vst3 bundle", "into " + folder + ", then open your DAW and rescan",
                                     "Hosts on " + system + " look in that folder"};
    const juce::StringArray never = {"installer", "C:\\", "Windows"};
#endif
    const auto& d = HelpDocuments::builtIn();
    const std::pair<const char*, juce::String> pages[] = {
        {"paid", d.gettingStartedPaid},
        {"free plug-in", d.gettingStartedFreePlugin},
        {"compressor", embeddedDocument ("compressor-getting-started.md")},
    };
    for (const auto& [name, text] : pages)
    {
        const auto install = text.fromFirstOccurrenceOf ("## Install\n", false, false)
                                 .upToFirstOccurrenceOf ("\n## ", false, false);
        for (auto& step : steps)
            EXPECT_TRUE (install.contains (step)) << name << " lacks \"" << step << "\":\n" << install;
        for (auto& phrase : never)
            EXPECT_FALSE (install.containsIgnoreCase (phrase)) << name << " says \"" << phrase << "\":\n" << install;
        EXPECT_TRUE (install.contains (" is listed under \"Orvane Audio\".")) << name << ":\n" << install;
        EXPECT_FALSE (text.contains ("scripts/")) << name;
    }
    EXPECT_TRUE (d.gettingStartedPaid.contains ("the old version goes to " + bin + "."));
    for (auto* page : {&d.troubleshootingPaid, &d.troubleshootingFreePlugin})
        EXPECT_TRUE (page->contains ("check that the DAW scans " + folder + ", the VST3 folder hosts on " +
                                     system + " look in"))
            << *page;
}

TEST (HelpDocuments, QuotedHeadingsAndSentencesArePresent)
{
    const auto& d = HelpDocuments::builtIn();
#if JUCE_WINDOWS
    const juce::String vst3Folder = "C:\\Program Files\\Common Files\\VST3";
#else
    const juce::String vst3Folder = "~/.vst3";
#endif
    const juce::String stillStuck = "## Still stuck?\nSee [Contact & support](ovhelp:tab/4) and send us the system info "
                                    "from the **Copy system info** button.";
    struct Case
    {
        const juce::String* doc;
        juce::StringArray needed;
    };
    const Case cases[] = {
        { &d.gettingStartedPaid, { "## Install\n", "\"Orvane Audio\"", vst3Folder, "## The header\n", "**?**", "**BYPASS**",
                                   "## Presets\n", "FACTORY", "USER", "**Open Presets Folder**", "## Undo and redo\n", "Ctrl+Shift+Z",
                                   "## Bypass and latency\n", "LATENCY", "## Settings\n" } },
        { &d.gettingStartedFreePlugin, { "## Install\n", "## The header\n", "THIS PLUG-IN", "## Latency\n", "## Free to use\n", "## Settings\n" } },
        { &d.gettingStartedApp, { "## Install\n", "44.1, 48, 88.2 and 96 kHz", "## The header\n", "## Free to use\n", "## Settings\n" } },
        { &d.troubleshootingPaid, { "## The plug-in doesn't show up\n", "## No sound, or the sound stops\n", "## Clicks or high CPU\n",
                                    "## Timing sounds late\n", "## Where your presets are\n", stillStuck } },
        { &d.troubleshootingFreePlugin, { "## The plug-in doesn't show up\n", "## No sound, or the sound stops\n",
                                          "This plug-in does not mute your sound.", "## Clicks or high CPU\n", "## Timing sounds late\n", stillStuck } },
        { &d.troubleshootingApp, { "## The app doesn't show up in my DAW\n", "## No sound\n", "## Free to use\n", stillStuck } },
        { &d.policiesPaid, { "## Your data\n" } },
        { &d.contactPaid, { "**Email:** [" + d.supportEmail + "](mailto:" + d.supportEmail + ")", "**Website:** [" + d.website + "](" + d.website + ")",
                            "**Response time:**", "2 business days", "## When reporting a problem, include\n", "1. ", "4. ", "password" } },
        { &d.contactFreePlugin, { "mailto:" + d.supportEmail, "## When reporting a problem, include\n", "4. ", "password" } },
        { &d.contactApp, { "mailto:" + d.supportEmail, "## When reporting a problem, include\n", "3. ", "password" } },
    };
    for (auto& c : cases)
        for (auto& s : c.needed)
            EXPECT_TRUE (c.doc->contains (s)) << s << "\nmissing in:\n" << *c.doc;

    for (auto* contact : { &d.contactPaid, &d.contactFreePlugin, &d.contactApp })
        EXPECT_TRUE (contact->startsWith ("- **Email:** [")) << "the tab title is the heading:\n" << *contact;

    EXPECT_EQ (d.policiesFree, "## Your data\nFree products send nothing.\n");
    EXPECT_FALSE (d.contactApp.contains ("4. ")) << "the app's list has three items";
    EXPECT_FALSE (d.contactApp.contains ("DAW")) << "the app is not used in a DAW";
    // The maker's values come from the build configuration; a bad one must not slip into the pages.
    EXPECT_TRUE (d.website.startsWith ("https://") && isAllowedLink (d.website)) << d.website;
    EXPECT_TRUE (isAllowedLink ("mailto:" + d.supportEmail) && d.supportEmail.contains ("@")) << d.supportEmail;
    EXPECT_TRUE (d.ownershipNotice.isNotEmpty() && ! d.ownershipNotice.containsAnyOf ("\r\n")) << d.ownershipNotice;
}

// The drum gate, the distortion and the transient shaper give the number boxes under their knobs
// a hover note: the page shared by every plug-in must not say they have none.
TEST (HelpDocuments, GettingStartedTellsOfTheNumberBoxesAsTheEditorsHaveThem)
{
    const auto& page = HelpDocuments::builtIn().gettingStartedPaid;
    EXPECT_FALSE (page.containsIgnoreCase ("no hover note")) << page;
    EXPECT_TRUE (page.contains ("Click a number box under a knob and type a value.")) << page;
    EXPECT_TRUE (page.contains ("over a number box shows a hover note")) << page;
}

TEST (HelpDocuments, PageChoiceByProductKind)
{
    const auto& d = HelpDocuments::builtIn();
    struct Case
    {
        bool free, plugin;
        const juce::String* tabs[5]; // tabs 1..4 and the manual stand-in on tab 0
        bool isApp;
    };
    const Case cases[] = {
        { false, true, { &d.gettingStartedPaid, &d.troubleshootingPaid, &d.policiesPaid, &d.contactPaid, &d.notWrittenPlugin }, false },
        { true, true, { &d.gettingStartedFreePlugin, &d.troubleshootingFreePlugin, &d.policiesFree, &d.contactFreePlugin, &d.notWrittenPlugin }, false },
        { true, false, { &d.gettingStartedApp, &d.troubleshootingApp, &d.policiesFree, &d.contactApp, &d.notWrittenApp }, true },
        // A paid product is always treated as a plug-in for its documents.
        { false, false, { &d.gettingStartedPaid, &d.troubleshootingPaid, &d.policiesPaid, &d.contactPaid, &d.notWrittenPlugin }, false },
    };
    for (auto& c : cases)
    {
        HelpPanel panel;
        panel.product.free = c.free;
        panel.product.plugin = c.plugin;
        panel.isApp = c.isApp;
        for (int t = 1; t <= 4; ++t)
            EXPECT_EQ (panel.pageDocument (t), *c.tabs[t - 1]) << "free " << c.free << " plugin " << c.plugin << " tab " << t;
        EXPECT_EQ (panel.pageDocument (0), *c.tabs[4]);
        EXPECT_EQ (panel.pageDocument (5), panel.aboutDocument());
        EXPECT_EQ (panel.pageDocument (6), juce::String());
        EXPECT_EQ (panel.pageDocument (-1), juce::String());

        panel.pluginDocument = "## Manual";
        EXPECT_EQ (panel.pageDocument (0), "## Manual");
    }
    EXPECT_EQ (d.notWrittenPlugin, "Help for this plug-in has not been written yet.");
    EXPECT_EQ (d.notWrittenApp, "Help for this app has not been written yet.");
}

TEST (HelpDocuments, AboutPage)
{
    const auto& d = HelpDocuments::builtIn();
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    const auto vst = juce::String::fromUTF8 ("VST\xc2\xae is a registered trademark of Steinberg Media Technologies GmbH.");
    const juce::String asio = "ASIO is a trademark of Steinberg Media Technologies GmbH, registered in Europe and other countries.";
    const auto tail = d.ownershipNotice + "\n\n[" + d.website + "](" + d.website + ")" + dot + "[" + d.supportEmail + "](mailto:"
                      + d.supportEmail + ")\n\n";

    struct Case
    {
        const char* name;
        const char* tagline;
        const char* version;
        const char* build;
        bool plugin, asio;
        const char* notices;
        juce::String expected;
    };
    const Case cases[] = {
        { "", "", "", "", false, false, "", "# Orvane Audio\n\n" + tail + "## Third-party notices\nNone listed for this build.\n" },
        { "Orvane EQ", "Tag.", "1.0.0", "", true, false, "N.",
          "# Orvane EQ\nTag.\n\nVersion 1.0.0\n\n" + tail + vst + "\n\n## Third-party notices\nN.\n" },
        { "X", "", "", "b4d", false, true, "", "# X\n\nBuild b4d\n\n" + tail + asio + "\n\n## Third-party notices\nNone listed for this build.\n" },
        { "X", "", "2.0", "abc", true, true, "",
          "# X\n\nVersion 2.0" + dot + "Build abc\n\n" + tail + vst + "\n\n" + asio + "\n\n## Third-party notices\nNone listed for this build.\n" },
    };
    for (auto& c : cases)
    {
        HelpPanel panel;
        panel.product = { c.name, c.tagline, c.version, c.build, c.plugin, c.asio, c.notices, false };
        EXPECT_EQ (panel.aboutDocument(), c.expected);
    }

    // A replaced document set brings its own trademark line (an older edition words it differently).
    HelpPanel older;
    auto docs = HelpDocuments::builtIn();
    docs.vstLine = "VST is a trademark of Steinberg Media Technologies GmbH, registered in Europe and other countries.";
    docs.gettingStartedPaid = "## Own start";
    older.documents = docs;
    EXPECT_TRUE (older.aboutDocument().contains (docs.vstLine));
    EXPECT_EQ (older.pageDocument (1), "## Own start");
}

// The notices are read on the About page: a heading per component, the licence texts' own
// paragraphs and lists, links as links; never the copyright files' fields or markers as text.
TEST (HelpDocuments, NoticesReadAsMarkdown)
{
    const auto doc = parseMarkdown (familyNotices());
    EXPECT_TRUE (doc.errors.isEmpty()) << doc.errors.joinIntoString ("\n");

    juce::StringArray headings;
    int bullets = 0, numbered = 0, links = 0;
    for (auto& b : doc.blocks)
    {
        const auto text = runsText (b.runs);
        if (b.kind == BlockKind::heading2)
            headings.add (text);
        bullets += b.kind == BlockKind::bullet ? 1 : 0;
        numbered += b.kind == BlockKind::numbered ? 1 : 0;
        for (auto& r : b.runs)
            links += r.link.startsWith ("https://") || r.link.startsWith ("mailto:") ? 1 : 0;
        for (auto* field : { "Files:", "Copyright:", "License:", "Comment:" })
            EXPECT_FALSE (text.contains (field)) << text.substring (0, 80);
        EXPECT_FALSE (text.contains (" * ")) << text.substring (0, 80);
        EXPECT_FALSE (text.contains ("<http")) << text.substring (0, 80);
    }
#if JUCE_WINDOWS
    // Then the licence texts the copyright files cite, which a Windows machine has nowhere else.
    const char* components[] = { "JUCE ", "VST 3 SDK ", "libpng ", "libjpeg-turbo ", "musl maths functions ", "zlib ", "MinGW-w64 runtime ", "GCC runtime libraries ",
                                 "Apache License, version 2.0", "GNU General Public License, version 2",
                                 "GNU General Public License, version 3" };
#else
    const char* components[] = { "JUCE ", "VST 3 SDK ", "libpng ", "libjpeg-turbo ", "zlib ", "FreeType ", "Brotli decoder ", "ALSA library ",
                                 "libX11 ", "libXext ", "libXcursor ", "libXinerama ", "libXrandr ", "libXss " };
#endif
    EXPECT_EQ (headings.size(), (int) std::size (components)) << headings.joinIntoString ("; ");
    for (auto* component : components)
        EXPECT_TRUE (std::any_of (headings.begin(), headings.end(), [&] (const juce::String& h) { return h.startsWith (component); }))
            << component;
    EXPECT_GT (bullets, 100);
    EXPECT_GT (numbered, 10);
    EXPECT_GT (links, 5);
}

TEST (HelpDocuments, NoticesListOnlyWhatTheBuildHolds)
{
    // The Linux build links the system's zlib, libpng, libjpeg and FreeType and opens these X
    // libraries at run time; the Windows build links MinGW's zlib, the libpng, libjpeg and musl's
    // maths built for it, the C runtime, winpthreads and GCC's libstdc++ and libgcc into each
    // module, and draws text through GDI. Neither has JUCE's FLAC and Ogg Vorbis codecs.
    const auto list = familyNotices().upToFirstOccurrenceOf ("## ", false, false);
#if JUCE_WINDOWS
    const char* present[] = { "JUCE framework 7.0.5", "VST 3 SDK", "PreSonus", "libpng", "libjpeg-turbo", "musl", "zlib",
                              "MinGW-w64", "winpthreads", "libstdc++", "libgcc", "GCC Runtime Library Exception",
                              "juce_JPEGLoader.cpp" };
    const char* absent[] = { "FreeType", "Brotli", "ALSA", "libX", "X Window", "Linux" };
#else
    const char* present[] = { "JUCE framework 7.0.5", "VST 3 SDK", "PreSonus", "libpng", "libjpeg-turbo", "zlib", "FreeType", "Brotli",
                              "ALSA", "libX11", "libXext", "libXcursor", "libXinerama", "libXrandr", "libXss" };
    const char* absent[] = { "MinGW", "winpthreads", "libstdc++", "juce_JPEGLoader.cpp", "musl" };
#endif
    for (auto* p : present)
        EXPECT_TRUE (list.contains (p)) << p;
    for (auto* a : absent)
        EXPECT_FALSE (list.containsIgnoreCase (a)) << a;
    for (auto* a : { "FLAC", "Ogg", "Vorbis", "HarfBuzz", "SheenBidi", "LunaSVG", "PlutoVG", "stb_", "libXrender", "JACK", "curl" })
        EXPECT_FALSE (list.containsIgnoreCase (a)) << a;
}
