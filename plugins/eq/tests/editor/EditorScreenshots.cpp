// Pictures of the editor for a person to look at, in build/screenshots/, with checks of what a
// fault would change (not pixel-exact).

#include "EditorFixture.h"

#include <ov_test_kept_picture.h>
#include <ov_test_pictures.h>
#include <ov_test_screen.h>

#include <typeinfo>

using namespace oveq::test;
using Editor = OrvaneEQAudioProcessorEditor;

namespace
{
juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

void someBands (EditorFixture& f)
{
    f.addBell (1, 120.0f, 4.0f);
    f.setPlain ("b2Type", 3.0f); // Low Cut
    f.setPlain ("b2Freq", 40.0f);
    f.setPlain ("b2Slope", 3.0f);
    f.setPlain ("b2On", 1.0f);
    f.addBell (3, 2500.0f, -5.0f);
    f.setPlain ("b3Q", 2.5f);
    f.setPlain ("b3Dyn", 1.0f);
    f.setPlain ("b5Type", 2.0f); // High Shelf
    f.setPlain ("b5Freq", 9000.0f);
    f.setPlain ("b5Gain", 3.0f);
    f.setPlain ("b5On", 1.0f);
    f.processor.bandAllocMask.store (0b1000); // band 4 allocated, switched off
    f.tick();
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tol)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) <= tol &&
                std::abs (p.getGreen() - colour.getGreen()) <= tol &&
                std::abs (p.getBlue() - colour.getBlue()) <= tol)
                ++n;
        }
    return n;
}
} // namespace

TEST (EqEditorScreenshots, FaceDefaultBandsOverlayAndNeon)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& palette = ov::ui::defaultPalette();

    const auto plain = snapshot (e);
    ov::testing::saveScreenshot (plain, "eq-editor-default");
    // The CLIP light is dark and the footer is the surface colour.
    EXPECT_GT (countNear (plain, e.clipArea.reduced (4), palette.field, 2), 100);
    EXPECT_TRUE (plain.getPixelAt (450, 610) == palette.panel);

    someBands (f);
    f.processor.outputPeak.store (1.5f);
    f.tick();
    const auto bands = snapshot (e);
    ov::testing::saveScreenshot (bands, "eq-editor-bands");
    EXPECT_GT (countNear (bands, e.clipArea.reduced (4), palette.red38, 2), 100);

    e.editBand (3);
    f.tick();
    ov::testing::saveScreenshot (snapshot (e), "eq-editor-band-card");
    e.showPopup (Editor::popupIoTrims);
    ov::testing::saveScreenshot (snapshot (e), "eq-editor-io-trims");
    e.showPopup (Editor::popupSidechain);
    ov::testing::saveScreenshot (snapshot (e), "eq-editor-sidechain");
    e.showPopup (Editor::popupNone);

    // Neon: the glow around the graph's frame is there only while it is on.
    e.appearance->setNeon (true);
    const auto on = snapshot (e);
    ov::testing::saveScreenshot (on, "eq-editor-neon-on");
    e.appearance->setNeon (false);
    EXPECT_FALSE (e.neonToggle->getToggleState());
    EXPECT_EQ (e.neonToggle->getButtonText(), "OFF");
    const auto off = snapshot (e);
    ov::testing::saveScreenshot (off, "eq-editor-neon-off");
    const auto band = juce::Rectangle<int> (e.graph->getX() + 100, e.graph->getY() - 8, 600, 6);
    EXPECT_LT (countNear (on, band, palette.background, 3),
               countNear (off, band, palette.background, 3));
    e.appearance->setNeon (true);
}

