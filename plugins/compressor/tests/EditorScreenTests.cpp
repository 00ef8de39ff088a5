// The editor in a real window under the test display: how it looks with the glow on and off and
// with each pop-up and the help open. The screenshots are left in build/screenshots/.

#include "EditorTestSupport.h"

namespace
{
using namespace ovc::testing;

TEST (CompressorEditorScreen, GlowOnAndOffAndEachOverlay)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";

    EditorFixture f;
    auto& e = *f.editor;
    auto prefs = e.prefs;
    const bool before = prefs->neon;
    setPlain (*f.processor, ovc::ids::hpfOn, 1.0f); // a lit chip
    ASSERT_TRUE (f.show());

    const auto& p = ov::ui::defaultPalette();
    // The frame left of the transfer graph, in window coordinates of the grab (title bar: 28).
    auto frameLit = [&] (const juce::Image& shot)
    {
        const int top = shot.getHeight() - e.getHeight();
        return ov::ui::test::countPixels (shot, {0, top + 120, 15, 250}, [&] (juce::Colour c)
                                          { return c.getGreen() > p.background.getGreen() + 8; });
    };
    auto settle = [&] (const juce::String& name)
    {
        e.repaint();
        ov::testing::pumpMessages (300);
        auto shot = f.grabWindow();
        ov::testing::saveScreenshot (shot, name);
        return shot;
    };

    prefs->setNeon (true);
    const auto on = settle ("compressor-editor-neon-on");
    prefs->setNeon (false);
    EXPECT_FALSE (e.neonToggle.getToggleState());
    const auto off = settle ("compressor-editor-neon-off");
    EXPECT_GT (frameLit (on), 200);
    EXPECT_EQ (frameLit (off), 0);
    prefs->setNeon (true);

    // Each with a point of bare card (card coordinates).
    const struct
    {
        int popup;
        const char* name;
        juce::Point<int> bare;
    } overlays[] = {{Editor::settingsPopupType, "compressor-editor-settings", {200, 60}},
                    {Editor::detectorPopupType, "compressor-editor-detector", {150, 150}},
                    {Editor::ioPopupType, "compressor-editor-io-trim", {130, 20}}};
    for (const auto& o : overlays)
    {
        e.showPopup (o.popup);
        const auto shot = settle (o.name);
        // The card is on the screen where the layout put it.
        const auto card = e.getOpenPopup()->getBounds();
        const int top = shot.getHeight() - e.getHeight();
        EXPECT_TRUE (ov::ui::test::near (
            shot.getPixelAt (card.getX() + o.bare.x, top + card.getY() + o.bare.y), p.panel, 10))
            << o.name;
    }
    e.showPopup (Editor::noPopup);

    // Typing into the Release box while the Auto TC readout runs: the tick leaves it alone.
    auto& box = e.releaseKnob.valueBox;
    e.autoReleaseButton.setToggleState (true, juce::dontSendNotification);
    f.tick();
    EXPECT_TRUE (box.getText().contains (utf8 ("\xc3\x97")));
    box.showEditor();
    ASSERT_NE (box.getCurrentTextEditor(), nullptr);
    box.getCurrentTextEditor()->setText ("12", false);
    f.tick (3);
    EXPECT_EQ (box.getCurrentTextEditor()->getText(), "12");
    box.hideEditor (true);
    e.autoReleaseButton.setToggleState (false, juce::dontSendNotification);
    f.tick();

    click (e.header.helpButton);
    EXPECT_TRUE (e.helpPanel.isVisible());
    settle ("compressor-editor-help");
    e.helpPanel.showTab (1);
    settle ("compressor-editor-help-getting-started");

    prefs->setNeon (before);
}
} // namespace
