/*
 * Tests HelpPanel from the outside: they set its product, documents and handlers, drive it by tab,
 * search, link, key, mouse and copy calls, and read back lit tabs, visible controls, generated
 * text and pixels. PanelFixture supplies a themed panel whose handlers record opened links, copied
 * texts and closes; a working copy still reaches the system clipboard. Result clicks are followed
 * from the page's link area to the newly lit tab. The on-screen test skips without a display, and
 * the screenshot tests write image files.
 */
#include "TestUtil.h"

#include <ov_help/HelpPanel.h>
#include <ov_platform/Clipboard.h>
#include <ov_ui/Palette.h>
#include <ov_test_screen.h>

#include <gtest/gtest.h>

using namespace ov::help;

namespace
{
// A paid plug-in's panel, 1000 x 700 unless told otherwise and not yet visible. The handlers
// capture this, so a fixture must stay where it was built.
struct PanelFixture
{
    HelpPanel panel;
    juce::StringArray opened;
    juce::StringArray copiedTexts;
    // When false, the copy handler still records the text but puts nothing on the clipboard, which
    // imitates a copy that fails silently.
    bool copyWorks = true;
    int closes = 0;

    explicit PanelFixture (int w = 1000, int h = 700)
    {
        panel.theme = HelpTheme::fromPalette (ov::ui::defaultPalette());
        panel.themeSupplied = true;
        panel.onOpenLink = [this] (const juce::String& l) { opened.add (l); };
        panel.onCopyText = [this] (const juce::String& t)
        {
            copiedTexts.add (t);
            if (copyWorks)
                ov::platform::copyTextToClipboard (t);
        };
        panel.onClose = [this] { ++closes; };
        panel.product = { "Orvane EQ", "A clean parametric equalizer.", "1.0.0", "b4d5779", true, false, familyNotices(), false };
        panel.setSize (w, h);
        panel.applyTheme();
    }

    // Gives the lit tab's index, -1 when none is lit and -2 when two or more are, so a test
    // expecting one index also proves that the others are dark.
    int litTab() const
    {
        int lit = -1;
        for (int i = 0; i < HelpPanel::numTabs; ++i)
            if (panel.tabs[(size_t) i]->getToggleState())
                lit = lit == -1 ? i : -2;
        return lit;
    }

    // The editor posts its change message; call the handler as that message would.
    void search (const juce::String& text)
    {
        panel.searchBox.setText (text, false);
        panel.searchBox.onTextChange();
    }

    // Finds the first laid-out link with this target, or nullptr. The pointer goes into the page's
    // own list, so read its area before a click or search lays the page out again.
    const MarkdownView::LinkArea* linkTo (const juce::String& target) const
    {
        for (auto& l : panel.page.links)
            if (l.link == target)
                return &l;
        return nullptr;
    }
};
} // namespace