// From a real window: the editor on screen with the Phase button's menu open.
TEST (EqEditorScreenshots, OnScreenWithAMenuOpen)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    EditorFixture f;
    auto& e = *f.editor;
    someBands (f);
    e.chooseQuality (1);
    ov::testing::addToDesktopWithTitleBar (e);
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return e.isShowing() && e.getPeer() != nullptr; }));

    // JUCE closes the menu at once while it thinks the window lacks the focus.
    ov::testing::focusWindow (e);
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    e.phaseButton.showMenu();
    const auto area = ov::testing::shownArea (e);
    juce::Image shot;
    const bool menuShown = ov::testing::pumpUntil (
        [&]
        {
            shot = ov::testing::grabScreen (area);
            return juce::Desktop::getInstance().getNumComponents() > windowsBefore &&
                   shot.isValid();
        });
    EXPECT_TRUE (menuShown);
    ov::testing::pumpMessages (200);
    // The menu opens below the editor: the picture reaches down to hold it.
    auto withMenu = area;
    auto& desktop = juce::Desktop::getInstance();
    if (desktop.getNumComponents() > windowsBefore)
        if (auto* menu = desktop.getComponent (desktop.getNumComponents() - 1))
            withMenu = withMenu.getUnion (ov::testing::shownArea (*menu));
    ov::testing::saveScreenshot (ov::testing::grabScreen (withMenu), "eq-editor-screen-phase-menu");
    juce::PopupMenu::dismissAllActiveMenus();
    ov::testing::pumpMessages (50);

    // The complete editor: KickPocket on, a band keyed from the sidechain, the panel open; then
    // the band card over it.
    f.setPlain ("kpEnabled", 1.0f);
    f.setPlain ("b3Key", 2.0f);
    f.processor.keySignalPresent.store (true);
    e.showPopup (Editor::popupSidechain);
    f.tick();
    EXPECT_TRUE (e.listeningLine.getText().contains ("BAND 3"));
    ov::testing::pumpMessages (200);
    ov::testing::saveScreenshot (ov::testing::grabScreen (area), "eq-editor-screen-sidechain");
    e.editBand (3);
    f.tick();
    ov::testing::pumpMessages (200);
    ov::testing::saveScreenshot (ov::testing::grabScreen (area), "eq-editor-screen-band-card");
    e.removeFromDesktop();
}

// The graph in each phase mode, with dynamic bands moving and KickPocket ducking. Near Nyquist
// the Minimum curve (digital designs) parts from the analog Natural and Linear ones.
TEST (EqEditorScreenshots, GraphInEachPhaseMode)
{
    EditorFixture f;
    auto& e = *f.editor;
    someBands (f);
    f.addBell (6, 15000.0f, 8.0f);
    f.setPlain ("b6Q", 3.0f);
    f.setPlain ("kpEnabled", 1.0f);
    f.setPlain ("kpKey", 0.0f);
    e.dynamicGainProvider = [] (int) { return oveq::BandDynamicGain{-4.0f, 0.0f}; };
    e.duckingProvider = [] { return -3.0f; };
    f.processor.outputPeak.store (0.0f);
    e.processor.setRateAndBufferSizeDetails (44100.0, 512);

    const char* names[] = {"eq-graph-minimum", "eq-graph-linear", "eq-graph-natural"};
    juce::Image images[3];
    for (int phase = 0; phase < 3; ++phase)
    {
        f.processor.setPhaseAndQuality (phase, 2);
        f.tick();
        images[phase] = snapshot (*e.graph);
        ov::testing::saveScreenshot (images[phase], names[phase]);
    }
    // Linear and Natural draw alike; Minimum differs around the 15 kHz bell at 44.1 kHz.
    const auto top = juce::Rectangle<int> (
        (int) e.graph->frequencyToX (12000.0), 30,
        (int) e.graph->plotArea().getRight() - (int) e.graph->frequencyToX (12000.0), 200);
    int same = 0, differ = 0;
    for (int y = top.getY(); y < top.getBottom(); ++y)
        for (int x = top.getX(); x < top.getRight(); ++x)
        {
            same += images[1].getPixelAt (x, y) != images[2].getPixelAt (x, y) ? 1 : 0;
            differ += images[0].getPixelAt (x, y) != images[2].getPixelAt (x, y) ? 1 : 0;
        }
    EXPECT_EQ (same, 0);
    EXPECT_GT (differ, 50);

    f.setPlain ("eqBypass", 1.0f);
    ov::testing::saveScreenshot (snapshot (*e.graph), "eq-graph-bypassed");
}

