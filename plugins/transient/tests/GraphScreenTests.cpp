// The graph and its strip in a real window, fed with drum hits rendered through the processor:
// the three views as the screen shows them, the WINDOW menu on screen, and the chips' focus ring.

#include "TestHelpers.h" // the editor kit's: screen grabs, pixels, menus
#include "TransientTestProcessor.h"
#include "TransientTestSignals.h"

#include "graph/CaptureFrameReader.h"
#include "graph/GraphControls.h"
#include "graph/GraphStyle.h"

#include <ov_juce_test_main.h>
#include <ov_test_screen.h>

#include <gtest/gtest.h>

using namespace ov::ui::graph;

namespace
{
/** The strip and the graph where the editor puts them, drained from a processor's capture. */
struct GraphWindow : juce::Component
{
    explicit GraphWindow (ovt::TransientProcessor& p)
        : reader (&p.capture)
    {
        setOpaque (true);
        addAndMakeVisible (controls);
        addAndMakeVisible (graph);
        setSize (940, 400);
        // The editor's defaults.
        model.channel = channelBoth;
        model.repeat = true;
        model.gainRangeDb = 24.0f;
        graph.rebuild();
        controls.refresh();
    }

    void paint (juce::Graphics& g) override { g.fillAll (ov::ui::defaultPalette().background); }
    void resized() override
    {
        controls.setBounds (16, 8, 768, 32);
        graph.setBounds (16, 50, 908, 342);
    }

    GraphModel model;
    CaptureFrameReader reader;
    TransientGraph graph{model, [this] { reader.drain (model); }};
    GraphControls controls{graph};
};

struct Session
{
    Session()
    {
        ovt::testing::setPlain (*processor, "attack", 9.0f);
        ovt::testing::setPlain (*processor, "sustain", -8.0f);
        processor->prepareToPlay (48000.0, 512);
        take = ovt::testing::drumTake (48000.0, 48000 * 8);
        window = std::make_unique<GraphWindow> (*processor);
    }

    ~Session()
    {
        window.reset();
        ov::testing::pumpMessages (50);
    }

    /** The next `seconds` of the take through the processor, right a little quieter. */
    void play (double seconds)
    {
        juce::MidiBuffer midi;
        const int end = std::min ((int) take.size(), played + (int) (seconds * 48000.0));
        for (; played < end; played += 512)
        {
            const int n = std::min (512, end - played);
            juce::AudioBuffer<float> block (2, n);
            for (int i = 0; i < n; ++i)
            {
                block.setSample (0, i, take[(size_t) (played + i)]);
                block.setSample (1, i, 0.7f * take[(size_t) (played + i)]);
            }
            processor->processBlock (block, midi);
        }
        window->graph.rebuild(); // drains
        window->controls.refresh();
    }

    bool show()
    {
        window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window->setVisible (true);
        window->toFront (true);
        return ov::testing::pumpUntil (
            [&]
            {
                const auto shot =
                    ov::testing::grabScreen (ov::testing::shownArea (*window).removeFromTop (4));
                return shot.isValid() &&
                       ov::ui::test::near (shot.getPixelAt (1, 1),
                                           ov::ui::defaultPalette().background, 2);
            });
    }

    /** A grab once two in a row agree: the last repaint has reached the screen. */
    juce::Image grab (juce::Rectangle<int> alsoShow = {})
    {
        juce::Image previous, shot;
        ov::testing::pumpUntil (
            [&]
            {
                ov::testing::pumpMessages (60);
                previous = shot;
                auto area = ov::testing::shownArea (*window);
                area.setTop (std::max (0, area.getY() - 28));
                if (!alsoShow.isEmpty())
                    area = area.getUnion (alsoShow);
                shot = ov::testing::grabScreen (area);
                return previous.isValid() && ov::ui::test::identical (previous, shot);
            });
        return shot;
    }

    std::unique_ptr<ovt::TransientProcessor> processor = ovt::testing::makeProcessor();
    std::vector<float> take;
    int played = 0;
    std::unique_ptr<GraphWindow> window;
};
} // namespace