TEST (HelpPanel, CardAndControlLayout)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> card;
    };
    // The card keeps 12 pixels from the panel's edges, is at most 720 wide and at least 120 high,
    // and is centred. At 500 x 300 that leaves 476 x 276; at 1000 wide, x is (1000 - 720) / 2 =
    // 140; at 100 high, the 76 left grow to 120 and y becomes (100 - 120) / 2 = -10.
    const Case cases[] = {
        { 500, 300, { 12, 12, 476, 276 } },
        { 1000, 700, { 140, 12, 720, 676 } },
        { 1000, 100, { 140, -10, 720, 120 } },
    };
    for (auto& c : cases)
    {
        PanelFixture f (c.w, c.h);
        EXPECT_EQ (f.panel.getCardBounds(), c.card) << c.w << "x" << c.h;
    }

    PanelFixture f;
    const auto card = f.panel.getCardBounds();
    // Content starts 20 pixels inside the card, so a 720 card leaves 680. The search box ends at
    // cx + 644 and the close button starts at cx + 658, 14 pixels further on.
    const int cx = card.getX() + 20;
    EXPECT_EQ (f.panel.closeButton.getBounds(), juce::Rectangle<int> (card.getRight() - 42, card.getY() + 18, 26, 26));
    EXPECT_EQ (f.panel.searchBox.getBounds(), juce::Rectangle<int> (cx + 444, card.getY() + 19, 200, 24));
    EXPECT_EQ (f.panel.viewport.getBounds(), juce::Rectangle<int> (cx, card.getY() + 90, 680, card.getHeight() - 110));

    // Full width: natural widths side by side from the content's left edge.
    EXPECT_EQ (f.panel.tabs[0]->getX(), cx);
    for (int i = 1; i < HelpPanel::numTabs; ++i)
        EXPECT_NEAR (f.panel.tabs[(size_t) i]->getX(), f.panel.tabs[(size_t) i - 1]->getRight(), 1) << i;
    EXPECT_LT (f.panel.tabs[5]->getRight(), cx + 680);

    // Narrow: scaled down together to fill the content width, up to rounding.
    PanelFixture narrow (360, 300);
    // A 360 panel gives a 336 card and 296 of content width; the tolerance of 3 leaves room for
    // rounding across the tabs.
    const int iw = narrow.panel.getCardBounds().getWidth() - 40;
    EXPECT_NEAR (narrow.panel.tabs[5]->getRight() - narrow.panel.tabs[0]->getX(), iw, 3);
    EXPECT_EQ (narrow.panel.searchBox.getWidth(), 0) << "no room for the search box";
}

TEST (HelpPanel, ControlsCarryTheirTexts)
{
    HelpPanel panel;
    const char* tabs[][2] = {
        { "THIS PLUG-IN", "What this plug-in does and what each control is for" },
        { "GETTING STARTED", "How to install, and what the header and SETTINGS do" },
        { "TROUBLESHOOTING", "What to try when something is not right" },
        { "POLICIES", "The terms for this product and what we do with your data" },
        { "CONTACT & SUPPORT", "How to reach us and what to send" },
    };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (panel.tabs[(size_t) i]->getButtonText(), tabs[i][0]);
        EXPECT_EQ (panel.tabs[(size_t) i]->getTitle(), tabs[i][0]);
        EXPECT_EQ (panel.tabs[(size_t) i]->getTooltip(), tabs[i][1]);
    }
    EXPECT_EQ (panel.tabs[5]->getButtonText(), "ABOUT");

    struct Case
    {
        juce::Component* component;
        const char* title;
        const char* tip; // nullptr: not checked
    };
    const Case cases[] = {
        { &panel.closeButton, "Close help", "Close" },
        { &panel.copyButton, "COPY SYSTEM INFO", nullptr },
        { &panel.searchBox, "Search help", "Search all the Help pages" },
        { &panel.page, "Help text", nullptr },
        { &panel, "Help", nullptr },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (c.component->getTitle(), c.title);
        if (c.tip != nullptr)
        {
            // A case that names a tip needs a component which is also a SettableTooltipClient; for
            // another kind the cast gives nullptr, which must not be called through.
            EXPECT_EQ (dynamic_cast<juce::SettableTooltipClient*> (c.component)->getTooltip(), c.tip) << c.title;
        }
    }
    EXPECT_EQ (panel.closeButton.getButtonText(), "x");
    EXPECT_EQ (panel.copyButton.getButtonText(), "COPY SYSTEM INFO");
    EXPECT_EQ (panel.searchBox.getTextToShowWhenEmpty(), "Search");
    EXPECT_FALSE (panel.isVisible());
}

TEST (HelpPanel, TabsSearchAndCopyButtonState)
{
    PanelFixture f;
    struct Step
    {
        int tab;            // -1: no click
        const char* search; // nullptr: leave it
        int lit;
        bool copyVisible;
    };
    // The steps run on one panel, so their order matters. Searching for latency darkens the tabs
    // and hides the copy button, and emptying the box brings tab 4 back because the search left
    // the chosen tab alone. Spaces count as no search. Out-of-range tabs go to the nearest end, 9
    // to 5 and -3 to 0; -3 is used because -1 stands for no click.
    const Step steps[] = {
        { -1, nullptr, 0, false }, { 4, nullptr, 4, true }, { -1, "latency", -1, false }, { -1, "", 4, true },
        { -1, "   ", 4, true },    { 2, nullptr, 2, false }, { 9, nullptr, 5, false },     { -3, nullptr, 0, false },
    };
    for (auto& s : steps)
    {
        if (s.tab != -1)
            f.panel.showTab (s.tab);
        if (s.search != nullptr)
            f.search (s.search);
        EXPECT_EQ (f.litTab(), s.lit) << s.tab << " " << (s.search ? s.search : "");
        EXPECT_EQ (f.panel.copyButton.isVisible(), s.copyVisible) << s.tab << " " << (s.search ? s.search : "");
    }
    EXPECT_TRUE (f.panel.searchBox.getText().isEmpty()) << "choosing a tab clears the search";
}

