/*
 * Checks what bindHelpPanel sets up between a header's help button and a HelpPanel. Clicks open or
 * close the panel and set the button's light, and the first test compares the two after closing by
 * click, Escape and close button. The others cover what a reopened panel keeps, where its theme
 * comes from, a panel destroyed before its header, and keyboard focus in a real window, skipped
 * without a display.
 */
#include <ov_help/BindHelpPanel.h>
#include <ov_platform/Clipboard.h>
#include <ov_ui/Header.h>
#include <ov_ui/Palette.h>
#include <ov_test_screen.h>

#include <gtest/gtest.h>

using namespace ov::help;

namespace
{
struct Editor : juce::Component
{
    ov::ui::Header header;
    HelpPanel panel;

    Editor()
    {
        addAndMakeVisible (header);
        addChildComponent (panel);
        setSize (900, 600);
        header.setBounds (0, 0, 900, 48);
        panel.setBounds (getLocalBounds());
        ov::ui::bindHelpPanel (header, panel, header.helpButton);
    }

    // Calls the handler directly, so it has finished on return and a changed toggle state comes
    // from the binding, not from a real click.
    void clickHelp() { header.helpButton.onClick(); }
    // Whole, as an opaque window's must be (Windows gives only those a title bar).
    void paint (juce::Graphics& g) override { g.fillAll (ov::ui::defaultPalette().background); }
};
} // namespace

TEST (BindHelpPanel, HelpButtonTogglesThePanelAndItsLight)
{
    Editor e;
    e.clickHelp();
    EXPECT_TRUE (e.panel.isVisible());
    EXPECT_TRUE (e.header.helpButton.getToggleState());

    e.clickHelp(); // a second click closes
    EXPECT_FALSE (e.panel.isVisible());
    EXPECT_FALSE (e.header.helpButton.getToggleState());

    // Every other way of closing ends in onClose, which unlights the button.
    e.clickHelp();
    e.panel.escapePressed();
    EXPECT_FALSE (e.panel.isVisible());
    EXPECT_FALSE (e.header.helpButton.getToggleState());
    e.clickHelp();
    e.panel.closeButton.onClick();
    EXPECT_FALSE (e.header.helpButton.getToggleState());
}

TEST (BindHelpPanel, OpensWhereItWasClosedWithoutTheCopiedNotice)
{
    Editor e;
    e.clickHelp();
    e.panel.showTab (4);
    // Without a working clipboard the copy sets copyFailed instead of copied, which is why the
    // check below covers both flags.
    e.panel.onCopyText = [] (const juce::String& t) { ov::platform::copyTextToClipboard (t); };
    e.panel.copySystemInfo();
    // onTextChange does not run for this; the reopened panel must still show results, leaving tab
    // 4 unlit while currentTab stays 4.
    e.panel.searchBox.setText ("preset", false);
    e.clickHelp();
    e.clickHelp();
    EXPECT_EQ (e.panel.currentTab, 4);
    EXPECT_EQ (e.panel.searchBox.getText(), "preset");
    EXPECT_FALSE (e.panel.copied || e.panel.copyFailed);
    EXPECT_EQ (e.panel.tabs[4]->getToggleState(), false) << "the kept search shows the results";
}

TEST (BindHelpPanel, ThemeFromTheLookAndFeelUnlessSupplied)
{
    juce::LookAndFeel_V4 lf;
    lf.setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff102030));

    Editor derived;
    derived.setLookAndFeel (&lf);
    derived.clickHelp();
    EXPECT_EQ (derived.panel.theme.background, juce::Colour (0xff102030));
    // The shadow is the background with its channels halved: 10, 20, 30 in hex become 08, 10, 18.
    EXPECT_EQ (derived.panel.theme.shadow, juce::Colour (0xff081018));

    Editor supplied;
    supplied.setLookAndFeel (&lf);
    supplied.panel.theme = HelpTheme::fromPalette (ov::ui::defaultPalette());
    // Without this flag the click would replace the theme with one derived from the look-and-feel.
    supplied.panel.themeSupplied = true;
    supplied.clickHelp();
    EXPECT_EQ (supplied.panel.theme.background, ov::ui::defaultPalette().background);

    derived.setLookAndFeel (nullptr);
    supplied.setLookAndFeel (nullptr);
}

TEST (BindHelpPanel, ClickAfterThePanelIsGoneDoesNothing)
{
    ov::ui::Header header;
    auto panel = std::make_unique<HelpPanel>();
    ov::ui::bindHelpPanel (header, *panel, header.helpButton);
    // The click handler outlives the panel it was bound to, so it has to notice the loss and leave
    // the button unlit.
    panel.reset();
    header.helpButton.onClick();
    EXPECT_FALSE (header.helpButton.getToggleState());
}

TEST (BindHelpPanel, OpenedPanelTakesTheKeyboardFocusOnScreen)
{
    if (! ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-display.sh";

    Editor e;
    ov::testing::addToDesktopWithTitleBar (e);
    // The window manager maps and focuses the window in its own time.
    auto* peer = e.getPeer();
    ASSERT_NE (peer, nullptr);
    // Waits at most 40 x 50 ms, two seconds, for focus.
    for (int i = 0; i < 40 && ! peer->isFocused(); ++i)
    {
        peer->grabFocus();
        juce::Thread::sleep (50);
    }
    if (! peer->isFocused())
        GTEST_SKIP() << "the window manager gave the test window no focus";

    e.clickHelp();
    EXPECT_TRUE (e.panel.hasKeyboardFocus (true));
    EXPECT_TRUE (e.panel.keyPressed (juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (e.panel.searchBox.hasKeyboardFocus (false));
    e.removeFromDesktop();
}
