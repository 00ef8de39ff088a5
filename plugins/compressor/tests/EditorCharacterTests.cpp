// How the characters re-purpose the Ratio, Attack, Release and Knee knobs, the AUTO button under
// Release and the LEARN chip, without ever writing a parameter themselves.

#include "EditorTestSupport.h"

#include "editor/ValueText.h"

#include <cstring>
#include <vector>

namespace
{
using namespace ovc::testing;
namespace ids = ovc::ids;

// Drives a real editor through the five character values and compares its knobs, AUTO button,
// LEARN chip and tooltips with expected tables. Each test builds its own EditorFixture, writes
// parameters with f.set and reads the editor's members straight afterwards, so the tests need the
// editor to have caught up by the time f.set returns. Parameter values and the current character
// carry over from one step to the next within a test, so the order of the f.set calls is part of
// what is tested.
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

// What a knob shows: its bound parameter (empty when fixed), name, text, and whether it is locked
// and its box can be typed into.
struct KnobView
{
    const char* id;
    const char* name;
    // Held as UTF-8 bytes; expectKnob converts it with utf8() before comparing.
    const char* text;
    // Also decides the expected enabled state of the dial and the alpha of the name label.
    bool locked;
    // Separate from locked: the VCA ratio at 10:1 can be turned, but its box takes no typing.
    bool editable;
};

// Returns plain values in the order of ids::all, so two snapshots can be compared element by
// element. charMode is left out because the test changes it between the snapshots.
std::vector<float> allValues (OrvaneCompressorProcessor& p)
{
    std::vector<float> values;
    for (const char* id : ids::all)
        if (std::strcmp (id, ids::charMode) != 0)
            values.push_back (plain (p, id));
    return values;
}

void expectKnob (const Editor::Knob& knob, const KnobView& want, int character)
{
    // Names the character and knob in a failure message, since these same checks run for 24 knobs
    // in the table.
    SCOPED_TRACE (juce::String ("character ") + juce::String (character) + " " + want.name);
    EXPECT_EQ (knob.parameterId, juce::String (want.id));
    // An attachment must exist exactly when a parameter is bound; one left on a fixed knob would
    // keep the dial tied to the previous character's parameter.
    EXPECT_EQ (knob.attachment != nullptr, juce::String (want.id).isNotEmpty());
    EXPECT_EQ (knob.nameLabel.getText(), want.name);
    EXPECT_EQ (knob.valueBox.getText(), utf8 (want.text));
    EXPECT_EQ (knob.locked, want.locked);
    EXPECT_EQ (knob.dial.isEnabled(), !want.locked);
    // JUCE keeps a component's alpha in 8 bits: 0.35 * 255 = 89.25 is stored as 89 and reads back
    // as about 0.349, hence the tolerance of one level.
    EXPECT_NEAR (knob.nameLabel.getAlpha(), want.locked ? 0.35f : 1.0f, 1.0f / 255.0f);
    EXPECT_EQ (knob.valueBox.isEditableOnSingleClick(), want.editable);
}

TEST (CompressorCharacters, EachCharacterBindsOrFixesItsKnobs)
{
    EditorFixture f;
    auto& e = *f.editor;
    // Values that differ from every default, so a knob showing the wrong parameter shows.
    f.set (ids::ratio, 6.0f);
    f.set (ids::attack, 0.5f);
    f.set (ids::release, 250.0f);
    f.set (ids::knee, 4.5f);
    f.set (ids::vcaRatio, 2.0f);   // 10:1, knee 1 dB
    f.set (ids::vcaAttack, 0.0f);  // 0.1 ms
    f.set (ids::vcaRelease, 1.0f); // 300 ms
    // With AUTO on, the VCA Release knob would be locked and read AUTO instead of 300 ms.
    f.set (ids::vcaAuto, 0.0f);
    f.set (ids::fetRatio, 3.0f); // 20:1, knee 0.5 dB
    f.set (ids::fetAttack, 0.5f);
    f.set (ids::fetRelease, 400.0f);
    f.set (ids::vmMode, 1.0f); // Limit, knee 6 dB
    f.set (ids::vmAttack, 30.0f);
    f.set (ids::vmRecovery, 4.0f); // 8 s
    // Taken after the set-up and compared exactly at the end, so even a value written back with a
    // small rounding error fails.
    const auto before = allValues (*f.processor);

    const struct
    {
        int character;
        KnobView ratio, attack, release, knee;
        const char* autoBinding;
        // Three separate facts: Opto's button is dimmed and ignores clicks yet shows as on, while
        // in FET and Tube it is dimmed and off.
        bool autoEnabled, autoOn, autoClickable;
        // A fragment that has to occur somewhere in the tooltip, not the whole text.
        const char* autoTip;
    } table[] = {
        {0,
         {ids::ratio, "RATIO", "6.00 : 1", false, true},
         {ids::attack, "ATTACK", "0.50 ms", false, true},
         {ids::release, "RELEASE", "250 ms", false, true},
         {ids::knee, "KNEE", "4.5 dB", false, true},
         ids::autoTC, true, false, true, "Auto TC keeps adjusting"},
        {1,
         {ids::vcaRatio, "RATIO", "10:1", false, false},
         {ids::vcaAttack, "ATTACK", "0.1 ms", false, false},
         {ids::vcaRelease, "RELEASE", "300 ms", false, false},
         {"", "KNEE", "1.0 dB", true, false},
         ids::vcaAuto, true, false, true, "AUTO release (VCA / Bus)"},
        {2,
         {ids::fetRatio, "RATIO", "20:1", false, false},
         {ids::fetAttack, "ATTACK", "0.50 ms", false, true},
         {ids::fetRelease, "RELEASE", "400 ms", false, true},
         {"", "KNEE", "0.5 dB", true, false},
         "", false, false, false, "its release is set by the RELEASE knob"},
        {3,
         {"", "RATIO", "3:1", true, false},
         {"", "ATTACK", "AUTO 10 ms", true, false},
         {"", "RELEASE", "AUTO", true, false},
         {"", "KNEE", "10.0 dB", true, false},
         "", true, true, false, "Opto's release is always automatic"},
        {4,
         {ids::vmMode, "MODE", "Limit", false, false},
         {ids::vmAttack, "ATTACK", "30.0 ms", false, true},
         {ids::vmRecovery, "RECOVERY", "8 s", false, false},
         {"", "KNEE", "6.0 dB", true, false},
         "", false, false, false, "its recovery is set by the RECOVERY knob"},
        {0, // back to Modern: the same values, editable again
         {ids::ratio, "RATIO", "6.00 : 1", false, true},
         {ids::attack, "ATTACK", "0.50 ms", false, true},
         {ids::release, "RELEASE", "250 ms", false, true},
         {ids::knee, "KNEE", "4.5 dB", false, true},
         ids::autoTC, true, false, true, "Auto TC keeps adjusting"},
    };
    for (const auto& row : table)
    {
        // The rows share one editor, so each also checks that the previous character's state is
        // gone: from Opto to Tube, three knobs must unlock while the knee stays locked.
        f.set (ids::charMode, (float) row.character);
        expectKnob (e.ratioKnob, row.ratio, row.character);
        expectKnob (e.attackKnob, row.attack, row.character);
        expectKnob (e.releaseKnob, row.release, row.character);
        expectKnob (e.kneeKnob, row.knee, row.character);

        // expectKnob's own trace ends when it returns, so the button checks need another.
        SCOPED_TRACE (row.character);
        EXPECT_EQ (e.autoReleaseBinding, juce::String (row.autoBinding));
        EXPECT_EQ (e.autoReleaseButton.isEnabled(), row.autoEnabled);
        EXPECT_NEAR (e.autoReleaseButton.getAlpha(), row.autoEnabled ? 1.0f : 0.35f, 1.0f / 255.0f);
        EXPECT_EQ (e.autoReleaseButton.getToggleState(), row.autoOn);
        bool clicks = false, childClicks = false;
        // JUCE fills both flags by reference; only the button's own clicks are checked.
        e.autoReleaseButton.getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_EQ (clicks, row.autoClickable);
        EXPECT_TRUE (e.autoReleaseButton.getTooltip().contains (row.autoTip));
        EXPECT_EQ (e.learnButton.isVisible(), row.character == 3);
    }

    // Opto's fixed dials point where Modern's parameters would at those values.
    f.set (ids::charMode, 3.0f);
    // Release is listed at 60 although its box reads AUTO: the dial still needs a position to
    // point to.
    const struct
    {
        Editor::Knob* knob;
        const char* rangeId;
        float value;
    } pointing[] = {{&e.ratioKnob, ids::ratio, 3.0f},
                    {&e.attackKnob, ids::attack, 10.0f},
                    {&e.releaseKnob, ids::release, 60.0f},
                    {&e.kneeKnob, ids::knee, 10.0f}};
    // Proportions are compared rather than values, so a dial holding the right number on a
    // differently skewed range fails too.
    for (const auto& p : pointing)
        EXPECT_NEAR (p.knob->dial.valueToProportionOfLength (p.knob->dial.getValue()),
                     param (*f.processor, p.rangeId).convertTo0to1 (p.value), 1e-6)
            << p.rangeId;

    // Switching characters never wrote a parameter.
    EXPECT_EQ (allValues (*f.processor), before);
}

TEST (CompressorCharacters, KneeFollowsTheRatioStepAndTubeMode)
{
    EditorFixture f;
    auto& e = *f.editor;
    const struct
    {
        int character;
        const char* stepId;
        float step;
        const char* knee;
    } table[] = {
        {1, ids::vcaRatio, 0.0f, "6.0 dB"}, {1, ids::vcaRatio, 1.0f, "3.0 dB"},
        {1, ids::vcaRatio, 2.0f, "1.0 dB"}, {2, ids::fetRatio, 0.0f, "3.0 dB"},
        {2, ids::fetRatio, 1.0f, "2.0 dB"}, {2, ids::fetRatio, 2.0f, "1.0 dB"},
        {2, ids::fetRatio, 3.0f, "0.5 dB"}, {4, ids::vmMode, 0.0f, "12.0 dB"},
        {4, ids::vmMode, 1.0f, "6.0 dB"},
    };
    for (const auto& row : table)
    {
        // For a character's second and later rows this changes nothing, so the knee can only have
        // moved because of the step parameter.
        f.set (ids::charMode, (float) row.character);
        f.set (row.stepId, row.step); // the listener re-applies the character
        EXPECT_EQ (e.kneeKnob.valueBox.getText(), row.knee) << row.stepId << " " << row.step;
        // getDoubleValue reads the leading number, so "0.5 dB" requires the dial to stand at 0.5.
        EXPECT_DOUBLE_EQ (e.kneeKnob.dial.getValue(), e.kneeKnob.valueBox.getText().getDoubleValue());
    }

    // Tube's MODE is a switch: each plain click flips Compress and Limit, and the knee follows.
    f.set (ids::vmMode, 0.0f);
    // The table's last row left the editor in Tube, so the Ratio knob is still MODE here.
    ASSERT_TRUE (e.ratioKnob.twoState);
    const auto up = ov::ui::test::mouseEvent (e.ratioKnob.dial, 10.0f, 10.0f);
    // Calls the listener directly with one reused event whose position never changes, which makes
    // it a click and not a drag.
    e.ratioKnob.clickToggle->mouseUp (up);
    EXPECT_EQ (e.ratioKnob.valueBox.getText(), "Limit");
    EXPECT_EQ (e.kneeKnob.valueBox.getText(), "6.0 dB");
    e.ratioKnob.clickToggle->mouseUp (up);
    EXPECT_EQ (e.ratioKnob.valueBox.getText(), "Compress");
    EXPECT_EQ (e.kneeKnob.valueBox.getText(), "12.0 dB");
    EXPECT_TRUE (e.ratioKnob.dial.getTooltip().startsWith ("Mode: COMPRESS"));
    EXPECT_TRUE (e.releaseKnob.dial.getTooltip().startsWith ("Recovery:"));
    EXPECT_TRUE (e.attackKnob.dial.getTooltip().startsWith ("Attack:"));

    // Leaving Tube leaves no switch behind.
    f.set (ids::charMode, 0.0f);
    EXPECT_FALSE (e.ratioKnob.twoState);
    const float ratio = plain (*f.processor, ids::ratio);
    // The knob is bound to Modern's ratio again, so the same click must now leave that value
    // alone.
    e.ratioKnob.clickToggle->mouseUp (up);
    EXPECT_FLOAT_EQ (plain (*f.processor, ids::ratio), ratio);
}

TEST (CompressorCharacters, AutoReleaseLocksTheReleaseKnob)
{
    EditorFixture f;
    auto& e = *f.editor;

    // VCA / Bus: AUTO on dims the Release knob and reads AUTO; off restores the step text.
    f.set (ids::charMode, 1.0f);
    // Chosen before AUTO goes on, so that 300 ms is the text to come back when it goes off.
    f.set (ids::vcaRelease, 1.0f);
    f.set (ids::vcaAuto, 1.0f);
    EXPECT_TRUE (e.autoReleaseButton.getToggleState());
    EXPECT_TRUE (e.releaseKnob.locked);
    EXPECT_EQ (e.releaseKnob.valueBox.getText(), "AUTO");
    f.set (ids::vcaAuto, 0.0f);
    EXPECT_FALSE (e.autoReleaseButton.getToggleState());
    EXPECT_FALSE (e.releaseKnob.locked);
    EXPECT_EQ (e.releaseKnob.valueBox.getText(), "300 ms");

    // Modern: the button follows "autoTC" and locks the knob; FET ignores both.
    f.set (ids::charMode, 0.0f);
    f.set (ids::autoTC, 1.0f);
    EXPECT_TRUE (e.autoReleaseButton.getToggleState());
    EXPECT_TRUE (e.releaseKnob.locked);
    // autoTC is still on here, so the button can only go off and the knob unlock because FET does
    // not use it.
    f.set (ids::charMode, 2.0f);
    EXPECT_FALSE (e.autoReleaseButton.getToggleState());
    EXPECT_FALSE (e.releaseKnob.locked);
    f.set (ids::autoTC, 0.0f);
    // Going off first makes this a real change while FET is active; setting 1 over 1 would test
    // nothing.
    f.set (ids::autoTC, 1.0f); // not bound in FET
    EXPECT_FALSE (e.autoReleaseButton.getToggleState());

    // The Threshold tooltip names what Threshold does in each character.
    const char* const starts[] = {"Threshold: the level", "Threshold: the detector's",
                                  "Threshold drives", "Threshold sets how sensitive",
                                  "Threshold: the detector's"};
    // starts is indexed by character; 1 and 4 expect the same opening words.
    for (int c = 0; c < 5; ++c)
    {
        f.set (ids::charMode, (float) c);
        EXPECT_TRUE (e.thresholdKnob.dial.getTooltip().startsWith (starts[c])) << c;
    }
}
} // namespace