TEST (HelpPanel, SearchResults)
{
    PanelFixture f;
    // Words that only the fixture manual holds, so the shared wording cannot change the outcome.
    const auto longLine = "zebrafish " + juce::String::repeatedString ("x", 190);
    f.panel.pluginDocument = "## Zebrafish controls\n- The [zebrafish] knob\n\n" + longLine + "\n\nNothing else.";

    const auto results = f.panel.searchDocument ("ZEBRAFISH");
    // A hit is a block of the page, matched without regard to case and cut to 170 characters: the
    // long line has 10 + 190 = 200, so it ends in dots. Square brackets in a hit become round
    // ones, since they could break the link written around it.
    EXPECT_EQ (results, "## THIS PLUG-IN\n"
                        "- [Zebrafish controls](ovhelp:tab/0)\n"
                        "- [The (zebrafish) knob](ovhelp:tab/0)\n"
                        "- [" + longLine.substring (0, 170) + "...](ovhelp:tab/0)\n\n");

    // Hits on several tabs come in tab order, one section each.
    const auto multi = f.panel.searchDocument ("rescan");
    EXPECT_TRUE (multi.startsWith ("## GETTING STARTED\n")) << multi;
    EXPECT_TRUE (multi.contains ("\n\n## TROUBLESHOOTING\n")) << multi;
    EXPECT_FALSE (multi.contains ("## THIS PLUG-IN"));

    struct NoMatch
    {
        const char* query;
        const char* shown;
    };
    // The query is echoed into Markdown, so its marks must not act as such: brackets turn round
    // and the star becomes a space, which makes [a]* read as (a) with a space at the end.
    const NoMatch cases[] = { { "zzzq", "zzzq" }, { "[a]*", "(a) " } };
    for (auto& c : cases)
        EXPECT_EQ (f.panel.searchDocument (c.query), "Nothing in Help matches \"" + juce::String (c.shown) + "\".");

    // Clicking a result clears the box, lights its tab and scrolls to the top.
    f.search ("zebrafish");
    EXPECT_EQ (f.litTab(), -1);
    auto* hit = f.linkTo ("ovhelp:tab/0");
    ASSERT_NE (hit, nullptr);
    // Clicks through the page's own hit test rather than calling handleLink, so the link area and
    // the handler wiring are tested too.
    f.panel.page.mouseUp (ov::help::test::mouseAt (f.panel.page, hit->area.getCentre()));
    EXPECT_TRUE (f.panel.searchBox.getText().isEmpty());
    EXPECT_EQ (f.litTab(), 0);
    EXPECT_EQ (f.panel.viewport.getViewPositionY(), 0);
}

