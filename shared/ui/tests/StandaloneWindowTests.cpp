// The Standalone app's window around a fixed-size editor, in a real window: it keeps the
// editor's size, and where it stands.

#include "KeyboardHelpers.h"
#include "ov_ui/StandaloneWindow.h"

#include <ov_test_processor.h>

namespace
{
using namespace ov::ui::test;

const juce::Colour standaloneEditorColour (0xff20283a);

struct FixedEditor : juce::AudioProcessorEditor
{
    explicit FixedEditor (juce::AudioProcessor& p)
        : juce::AudioProcessorEditor (p)
    {
        setSize (300, 200);
    }

    void paint (juce::Graphics& g) override { g.fillAll (standaloneEditorColour); }

    ov::ui::FixedStandaloneWindow standaloneWindow{*this};
};

// A processor made as the Standalone app makes its own.
struct StandaloneProcessor : ov::testing::StubProcessor
{
    static BusesProperties asStandalone()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        return {};
    }

    StandaloneProcessor()
        : ov::testing::StubProcessor (asStandalone())
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }
};

// JUCE reads a window's bounds back from the window system when that reports a change, and the
// answer can come before the window manager has carried out JUCE's own move and resize: the
// window then reads as just made, small at the screen's corner. The window must go back to its
// size where it last stood, not take its size in the corner (the drum gate's Standalone opened
// at the top-left corner that way, now and then).
TEST (FixedStandaloneWindow, AStaleReadOfTheWindowPutsItBackWhereItStood)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    StandaloneProcessor processor;
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    FixedEditor editor (processor);
    juce::DocumentWindow window ("Fixed", juce::Colours::black, 0, false);
    window.setOpaque (true);
    window.setContentNonOwned (&editor, true);
    window.setResizable (true, false);
    ASSERT_EQ (editor.standaloneWindow.getWindow(), &window);
    window.setTopLeftPosition (240, 180);
    window.addToDesktop(); // as the app's own window, with its own title bar
    window.setVisible (true);
    ASSERT_TRUE (ov::testing::waitUntilOnScreen (editor, standaloneEditorColour));
    ov::testing::pumpUntil ([&] { return !window.isResizable(); });
    settleFocus (window);
    const auto stood = window.getBounds();
    ASSERT_EQ (stood.getWidth(),
               editor.getWidth() + window.getContentComponentBorder().getLeftAndRight());

    window.setBounds (0, 0, 128, 128); // what the stale read gives JUCE
    EXPECT_TRUE (ov::testing::pumpUntil ([&] { return window.getWidth() != 128; }));
    ov::testing::pumpMessages (100);
    EXPECT_EQ (window.getBounds().toString(), stood.toString());
    window.clearContentComponent();
}
} // namespace