// With neon on, after a second of a fixed signal through a few bands, the editor draws what the
// code before its refresh was made cheaper drew (a half-size reference picture, committed).
TEST (EqEditorScreenshots, NeonPictureIsTheReferencePicture)
{
    OrvaneEQAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    auto editor = std::make_unique<Editor> (processor);
    auto set = [&processor] (const juce::String& id, float v)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    };
    for (auto [id, v] : {std::pair{"b1Type", 0.0f}, {"b1Freq", 120.0f}, {"b1Gain", 4.0f},
                         {"b1On", 1.0f}, {"b3Type", 0.0f}, {"b3Freq", 2500.0f},
                         {"b3Gain", -5.0f}, {"b3Q", 2.5f}, {"b3Dyn", 1.0f}, {"b3On", 1.0f},
                         {"b5Type", 2.0f}, {"b5Freq", 9000.0f}, {"b5Gain", 3.0f}, {"b5On", 1.0f},
                         {"kpEnabled", 1.0f}})
        set (id, v);
    ASSERT_TRUE (ov::ui::glowEnabled); // no appearance file: neon on
    editor->timerCallback();
    ov::testing::playAndTick (processor, *editor, 1.0);

    const auto d = ov::testing::comparePicture (
        snapshot (*editor), juce::File (OV_TEST_SOURCE_DIR).getChildFile ("tests/pictures"),
        "eq_neon", juce::File (OV_BUILD_DIR).getChildFile ("screenshots"), 8);
    EXPECT_TRUE (d.haveReference);
    EXPECT_EQ (d.pixelsOver, 0) << "largest difference " << d.largest << " in "
                                << d.where.toString();
    editor.reset();
    processor.releaseResources();
}

// The graph's notes near its bottom open above the pointer and stay up.
TEST (EqEditorOnScreen, GraphNotesAboveThePointerStayUp)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    EditorFixture f;
    auto& e = *f.editor;
    auto& g = *e.graph;
    someBands (f);
    ASSERT_TRUE (ov::testing::showInWindow (e, ov::ui::defaultPalette().background));
    e.hoverNotes.setMillisecondsBeforeTipAppears (0);
    ov::testing::focusWindow (e);
    for (int x : {g.getWidth() / 4, g.getWidth() / 2})
    {
        const auto tip = ov::testing::hoverUntilTipShows (e.hoverNotes, g, {x, g.getHeight() - 6},
                                                          juce::Colour (0xfff2eee2));
        EXPECT_TRUE (tip.isValid()) << x << ": the note did not stay up";
        EXPECT_TRUE (e.eqLookAndFeel.tipPointer.above) << x;
    }
    ov::testing::saveScreenshot (ov::testing::grabWindow (e), "eq-editor-screen-graph-note");
    ov::testing::parkPointer();
}

// A right-click on a band's dot opens its menu at the mouse (a 1 x 1 target at the click), not
// at a corner of the graph.
TEST (EqEditorOnScreen, BandMenuOpensAtTheClick)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    EditorFixture f;
    auto& e = *f.editor;
    auto& g = *e.graph;
    someBands (f);
    ASSERT_TRUE (ov::testing::showInWindow (e, ov::ui::defaultPalette().background));
    const auto menuWindow = []() -> juce::Component*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i))
                if (c->isVisible() && juce::String (typeid (*c).name()).contains ("MenuWindow"))
                    return c;
        return nullptr;
    };
    for (int band : {3, 5})
    {
        const auto at = g.nodePosition (band);
        juce::Rectangle<int> shown;
        juce::Point<int> click;
        const bool stayed = ov::testing::withMenu (
            e, "the band menu",
            [&]
            {
                g.mouseDown (mouseAt (g, at, juce::ModifierKeys::rightButtonModifier));
                juce::Component::SafePointer<juce::Component> menu = menuWindow();
                EXPECT_NE (menu, nullptr) << "no menu opened";
                if (menu == nullptr)
                    return true;
                ov::testing::pumpUntil (
                    [&]
                    {
                        shown = menu != nullptr ? ov::testing::shownArea (*menu)
                                                : juce::Rectangle<int>();
                        return shown.isEmpty() || menu->isShowing();
                    });
                click = ov::testing::shownArea (g).getPosition() + at.toInt();
                if (menu != nullptr && band == 3)
                    ov::testing::saveScreenshot (ov::testing::grabWindowWhenSettled (e, shown),
                                                 "eq-editor-screen-band-menu");
                return menu != nullptr && !shown.isEmpty();
            });
        juce::PopupMenu::dismissAllActiveMenus();
        ov::testing::pumpUntil ([&] { return menuWindow() == nullptr; });
        if (stayed)
        {
            EXPECT_LE (shown.getPosition().getDistanceFrom (click), 3)
                << "band " << band << ": menu at " << shown.getPosition().toString()
                << ", click at " << click.toString();
        }
    }
}