TEST (HelpPanel, LinkHandling)
{
    struct Case
    {
        const char* link;
        int tab;            // tab afterwards
        const char* opened; // handed to onOpenLink, or ""
    };
    // Links start from tab 2, so a tab of 2 afterwards means the link moved nothing. Text that is
    // no number counts as 0, and numbers too large stop at 5. The 64-bit case matters because a
    // wrapped -1 would land on tab 0 instead. The links with a refused scheme or a space in them
    // reach neither the tabs nor onOpenLink.
    const Case cases[] = {
        { "ovhelp:tab/3", 3, "" },
        { "ovhelp:tab/9", 5, "" },
        { "ovhelp:tab/x", 0, "" },
        { "ovhelp:tab/99999999999999999999", 5, "" },
        { "ovhelp:tab/18446744073709551615", 5, "" }, // wraps to -1 in a 64-bit parse
        { "ovhelp:tab/", 0, "" },
        { "ovhelp:somewhere", 2, "" }, // internal scheme, unknown form: ignored, never handed out
        { "https://orvane.example/page", 2, "https://orvane.example/page" },
        { "mailto:a@b.example", 2, "mailto:a@b.example" },
        { "javascript:alert(1)", 2, "" },
        { "https://a b", 2, "" },
    };
    for (auto& c : cases)
    {
        PanelFixture f;
        f.panel.showTab (2);
        f.panel.handleLink (c.link);
        EXPECT_EQ (f.panel.currentTab, c.tab) << c.link;
        EXPECT_EQ (f.opened.joinIntoString (","), juce::String (c.opened)) << c.link;
    }
}

TEST (HelpPanel, StillStuckLinkOpensContactWithCopyButton)
{
    PanelFixture f;
    f.panel.showTab (2);
    auto* link = f.linkTo ("ovhelp:tab/4");
    ASSERT_NE (link, nullptr);
    f.panel.page.mouseUp (ov::help::test::mouseAt (f.panel.page, link->area.getCentre()));
    EXPECT_EQ (f.litTab(), 4);
    EXPECT_TRUE (f.panel.copyButton.isVisible());
    // The button sits 14 pixels below the end of the page, so its place follows the page's
    // laid-out height.
    EXPECT_EQ (f.panel.copyButton.getY(), f.panel.page.getBottom() + 14);
}

TEST (HelpPanel, EscapeAndScrim)
{
    PanelFixture f;
    f.panel.setVisible (true);
    f.search ("latency");
    // With a search in the box Escape clears it and leaves the panel open; it takes a second
    // Escape to close, which is when onClose first runs.
    f.panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (f.panel.searchBox.getText().isEmpty());
    EXPECT_TRUE (f.panel.isVisible());
    EXPECT_EQ (f.closes, 0);
    f.panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (f.panel.isVisible());
    EXPECT_EQ (f.closes, 1);

    // Only spaces in the box: Escape closes and keeps them.
    f.panel.setVisible (true);
    f.search ("  ");
    f.panel.escapePressed();
    EXPECT_FALSE (f.panel.isVisible());
    EXPECT_EQ (f.panel.searchBox.getText(), "  ");

    // A press inside the card does nothing, outside it closes.
    f.panel.setVisible (true);
    const auto card = f.panel.getCardBounds().toFloat();
    f.panel.mouseDown (ov::help::test::mouseAt (f.panel, card.getCentre()));
    EXPECT_TRUE (f.panel.isVisible());
    // A rectangle does not contain its right edge, so this is the nearest point outside the card
    // on that side.
    f.panel.mouseDown (ov::help::test::mouseAt (f.panel, { card.getRight(), card.getCentreY() }));
    EXPECT_FALSE (f.panel.isVisible());
    // The second Escape, Escape with spaces in the box and the press outside the card make three;
    // clearing a search adds none.
    EXPECT_EQ (f.closes, 3);

    EXPECT_FALSE (f.panel.keyPressed (juce::KeyPress ('a')));
}

