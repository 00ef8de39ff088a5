/*
 * Checks the conversion between numbers and value text, then the knob, the I/O popup and the
 * settings panel that build on such text, buttons and rows. No window is opened: label text is set
 * with synchronous notification, and key and mouse events are handed straight to the component, so
 * each effect is complete when the call returns. Typed values are followed from the label to the
 * parameter and back to the reformatted label, with a log of the gestures on the way. The layout
 * tests write positions as sums so that margins and row heights can be read from them.
 */
#include "TestHelpers.h"
#include "ov_ui/Controls.h"

using namespace ov::ui;
using namespace ov::ui::test;

namespace
{
// The true minus sign, U+2212, not the ASCII hyphen. Formatted negatives use it, and the parser
// accepts both.
const juce::String minus = juce::String::charToString (0x2212);
}

TEST (ValueText, FormatRoundsSignsAndUnits)
{
    struct Case
    {
        double value;
        ValueFormat format;
        juce::String expected;
    };
    // The format holds the decimals, whether to show a plus, and the unit. The sign is decided
    // after rounding: -0.04 at one decimal becomes 0.0 with no sign, while -0.05 rounds away from
    // zero to 0.1 and keeps its minus. An empty or null unit adds no trailing space.
    const Case cases[] = {
        {3.04, {1, true, "dB"}, "+3.0 dB"},
        {-0.04, {1, true, "dB"}, "0.0 dB"},
        {-0.05, {1, false, "dB"}, minus + "0.1 dB"},
        {12.346, {2, true, ""}, "+12.35"},
        {12.346, {2, false, ""}, "12.35"},
        {-24.0, {1, true, "dB"}, minus + "24.0 dB"},
        {1234.4, {0, false, "Hz"}, "1234 Hz"},
        {0.0, {0, true, nullptr}, "0"},
        {2.5, {3, false, "\xc2\xb5s"}, "2.500 " + juce::String::fromUTF8 ("\xc2\xb5s")},
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatValue (c.value, c.format), c.expected) << c.value;
}

