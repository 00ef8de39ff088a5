// The knobs: value texts, typed values, resets, the switch flip, locks and the characters'
// effect on the Color knob and the LEARN chip.

#include "EditorTestSupport.h"

#include "editor/ValueText.h"

namespace
{
using namespace ovc::testing;
namespace ids = ovc::ids;

const juce::String minusSign = juce::String::charToString ((juce::juce_wchar) 0x2212);

TEST (CompressorValueText, FormatsByParameter)
{
    const struct
    {
        const char* id;
        double value;
        juce::String text;
    } table[] = {
        {ids::threshold, -18.0, minusSign + "18.0 dB"},
        {ids::ratio, 4.0, "4.00 : 1"},
        {ids::ratio, 12.0, "12.0 : 1"},
        {ids::ratio, 9.99, "9.99 : 1"},
        {ids::attack, 0.5, "0.50 ms"},
        {ids::attack, 10.0, "10.0 ms"},
        {ids::release, 80.0, "80 ms"},
        {ids::release, 82.5, "82 ms"}, // a half goes to the even neighbour
        {ids::release, 83.5, "84 ms"},
        {ids::knee, 3.0, "3.0 dB"},
        {ids::makeup, 4.0, "4.0 dB"},
        {ids::colour, 50.0, "50 %"},
        {ids::mix, 100.0, "100 %"},
        {ids::hpfHz, 120.0, "120 Hz"},
        {ids::inputGain, 0.0, "0.0 dB"},
        {ids::outputGain, -2.26, minusSign + "2.3 dB"},
        {ids::vmAttack, 41.833, "41.83"},
        {ids::vmAttack, -1.0, minusSign + "1.00"},
    };
    for (const auto& row : table)
        EXPECT_EQ (ovc::formatValue (row.id, row.value), row.text) << row.id << " " << row.value;
    EXPECT_EQ (ovc::formatDecibels (-6.0), minusSign + "6.0 dB");
    EXPECT_EQ (ovc::formatDecibels (10.0), "10.0 dB");
}

TEST (CompressorValueText, ReadsTypedNumbers)
{
    const struct
    {
        const char* typed;
        bool valid;
        double value;
    } table[] = {
        {"-6", true, -6.0},       {"  -6 dB ", true, -6.0}, {"\xe2\x88\x92" "3", true, -3.0},
        {"+2.5", true, 2.5},      {"1.5k", true, 1500.0},   {"2K", true, 2000.0},
        {"2 kHz", true, 2000.0},  {".5", true, 0.5},        {"abc", false, 0.0},
        {"k5", false, 0.0},       {"", false, 0.0},         {"-", false, 0.0},
        {".", false, 0.0},        {"dB 6", false, 0.0},
    };
    for (const auto& row : table)
    {
        double value = 12345.0;
        EXPECT_EQ (ovc::parseTypedValue (utf8 (row.typed), value), row.valid) << row.typed;
        EXPECT_DOUBLE_EQ (value, row.valid ? row.value : 12345.0) << row.typed;
    }
    double value = 0.0;
    EXPECT_FALSE (ovc::parseTypedValue (juce::String::repeatedString ("9", 400), value)); // infinite
}

TEST (CompressorKnobs, TypingResettingAndFlipping)
{
    EditorFixture f;
    auto& e = *f.editor;

    // Typed values go through the dial: clamped and snapped to the parameter, as one gesture.
    const struct
    {
        Editor::Knob* knob;
        const char* id;
        const char* typed;
        float expected;
    } typing[] = {
        {&e.thresholdKnob, ids::threshold, "-6", -6.0f},
        {&e.releaseKnob, ids::release, "1.5k", 1500.0f},
        {&e.hpfKnob, ids::hpfHz, "2k", 300.0f},
        {&e.hpfKnob, ids::hpfHz, "2K", 300.0f},
        {&e.hpfKnob, ids::hpfHz, "abc", 300.0f}, // changes nothing
        {&e.thresholdKnob, ids::threshold, "k5", -6.0f},
    };
    for (const auto& t : typing)
    {
        t.knob->valueBox.setText (t.typed, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (plain (*f.processor, t.id), t.expected) << t.typed;
        EXPECT_EQ (t.knob->valueBox.getText(), ovc::formatValue (t.id, t.expected)) << t.typed;
    }

    // A double-click (or an Alt-click) returns a knob to its default.
    EXPECT_TRUE (e.thresholdKnob.dial.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (e.thresholdKnob.dial.getDoubleClickReturnValue(), -18.0);
    EXPECT_EQ (e.thresholdKnob.dial.getRotaryParameters().startAngleRadians,
               juce::MathConstants<float>::pi * 1.25f);
    EXPECT_EQ (e.thresholdKnob.nameLabel.getText(), "THRESH");

    // A knob on a two-position choice is a switch: a plain click flips it, a drag or a right
    // click does not, and it has no double-click value.
    Editor::Knob mode;
    juce::Component parent;
    e.setUpKnob (mode, parent, "Mode", ids::vmMode, {});
    EXPECT_TRUE (mode.twoState);
    EXPECT_FALSE (mode.dial.isDoubleClickReturnEnabled());
    auto* toggle = mode.clickToggle.get();
    ASSERT_NE (toggle, nullptr);
    const auto up = ov::ui::test::mouseEvent (mode.dial, 10.0f, 10.0f);
    toggle->mouseUp (up);
    EXPECT_FLOAT_EQ (plain (*f.processor, ids::vmMode), 1.0f);
    toggle->mouseUp (up);
    EXPECT_FLOAT_EQ (plain (*f.processor, ids::vmMode), 0.0f);
    toggle->mouseUp (ov::ui::test::mouseEvent (mode.dial, 10.0f, 10.0f, ov::ui::test::rightButton));
    EXPECT_FLOAT_EQ (plain (*f.processor, ids::vmMode), 0.0f);

    // Other knobs ignore plain clicks.
    const float threshold = plain (*f.processor, ids::threshold);
    e.thresholdKnob.clickToggle->mouseUp (ov::ui::test::mouseEvent (e.thresholdKnob.dial, 10.0f, 10.0f));
    EXPECT_FLOAT_EQ (plain (*f.processor, ids::threshold), threshold);
}

TEST (CompressorKnobs, CharactersSetColorAndLearn)
{
    EditorFixture f;
    auto& e = *f.editor;
    for (int character = 0; character < 5; ++character)
    {
        f.set (ids::charMode, (float) character);
        EXPECT_EQ (e.currentCharacter, character);
        EXPECT_EQ (e.transferGraph.character, character);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (e.characterButtons[(size_t) i].getToggleState(), i == character);
        // Modern has no colour: the knob dims but keeps its percentage.
        const bool colour = character != 0;
        EXPECT_EQ (e.colourKnob.dial.isEnabled(), colour) << character;
        EXPECT_NEAR (e.colourKnob.valueBox.getAlpha(), colour ? 1.0f : 0.35f, 1.0f / 255.0f);
        EXPECT_EQ (e.colourKnob.valueBox.getText(), "50 %");
        EXPECT_EQ (e.learnButton.isVisible(), character == 3) << character;
    }

    // A character chip sets the parameter as one gesture and lights only itself.
    click (e.characterButtons[1]);
    EXPECT_FLOAT_EQ (plain (*f.processor, ids::charMode), 1.0f);
    click (e.characterButtons[1]);
    EXPECT_TRUE (e.characterButtons[1].getToggleState());

    e.setKnobLocked (e.releaseKnob, true);
    EXPECT_FALSE (e.releaseKnob.valueBox.isEnabled());
    EXPECT_NEAR (e.releaseKnob.nameLabel.getAlpha(), 0.35f, 1.0f / 255.0f);
    e.setKnobLocked (e.releaseKnob, false);
    EXPECT_TRUE (e.releaseKnob.dial.isEnabled());
}
} // namespace
