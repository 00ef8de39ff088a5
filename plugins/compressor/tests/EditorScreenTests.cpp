// The editor in a real window under the test display: how it looks with the glow on and off and
// with each pop-up and the help open. The screenshots are left in build/screenshots/.

#include "EditorTestSupport.h"

#include <ov_test_pictures.h>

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
    // Still, so a grab can wait until the screen stops changing (f.tick() runs the editor's).
    e.stopTimer();
    e.transferGraph.stopTimer();
    e.grHistory.stopTimer();
    e.grBar.stopTimer();
    auto settle = [&] (const juce::String& name)
    {
        e.repaint();
        auto shot = ov::testing::grabWindowWhenSettled (e);
        EXPECT_TRUE (shot.isValid()) << name << ": the screen kept changing";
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

// Each character with a pulsing signal through the meters, the marker and the trail.
TEST (CompressorEditorScreen, EachCharacterWithAudio)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";

    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    // Their ticks come from the audio below.
    e.transferGraph.stopTimer();
    e.grHistory.stopTimer();
    e.grBar.stopTimer();

    const double fs = 48000.0;
    const int block = 768; // 16 ms
    f.processor->prepareToPlay (fs, block);
    const auto& p = ov::ui::defaultPalette();
    static const char* const names[] = {"modern", "vca-bus", "fet", "opto", "tube"};

    for (int c = 0; c < 5; ++c)
    {
        f.set (ovc::ids::charMode, (float) c);
        // 4 s of a 120 Hz tone pulsing four times a second, peaks near -3 dBFS.
        juce::AudioBuffer<float> audio (2, block);
        double clock = 0.0;
        for (int b = 0; b < (int) (4.0 * fs) / block; ++b)
        {
            for (int i = 0; i < block; ++i, clock += 1.0 / fs)
            {
                const double envelope = std::pow (0.5 + 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * 4.0 * clock), 3.0);
                const float x = (float) (0.7 * envelope * std::sin (2.0 * juce::MathConstants<double>::pi * 120.0 * clock));
                audio.setSample (0, i, x);
                audio.setSample (1, i, x);
            }
            processInBlocks (*f.processor, audio, block);
            e.grHistory.timerCallback();
            if (b % 2 == 0)
            {
                e.transferGraph.timerCallback();
                e.grBar.timerCallback();
            }
        }
        e.repaint();
        // Under load the repaint can reach the screen late: wait until the screen stops changing.
        const auto shot = ov::testing::grabWindowWhenSettled (e);
        ASSERT_TRUE (shot.isValid());
        ov::testing::saveScreenshot (shot, juce::String ("compressor-editor-") + names[c]);

        SCOPED_TRACE (names[c]);
        EXPECT_GT (e.grBar.playbackMaxDb, 1.0f);
        // The curve is drawn where the graph says: its colour near a point of the upper curve.
        const int top = shot.getHeight() - e.getHeight();
        const auto graphPos = e.transferGraph.getBounds().getPosition();
        const int i = 150;
        const juce::Point<int> at (graphPos.x + juce::roundToInt (e.transferGraph.xOf (ovcui::CompGraph::curveInputDb (i))),
                                   top + graphPos.y + juce::roundToInt (e.transferGraph.yOf (e.transferGraph.curveOutputDb (i))));
        EXPECT_GT (ov::ui::test::countPixels (shot, juce::Rectangle<int> (5, 5).withCentre (at),
                                              [&] (juce::Colour col) { return ov::ui::test::near (col, p.teal29, 40); }),
                   2);
    }
    f.processor->releaseResources();
}
} // namespace

// With neon on, after a second of a fixed signal with the detector's filter on, the editor draws
// what the code before its refresh was made cheaper drew (a half-size reference picture,
// committed).
TEST (CompressorEditorPicture, NeonPictureIsTheReferencePicture)
{
    OrvaneCompressorProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<OrvaneCompressorEditor> editor (
        dynamic_cast<OrvaneCompressorEditor*> (processor.createEditorIfNeeded()));
    ovc::testing::setPlain (processor, ovc::ids::hpfOn, 1.0f); // a lit chip
    ovc::testing::setPlain (processor, ovc::ids::threshold, -30.0f);
    ASSERT_TRUE (ov::ui::glowEnabled); // no appearance file: neon on
    ov::testing::playAndTick (processor, *editor, 1.0);

    const auto d = ov::testing::comparePicture (
        ov::ui::test::snapshot (*editor),
        juce::File (OV_TEST_SOURCE_DIR).getChildFile ("../../tests/pictures"), "compressor_neon",
        juce::File (OV_BUILD_DIR).getChildFile ("screenshots"), 8);
    EXPECT_TRUE (d.haveReference);
    EXPECT_EQ (d.pixelsOver, 0) << "largest difference " << d.largest << " in "
                                << d.where.toString();
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    processor.releaseResources();
}
