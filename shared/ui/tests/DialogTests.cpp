/*
 * Drives the confirm, name-prompt and message modes of a dialog by calling its key, mouse and
 * button handlers directly, so no window or real keyboard focus is needed. A fixture places the
 * dialog over an 800 x 500 parent, and its callbacks append words to one string log. Comparing
 * that log with an exact string shows which callback ran, in what order and how often. The last
 * test checks the ids, the hint and the error note of the preset dialog, which is never shown.
 */
#include "TestHelpers.h"
#include "ov_ui/Dialogs.h"

using namespace ov::ui;
using namespace ov::ui::test;

namespace
{
// Member order matters: the dialog is built from lf, so lf is declared first and outlives it. The
// callbacks capture this, so a fixture must stay where it was built.
struct Fixture
{
    Fixture()
        : dialog (lf)
    {
        editor.setSize (800, 500);
        // Added hidden, so a dialog that is visible later was made so by a show call.
        editor.addChildComponent (dialog);
        dialog.setBounds (editor.getLocalBounds());
    }

    void confirm (ConfirmDialog::Style style = {})
    {
        dialog.showConfirm (
            "Clear all bands?", "All bands are removed.", "Clear", [this] { log += "ok;"; },
            [this] { log += "cancel;"; }, style);
    }

    void prompt (ConfirmDialog::Style style = {})
    {
        dialog.showNamePrompt (
            "Save preset", "Name it.", "  Warm  ", "Save",
            [] (const juce::String& name)
            {
                // The first flag decides whether OK is enabled. The text becomes check.message.
                return name.isEmpty() ? ConfirmDialog::NameCheck{false, "Enter a name", true}
                                      : ConfirmDialog::NameCheck{true, "Fine", false};
            },
            [this] (const juce::String& name) { log += "accept:" + name + ";"; },
            [this] { log += "cancel;"; }, style);
    }

    bool press (int key, juce::ModifierKeys mods = {})
    {
        // Returns whether the dialog consumed the key, which can be true even when the key does
        // nothing.
        return dialog.keyPressed (juce::KeyPress (key, mods, 0));
    }

    OrvaneLookAndFeel lf;
    juce::Component editor;
    ConfirmDialog dialog;
    juce::String log;
};

const int ret = juce::KeyPress::returnKey, esc = juce::KeyPress::escapeKey,
          space = juce::KeyPress::spaceKey, tab = juce::KeyPress::tabKey,
          left = juce::KeyPress::leftKey, right = juce::KeyPress::rightKey;
} // namespace

TEST (ConfirmDialog, ConfirmKeysMoveTheRingAndPressTheFocusedButton)
{
    struct Case
    {
        std::vector<int> keys;
        int kind;
        const char* log;
    };
    // Kinds 0 and 2 start on cancel, kind 1 on OK. With two buttons the ring wraps, so left and
    // right both reach the other one and two tabs come back: tab, tab, space from cancel gives
    // "cancel;".
    const Case cases[] = {
        {{ret}, 0, "cancel;"},
        {{space}, 0, "cancel;"},
        {{right, ret}, 0, "ok;"},
        {{left, space}, 0, "ok;"},
        {{tab, tab, space}, 0, "cancel;"},
        {{esc}, 0, "cancel;"},
        {{ret}, 1, "ok;"},
        {{right, space, esc}, 1, "cancel;"},
        {{right, ret}, 2, "ok;"},
        {{'x', ret, ret, esc}, 0, "cancel;"}, // nothing runs twice or after hiding
    };
    for (const auto& c : cases)
    {
        Fixture f;
        ConfirmDialog::Style style;
        style.kind = c.kind;
        f.confirm (style);
        EXPECT_TRUE (f.dialog.isVisible());
        for (int key : c.keys)
            EXPECT_TRUE (f.press (key)); // every key is consumed
        EXPECT_EQ (f.log, c.log) << "kind " << c.kind;
        EXPECT_FALSE (f.dialog.isVisible());
    }
}

