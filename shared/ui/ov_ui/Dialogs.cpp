/*
 * Runs one modal-looking card that serves as a yes/no question, a name prompt or a plain message.
 * A public show function stores the callbacks and resets the check result, then hands over to
 * show, which sets the mode that layout, painting and key handling branch on. Clicks, keys and the
 * name field all end in accept or cancel, which take the callbacks out before running them, so a
 * callback may open the dialog again. The preset variant at the end reuses all of this with its
 * own IDs, a name length limit and a way to post an error note.
 */
#include "ov_ui/Dialogs.h"
#include "ov_ui/LookAndFeel.h"

#include <cmath>

namespace ov::ui
{

namespace
{
// Matches the key only without Shift, Ctrl or Alt, so Ctrl+Return, for example, does not accept.
bool plainKey (const juce::KeyPress& key, int code)
{
    const auto m = key.getModifiers();
    return key.getKeyCode() == code && !m.isShiftDown() && !m.isCtrlDown() && !m.isAltDown();
}

// Card height, name field position and message painting all take the line count from here, so they
// agree: a style asking for 0 lines still gets room for 2.
int linesOf (const ConfirmDialog::Style& s)
{
    return std::max (s.messageLines, 2);
}
} // namespace

// The cast gives null for any other look-and-feel; paint then falls back to the active palette and
// textButtonWidth to the button's own look-and-feel.
ConfirmDialog::ConfirmDialog (juce::LookAndFeel& lf)
    : lookAndFeel (dynamic_cast<OrvaneLookAndFeel*> (&lf))
{
    cancelButton.setComponentID ("confirmCancel");
    cancelButton.getProperties().set ("dg.style", "chip");
    okButton.setComponentID ("confirmOk");
    okButton.getProperties().set ("dg.style", "learn");
    for (auto* b : {&cancelButton, &okButton})
    {
        // The buttons never take the focus, even when clicked, so Return, Space and Tab keep
        // arriving in keyPressed, which tracks the chosen button in focusIndex.
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (b);
    }
    cancelButton.onClick = [this] { cancel(); };
    okButton.onClick = [this] { accept(); };

    setWantsKeyboardFocus (true);
    setTitle ("Dialog");
    setComponentID ("confirmDialog");

    nameEditor.setComponentID ("confirmName");
    nameEditor.setTitle ("Name");
    nameEditor.setFont (sansFont (15.0f, false));
    nameEditor.setIndents (10, 7);
    nameEditor.onReturnKey = [this]
    {
        // check holds the verdict on the current text, as each edit runs validateName; a refused
        // name leaves the prompt open.
        if (check.ok)
            accept();
    };
    nameEditor.onEscapeKey = [this] { cancel(); };
    nameEditor.onTextChange = [this] { validateName(); };
    addChildComponent (nameEditor);
    setVisible (false);
}

ConfirmDialog::~ConfirmDialog() = default;

// Every way of closing goes through setVisible (false), so the keyboard is given back here once
// for all of them.
void ConfirmDialog::visibilityChanged()
{
    if (!isVisible())
        keyboardClaim.release();
}

// nameCheck and check are left alone; each public show function sets both anew.
void ConfirmDialog::clearCallbacks()
{
    onOk = nullptr;
    onCancel = nullptr;
    onAccept = nullptr;
}

// Common tail of the three public show functions, which must set their callbacks and check first.
// OK starts enabled and focusIndex starts at 0, the Cancel button, so with style kind 0 a hasty
// Return declines.
void ConfirmDialog::show (int newMode, juce::String newTitle, juce::String newMessage,
                          juce::String okLabel, Style newStyle)
{
    title = std::move (newTitle);
    message = std::move (newMessage);
    style = std::move (newStyle);
    mode = newMode;
    focusIndex = 0;

    okButton.setButtonText (okLabel);
    okButton.setTitle (okLabel);
    const auto cancelText =
        style.cancelLabel.isNotEmpty() ? style.cancelLabel : juce::String ("Cancel");
    cancelButton.setButtonText (cancelText);
    cancelButton.setTitle (cancelText);

    nameEditor.setVisible (mode == nameMode);
    cancelButton.setVisible (mode != messageMode);
    okButton.setEnabled (true);
    setDescription (message);

    setVisible (true);
    toFront (false);
    // Called by hand because mode, labels and line count move the children even when the dialog's
    // own size stays the same.
    resized();
    repaint();
    if (isShowing())
        keyboardClaim.claim (*this, *this);
}

void ConfirmDialog::showConfirm (juce::String newTitle, juce::String newMessage,
                                 juce::String okLabel, std::function<void()> ok,
                                 std::function<void()> cancelled, Style s)
{
    onOk = std::move (ok);
    onCancel = std::move (cancelled);
    onAccept = nullptr;
    nameCheck = nullptr;
    // Drops the note of an earlier use, which paint would otherwise draw on this card.
    check = {};
    show (confirmMode, std::move (newTitle), std::move (newMessage), std::move (okLabel),
          std::move (s));
}

void ConfirmDialog::showNamePrompt (juce::String newTitle, juce::String newMessage,
                                    juce::String initialName, juce::String okLabel,
                                    std::function<NameCheck (const juce::String&)> checkName,
                                    std::function<void (const juce::String&)> accepted,
                                    std::function<void()> cancelled, Style s)
{
    onAccept = std::move (accepted);
    onCancel = std::move (cancelled);
    onOk = nullptr;
    nameCheck = std::move (checkName);
    check = {};
    // Set without a change notification; the check runs once at the end, when the mode is in
    // place.
    nameEditor.setText (initialName, false);
    show (nameMode, std::move (newTitle), std::move (newMessage), std::move (okLabel),
          std::move (s));
    // show has just claimed the keyboard for the dialog itself; this second claim moves it to the
    // name field.
    if (isShowing())
        keyboardClaim.claim (nameEditor, *this);
    nameEditor.selectAll();
    // Has to follow show, which enables OK and sets the mode validateName tests; an unacceptable
    // initial name thus starts with OK disabled.
    validateName();
}

void ConfirmDialog::showMessage (juce::String newTitle, juce::String newMessage,
                                 std::function<void()> ok)
{
    onOk = std::move (ok);
    onCancel = nullptr;
    onAccept = nullptr;
    nameCheck = nullptr;
    check = {};
    show (messageMode, std::move (newTitle), std::move (newMessage), "OK", Style{});
}

void ConfirmDialog::closeQuietly()
{
    setVisible (false);
    clearCallbacks();
}

// Also the way a message is dismissed: it has no Cancel, so Escape or a click beside the card runs
// onOk there.
void ConfirmDialog::cancel()
{
    setVisible (false);
    // Moved to a local before clearing, so the callback can show the dialog again without its new
    // callbacks being wiped.
    auto callback = mode == messageMode ? std::move (onOk) : std::move (onCancel);
    clearCallbacks();
    if (callback)
        callback();
}

void ConfirmDialog::accept()
{
    if (mode == nameMode)
    {
        // Checks again for callers that did not come through the name field; this also replaces a
        // note left by showError.
        validateName();
        if (!check.ok)
            return;
    }
    // A copy of its own, so a callback that changes the name field does not change the name it was
    // given.
    const auto name = nameEditor.getText().trim();

    if (style.hideOnAccept || mode == messageMode)
    {
        setVisible (false);
        auto ok = std::move (onOk);
        auto accepted = std::move (onAccept);
        clearCallbacks();
        if (mode == nameMode)
        {
            if (accepted)
                accepted (name);
        }
        else if (ok)
        {
            ok();
        }
        return;
    }

    if (mode == nameMode)
    {
        // The dialog stays open and keeps its callbacks for another try. The callback runs from a
        // copy because it may call closeQuietly, which empties the member while the call is still
        // under way.
        if (auto accepted = onAccept)
            accepted (name);
    }
    else if (auto ok = onOk)
    {
        ok();
    }
}

void ConfirmDialog::validateName()
{
    if (mode != nameMode)
        return;
    // Without a check function any name passes, even an empty one. The check sees the trimmed
    // text, the same form accept hands on.
    check = nameCheck ? nameCheck (nameEditor.getText().trim()) : NameCheck{true, {}, false};
    okButton.setEnabled (check.ok);
    repaint();
}

// Two message lines give 134 + 36 = 170 px, or 236 px with the 66 px for the name field and its
// note. In an editor smaller than the card the origin goes negative and the card stays centred.
juce::Rectangle<int> ConfirmDialog::getCardBounds() const
{
    const int w = std::max (style.width, 320);
    const int h = 134 + 18 * linesOf (style) + (mode == nameMode ? 66 : 0);
    return {(getWidth() - w) / 2, (getHeight() - h) / 2, w, h};
}

int ConfirmDialog::textButtonWidth (juce::TextButton& button) const
{
    // The dialog's own look-and-feel decides the widths, also before it has a parent.
    auto& lf = lookAndFeel != nullptr ? static_cast<juce::LookAndFeel&> (*lookAndFeel)
                                      : button.getLookAndFeel();
    const auto font = lf.getTextButtonFont (button, 34);
    return (int) std::ceil (font.getStringWidthFloat (button.getButtonText()));
}

// Buttons are laid out from the right edge, OK first. Capping OK at the card width less 150 leaves
// Cancel its 96 px minimum: at 420 px the inner width is 376, OK gets at most 270, and 376 - 270 -
// 10 = 96.
void ConfirmDialog::resized()
{
    const auto c = getCardBounds();
    const int innerW = std::max (c.getWidth() - 44, 0);
    const int innerH = std::max (c.getHeight() - 40, 0);
    const int bh = std::min (innerH, 34);
    const int by = c.getY() + 20 + innerH - bh;

    const int okWanted = std::max (textButtonWidth (okButton) + 32, 112);
    const int okW = std::max (0, std::min ({innerW, c.getWidth() - 150, okWanted}));
    const int okX = c.getRight() - 22 - okW;
    okButton.setBounds (okX, by, okW, bh);

    const int leftOfOk = okX - (c.getX() + 22) - 10;
    const int cancelW =
        std::max (0, std::min ({leftOfOk, innerW - std::min (c.getWidth() - 150, okWanted) - 10,
                                std::max (textButtonWidth (cancelButton) + 32, 96)}));
    cancelButton.setBounds (okX - 10 - cancelW, by, cancelW, bh);

    if (mode == nameMode)
    {
        // With two lines the field starts 20 + 36 + 36 = 92 px below the card's top, where paint
        // ends the message, and is 34 px high; the buttons start at 182.
        const int ny = c.getY() + 20 + std::min (innerH - bh, 36 + 18 * linesOf (style));
        nameEditor.setBounds (c.getX() + 22, ny, innerW, std::max (0, std::min (by - ny, 34)));
    }
}

void ConfirmDialog::paint (juce::Graphics& g)
{
    const auto& p = *activePalette;
    const auto panel = lookAndFeel != nullptr ? lookAndFeel->panelColour : p.panel;
    const auto outline = lookAndFeel != nullptr ? lookAndFeel->outlineColour : p.outline;
    const auto text = lookAndFeel != nullptr ? lookAndFeel->textColour : p.text;
    const auto muted = lookAndFeel != nullptr ? lookAndFeel->mutedTextColour : p.textMuted;

    g.fillAll (juce::Colours::black.withAlpha (0.55f));
    const auto c = getCardBounds();
    juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 28, {0, 12})
        .drawForRectangle (g, c.reduced (4));
    g.setColour (panel);
    g.fillRoundedRectangle (c.toFloat(), 12.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (c.toFloat().reduced (0.5f), 12.0f, 1.0f);

    const int innerW = std::max (c.getWidth() - 44, 0);
    const int innerH = std::max (c.getHeight() - 40, 0);
    const int titleH = std::min (innerH, 24);
    g.setColour (text);
    g.setFont (sansFont (17.0f, true));
    g.drawText (title, juce::Rectangle<int> (c.getX() + 22, c.getY() + 20, innerW, titleH),
                juce::Justification::centredLeft, false);

    // Each block takes its height from what is left, so none gets a negative size. For a 170 px
    // card: 130 inner, 24 title, 8 gap, 98 left, of which the message uses 40.
    int left = innerH - titleH;
    const int gap = std::min (8, left);
    left -= gap;
    const int my = c.getY() + 20 + titleH + gap;
    const int mh = std::min (left, 4 + 18 * linesOf (style));
    g.setColour (muted);
    g.setFont (sansFont (13.0f, false));
    g.drawFittedText (message, juce::Rectangle<int> (c.getX() + 22, my, innerW, mh),
                      juce::Justification::topLeft, linesOf (style), 1.0f);

    if (check.message.isNotEmpty())
    {
        juce::Rectangle<int> box;
        if (mode == nameMode)
        {
            const auto e = nameEditor.getBounds();
            box = {e.getX(), e.getBottom() + 6, e.getWidth(), 18};
        }
        else
        {
            // Without a name field the note sits just above the buttons: in a 170 px card it
            // covers 94 to 112 px, and the buttons start at 116.
            const int m = std::max (0, std::min (innerH - 38, 18));
            box = {c.getX() + 22, c.getY() + innerH - 18 - m, innerW, m};
        }
        g.setColour (check.warning ? activeColours::amber : text);
        g.setFont (sansFont (12.5f, false));
        g.drawFittedText (check.message, box, juce::Justification::centredLeft, 1, 0.9f);
    }
}

// Drawn after the children so the buttons cannot cover the ring. faceArea is shifted by the
// button's position to get from its coordinates to the dialog's.
void ConfirmDialog::paintOverChildren (juce::Graphics& g)
{
    if (mode != confirmMode || style.kind != 0)
        return;
    const auto& focused = focusIndex == 1 ? okButton : cancelButton;
    g.setColour (activeColours::amber);
    // 3 px around the button's face, which keeps room for a ring inside the button's bounds.
    const auto face = faceArea (focused) + focused.getPosition().toFloat();
    g.drawRoundedRectangle (face.expanded (3.0f), 8.0f, 1.5f);
}

// Returns true for every key, used or not, so none travels on to the components behind the dialog.
bool ConfirmDialog::keyPressed (const juce::KeyPress& key)
{
    const bool ret = plainKey (key, juce::KeyPress::returnKey);
    const bool esc = plainKey (key, juce::KeyPress::escapeKey);
    const bool space = plainKey (key, juce::KeyPress::spaceKey);

    if (mode == messageMode)
    {
        if (ret || esc || space)
            cancel();
        return true;
    }
    if (mode == nameMode)
    {
        if (esc)
            cancel();
        else if (ret)
            accept();
        return true;
    }

    if (esc)
    {
        cancel();
        return true;
    }
    // No button choice here: Return accepts, while Space, Tab and the arrows are swallowed without
    // effect.
    if (style.kind == 1)
    {
        if (ret)
            accept();
        return true;
    }
    if (ret || space)
    {
        if (focusIndex == 1)
            accept();
        else
            cancel();
        return true;
    }
    // Tab is compared by key code alone, so Shift+Tab works too; with two buttons, both directions
    // are the same swap between 0 and 1.
    if (key.getKeyCode() == juce::KeyPress::tabKey || plainKey (key, juce::KeyPress::leftKey) ||
        plainKey (key, juce::KeyPress::rightKey))
    {
        focusIndex = 1 - focusIndex;
        repaint();
    }
    return true;
}

void ConfirmDialog::mouseDown (const juce::MouseEvent& e)
{
    if (!getCardBounds().contains (e.getPosition()))
        cancel();
}

} // namespace ov::ui

namespace ov::presets
{

// Runs after the base constructor, so these IDs and titles replace the general ones; show later
// overwrites the Save label with the one it is given.
PresetDialog::PresetDialog (juce::LookAndFeel& lf)
    : ConfirmDialog (lf)
{
    setTitle ("Preset dialog");
    setComponentID ("presetDialog");
    cancelButton.setComponentID ("presetCancel");
    okButton.setComponentID ("presetOk");
    okButton.setButtonText ("Save");
    nameEditor.setComponentID ("presetName");
    nameEditor.setInputRestrictions (64);
    nameEditor.setTextToShowWhenEmpty ("Preset name", ov::ui::activePalette->textMuted);
    nameEditor.setTitle ("Preset name");
}

PresetDialog::~PresetDialog() = default;

// Leaves check.ok as it was, so OK can be tried again. The note lasts until the next validation,
// such as an edit of the name, or the next show.
void PresetDialog::showError (juce::String text)
{
    check.message = std::move (text);
    check.warning = true;
    repaint();
}

} // namespace ov::presets
