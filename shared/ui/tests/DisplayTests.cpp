#include "TestHelpers.h"
#include "ov_ui/Controls.h"
#include "ov_ui/Dialogs.h"

#include <cstdlib>

using namespace ov::ui;
using namespace ov::ui::test;

// JUCE's Linux message pump; runDispatchLoopUntil needs modal loops, which this build leaves off.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// These open real windows: run them with scripts/with-display.sh (Xvfb and a window manager).
namespace
{
void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
}

bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

struct Window : juce::Component
{
    explicit Window (OrvaneLookAndFeel& lf)
    {
        setLookAndFeel (&lf);
        setSize (600, 400);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
        toFront (true);
        pump (300);
    }
    ~Window() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics& g) override { g.fillAll (activePalette->background); }
};
} // namespace

TEST (OnScreen, CycleButtonMenuOpensOnlyWhenUsable)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    Window window (lf);
    CycleButton button ("Mode", {{"A", "", true, {}, {}}, {"B", "", true, {}, {}}});
    window.addAndMakeVisible (button);
    button.setBounds (20, 20, 160, 28);

    struct Case
    {
        bool enabled, locked, opens;
    };
    // The usable case last: a dismissed menu window lingers until the loop deletes it.
    const Case cases[] = {{false, false, false}, {true, true, false}, {true, false, true}};
    for (const auto& c : cases)
    {
        button.setEnabled (c.enabled);
        button.setLocked (c.locked, {});
        // The menu window is made at once; checking before the loop runs keeps other windows on
        // the display (parallel test processes) from dismissing it first.
        button.mouseDown (mouseEvent (button, 10, 10, rightButton));
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), c.opens) << c.enabled << c.locked;
    }
}

TEST (OnScreen, TipWindowShowsAHoverNoteCard)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    Window window (lf);
    HoverNoteWindow tips (&window);
    tips.setLookAndFeel (&lf);
    const auto at = window.localPointToGlobal (juce::Point<int> (100, 100));
    tips.displayTip (at, "Bypass: the sound passes through unchanged");
    EXPECT_TRUE (tips.isVisible());
    EXPECT_FALSE (tips.isOpaque());
    const auto layout =
        layoutHoverNote (parseHoverNote ("Bypass: the sound passes through unchanged"));
    EXPECT_EQ (tips.getWidth(), layout.width + 28);
    EXPECT_EQ (tips.getHeight(), layout.height + 28);
    const auto image = snapshot (tips);
    EXPECT_TRUE (near (image.getPixelAt (14 + layout.width / 2, 14 + layout.height - 4),
                       juce::Colour (0xfff2eee2), 2));
    tips.hideTip();
    tips.setLookAndFeel (nullptr);
}

TEST (OnScreen, DialogTakesTheKeyboardFocus)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    Window window (lf);
    ConfirmDialog dialog (lf);
    window.addChildComponent (dialog);
    dialog.setBounds (window.getLocalBounds());
    dialog.showConfirm ("Clear all bands?", "All bands are removed.", "Clear", {}, {}, {});
    pump (100);
    EXPECT_TRUE (dialog.hasKeyboardFocus (false));
    dialog.showNamePrompt ("Save preset", "Name it.", "Warm", "Save", {}, {}, {}, {});
    pump (100);
    EXPECT_TRUE (dialog.nameEditor.hasKeyboardFocus (false));
    EXPECT_EQ (dialog.nameEditor.getHighlightedText(), "Warm");
    writeScreenshot (snapshot (window), "on-screen-name-dialog");
}
