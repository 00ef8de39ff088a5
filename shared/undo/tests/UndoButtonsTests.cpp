/*
 * Checks the undo and redo buttons against a real history: when each is enabled, which keys step
 * it, how a timer tick folds in late gesture ends, and how the pair is laid out and painted. Drags
 * on the rig's processor become steps, the history's change messages are delivered by hand instead
 * of by a message loop, and the checks then read button states or stack sizes. The painting tests
 * need no history. The last test sends keys through a real window and is skipped without a
 * display.
 */
#include "TestHelpers.h" // the kit's: snapshots, screenshots, mouse events
#include "UndoTestRig.h"

#include <ov_ui/Header.h>
#include <ov_undo/UndoButtons.h>

#include <cstdlib>
#include <thread>

using namespace ov::undo;
using namespace ov::undo::test;
using ov::ui::OrvaneLookAndFeel;

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
struct ButtonsRig : Rig
{
    ButtonsRig()
    {
        buttons.setLookAndFeel (&lf);
        buttons.setSize (74, 30);
        buttons.attach (&history, nullptr);
    }
    ~ButtonsRig()
    {
        // A held gesture must be closed while the processor still exists; JUCE's debug builds
        // assert when a parameter is destroyed in the middle of one.
        if (held)
            processor.enabled->endChangeGesture();
        buttons.setLookAndFeel (nullptr);
    }

    /** Two knob moves, one undone: a step each way. */
    void stepsBothWays()
    {
        // The move of mode is the newer step, so it is the one undone: time stays on the undo
        // stack and mode goes to the redo stack.
        drag (*processor.time, {40.0f});
        drag (*processor.mode, {2.0f});
        ASSERT_TRUE (undo());
        deliver();
    }

    // Opens a gesture on a parameter that stepsBothWays() leaves alone and changes no value, so
    // both stacks keep their steps and only the open gesture can affect the buttons.
    void hold()
    {
        processor.enabled->beginChangeGesture();
        held = true;
    }

    /** What the message loop would do with the history's change messages. */
    void deliver() { history.dispatchPendingMessages(); }
    // Calling onClick directly skips the check JUCE makes for a disabled button, so the assertion
    // stands in for it.
    void click (UndoButtons::HookButton& b)
    {
        ASSERT_TRUE (b.isEnabled()) << b.getName();
        b.onClick();
    }
    std::pair<bool, bool> lit() const
    {
        return {buttons.undoButton.isEnabled(), buttons.redoButton.isEnabled()};
    }

    OrvaneLookAndFeel lf;
    UndoButtons buttons;
    bool held = false;
};
} // namespace