namespace
{
// A beat through the processor at 48 kHz: a kick every half second, a hat every eighth, a chord.
struct Beat
{
    void play (OrvaneEQAudioProcessor& p, int samples)
    {
        juce::AudioBuffer<float> buffer (4, 480);
        juce::MidiBuffer midi;
        const double twoPi = juce::MathConstants<double>::twoPi;
        for (int done = 0; done < samples; done += 480)
        {
            buffer.clear();
            for (int i = 0; i < 480; ++i, ++position)
            {
                const double t = (double) position / 48000.0;
                const double beat = std::fmod (t, 0.5), eighth = std::fmod (t, 0.125);
                const double kick =
                    0.7 * std::exp (-beat / 0.12) *
                    std::sin (twoPi * (50.0 + 60.0 * std::exp (-beat / 0.02)) * beat);
                const double hat =
                    0.18 * std::exp (-eighth / 0.015) * (2.0 * random.nextDouble() - 1.0);
                const double chord =
                    0.08 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 329.63 * t));
                buffer.setSample (0, i, (float) (kick + hat + chord));
                buffer.setSample (1, i, (float) (kick + 0.8 * hat + chord));
            }
            p.processBlock (buffer, midi);
        }
    }

    juce::Random random{7};
    std::int64_t position = 0;
};

bool brighterThan (juce::Colour c, juce::Colour base, int by)
{
    return c.getRed() + c.getGreen() + c.getBlue() >
           base.getRed() + base.getGreen() + base.getBlue() + by;
}
} // namespace

// Where the plot's pixels right of 2 kHz and outside the card differ between two grabs.
int differingBesideCard (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> plot,
                         juce::Rectangle<int> card, int fromX, int& compared)
{
    int n = 0;
    compared = 0;
    for (int y = plot.getY(); y < plot.getBottom(); ++y)
        for (int x = fromX; x < plot.getRight(); ++x)
            if (!card.contains (x, y))
            {
                ++compared;
                n += brighterThan (a.getPixelAt (x, y), b.getPixelAt (x, y), 6) ||
                             brighterThan (b.getPixelAt (x, y), a.getPixelAt (x, y), 6)
                         ? 1
                         : 0;
            }
    return n;
}

