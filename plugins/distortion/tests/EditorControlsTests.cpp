// The editor's controls: typed GAIN, pills, the settings rows, the I/O button and popup, and the
// hover texts.

#include "EditorTestSupport.h"

#include <cmath>

namespace
{
using namespace ovx;
using namespace ovx::testing;

// The UTF-8 bytes of U+2212, the true minus sign. The hover texts print negative numbers with it,
// so an ASCII hyphen in an expected string would not match.
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");

// Tests compare this count before and after an action, or against an absolute number on a fresh
// fixture.
size_t undoSteps (EditorFixture& f)
{
    return f.processor.undoHistory.undoStack.size();
}
} // namespace

// A percentage, or a drive in dB in the current mode (any letter case); a text without a number
// changes nothing and the field shows the value again. Each typed value is one undo step.
TEST (DistortionControls, TypedGainAcrossModes)
{
    EditorFixture f;
    auto& knob = f.knob (ids::gain);
    // The rows run in order on one fixture, so each starts from the gain the row before left. A dB
    // value maps linearly onto the mode's range and is clamped at its ends. In mode 2 the rows fit
    // 7 to 40 dB: 18 dB gives (18 - 7) / 33 = 33.3 %, "12,5 dB" with a decimal comma gives 5.5 /
    // 33 = 16.7 %, and 42.5 dB lies above the range and gives 100 %.
    const struct
    {
        int mode;
        const char* typed;
        float value;
        const char* shown;
    } cases[] = {
        {2, "18 dB", 33.333332f, "33 %"}, {0, "18 dB", 50.0f, "50 %"},
        {1, "30db", 50.0f, "50 %"},       {3, "60 DB", 100.0f, "100 %"},
        {3, "0 dB", 0.0f, "0 %"},         {0, "55", 55.0f, "55 %"},
        {0, "150 %", 100.0f, "100 %"},    {0, "-5", 0.0f, "0 %"},
        {1, "xyz", 0.0f, "0 %"},          {1, "", 0.0f, "0 %"},
        {2, "42.5 dB", 100.0f, "100 %"},  {2, "12,5 dB", 16.666666f, "17 %"},
    };
    for (const auto& c : cases)
    {
        f.set (ids::mode, (float) c.mode);
        // Counted after the mode is set, so that whatever setting the mode adds to the history is
        // not charged to the typed value.
        const auto steps = undoSteps (f);
        // Typing the value the gain already has must leave no undo step: "30db" in mode 1 means 50
        // %, which the row before it has just set.
        const bool changes = f.get (ids::gain) != c.value;
        // The synchronous notification runs the label's handlers inside this call, so the
        // parameter, slider, text and history can be checked at once, without a message loop.
        knob.valueLabel.setText (c.typed, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (f.get (ids::gain), c.value) << c.typed << " in mode " << c.mode;
        EXPECT_FLOAT_EQ ((float) knob.slider.getValue(), c.value) << c.typed;
        // The field shows whole percents while the parameter keeps the fraction: 16.67 reads "17
        // %". After "xyz" it must show the kept value again, not the rejected text.
        EXPECT_EQ (knob.valueLabel.getText(), c.shown) << c.typed;
        EXPECT_EQ (undoSteps (f), steps + (changes ? 1u : 0u)) << c.typed;
    }
}

// Clicking the lit pill does nothing at all; another pill lights in the same refresh, in one
// gesture and one undo step.
TEST (DistortionControls, ModePills)
{
    EditorFixture f;
    auto& e = *f.editor;
    ov::ui::test::GestureLog log;
    f.processor.addListener (&log);

    // A pill must not toggle itself on a click; its light comes from the refresh that follows the
    // mode parameter. The shared radio group lets only one pill be lit.
    for (auto& pill : e.modePills)
    {
        EXPECT_FALSE (pill->getClickingTogglesState());
        EXPECT_EQ (pill->getRadioGroupId(), 1);
    }
    // Mode 0 is the current one on a fresh fixture. Not even an empty gesture may reach the host
    // here.
    e.modePills[0]->onClick();
    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (undoSteps (f), 0u);
    EXPECT_TRUE (e.modePills[0]->getToggleState());

    e.modePills[3]->onClick();
    // One letter for each event in order: gesture begin, value change, gesture end.
    EXPECT_EQ (log.joined(), "bve");
    EXPECT_EQ (f.get (ids::mode), 3.0f);
    EXPECT_EQ (undoSteps (f), 1u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (e.modePills[(size_t) i]->getToggleState(), i == 3) << i;
    // The log is declared after the fixture and so is destroyed before it; the processor must not
    // keep a pointer to it.
    f.processor.removeListener (&log);

    // A mode set from outside relights on the next tick.
    f.set (ids::mode, 1.0f);
    f.tick();
    EXPECT_TRUE (e.modePills[1]->getToggleState());
    EXPECT_FALSE (e.modePills[3]->getToggleState());
}

// The read-outs at the processor's rate (48 kHz until it is prepared), its mode and quality.
TEST (DistortionControls, OversamplingAndLatencyRows)
{
    EditorFixture f;
    auto& e = *f.editor;
    // The multiplication sign and the middle dot, spelled as UTF-8 bytes; they need the conversion
    // because a juce::String built from a plain literal expects ASCII.
    const auto times = utf8 ("\xc3\x97"), dot = utf8 (" \xc2\xb7 ");

    // Before the host prepares: latency 0, the rate assumed 48 kHz.
    f.tick();
    EXPECT_EQ (e.latencyLabel->getText(), "0.0 ms");
    EXPECT_EQ (e.latencyLabel->getTooltip(), "0 samples, the same at every setting");
    // Mode 0 at the default ULTRA runs at 32 times the rate: 32 x 48 kHz = 1536 kHz.
    EXPECT_EQ (e.oversamplingLabel->getText(), times + "32" + dot + "1536 kHz");

    // The factor depends on mode, quality and rate together: mode 3 at ULTRA uses 32 at 44.1 kHz
    // but 16 at 48 kHz. The second number is factor times rate, 32 x 44.1 = 1411.2 kHz. The
    // latency is 96 samples in time: 96 / 44100 s = 2.2 ms, 96 / 192000 s = 0.5 ms.
    const struct
    {
        double rate;
        int mode, quality;
        const char* text;
        const char* tip;
        const char* latency;
    } cases[] = {
        {44100.0, 3, 2, "32 \xc2\xb7 1411.2 kHz", "32 (1411.2 kHz at 44.1 kHz)", "2.2 ms"},
        {96000.0, 2, 0, "1 \xc2\xb7 96 kHz", "1 (96 kHz at 96 kHz)", "1.0 ms"},
        {48000.0, 0, 2, "32 \xc2\xb7 1536 kHz", "32 (1536 kHz at 48 kHz)", "2.0 ms"},
        {48000.0, 3, 2, "16 \xc2\xb7 768 kHz", "16 (768 kHz at 48 kHz)", "2.0 ms"},
        {192000.0, 1, 1, "2 \xc2\xb7 384 kHz", "2 (384 kHz at 192 kHz)", "0.5 ms"},
    };
    for (const auto& c : cases)
    {
        f.prepare (c.rate);
        f.set (ids::mode, (float) c.mode);
        f.set (ids::quality, (float) c.quality);
        // The labels are read only after this tick, which brings them up to date with the new
        // rate, mode and quality.
        f.tick();
        EXPECT_EQ (e.oversamplingLabel->getText(), times + utf8 (c.text));
        EXPECT_EQ (e.oversamplingLabel->getTooltip(),
                   "Oversampling " + times + utf8 (c.tip) +
                       ". Higher = smoother highs, more CPU.");
        EXPECT_EQ (e.latencyLabel->getText(), c.latency) << c.rate;
        EXPECT_EQ (e.latencyLabel->getTooltip(), "96 samples, the same at every setting");
        EXPECT_EQ (e.qualityButton->getSelectedIndex(), c.quality);
    }
}

// The QUALITY row writes its parameter in one gesture and follows it however it changes.
TEST (DistortionControls, QualityRow)
{
    EditorFixture f;
    auto& e = *f.editor;
    // Fatal on failure, because the loop below indexes the choices and would read past the end of
    // a shorter list.
    ASSERT_EQ (e.qualityButton->choices.size(), 3u);
    const char* const labels[] = {"STANDARD", "HIGH", "ULTRA"};
    const char* const notes[] = {"Lightest on CPU.", "Smoother highs, more CPU.",
                                 "Smoothest highs, most CPU. The default."};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (e.qualityButton->choices[i].label, labels[i]);
        EXPECT_EQ (e.qualityButton->choices[i].description, notes[i]);
        EXPECT_TRUE (e.qualityButton->choices[i].enabled);
    }
    EXPECT_EQ (e.qualityButton->getSelectedIndex(), 2);

    ov::ui::test::GestureLog log;
    f.processor.addListener (&log);
    // Calls the handler directly, as if the first choice had been picked. The selected index is
    // checked without a tick, so the row has to follow within the same call.
    e.qualityButton->onChange (0);
    EXPECT_EQ (log.joined(), "bve");
    EXPECT_EQ (f.get (ids::quality), 0.0f);
    EXPECT_EQ (e.qualityButton->getSelectedIndex(), 0);
    f.processor.removeListener (&log);

    f.set (ids::quality, 1.0f);
    f.tick();
    EXPECT_EQ (e.qualityButton->getSelectedIndex(), 1);

    // The one parameter writer: snapped to the range, an unknown id ignored.
    setParameterValue (f.processor.parameters, ids::quality, 1.6f);
    // 1.6 lands on the nearest step, 2.
    EXPECT_EQ (f.get (ids::quality), 2.0f);
    // Passes as long as the call returns without failing.
    setParameterValue (f.processor.parameters, "noSuchId", 1.0f);
}

// "I/O *" while either fader is more than 0.05 dB off 0 dB.
TEST (DistortionControls, IoButtonMarksATrim)
{
    EditorFixture f;
    auto& e = *f.editor;
    // Each fader is judged alone: +24 and -24 dB cancel out in sum and still show the star. The
    // last row goes back to zero to prove that the star also clears.
    const struct
    {
        float in, out;
        const char* text;
    } cases[] = {
        {0.0f, 0.0f, "I/O"},    {0.1f, 0.0f, "I/O *"},  {-0.1f, 0.0f, "I/O *"},
        {0.0f, 0.1f, "I/O *"},  {0.0f, -0.1f, "I/O *"}, {24.0f, -24.0f, "I/O *"},
        {0.0f, 0.0f, "I/O"},
    };
    for (const auto& c : cases)
    {
        f.set (ids::inputGain, c.in);
        f.set (ids::outputGain, c.out);
        EXPECT_EQ (e.ioButton.getButtonText(), c.text) << c.in << " " << c.out;
    }
    // A row without an attachment would move its fader without reaching the parameter.
    EXPECT_EQ (e.ioPopup.rows[0]->attachment != nullptr && e.ioPopup.rows[1]->attachment != nullptr,
               true);
    // A property that was never set reads as false, so this also fails when the property is
    // missing.
    EXPECT_TRUE (e.ioButton.getProperties()["dg.icon"]);
    EXPECT_EQ (e.ioButton.getProperties()["dg.style"].toString(), "chip");
    EXPECT_EQ (e.ioButton.getTitle(), "I/O gain");
}

// Double-clicking a knob or a fader returns it to its parameter's default.
TEST (DistortionControls, DoubleClickReturnsTheDefault)
{
    EditorFixture f;
    auto& e = *f.editor;
    // Each value is first moved off its default, so the return can be seen. The gain default is a
    // third of the range, which a float cannot hold exactly; hence the tolerance below.
    const struct
    {
        juce::Slider* slider;
        const char* id;
        float moved, fallback;
    } cases[] = {
        {&f.knob (ids::gain).slider, ids::gain, 80.0f, 100.0f / 3.0f},
        {&f.knob (ids::tone).slider, ids::tone, 10.0f, 50.0f},
        {&f.knob (ids::level).slider, ids::level, -6.0f, 0.0f},
        {&f.knob (ids::lowCut).slider, ids::lowCut, 150.0f, 80.0f},
        {&f.knob (ids::mix).slider, ids::mix, 20.0f, 100.0f},
        {&e.ioPopup.rows[0]->slider, ids::inputGain, 5.0f, 0.0f},
        {&e.ioPopup.rows[1]->slider, ids::outputGain, -5.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        f.set (c.id, c.moved);
        c.slider->mouseDoubleClick (ov::ui::test::mouseEvent (*c.slider, 10.0f, 10.0f));
        EXPECT_NEAR (f.get (c.id), c.fallback, 1e-4) << c.id;
    }
    // Every dial and fader is tracked, so a drag open at close is ended.
    EXPECT_EQ (f.editor->dragTracker.getEntries().size(), 7u);
    for (const auto& entry : f.editor->dragTracker.getEntries())
        EXPECT_NE (entry.parameter, nullptr);
}

//==============================================================================
TEST (DistortionControls, HoverTexts)
{
    EditorFixture f;
    auto& e = *f.editor;
    // Each hover text has three lines: title, body and detail.
    const auto lines = [] (const juce::String& text) { return juce::StringArray::fromLines (text); };

    // GAIN follows the mode and the gain.
    f.set (ids::mode, 3.0f);
    f.set (ids::gain, 50.0f);
    f.tick();
    const auto gain = lines (f.knob (ids::gain).slider.getTooltip());
    ASSERT_EQ (gain.size(), 3);
    EXPECT_EQ (gain[0], "GAIN");
    EXPECT_EQ (gain[1], "How hard the sound is driven into the distortion.");
    // 50 % of the 36 dB between 12 and 48 is 18, and 12 + 18 = 30.0 dB.
    EXPECT_EQ (gain[2], "0 to 100% = 12 to 48 dB; now 30.0 dB in PINK");
    f.set (ids::mode, 0.0f);
    f.set (ids::gain, 100.0f / 3.0f);
    f.tick();
    // A third of GREEN's 0 to 36 dB is 12.0 dB.
    EXPECT_EQ (lines (f.knob (ids::gain).slider.getTooltip())[2],
               "0 to 100% = 0 to 36 dB; now 12.0 dB in GREEN");

    // The tooltips are copied while the table is built, so they reflect the state after the last
    // tick, in GREEN. The fields are juce::String rather than const char* because many entries are
    // temporaries joined with the minus sign. The PINK pill describes its own mode although GREEN
    // is selected, and its body is compared with the mode table's description instead of a second
    // copy of the wording.
    const struct
    {
        juce::String tip, title, body, detail;
    } cases[] = {
        {f.knob (ids::tone).slider.getTooltip(), "TONE",
         "Shapes the color: darker or brighter in GREEN, PINK and BLACK; in RED it sets how deep "
         "the mid scoop is.",
         "0 to 100%, default 50%"},
        {f.knob (ids::level).slider.getTooltip(), "LEVEL",
         "Sets the output level; match it to the bypassed sound for a fair comparison.",
         minus + "24 to +12 dB, default 0 dB"},
        {f.knob (ids::tone).valueLabel.getTooltip(), "TONE value",
         "Click to type a value, then press Enter.", "0 to 100%"},
        {f.knob (ids::gain).valueLabel.getTooltip(), "GAIN value",
         "Click to type a value, then press Enter.",
         "0 to 100%, or a dB value in the mode's range (\"18 dB\")"},
        {f.knob (ids::lowCut).valueLabel.getTooltip(), "LOW CUT value",
         "Click to type a value, then press Enter.", "80 to 200 Hz"},
        {e.header.bypassButton.getTooltip(), "BYPASS", "The sound passes through unchanged.",
         "The latency stays 96 samples (2 ms at 48 kHz)"},
        {e.ioButton.getTooltip(), "I/O", "Opens the input and output gain faders.",
         minus + "24 to +24 dB each; IN before the distortion, OUT after it; reads \"I/O *\" "
                 "while either is off 0 dB"},
        {e.ioPopup.rows[0]->slider.getTooltip(), "IN",
         "The level going into the distortion; double-click to reset it.",
         minus + "24 to +24 dB, default 0 dB"},
        {e.ioPopup.rows[1]->slider.getTooltip(), "OUT",
         "The level coming out of the plug-in; double-click to reset it.",
         minus + "24 to +24 dB, default 0 dB"},
        {e.clippingCurve.getTooltip(), "CLIPPING CURVE",
         "The shape of the mode's distortion at the current GAIN: the flatter its top and bottom, "
         "the more distortion.",
         "Input " + minus + "1 to +1 FS across; OUT relative to the curve's own peak"},
        {e.toneResponse.getTooltip(), utf8 ("TONE \xc2\xb7 SPECTRUM"),
         "The mode's tone response with TONE and LOW CUT applied, over the input and output "
         "spectrum.",
         "20 Hz to 20 kHz; left scale " + minus + "24 to +12 dB, right scale " + minus +
             "96 to 0 dBFS"},
        {e.outMeter.getTooltip(), "OUT",
         "The output's peak level, with a line that holds the highest recent peak and turns red "
         "on clipping.",
         minus + "60 to 0 dBFS; 1 s hold; red above 0 dBFS"},
        {e.modePills[3]->getTooltip(), "PINK mode", modeInfo (3).description,
         "GAIN range 12 to 48 dB; gate shut below about " + minus + "66 dBFS, open above about " +
             minus + "54 dBFS"},
    };
    for (const auto& c : cases)
    {
        const auto got = lines (c.tip);
        // A text with a missing or extra line ends the test here, before its lines are compared
        // one by one.
        ASSERT_EQ (got.size(), 3) << c.tip;
        EXPECT_EQ (got[0], c.title);
        EXPECT_EQ (got[1], c.body) << c.title;
        EXPECT_EQ (got[2], c.detail) << c.title;
    }
    // The title is the name a screen reader announces.
    EXPECT_EQ (f.knob (ids::tone).valueLabel.getTitle(), "TONE value");
}