TEST (ValueText, ParseSignsKiloAndJunk)
{
    struct Case
    {
        juce::String text;
        bool ok;
        double value;
    };
    // A k after the number multiplies by 1000, with or without a space or Hz. Reading stops at the
    // first character that cannot continue the number, so "1.2.3" gives 1.2, but text that does
    // not start with a number fails. 400 nines overflow a double and are refused.
    const Case cases[] = {
        {"-3.5 dB", true, -3.5},    {"1.2k", true, 1200.0},
        {"1.2 kHz", true, 1200.0},  {minus + "6", true, -6.0},
        {"  2.5k  ", true, 2500.0}, {"+.5", true, 0.5},
        {"+3", true, 3.0},          {"0", true, 0.0},
        {"1.2.3", true, 1.2},       {"dB", false, 0.0},
        {".", false, 0.0},          {"-", false, 0.0},
        {"", false, 0.0},           {"abc", false, 0.0},
        {"--3", false, 0.0},        {std::string (400, '9'), false, 0.0},
    };
    for (const auto& c : cases)
    {
        // A value no case produces, to show that a failed parse leaves the caller's variable
        // untouched.
        double v = 12345.0;
        EXPECT_EQ (parseValueText (c.text, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ (v, c.value) << c.text;
        else
            EXPECT_EQ (v, 12345.0) << c.text;
    }
}

// A typed value must reach the parameter inside one gesture, or hosts and undo miss it.
TEST (KnobWithValue, TypedValueArrivesAsOneGesture)
{
    TestProcessor processor;
    GestureLog log;
    processor.addListener (&log);

    KnobWithValue knob (
        "Freq",
        [] (double v) {
            return formatValue (v, {0, false, "Hz"});
        },
        40);
    // Attaching brings the parameter's value into the slider, and the label shows it through the
    // formatter passed above.
    knob.attachment = std::make_unique<juce::SliderParameterAttachment> (
        *processor.state.getParameter ("freq"), knob.slider);
    EXPECT_EQ (knob.valueLabel.getText(), "1000 Hz");
    // The visible name is in capitals, while the accessible title keeps the spelling given.
    EXPECT_EQ (knob.nameLabel.getText(), "FREQ");
    EXPECT_EQ (knob.valueLabel.getTitle(), "Freq value");

    knob.valueLabel.setText ("2.5k", juce::sendNotificationSync);
    EXPECT_EQ (log.joined(), "bve");
    // The tolerance allows for the parameter's float value and its conversion to and from the
    // normalised range.
    EXPECT_NEAR (processor.state.getRawParameterValue ("freq")->load(), 2500.0f, 0.5f);
    EXPECT_EQ (knob.valueLabel.getText(), "2500 Hz");

    log.events.clear();
    // Text that does not parse opens no gesture, and the label goes back to the current value.
    knob.valueLabel.setText ("loud", juce::sendNotificationSync);
    EXPECT_EQ (log.joined(), "");
    EXPECT_EQ (knob.valueLabel.getText(), "2500 Hz");
    processor.removeListener (&log);
}

TEST (KnobWithValue, LayoutCentresTheKnobWithoutClamping)
{
    KnobWithValue knob ("Gain", {}, 50);
    knob.setSize (200, 60);
    EXPECT_EQ (knob.nameLabel.getBounds(), juce::Rectangle<int> (0, 0, 200, 16));
    EXPECT_EQ (knob.valueLabel.getBounds(), juce::Rectangle<int> (55, 38, 90, 22));
    // The name takes 16 px at the top and the value 22 px at the bottom, which leaves 22 px
    // between them. The 94 px knob is centred there at y = 16 - 36 = -20, so it runs past both
    // ends instead of shrinking.
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (53, 16 + (22 - 94) / 2, 94, 94));
}

TEST (IoPopup, TypedTrimsClampParseAndGesture)
{
    TestProcessor processor;
    OrvaneLookAndFeel lf;
    IoPopup popup (lf, {"IN", "OUT"});
    EXPECT_EQ (popup.rows[0]->valueLabel.getText(), "0.0 dB");
    // An unknown parameter ID and a row index beyond the two rows are both refused with false.
    EXPECT_FALSE (popup.attachRow (0, processor.state, "noSuchId"));
    EXPECT_FALSE (popup.attachRow (5, processor.state, "inGainDb"));
    ASSERT_TRUE (popup.attachRow (0, processor.state, "inGainDb"));
    ASSERT_TRUE (popup.attachRow (1, processor.state, "outGainDb"));
    EXPECT_EQ (popup.rows[1]->valueLabel.getText(), "+1.5 dB");
    EXPECT_DOUBLE_EQ (popup.rows[1]->slider.getDoubleClickReturnValue(), 1.5);

    GestureLog log;
    processor.addListener (&log);
    auto& label = popup.rows[0]->valueLabel;
    struct Case
    {
        const char* typed;
        juce::String shown;
        const char* events;
    };
    // The cases share one label and build on each other: -30 is clamped to -24, "abc" then has to
    // leave that -24 in place, and 0 moves away from it.
    const Case cases[] = {
        {"+3", "+3.0 dB", "bve"},
        {"-30", minus + "24.0 dB", "bve"},
        {"abc", minus + "24.0 dB", ""},
        {"0", "0.0 dB", "bve"},
    };
    for (const auto& c : cases)
    {
        log.events.clear();
        label.setText (c.typed, juce::sendNotificationSync);
        EXPECT_EQ (label.getText(), c.shown) << c.typed;
        EXPECT_EQ (log.joined(), c.events) << c.typed;
    }
    processor.removeListener (&log);
}

TEST (IoPopup, EscapeClosesAndReturnsFocusOnlyToAShowingComponent)
{
    OrvaneLookAndFeel lf;
    IoPopup popup (lf, {"IN"});
    int closes = 0;
    popup.onClose = [&] { ++closes; };
    popup.setVisible (true);
    EXPECT_FALSE (popup.keyPressed (juce::KeyPress ('a')));
    // Escape with a modifier is not consumed, so it can pass on to whoever else handles it.
    EXPECT_FALSE (popup.keyPressed (
        juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (popup.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (popup.isVisible());
    EXPECT_EQ (closes, 1);
    // Escape on the hidden popup is still consumed and calls onClose again, unlike in
    // SettingsPanel.
    EXPECT_TRUE (popup.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 2);

    {
        // The button dies at the end of this scope while returnFocus was set to it, so close()
        // must cope with a target that no longer exists.
        auto opener = std::make_unique<juce::TextButton> ("I/O");
        popup.returnFocus = opener.get();
    }
    popup.close(); // the opener is gone: nothing to focus, nothing breaks
    EXPECT_EQ (closes, 3);
    EXPECT_EQ (popup.closeButton.getTitle(), "Close I/O gain");
}

TEST (IoPopup, LayoutPutsFadersOverTheBlock)
{
    OrvaneLookAndFeel lf;
    IoPopup popup (lf, {"IN", "OUT"});
    popup.setSize (2 * 110 + 28, 264);
    // 248 px less a 14 px margin on each side leaves two columns of 110.
    const int colW = (popup.getWidth() - 28) / 2;
    for (int i = 0; i < 2; ++i)
    {
        const int cx = 14 + i * colW;
        // For the first column x = 14 + 41 + 12 = 67. The fader is 7 px longer than the 150 px
        // block at both ends, hence 164.
        EXPECT_EQ (popup.rows[(size_t) i]->slider.getBounds(),
                   juce::Rectangle<int> (cx + (colW - 28) / 2 + 12, 64 - 7, 28, 164));
        EXPECT_EQ (popup.rows[(size_t) i]->valueLabel.getBounds(),
                   juce::Rectangle<int> (cx + (colW - 88) / 2, 224, 88, 26));
    }
    // Block top: 12 margin + 24 title + 10 gap + 18 names = 64; value row at 64 + 150 + 10.
    EXPECT_EQ (popup.closeButton.getBounds(),
               juce::Rectangle<int> (popup.getWidth() - 38, 12, 24, 24));
}

TEST (SettingsPanel, RowsLayOutInTheCardAndShrinkWithTheEditor)
{
    OrvaneLookAndFeel lf;
    SettingsPanel panel (lf, "Settings");
    EXPECT_FALSE (panel.isVisible());
    auto* neon = panel.addToggle ("Enable neon", "Glow around lit controls");
    auto* choice = panel.addChoice ("Detect", {}, [] (int) {});
    auto* label = panel.addLabel ("Latency");
    EXPECT_EQ (neon->getButtonText(), "OFF");
    neon->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (neon->getButtonText(), "ON");
    EXPECT_EQ (label->getText(), "");
    EXPECT_TRUE ((bool) label->getProperties()["dg.field"]);
    EXPECT_FALSE (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick());
    choice->selectNext(); // an empty choice button works and does nothing

    panel.setSize (900, 600);
    const auto card = panel.getCardBounds();
    // A title part of 68 px and three rows of 44 make the card 200 px high, centred in the 900 by
    // 600 panel.
    EXPECT_EQ (card, juce::Rectangle<int> (240, (600 - (68 + 3 * 44)) / 2, 420, 68 + 3 * 44));
    const int innerW = 380, x = card.getX() + 20, y0 = card.getY() + 50;
    // Rows start 50 px below the card's top. Toggles and labels take the right half of their row,
    // a choice the full width.
    EXPECT_EQ (neon->getBounds(),
               juce::Rectangle<int> (x + innerW - innerW / 2, y0 + 2, innerW / 2, 30));
    EXPECT_EQ (choice->getBounds(), juce::Rectangle<int> (x, y0 + 44, innerW, 34));
    EXPECT_EQ (label->getBounds(),
               juce::Rectangle<int> (x + innerW / 2, y0 + 88 + 3, innerW / 2, 28));
    EXPECT_EQ (panel.closeButton.getBounds(),
               juce::Rectangle<int> (card.getRight() - 44, card.getY() + 18, 26, 26));

    // Smaller than the card's content: the card is the editor minus 24 px, late rows get no height.
    panel.setSize (300, 150);
    EXPECT_EQ (panel.getCardBounds(), juce::Rectangle<int> (12, 12, 276, 126));
    // The card ends at y = 12 + 126 = 138, but the third row would start at 12 + 50 + 88 = 150.
    EXPECT_EQ (label->getHeight(), 0);
}

TEST (SettingsPanel, EscapeCloseButtonAndOutsideClicksHide)
{
    OrvaneLookAndFeel lf;
    SettingsPanel panel (lf, "Settings");
    panel.addToggle ("Enable neon", {});
    panel.setSize (800, 500);
    int closes = 0;
    panel.onClose = [&] { ++closes; };

    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 0); // hidden: consumed, nothing else

    panel.setVisible (true);
    const auto card = panel.getCardBounds();
    panel.mouseDown (mouseEvent (panel, (float) card.getCentreX(), (float) card.getCentreY()));
    EXPECT_TRUE (panel.isVisible());
    // With one row the card is 112 px high and starts at (190, 194), so this point lies outside
    // it.
    panel.mouseDown (mouseEvent (panel, 5, 5));
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (closes, 1);

    panel.setVisible (true);
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 2);
    panel.setVisible (true);
    panel.closeButton.onClick();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (closes, 3);
}