TEST (ConfirmDialog, ModifiedKeysCountOnlyForTab)
{
    Fixture f;
    f.confirm();
    f.press (ret, juce::ModifierKeys::shiftModifier);
    f.press (esc, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (f.log, "");
    // Shift+tab steps backwards from cancel and wraps to OK, index 1.
    f.press (tab, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (f.dialog.getFocusIndex(), 1);
    f.press (ret);
    EXPECT_EQ (f.log, "ok;");
}

TEST (ConfirmDialog, StayingOpenOnAcceptKeepsCallbacksUntilClosed)
{
    Fixture f;
    ConfirmDialog::Style style;
    // Accepting now leaves the dialog open with its callbacks in place, so two clicks log "ok;"
    // twice. Cancel still closes it.
    style.hideOnAccept = false;
    f.confirm (style);
    f.dialog.okButton.onClick();
    f.dialog.okButton.onClick();
    EXPECT_TRUE (f.dialog.isVisible());
    f.dialog.cancelButton.onClick();
    EXPECT_EQ (f.log, "ok;ok;cancel;");

    f.log.clear();
    f.confirm (style);
    // Closing this way runs neither callback and drops both, so the return key and a direct accept
    // afterwards log nothing.
    f.dialog.closeQuietly();
    f.press (ret);
    f.dialog.accept();
    EXPECT_EQ (f.log, "");
}

TEST (ConfirmDialog, NamePromptValidatesAndTrims)
{
    Fixture f;
    f.prompt();
    EXPECT_EQ (f.dialog.getMode(), ConfirmDialog::nameMode);
    EXPECT_TRUE (f.dialog.nameEditor.isVisible());
    EXPECT_TRUE (f.dialog.okButton.isEnabled());

    // Passing false suppresses the editor's change message, so validateName has to be called by
    // hand. The three spaces are trimmed before the check, which therefore sees an empty name.
    f.dialog.nameEditor.setText ("   ", false);
    f.dialog.validateName();
    EXPECT_FALSE (f.dialog.okButton.isEnabled());
    EXPECT_EQ (f.dialog.check.message, "Enter a name");
    // Return can arrive through the text field or through the dialog itself, and a failed check
    // has to block both routes.
    f.dialog.nameEditor.onReturnKey();
    f.press (ret);
    EXPECT_EQ (f.log, "");
    EXPECT_TRUE (f.dialog.isVisible());

    f.dialog.nameEditor.setText ("  Warm pad ", false);
    f.dialog.validateName();
    EXPECT_TRUE (f.dialog.okButton.isEnabled());
    EXPECT_EQ (f.dialog.check.message, "Fine");
    f.press (ret);
    EXPECT_EQ (f.log, "accept:Warm pad;");
    EXPECT_FALSE (f.dialog.isVisible());

    f.log.clear();
    f.prompt();
    // Escape in the field cancels and hides, so the second escape, sent to the dialog, adds
    // nothing.
    f.dialog.nameEditor.onEscapeKey();
    f.press (esc);
    EXPECT_EQ (f.log, "cancel;");
}

TEST (ConfirmDialog, MessageModeAndOutsideClicks)
{
    {
        Fixture f;
        f.dialog.showMessage ("Saved", "Done.", [&f] { f.log += "ok;"; });
        EXPECT_FALSE (f.dialog.cancelButton.isVisible());
        // With OK as the only button, escape runs the OK callback, once.
        f.press (esc);
        f.press (esc);
        EXPECT_EQ (f.log, "ok;");
    }
    for (int mode = 0; mode < 3; ++mode)
    {
        Fixture f;
        if (mode == 0)
            f.confirm();
        else if (mode == 1)
            f.prompt();
        else
            f.dialog.showMessage ("Saved", "Done.", [&f] { f.log += "ok;"; });
        const auto card = f.dialog.getCardBounds();
        // Five pixels below the card's top edge is still inside it, so the click is ignored. The
        // point (3, 3) lies outside the centred card and dismisses the dialog, which counts as OK
        // in message mode.
        f.dialog.mouseDown (
            mouseEvent (f.dialog, (float) card.getCentreX(), (float) card.getY() + 5));
        EXPECT_TRUE (f.dialog.isVisible());
        f.dialog.mouseDown (mouseEvent (f.dialog, 3, 3));
        EXPECT_EQ (f.log, mode == 2 ? "ok;" : "cancel;") << mode;
    }
}

TEST (ConfirmDialog, CardSizeAndLabelsDoNotStick)
{
    struct Case
    {
        int width, lines;
        bool name;
        juce::Point<int> size;
    };
    // Widths below 320 are raised to 320. Height is 170 for up to two message lines, plus 18 for
    // each further line and 66 for the name field: five lines with a name give 170 + 54 + 66 =
    // 290.
    const Case cases[] = {
        {420, 2, false, {420, 170}}, {420, 2, true, {420, 236}}, {200, 2, false, {320, 170}},
        {420, 5, false, {420, 224}}, {420, 5, true, {420, 290}}, {420, 1, false, {420, 170}},
    };
    for (const auto& c : cases)
    {
        Fixture f;
        ConfirmDialog::Style style;
        style.width = c.width;
        style.messageLines = c.lines;
        if (c.name)
            f.prompt (style);
        else
            f.confirm (style);
        const auto card = f.dialog.getCardBounds();
        EXPECT_EQ (juce::Point<int> (card.getWidth(), card.getHeight()), c.size);
        EXPECT_EQ (card.getCentre(), f.dialog.getLocalBounds().getCentre());
        EXPECT_TRUE (card.contains (f.dialog.okButton.getBounds()));
        EXPECT_TRUE (card.contains (f.dialog.cancelButton.getBounds()));
    }

    Fixture f;
    ConfirmDialog::Style keep;
    keep.cancelLabel = "Keep";
    f.confirm (keep);
    EXPECT_EQ (f.dialog.cancelButton.getButtonText(), "Keep");
    // Shown again over the open dialog with a default style, which must bring back the default
    // cancel label.
    f.confirm();
    EXPECT_EQ (f.dialog.cancelButton.getButtonText(), "Cancel");
    EXPECT_EQ (f.dialog.okButton.getButtonText(), "Clear");

    // Button widths follow the dialog's own look-and-feel, also while no parent hands it down.
    const juce::String label = "Replace the preset now";
    f.dialog.showConfirm ("Replace?", "", label, {}, {}, {});
    EXPECT_EQ (f.dialog.okButton.getWidth(),
               (int) std::ceil (sansFont (13.0f, true).getStringWidthFloat (label)) + 32);
}

TEST (ConfirmDialog, CallbackMayShowTheDialogAgain)
{
    Fixture f;
    // The OK callback reopens the dialog while the first accept is still running, so accepting
    // must not hide it or clear its callbacks after the callback returns.
    f.dialog.showConfirm (
        "First", "", "OK",
        [&f] { f.dialog.showMessage ("Second", "", [&f] { f.log += "second;"; }); }, {}, {});
    // Moves from cancel to OK. The second dialog needs no such step, having only OK.
    f.press (right);
    f.press (ret);
    EXPECT_TRUE (f.dialog.isVisible());
    EXPECT_EQ (f.dialog.getTitleText(), "Second");
    f.press (ret);
    EXPECT_EQ (f.log, "second;");
}

TEST (PresetDialog, IdsHintAndErrorNote)
{
    OrvaneLookAndFeel lf;
    ov::presets::PresetDialog dialog (lf);
    EXPECT_EQ (dialog.getComponentID(), "presetDialog");
    EXPECT_EQ (dialog.cancelButton.getComponentID(), "presetCancel");
    EXPECT_EQ (dialog.okButton.getComponentID(), "presetOk");
    EXPECT_EQ (dialog.nameEditor.getComponentID(), "presetName");
    EXPECT_EQ (dialog.nameEditor.getTextToShowWhenEmpty(), "Preset name");
    // An error reuses the name check's note, marked as a warning.
    dialog.showError ("The preset could not be written");
    EXPECT_EQ (dialog.check.message, "The preset could not be written");
    EXPECT_TRUE (dialog.check.warning);
}