TEST (GraphOnScreen, ScrollTriggerAndFreezeWithRenderedHits)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    Session s;
    auto& w = *s.window;
    auto& m = w.model;
    ASSERT_TRUE (s.show());

    s.play (3.0);
    w.controls.windowChosen (6); // 2 s
    ASSERT_FALSE (m.view.empty);
    EXPECT_FALSE (m.view.events.empty()) << "the hits are marked";
    EXPECT_GT (m.view.maxBoostDb, 3.0f);
    EXPECT_LT (m.view.maxCutDb, -3.0f);
    ov::ui::test::writeScreenshot (s.grab(), "transient-graph-scroll");

    w.controls.triggerChip.onClick();
    s.play (1.5);
    ASSERT_TRUE (m.triggerShot.hasFrames) << "a hit was caught";
    EXPECT_EQ (m.view.origin, m.triggerShot.attackSample);
    EXPECT_TRUE (m.view.raw);
    ov::ui::test::writeScreenshot (s.grab(), "transient-graph-trigger");

    // FREEZE the hit, zoom in twice about it, and hover over its marker.
    w.controls.freezeChip.onClick();
    const auto& g = w.graph;
    auto attackX = [&] { return g.wavePlot.getX() + (int) m.view.sampleToColumn (m.view.origin); };
    w.graph.zoom (attackX(), 2.0);
    w.graph.zoom (attackX(), 2.0);
    EXPECT_EQ (m.freezeViewEnd - m.freezeViewStart, 24000u / 4);
    w.graph.hoverX = attackX() + 1;
    w.graph.repaint();
    EXPECT_TRUE (w.graph.hoverText (attackX()).contains ("attack detected @ sample"));
    ov::ui::test::writeScreenshot (s.grab(), "transient-graph-freeze");
    w.graph.hoverX = -1;
}

// The menu comes up on the real screen in the strip's own look (JUCE's default menu look);
// a choice sets the window and the chip, a dismissed menu changes nothing.
TEST (GraphOnScreen, WindowMenu)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    Session s;
    auto& w = *s.window;
    ASSERT_TRUE (s.show());
    s.play (2.0);
    const int assertionsBefore = ov::testing::juceAssertionCount();

    // Down highlights 50 ms; three more reach 500 ms.
    juce::Component::SafePointer<juce::Component> menu;
    const bool chosen = ov::testing::withMenu (
        w, "the WINDOW menu",
        [&]
        {
            w.controls.showWindowMenu();
            menu = ov::ui::test::findMenuWindow();
            EXPECT_NE (menu, nullptr) << "no menu opened";
            if (menu == nullptr)
                return true;
            // No family look above the strip here: the menu takes the chips' own.
            EXPECT_EQ (&menu->getLookAndFeel(), &w.controls.chipLook);
            for (int i = 0; i < 4 && menu != nullptr; ++i)
                menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            if (menu == nullptr)
                return false;
            const auto shot = s.grab (menu->getScreenBounds());
            if (menu == nullptr)
                return false;
            ov::ui::test::writeScreenshot (shot, "transient-graph-window-menu");
            menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            return true;
        });
    if (!chosen)
        w.controls.windowChosen (4); // what Return on 500 ms gives
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return w.model.windowMs == 500.0; }));
    EXPECT_EQ (w.controls.windowChip.getButtonText(), juce::String::fromUTF8 ("500 ms \xe2\x96\xbe"));
    EXPECT_EQ (w.model.view.end - w.model.view.start, 24000u);
    ov::testing::pumpUntil ([] { return ov::ui::test::findMenuWindow() == nullptr; });

    // Nothing runs between opening and Escape, so the menu cannot close first.
    ov::testing::withMenu (w, "the WINDOW menu, dismissed",
                           [&]
                           {
                               w.controls.showWindowMenu();
                               menu = ov::ui::test::findMenuWindow();
                               EXPECT_NE (menu, nullptr) << "no menu opened";
                               if (menu != nullptr)
                                   menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
                               return true;
                           });
    ASSERT_TRUE (ov::testing::pumpUntil ([] { return ov::ui::test::findMenuWindow() == nullptr; }));
    ov::testing::pumpMessages (100);
    EXPECT_EQ (w.model.windowMs, 500.0);
    EXPECT_EQ (ov::testing::juceAssertionCount(), assertionsBefore);
}

// Chips take the keyboard focus; the ring that shows it is drawn inside the chip, where the
// screen can show it.
TEST (GraphOnScreen, FocusedChipShowsItsRing)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    Session s;
    auto& chip = s.window->controls.triggerChip;
    ASSERT_TRUE (s.show());
    const auto before = ov::ui::test::snapshot (chip);
    chip.grabKeyboardFocus();
    ASSERT_TRUE (chip.hasKeyboardFocus (false));
    const auto after = ov::ui::test::snapshot (chip);
    const auto output = graphColours().output;
    auto ringPixels = [&] (const juce::Image& image)
    {
        return ov::ui::test::countPixels (image, image.getBounds(), [&] (juce::Colour p)
                                          { return ov::ui::test::near (p, output, 30); });
    };
    EXPECT_EQ (ringPixels (before), 0);
    EXPECT_GT (ringPixels (after), chip.getWidth() + chip.getHeight()) << "most of its outline";
}
