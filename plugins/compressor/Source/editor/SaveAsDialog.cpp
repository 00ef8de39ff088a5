/*
 * Shows a card with a name field and leaves the decision on the name to onSubmit. OK and Return
 * lead to submit, CANCEL and Escape to cancel, whether the key arrives through the field's
 * callbacks or keyPressed, and both return at once while the dialog is hidden. A refusal is kept
 * in errorText, which paint draws until the next edit. Hiding the component gives the keyboard
 * back through visibilityChanged.
 */
#include "editor/SaveAsDialog.h"

#include <ov_ui/LookAndFeel.h>
#include <ov_ui/Palette.h>

namespace ovcui
{
SaveAsDialog::SaveAsDialog()
{
    // The field copies these colours now, while paint reads the active palette on each call; after
    // a palette change they have to be set again to follow it.
    const auto& p = *ov::ui::activePalette;
    nameEditor.setFont (ov::ui::sansFont (15.0f, false));
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setIndents (8, 6);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, p.field);
    nameEditor.setColour (juce::TextEditor::textColourId, p.textBright);
    nameEditor.setColour (juce::TextEditor::outlineColourId, p.outline);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, p.accentBright);
    nameEditor.onReturnKey = [this] { submit(); };
    nameEditor.onEscapeKey = [this] { cancel(); };
    // The error belongs to the text that was refused, so the first edit removes it.
    nameEditor.onTextChange = [this]
    {
        if (errorText.isNotEmpty())
        {
            errorText.clear();
            repaint();
        }
    };
    addAndMakeVisible (nameEditor);

    okButton.onClick = [this] { submit(); };
    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setVisible (false);
}

void SaveAsDialog::submit()
{
    if (!isVisible())
        return;
    // Without an onSubmit the answer counts as empty, and the dialog closes as if the name had
    // been taken.
    const auto error = onSubmit ? onSubmit (nameEditor.getText()) : juce::String();
    if (error.isNotEmpty())
    {
        errorText = error;
        repaint();
        return;
    }
    // onCancel follows a successful save too, so it means "the dialog has closed". Hiding first
    // makes a nested cancel or submit from that callback return at its visibility test.
    setVisible (false);
    if (onCancel)
        onCancel();
}

void SaveAsDialog::cancel()
{
    if (!isVisible())
        return;
    setVisible (false);
    if (onCancel)
        onCancel();
}

void SaveAsDialog::takeKeyboard()
{
    // Only a window on the screen has a keyboard.
    if (nameEditor.isShowing())
        keyboardClaim.claim (nameEditor, *this);
}

void SaveAsDialog::visibilityChanged()
{
    // Covers every way of hiding. Showing claims nothing: the owner calls takeKeyboard once the
    // field is on the screen.
    if (!isVisible())
        keyboardClaim.release();
}

bool SaveAsDialog::keyPressed (const juce::KeyPress& key)
{
    // Every key stays here: none reaches the editor or the host while the dialog is up.
    if (isVisible() && !key.getModifiers().isAnyModifierKeyDown())
    {
        if (key.getKeyCode() == juce::KeyPress::escapeKey)
            cancel();
        else if (key.getKeyCode() == juce::KeyPress::returnKey)
            submit();
    }
    return true;
}

juce::Rectangle<int> SaveAsDialog::cardBounds() const
{
    // At 940 x 620 the card is 420 wide at x 260, y 232; below 452 it narrows to keep 16 pixels
    // each side.
    const int cw = std::min (getWidth() - 32, 420);
    return {(getWidth() - cw) / 2, (getHeight() - cardHeight) / 2, cw, cardHeight};
}

void SaveAsDialog::resized()
{
    const auto card = cardBounds();
    const int inner = card.getWidth() - 40;
    nameEditor.setBounds (card.getX() + 20, card.getY() + 40, inner, 34);

    // CANCEL is placed first, from the right edge; OK gets what remains, held at zero so that a
    // narrow card never gives it a negative width.
    const int cancelWidth = std::min (inner, 96);
    const int cancelX = card.getRight() - 20 - cancelWidth;
    cancelButton.setBounds (cancelX, card.getY() + 108, cancelWidth, 32);
    const int okWidth = std::min (96, std::max (cancelX - 10 - (card.getX() + 20), 0));
    okButton.setBounds (cancelX - 10 - okWidth, card.getY() + 108, okWidth, 32);
}

void SaveAsDialog::paint (juce::Graphics& g)
{
    const auto& p = *ov::ui::activePalette;
    g.fillAll (p.scrim);

    const auto card = cardBounds();
    const auto cardArea = card.toFloat();
    g.setColour (p.well);
    g.fillRoundedRectangle (cardArea, 10.0f);
    g.setColour (p.outline);
    g.drawRoundedRectangle (cardArea.reduced (0.5f), 10.0f, 1.0f);

    const int inner = card.getWidth() - 40;
    g.setColour (p.textDim);
    g.setFont (ov::ui::sansFont (11.0f, true));
    g.drawText ("SAVE PRESET AS", card.getX() + 20, card.getY() + 16, inner, 24,
                juce::Justification::centredLeft, true);

    g.setColour (p.red38);
    g.setFont (ov::ui::sansFont (12.0f, false));
    g.drawText (errorText, card.getX() + 20, card.getY() + 78, inner, 18,
                juce::Justification::centredLeft, true);
}
} // namespace ovcui