TEST (HelpPanel, SystemInformation)
{
    auto product = [] (const char* name, const char* version, const char* build)
    {
        HelpPanel::ProductInfo p;
        p.name = name;
        p.version = version;
        p.build = build;
        return p;
    };
    const auto os = "OS: " + juce::SystemStats::getOperatingSystemName()
                    + (juce::SystemStats::isOperatingSystem64Bit() ? " 64-bit" : "") + "\n";
    struct Case
    {
        HelpPanel::ProductInfo product;
        bool provider;
        SystemInfo info;
        juce::String expected;
    };
    // Missing or unusable values read as unknown: an empty name, version or host, a rate that is
    // zero, negative or infinite, a block size of 0 or -1. A good rate is rounded, 44099.6 to
    // 44100, and the build is shown in brackets when there is one.
    const Case cases[] = {
        { {}, false, {}, "unknown unknown\nHost: unknown\n" + os + "Sample rate: unknown\nBlock size: unknown\n" },
        { product ("Orvane EQ", "1.0.0", "b4d5779"), true, { "Bitwig Studio", 44099.6, 512 },
          "Orvane EQ 1.0.0 (build b4d5779)\nHost: Bitwig Studio\n" + os + "Sample rate: 44100 Hz\nBlock size: 512 samples\n" },
        { product ("X", "", ""), true, { "", 0.0, 0 }, "X unknown\nHost: unknown\n" + os + "Sample rate: unknown\nBlock size: unknown\n" },
        { product ("", "2.0", ""), true, { "H", -48000.0, -1 }, "unknown 2.0\nHost: H\n" + os + "Sample rate: unknown\nBlock size: unknown\n" },
        { {}, true, { "H", std::numeric_limits<double>::infinity(), 64 },
          "unknown unknown\nHost: H\n" + os + "Sample rate: unknown\nBlock size: 64 samples\n" },
    };
    for (auto& c : cases)
    {
        HelpPanel panel;
        panel.product = c.product;
        if (c.provider)
            panel.systemInfoProvider = [&c] { return c.info; };
        EXPECT_EQ (panel.systemInfoText(), c.expected);
    }
}

TEST (HelpPanel, CopiedNoticeOnlyWhenTheTextArrived)
{
    // Without a display the clipboard takes nothing, so even a working handler must read as failed.
    ov::platform::copyTextToClipboard ("probe");
    const bool clipboardWorks = ov::platform::textFromClipboard() == "probe";

    struct Case
    {
        bool handler, works;
    };
    const Case cases[] = { { true, true }, { true, false }, { false, false } };
    for (auto& c : cases)
    {
        // The cases produce the same system text, so without this the first case's copy would
        // still be there and make the second look successful.
        ov::platform::copyTextToClipboard ("before"); // a handler that copies nothing leaves this
        PanelFixture f;
        f.copyWorks = c.works;
        if (! c.handler)
            f.panel.onCopyText = nullptr;
        f.panel.showTab (4);
        f.panel.copySystemInfo();
        const bool arrived = c.works && clipboardWorks;
        EXPECT_EQ (f.panel.copied, arrived) << c.handler << c.works;
        EXPECT_EQ (f.panel.copyFailed, ! arrived) << c.handler << c.works;
        EXPECT_EQ (f.copiedTexts.size(), c.handler ? 1 : 0);
        if (c.handler)
        {
            EXPECT_EQ (f.copiedTexts[0], f.panel.systemInfoText());
        }

        // Choosing the tab already shown is enough.
        f.panel.showTab (4); // a tab change clears the notice
        EXPECT_FALSE (f.panel.copied || f.panel.copyFailed);
    }
}

TEST (HelpPanel, CopyRoundTripThroughTheRealClipboard)
{
    HelpPanel panel; // the default handler: the system clipboard, read back
    panel.product.name = "Orvane Test";
    panel.copySystemInfo();

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        // No clipboard without a display: that must read as a failure, never as "Copied".
        EXPECT_FALSE (panel.copied);
        EXPECT_TRUE (panel.copyFailed);
        return;
    }
    EXPECT_TRUE (panel.copied);
    EXPECT_EQ (ov::platform::textFromClipboard(), panel.systemInfoText());
}