TEST (UndoButtons, EachButtonIsEnabledOnlyWhenItsStepCanBeTaken)
{
    const struct
    {
        const char* name;
        std::function<void (ButtonsRig&)> act;
        bool undo, redo;
    } cases[] = {
        {"nothing recorded", [] (ButtonsRig&) {}, false, false},
        {"after one knob move", [] (ButtonsRig& r) { drag (*r.processor.time, {40.0f}); }, true,
         false},
        {"after undoing it",
         [] (ButtonsRig& r)
         {
             drag (*r.processor.time, {40.0f});
             r.deliver();
             r.click (r.buttons.undoButton);
         },
         false, true},
        {"after redoing it",
         [] (ButtonsRig& r)
         {
             drag (*r.processor.time, {40.0f});
             r.deliver();
             r.click (r.buttons.undoButton);
             // Nothing is delivered between the two clicks: the redo button must already be
             // enabled when the first click returns.
             r.click (r.buttons.redoButton);
         },
         true, false},
        {"with a step each way", [] (ButtonsRig& r) { r.stepsBothWays(); }, true, true},
        {"while a knob is held, with steps both ways",
         [] (ButtonsRig& r)
         {
             r.stepsBothWays();
             r.hold();
         },
         false, false},
        {"after a state restore on a host thread",
         [] (ButtonsRig& r)
         {
             r.stepsBothWays();
             // The join guarantees that the request has been made before the check. A request
             // alone discards nothing, so both stacks still hold a step at this point; the buttons
             // must go dark all the same.
             std::thread ([&] { r.history.requestReset(); }).join();
         },
         false, false},
        {"detached from its history",
         [] (ButtonsRig& r)
         {
             drag (*r.processor.time, {40.0f});
             r.buttons.attach (nullptr, nullptr);
         },
         false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ButtonsRig r;
        c.act (r);
        r.deliver(); // the change messages alone bring the buttons up to date
        EXPECT_EQ (r.lit(), std::make_pair (c.undo, c.redo));
    }
}

TEST (UndoButtons, CtrlZUndoesAndCtrlShiftZRedoes)
{
    using MK = juce::ModifierKeys;
    const int ctrl = MK::ctrlModifier, shift = MK::shiftModifier, alt = MK::altModifier;
    enum Effect
    {
        none,
        undo,
        redo
    };
    const struct
    {
        const char* name;
        int key, mods;
        bool held, detached;
        // Whether keyPressed() claims the key. It is separate from effect because Ctrl+Z during a
        // held gesture is claimed although nothing is undone.
        bool handled;
        Effect effect;
    } cases[] = {
        {"Ctrl+Z", 'Z', ctrl, false, false, true, undo},
        {"Ctrl+z", 'z', ctrl, false, false, true, undo},
        {"Ctrl+Shift+Z", 'Z', ctrl | shift, false, false, true, redo},
        {"Ctrl+Shift+z", 'z', ctrl | shift, false, false, true, redo},
        {"Ctrl+Alt+Z", 'Z', ctrl | alt, false, false, false, none},
        {"Z alone", 'Z', 0, false, false, false, none},
        {"Shift+Z", 'Z', shift, false, false, false, none},
        {"Ctrl+Y", 'Y', ctrl, false, false, false, none},
        {"Ctrl+Z while a knob is held: consumed, nothing undone", 'Z', ctrl, true, false, true,
         none},
        {"Ctrl+Z without a history", 'Z', ctrl, false, true, false, none},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ButtonsRig r;
        r.stepsBothWays();
        if (c.held)
            r.hold();
        if (c.detached)
            r.buttons.attach (nullptr, nullptr);

        EXPECT_EQ (r.buttons.keyPressed (juce::KeyPress (c.key, MK (c.mods), 0), nullptr),
                   c.handled);
        const auto sizes = std::make_pair (r.history.undoStack.size(), r.history.redoStack.size());
        // Every row starts with one step on each stack. An undo moves its step across, giving 0
        // and 2; a redo gives 2 and 0; a key without effect leaves 1 and 1.
        const auto expected = c.effect == undo   ? std::make_pair<size_t, size_t> (0, 2)
                              : c.effect == redo ? std::make_pair<size_t, size_t> (2, 0)
                                                 : std::make_pair<size_t, size_t> (1, 1);
        EXPECT_EQ (sizes, expected);
    }
}

TEST (UndoButtons, TheTimerFoldsGestureEndsFromOtherThreads)
{
    ButtonsRig r;
    EXPECT_TRUE (r.buttons.isTimerRunning());
    EXPECT_EQ (r.buttons.getTimerInterval(), 100);

    r.processor.time->beginChangeGesture();
    setPlain (*r.processor.time, 200.0f);
    std::thread ([&] { r.processor.time->endChangeGesture(); }).join();
    EXPECT_FALSE (r.history.nothingOpen());

    // Called by hand because no message loop runs here to fire the timer. Folding the counted end
    // closes the transaction and records the step.
    r.buttons.timerCallback(); // one tick
    EXPECT_TRUE (r.history.nothingOpen());
    EXPECT_EQ (r.history.undoStack.size(), 1u);
    r.deliver();
    EXPECT_TRUE (r.buttons.undoButton.isEnabled());

    r.buttons.attach (nullptr, nullptr);
    EXPECT_FALSE (r.buttons.isTimerRunning());
}

// Undo takes up to 34 pixels, then comes a gap of 6, and redo gets up to 34 of what remains. At
// width 50 that leaves 50 - 34 - 6 = 10 for redo; at 37 only 3 pixels are left for the gap, so
// redo starts at the right edge with no width; at 20 undo itself is cut to 20.
TEST (UndoButtons, LayoutKeepsBothButtonsInsideTheSlot)
{
    const struct
    {
        int width;
        juce::Rectangle<int> undo, redo;
    } cases[] = {
        {74, {0, 0, 34, 30}, {40, 0, 34, 30}}, {90, {0, 0, 34, 30}, {40, 0, 34, 30}},
        {50, {0, 0, 34, 30}, {40, 0, 10, 30}}, {37, {0, 0, 34, 30}, {37, 0, 0, 30}},
        {20, {0, 0, 20, 30}, {20, 0, 0, 30}},
    };
    UndoButtons buttons;
    for (const auto& c : cases)
    {
        buttons.setSize (c.width, 30);
        EXPECT_EQ (buttons.undoButton.getBounds(), c.undo) << c.width;
        EXPECT_EQ (buttons.redoButton.getBounds(), c.redo) << c.width;
    }
}

//==============================================================================
namespace
{
juce::Image paintButton (OrvaneLookAndFeel& lf, bool isUndo, bool enabled, int w, int h)
{
    UndoButtons::HookButton b (isUndo ? "UNDO" : "REDO", isUndo);
    b.setLookAndFeel (&lf);
    b.setSize (w, h);
    b.setEnabled (enabled);
    auto image = ov::ui::test::snapshot (b);
    b.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST (UndoButtons, HookIconColourMirrorAndCentre)
{
    OrvaneLookAndFeel lf;
    const auto text = ov::ui::defaultPalette().entry (9);

    // 33 x 31 puts the arrow's shaft on pixel centres: row 13, x 12..17 lie fully inside it.
    const auto on = paintButton (lf, true, true, 33, 31);
    const auto off = paintButton (lf, true, false, 33, 31);
    for (int x = 12; x <= 17; ++x)
    {
        EXPECT_TRUE (ov::ui::test::near (on.getPixelAt (x, 13), text, 1)) << x;
        const auto dim = off.getPixelAt (x, 13);
        EXPECT_NEAR (dim.getAlpha(), 115, 1) << x; // 0.45 of opaque
        // With alpha forced to opaque only the colour is compared. The tolerance is wider than for
        // the enabled icon because an 8-bit colour stored premultiplied at this alpha loses
        // precision when it is divided back out.
        EXPECT_TRUE (ov::ui::test::near (dim.withAlpha ((juce::uint8) 255), text, 3)) << x;
    }

    // Redo is undo mirrored about the button's centre line.
    const auto redo = paintButton (lf, false, true, 33, 31);
    // In an image 33 pixels wide column x mirrors to 32 - x, so 0 pairs with 32 and column 16 with
    // itself. Only alpha is compared, and the worst difference is kept.
    int worst = 0;
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 33; ++x)
            worst = std::max (worst, std::abs (on.getPixelAt (x, y).getAlpha() -
                                               redo.getPixelAt (32 - x, y).getAlpha()));
    EXPECT_LE (worst, 2);

    // Narrower than the icon: it stays centred and is clipped, not moved (ox = -2 against 8).
    // The rasteriser may round a clipped edge a little differently, so a few pixels may differ.
    const auto wide = paintButton (lf, true, true, 32, 31);
    // Both widths are even, so the centred icon starts on a whole pixel in each, and column x here
    // matches column x + 10 in the wide image: 8 - (-2) = 10.
    const auto narrow = paintButton (lf, true, true, 12, 31);
    int icon = 0, differing = 0;
    // Inside the narrow button's face, clear of its outline (the face keeps room for a focus
    // ring inside the bounds); the icon's rows are 7.5 to 23.5.
    for (int y = 7; y < 25; ++y)
        for (int x = 4; x < 8; ++x)
        {
            const int a = narrow.getPixelAt (x, y).getAlpha();
            differing += std::abs (a - wide.getPixelAt (x + 10, y).getAlpha()) > 8 ? 1 : 0;
            // Counts clearly painted pixels. Without this, two empty areas would match and the
            // comparison would prove nothing.
            icon += a > 128 ? 1 : 0;
        }
    EXPECT_LE (differing, 4);
    EXPECT_GT (icon, 10);
}

namespace
{
// The buttons in a header's side slot, above the four enabled combinations.
struct Board : juce::Component
{
    explicit Board (OrvaneLookAndFeel& lf)
    {
        setLookAndFeel (&lf);
        setSize (560, 150);
        addAndMakeVisible (header);
        header.setBounds (0, 8, 560, 44);
        header.bypassButton.setToggleState (true, juce::dontSendNotification);
        presetBox.getProperties().set ("dg.style", "preset");
        header.setSlot (ov::ui::Header::presetSlotIndex, &presetBox);
        header.setSlot (ov::ui::Header::sideSlotIndex, &inHeader, 74);
        inHeader.undoButton.setEnabled (true);

        // Bit 0 of i switches undo off and bit 1 switches redo off, so the pairs show both on,
        // redo only, undo only, and neither.
        for (int i = 0; i < 4; ++i)
        {
            auto& b = pairs[i];
            b.undoButton.setEnabled ((i & 1) == 0);
            b.redoButton.setEnabled ((i & 2) == 0);
            addAndMakeVisible (b);
            b.setBounds (30 + i * 130, 90, 74, 30);
        }
        header.refreshHalo();
    }
    ~Board() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics& g) override { g.fillAll (ov::ui::activePalette->background); }

    ov::ui::Header header;
    juce::TextButton presetBox{juce::String::fromUTF8 ("FACTORY \xc2\xb7 Init")};
    UndoButtons inHeader;
    UndoButtons pairs[4];
};
} // namespace

TEST (UndoButtons, ScreenshotsWithNeonOnAndOff)
{
    OrvaneLookAndFeel lf;
    auto prefs = ov::ui::appearance::Prefs::getShared();
    Board board (lf);

    auto shoot = [&] (bool neon)
    {
        prefs->neon = neon;
        OrvaneLookAndFeel::applyPalette (lf, ov::ui::defaultPalette(), neon);
        board.header.refreshHalo();
        return board.createComponentSnapshot (board.getLocalBounds(), true, 2.0f);
    };
    const auto on = shoot (true);
    const auto off = shoot (false);
    ov::ui::test::writeScreenshot (on, "undo-buttons-neon-on");
    ov::ui::test::writeScreenshot (off, "undo-buttons-neon-off");

    // The buttons never glow: their pixels are the same either way.
    for (auto& pair : board.pairs)
    {
        // The images are at scale 2, so the bounds are doubled; two more pixels on each side would
        // catch a glow that spills over. The first pair at 30, 90, 74 x 30 gives 58, 178, 152 x
        // 64.
        const auto area = (pair.getBounds() * 2).expanded (2);
        EXPECT_TRUE (
            ov::ui::test::identical (on.getClippedImage (area), off.getClippedImage (area)));
    }

    // The preferences object is shared, so a neon setting left off could carry over into later
    // tests in the same process.
    prefs->neon = true;
    OrvaneLookAndFeel::applyPalette (lf, ov::ui::defaultPalette(), true);
}

//==============================================================================
// Keys reach the buttons through the editor they listen to; needs a real window.
TEST (UndoButtonsOnScreen, KeysPressedInTheKeySourceStepTheHistory)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no display";

    Rig r;
    drag (*r.processor.time, {40.0f});
    drag (*r.processor.mode, {2.0f});

    juce::Component editor;
    editor.setSize (300, 100);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    const juce::KeyPress ctrlZ ('z', juce::ModifierKeys::ctrlModifier, 'z');
    const juce::KeyPress ctrlShiftZ (
        'z',
        juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier),
        'Z');

    {
        // The inner scope destroys the buttons while the editor and its window still exist, so the
        // key check after it can show that no listener was left behind.
        UndoButtons buttons;
        editor.addAndMakeVisible (buttons);
        buttons.attach (&r.history, &editor);
        EXPECT_TRUE (peer->handleKeyPress (ctrlZ));
        EXPECT_EQ (r.history.undoStack.size(), 1u);
        EXPECT_TRUE (peer->handleKeyPress (ctrlShiftZ));
        EXPECT_EQ (r.history.undoStack.size(), 2u);

        buttons.attach (&r.history, nullptr); // gives the editor's keys back
        EXPECT_FALSE (peer->handleKeyPress (ctrlZ));
        EXPECT_EQ (r.history.undoStack.size(), 2u);

        // Attached to the editor again so that the destructor has a key listener to remove.
        buttons.attach (&r.history, &editor);
    }
    // Gone with its destructor: the editor's keys reach nothing.
    EXPECT_FALSE (peer->handleKeyPress (ctrlZ));
    EXPECT_EQ (r.history.undoStack.size(), 2u);
    editor.removeFromDesktop();
}
