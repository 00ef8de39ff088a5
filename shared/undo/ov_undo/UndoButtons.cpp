/*
 * Draws the two arrow buttons and turns clicks and keys into steps of an attached UndoHistory.
 * Clicks and Ctrl+Z both end in step(), which moves one step between the history's two stacks and
 * then refreshes the buttons. The history's change messages lead to refresh() as well, and a timer
 * makes the history take in what other threads left for it. Without a history the buttons stay
 * disabled and keys pass through.
 */
#include "ov_undo/UndoButtons.h"

#include <ov_ui/LookAndFeel.h>

namespace ov::undo
{

UndoButtons::HookButton::HookButton (const juce::String& name, bool undoDirection)
    : juce::Button (name)
    , isUndo (undoDirection)
{
}

void UndoButtons::HookButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, juce::Colours::transparentBlack, highlighted, down);

    juce::Colour colour (0xffbbc1bd);
    if (auto* own = dynamic_cast<ov::ui::OrvaneLookAndFeel*> (&lf))
        colour = own->colour (2); // palette entry 9
    const float factor = isEnabled() ? 1.0f : 0.45f;
    // A disabled button keeps its colour at 45% of the alpha: 255 becomes 115.
    colour = colour.withAlpha (
        (juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * factor)));

    // A 16 x 16 figure centred in the button; redo is undo mirrored.
    const float ox = (float) (getWidth() - 16) / 2.0f;
    const float oy = (float) (getHeight() - 16) / 2.0f;
    // Only x is flipped for redo, so the arrow's tip at x = 2.5 lands at 13.5 while y stays as it
    // is.
    const auto at = [this, ox, oy] (float x, float y)
    { return juce::Point<float> (ox + (isUndo ? x : 16.0f - x), oy + y); };

    juce::Path arrow;
    arrow.startNewSubPath (at (6.5f, 2.0f));
    arrow.lineTo (at (2.5f, 6.0f));
    arrow.lineTo (at (6.5f, 10.0f));
    arrow.startNewSubPath (at (2.5f, 6.0f));
    arrow.lineTo (at (10.0f, 6.0f));
    arrow.cubicTo (at (15.0f, 6.0f), at (15.0f, 14.0f), at (10.0f, 14.0f));
    arrow.lineTo (at (6.0f, 14.0f));

    g.setColour (colour);
    g.strokePath (arrow, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
}

//==============================================================================
UndoButtons::UndoButtons()
{
    for (auto* b : {&undoButton, &redoButton})
    {
        const bool undo = b->isUndo;
        b->setTitle (undo ? "Undo" : "Redo");
        b->setTooltip (undo ? "Undo (Ctrl+Z)" : "Redo (Ctrl+Shift+Z)");
        b->setWantsKeyboardFocus (false);
        b->onClick = [this, undo] { step (!undo); };
        addAndMakeVisible (*b);
    }
    undoButton.setComponentID ("undo");
    redoButton.setComponentID ("redo");
    refresh();
}

UndoButtons::~UndoButtons()
{
    if (history != nullptr)
        history->removeChangeListener (this);
    // Nulled before refresh(), which then only disables the buttons and does not touch the
    // history.
    history = nullptr;
    stopTimer();
    refresh();
    if (keySource != nullptr)
        keySource->removeKeyListener (this);
    keySource = nullptr;
}

void UndoButtons::attach (UndoHistory* newHistory, juce::Component* newKeySource)
{
    // The old history is let go before the new one is followed, so attaching the same one again
    // leaves a single registration. The key source below is handled the same way.
    if (history != nullptr)
        history->removeChangeListener (this);
    history = newHistory;

    if (history == nullptr)
    {
        stopTimer();
    }
    else
    {
        history->addChangeListener (this);
        startTimer (100);
    }
    refresh();

    if (keySource != nullptr)
        keySource->removeKeyListener (this);
    keySource = newKeySource;
    if (keySource != nullptr)
        keySource->addKeyListener (this);
}

void UndoButtons::refresh()
{
    bool canUndo = false, canRedo = false;
    if (history != nullptr)
    {
        // Synced before the stacks are read: a waiting reset empties them, and a waiting gesture
        // end may add a step.
        history->syncPending();
        // Dark while a knob is held: the history refuses to step then.
        const bool idle = history->nothingOpen();
        canUndo = idle && !history->undoStack.empty();
        canRedo = idle && !history->redoStack.empty();
    }
    undoButton.setEnabled (canUndo);
    redoButton.setEnabled (canRedo);
}

void UndoButtons::resized()
{
    const int w = getWidth(), h = getHeight();
    // Undo takes its width first, then the gap, and redo gets what is left, so no width goes
    // negative. At 100 wide they get 34, 6 and 34; at 50, 34, 6 and 10; at 20, undo has all 20 and
    // redo none.
    const int undoWidth = juce::jmin (w, 34);
    const int gap = juce::jmin (w - undoWidth, 6);
    const int redoWidth = juce::jmin (w - undoWidth - gap, 34);
    undoButton.setBounds (0, 0, undoWidth, h);
    redoButton.setBounds (undoWidth + gap, 0, redoWidth, h);
}

void UndoButtons::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void UndoButtons::timerCallback()
{
    // No refresh is needed here: when the sync closes a transaction, the history sends a change
    // message, and that refreshes the buttons.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (history != nullptr && mm != nullptr && mm->isThisTheMessageThread())
        history->syncPending();
}

bool UndoButtons::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (history == nullptr)
        return false;
    const auto mods = key.getModifiers();
    // The key code is compared in upper case, so 'z' and 'Z' both match. Shift is left out of the
    // test because it picks the direction below.
    if (!mods.isCtrlDown() || mods.isAltDown() ||
        juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) != 'Z')
        return false;
    step (mods.isShiftDown());
    return true;
}

void UndoButtons::step (bool redo)
{
    if (history != nullptr)
    {
        if (redo)
            history->transferStep (history->redoStack, history->undoStack, true);
        else
            history->transferStep (history->undoStack, history->redoStack, false);
    }
    // Refreshed at once, because the history's own change message is delivered later.
    refresh();
}

} // namespace ov::undo