TEST (HelpPanel, Screenshots)
{
    PanelFixture f;
    f.panel.pluginDocument = "## What it does\nA fixture manual for the screenshots, with a [link](ovhelp:tab/1).\n\n"
                             "| Control | What it does |\n|---|---|\n| **GAIN** | How hard the signal is driven |\n| MIX | Dry to wet |\n\n"
                             "1. First step\n2. Second step\n- A point\n- Another point";
    f.panel.setVisible (true);
    f.panel.refresh();

    for (int t = 0; t < HelpPanel::numTabs; ++t)
    {
        f.panel.showTab (t);
        ov::help::test::saveSnapshot (f.panel, "help-tab-" + juce::String (t));
    }
    f.panel.showTab (4);
    f.panel.copySystemInfo();
    ov::help::test::saveSnapshot (f.panel, "help-copied");

    f.search ("preset");
    ov::help::test::saveSnapshot (f.panel, "help-search");
    f.search ("zzzq");
    ov::help::test::saveSnapshot (f.panel, "help-no-match");

    PanelFixture small (500, 300);
    small.panel.setVisible (true);
    ov::help::test::saveSnapshot (small.panel, "help-small");

    const auto dir = ov::help::test::screenshotFolder();
    // Two panels supplied these pictures, but both use the same palette, so f's scrim colour
    // serves for help-small too. The pixel at (5, 5) lies inside the 12 pixel margin around the
    // card, and the comparison includes its alpha.
    for (auto* name : { "help-tab-0", "help-tab-5", "help-search", "help-no-match", "help-small" })
    {
        // Outside the card the scrim shows.
        auto image = juce::ImageFileFormat::loadFrom (dir.getChildFile (juce::String (name) + ".png"));
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), f.panel.theme.scrim.getARGB()) << name;
    }
}

// The About page in a real window, at its top and scrolled into the licence texts.
TEST (HelpPanel, AboutPageOnScreen)
{
    if (! ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    struct Window : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (ov::ui::defaultPalette().background); }
    } window;
    PanelFixture f;
    window.setSize (1000, 700);
    window.addAndMakeVisible (f.panel);
    f.panel.setBounds (window.getLocalBounds());
    f.panel.showTab (5);
    ov::testing::addToDesktopWithTitleBar (window);

    auto shoot = [&] (const juce::String& name, int scrollY)
    {
        // Where the X server shows it: JUCE can miss the window manager's last move.
        auto area = ov::testing::shownArea (window);
        // Extends the area 28 pixels up to take in the title bar, stopping at the screen's top.
        // The bottom edge stays, so the image's origin moves, and positions inside it must be
        // taken from the changed area.
        area.setTop (std::max (0, area.getY() - 28));
        // Inside the card, left of the text: the card's own colour, once the screen shows it.
        const auto card =
            ov::testing::shownArea (f.panel.viewport).getPosition() - area.getPosition();
        juce::Image shot;
        // Grabs again until the screen has caught up with the scroll and the painting. The tested
        // pixel, 10 left of the viewport, falls within the card's 20 pixel padding.
        const bool shown = ov::testing::pumpUntil ([&] {
            shot = ov::testing::grabScreen (area);
            return shot.isValid() && f.panel.viewport.getViewPositionY() == scrollY
                   && shot.getPixelAt (card.x - 10, card.y + 40).getARGB() == f.panel.theme.background.getARGB();
        });
        EXPECT_TRUE (shown) << name;
        ov::testing::saveScreenshot (shot, name);
    };
    shoot ("screen-help-about", 0);

    const auto* gnu = f.linkTo ("https://www.gnu.org/licenses/");
    ASSERT_NE (gnu, nullptr);
    // Puts the link about 360 pixels below the top of a viewport that is 676 - 110 = 566 high, so
    // the text before it is in view.
    f.panel.viewport.setViewPosition (0, juce::roundToInt (gnu->area.getY()) - 360);
    // Reads the position back because setViewPosition keeps it within the content's range; waiting
    // for the value asked for could then fail.
    shoot ("screen-help-notices", f.panel.viewport.getViewPositionY());
    window.removeChildComponent (&f.panel);
}

TEST (HelpPanel, TinyPanelLaysOutAndPaintsWithoutTrouble)
{
    // Margins of 24 and padding of 40 are more than these widths, so content sizes would be
    // negative unless held at zero.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (10, 10), juce::Point<int> (30, 500) })
    {
        PanelFixture f (size.x, size.y);
        f.panel.setVisible (true);
        // An image needs at least one pixel each way, even for the 0 x 0 panel.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, size.x), juce::jmax (1, size.y), true);
        juce::Graphics g (image);
        f.panel.paintEntireComponent (g, true);
        EXPECT_GE (f.panel.viewport.getHeight(), 0);
        EXPECT_GE (f.panel.searchBox.getWidth(), 0);
    }
}