// The I/O card covers the graph's upper right (2.5 to 20 kHz, levels above about -56 dB), where a
// loud output's spectrum reaches up. Around the card the spectrum is drawn as with the card
// closed: the same audio and ticks give the same pixels beside it, and with audio flowing and the
// editor's own timer running every column the card leaves free shows its outline where its level
// puts it (IN +12 dB; a +16 dB bell at 8 kHz), above 2 kHz as below.
TEST (EqEditorOnScreen, SpectrumBesideTheIoCardIsDrawnWhenLoud)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    struct Case
    {
        const char* what;
        float inDb, bellDb;
    };
    for (const auto& c :
         {Case{"IN +12 dB", 12.0f, 0.0f}, Case{"bell +16 dB at 8 kHz", 0.0f, 16.0f}})
    {
        // The same beat and ticks, with the card closed and open.
        std::array<juce::Image, 2> frames;
        std::array<std::vector<float>, 2> shownColumns;
        std::unique_ptr<EditorFixture> f;
        for (int open = 0; open < 2; ++open)
        {
            f = std::make_unique<EditorFixture>();
            f->processor.setRateAndBufferSizeDetails (48000.0, 480);
            f->processor.prepareToPlay (48000.0, 480);
            f->setPlain ("inGainDb", c.inDb);
            if (c.bellDb > 0.0f)
                f->addBell (1, 8000.0f, c.bellDb);
            ASSERT_TRUE (
                ov::testing::showInWindow (*f->editor, ov::ui::defaultPalette().background));
            if (open == 1)
                f->editor->showPopup (Editor::popupIoTrims);
            Beat beat;
            for (int tick = 0; tick < 40; ++tick)
            {
                beat.play (f->processor, 1600);
                f->tick();
            }
            frames[(size_t) open] = ov::testing::grabWindowWhenSettled (*f->editor);
            shownColumns[(size_t) open] = f->editor->graph->spectrumDb;
            ASSERT_TRUE (frames[(size_t) open].isValid()) << c.what;
            if (open == 0)
                f->processor.releaseResources();
        }
        auto& e = *f->editor;
        auto& g = *e.graph;
        ASSERT_EQ (shownColumns[0], shownColumns[1]) << c.what;

        // The grabs hold the window's title bar above the editor.
        const juce::Point<int> at (0, frames[1].getHeight() - e.getHeight());
        const auto plot = g.plotArea().toNearestInt() + g.getPosition() + at;
        const auto card = e.ioTrims.getBounds().expanded (2) + at;
        const int fromX = (int) std::ceil (g.frequencyToX (2000.0)) + g.getX();
        int compared = 0;
        const int differing =
            differingBesideCard (frames[0], frames[1], plot, card, fromX, compared);
        EXPECT_GT (compared, 10000) << c.what;
        EXPECT_EQ (differing, 0) << c.what << ": " << differing << " of " << compared
                                 << " pixels beside the card changed";

        // Now as in a host.
        Beat beat;
        e.startTimerHz (30);
        for (int t = 0; t < 1500; t += 10)
        {
            beat.play (f->processor, 480);
            ov::testing::pumpMessages (10);
        }
        e.stopTimer();
        const auto shot = ov::testing::grabWindowWhenSettled (e);
        ASSERT_TRUE (shot.isValid()) << c.what;
        ov::testing::saveScreenshot (shot, juce::String ("eq-editor-screen-loud-io-") +
                                               (c.inDb > 0.0f ? "in" : "bell"));
        const auto inGraph =
            g.getPosition() + juce::Point<int> (0, shot.getHeight() - e.getHeight());
        const auto area = g.plotArea();
        const auto cardInGraph = e.ioTrims.getBounds().expanded (4) - g.getPosition();
        const auto& columns = g.spectrumDb;
        const auto n = columns.size();
        const auto well = ov::ui::defaultPalette().well;
        int checked = 0, lit = 0, loud = 0;
        juce::String missing;
        for (size_t i = 0; i < n; ++i)
        {
            const float x = area.getX() + (float) i * area.getWidth() / (float) (n - 1);
            const double hz = g.xToFrequency (x);
            const float y =
                area.getBottom() -
                juce::jlimit (0.0f, 1.0f, (columns[i] + 90.0f) / 84.0f) * area.getHeight();
            loud += hz > 2000.0 && columns[i] > -56.0f ? 1 : 0;
            if (hz < 2000.0 || cardInGraph.contains (juce::Point<float> (x, y).toInt()) ||
                y < area.getY() + 3 || y > area.getBottom() - 3 || x > area.getRight() - 3)
                continue;
            ++checked;
            bool outline = false;
            for (int dy = -2; dy <= 2; ++dy)
                outline = outline ||
                          brighterThan (shot.getPixelAt ((int) x + inGraph.x,
                                                         (int) std::round (y) + dy + inGraph.y),
                                        well, 40);
            lit += outline ? 1 : 0;
            if (!outline && missing.length() < 200)
                missing << juce::String (hz, 0) << " Hz ";
        }
        EXPECT_GT (loud, 20) << c.what << ": the spectrum does not reach the card";
        EXPECT_GE (checked, 8) << c.what;
        EXPECT_EQ (lit, checked) << c.what << ": no outline at " << missing;
        e.showPopup (Editor::popupNone);
        f->processor.releaseResources();
    }
}

// In a real window whose editor refreshed itself for half a second of a beat (its own timer,
// the window system's repaints), the screen shows what the editor paints whole: an area a
// repaint missed, or one the window system left unpainted, stays stale there.
TEST (EqEditorOnScreen, WindowShowsTheEditorPaintedWhole)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    EditorFixture f;
    auto& e = *f.editor;
    f.processor.setRateAndBufferSizeDetails (48000.0, 480);
    f.processor.prepareToPlay (48000.0, 480);
    someBands (f);
    f.setPlain ("kpEnabled", 1.0f);
    ASSERT_TRUE (ov::testing::showInWindow (e, ov::ui::defaultPalette().background));
    ov::testing::parkPointer();
    Beat beat;
    e.startTimerHz (30);
    for (int t = 0; t < 500; t += 10)
    {
        beat.play (f.processor, 480);
        ov::testing::pumpMessages (10);
    }
    e.stopTimer();
    // A region painted at its own origin can put an antialiased edge a fraction of a pixel off
    // (ten levels at most, on a few pixels); what a missed repaint leaves differs far more.
    EXPECT_EQ (ov::testing::pixelsStaleOnScreen (e, snapshot (e), 16, "eq-editor"), 0);
    f.processor.releaseResources();
}
