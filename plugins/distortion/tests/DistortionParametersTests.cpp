/*
 * Pins down what a host sees of the distortion's parameters: their ids and order, ranges,
 * defaults, and the conversion between values and texts in both directions. Layout builds a real
 * parameter tree on a stub processor, and its helpers pass through the normalised 0 to 1 value as
 * a host does. Gain typed in dB depends on the current mode, which the parser reads through a
 * pointer into Layout, so a test stores the mode before it parses. Some checks call the text
 * functions directly, to reach inputs outside a parameter's range or between its steps.
 */
#include "DistortionParameters.h"

#include <ov_test_lists.h>
#include <ov_test_processor.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace ovx;

// U+2212, the typographic minus, is not the ASCII hyphen: an expected text written with "-" would
// not match.
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

/** A tree with the distortion's layout and a mode the gain text can read. */
struct Layout : ov::testing::StubProcessor
{
    // The declaration order matters: display takes the address of mode, and tree takes display, so
    // each must exist before the next. Destruction runs the other way round, so the tree goes
    // first.
    std::atomic<float> mode{0.0f};
    std::shared_ptr<DisplayState> display = [this]
    {
        auto d = std::make_shared<DisplayState>();
        // A pointer, not a copy: storing a new value in Layout's mode changes how the next gain
        // text is read.
        d->mode = &mode;
        return d;
    }();
    juce::AudioProcessorValueTreeState tree{*this, nullptr, "PARAMS",
                                            createParameterLayout (display)};

    // getParameter returns null for an unknown id and the result is dereferenced at once, so pass
    // only ids the layout has.
    juce::RangedAudioParameter& param (const char* id) { return *tree.getParameter (id); }

    /** The plain value a host's text entry stores. */
    float fromText (const char* id, const juce::String& text)
    {
        auto& p = param (id);
        // getValueForText answers in 0 to 1; convertFrom0to1 brings that back to the parameter's
        // own unit and snaps it to its interval.
        return p.convertFrom0to1 (p.getValueForText (text));
    }
    juce::String textOf (const char* id, float plainValue)
    {
        auto& p = param (id);
        // The 4 is the longest text asked for, yet rows such as "+12.0 dB" expect the whole text:
        // the limit does not cut the unit off.
        return p.getText (p.convertTo0to1 (plainValue), 4);
    }
};

// A renamed or reordered id silently breaks host automation, saved sessions and undo steps.
TEST (DistortionParameters, IdsMatchTheCommittedList)
{
    const auto expected =
        ov::testing::readListFile (std::string (OV_TEST_SOURCE_DIR) + "/tests/parameter_ids.txt");

    Layout layout;
    const auto& params = layout.getParameters();
    // Both sizes stop the test when they are wrong, because the loop indexes the expected list by
    // parameter position.
    ASSERT_EQ (expected.size(), 10u);
    ASSERT_EQ (params.size(), 10);
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID().toStdString(), expected[(size_t) i]) << "index " << i;
        EXPECT_EQ (p->getVersionHint(), 1) << p->getParameterID();
        // The value texts already carry "dB", "%" or "Hz", so a label would make a host that
        // appends it show the unit twice.
        EXPECT_EQ (p->getLabel(), "") << p->getParameterID();
    }
}

TEST (DistortionParameters, NamesRangesAndDefaults)
{
    struct Row
    {
        const char* id;
        const char* name;
        float min, max, interval, def;
        const char* defaultText;
    };
    // Gain has interval 0, which means no steps: its default of 100/3 would snap to 33.33 on the
    // 0.01 grid that tone and mix use.
    const Row rows[] = {
        {"gain", "Gain", 0, 100, 0, 100.0f / 3.0f, "33 %"},
        {"tone", "Tone", 0, 100, 0.01f, 50, "50.0 %"},
        {"lowCut", "Low Cut", 80, 200, 1, 80, "80 Hz"},
        {"mix", "Mix", 0, 100, 0.01f, 100, "100.0 %"},
        {"level", "Level", -24, 12, 0.1f, 0, "0.0 dB"},
        {"inputGain", "Input Gain", -24, 24, 0.1f, 0, "0.0 dB"},
        {"outputGain", "Output Gain", -24, 24, 0.1f, 0, "0.0 dB"},
    };
    Layout layout;
    for (const auto& r : rows)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (&layout.param (r.id));
        ASSERT_NE (p, nullptr) << r.id;
        EXPECT_EQ (p->getName (64), r.name);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, r.min) << r.id;
        EXPECT_EQ (range.end, r.max) << r.id;
        EXPECT_EQ (range.interval, r.interval) << r.id;
        EXPECT_EQ (range.skew, 1.0f) << r.id;
        EXPECT_EQ (
            p->convertFrom0to1 (static_cast<juce::RangedAudioParameter*> (p)->getDefaultValue()),
            r.def)
            << r.id;
        EXPECT_EQ (p->getCurrentValueAsText(), r.defaultText) << r.id;
    }

    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (&layout.param (ids::mode));
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->choices.joinIntoString (","), "GREEN,RED,BLACK,PINK");
    EXPECT_EQ (mode->getIndex(), 0);
    auto* quality = dynamic_cast<juce::AudioParameterChoice*> (&layout.param (ids::quality));
    ASSERT_NE (quality, nullptr);
    EXPECT_EQ (quality->choices.joinIntoString (","), "Standard,High,Ultra");
    EXPECT_EQ (quality->getIndex(), 2);
    // The choice is listed as "Ultra" but displayed in capitals, so the list and the text are
    // checked separately.
    EXPECT_EQ (quality->getCurrentValueAsText(), "ULTRA");
    auto* bypass = dynamic_cast<juce::AudioParameterBool*> (&layout.param (ids::bypass));
    ASSERT_NE (bypass, nullptr);
    EXPECT_FALSE (bypass->get());
    EXPECT_EQ (bypass->getName (64), "Bypass");
}

// The edge cases of the texts, through the parameters a host reaches.
TEST (DistortionParameters, TextToValue)
{
    struct Row
    {
        const char* id;
        int mode;
        const char* text;
        float value;
    };
    // Each mode's drive spans 36 dB from its own start, so 18 dB is 18/36 = 50 % in GREEN but (18
    // - 6)/36 = 33.3 % in BLACK and (18 - 12)/36 = 16.7 % in RED and PINK. A comma ends the
    // number, so "3,5" reads as 3. The UTF-8 literals are split after the sign because a hex
    // escape would otherwise swallow the digit that follows.
    const Row rows[] = {
        // Gain in dB reads the current mode's drive range.
        {"gain", 0, "18 dB", 50.0f},
        {"gain", 2, "18 dB", 100.0f / 3.0f},
        {"gain", 1, "18 dB", 16.666666f},
        {"gain", 3, "18dB", 16.666666f},
        {"gain", 0, "60 dB", 100.0f},
        {"gain", 1, "60 dB", 100.0f},
        {"gain", 2, "60 dB", 100.0f},
        {"gain", 3, "60 dB", 100.0f},
        {"gain", 2, "2 dB", 0.0f},
        {"gain", 0, "18 DB", 50.0f},
        {"gain", 0, "18 Db", 50.0f},
        {"gain", 0, "gain 18db", 100.0f / 3.0f}, // no leading number: the default
        // Otherwise a percentage.
        {"gain", 1, "55", 55.0f},
        {"gain", 1, "55 %", 55.0f},
        {"gain", 1, "+55", 55.0f},
        {"gain", 0, "150", 100.0f},
        {"gain", 0, "-5", 0.0f},
        {"gain", 0, "db 20", 100.0f / 3.0f},
        // Signed dB values: the leading number clamped, 0 without one.
        {"level", 0,
         "\xe2\x88\x92"
         "3,5 dB",
         -3.0f},
        {"level", 0,
         "\xe2\x80\x93"
         "2 dB",
         -2.0f},
        {"level", 0, "loud", 0.0f},
        {"level", 0, "+40", 12.0f},
        {"inputGain", 0, "-30 dB", -24.0f},
        {"outputGain", 0, "  6.5dB  ", 6.5f},
        {"outputGain", 0, ".", 0.0f},
        // Quality names, numbers and the rest.
        {"quality", 0, "ultra", 2.0f},
        {"quality", 0, " High ", 1.0f},
        {"quality", 0, "PREVIEW", 0.0f},
        {"quality", 0, "standard quality", 0.0f},
        {"quality", 0, "1", 1.0f},
        {"quality", 0, "1.5", 2.0f},
        {"quality", 0, "3", 2.0f},
        {"quality", 0, "", 2.0f},
    };
    Layout layout;
    for (const auto& r : rows)
    {
        // Must come before the parse, which reads the mode through the display state.
        layout.mode = (float) r.mode;
        // fromUTF8 is needed for the non-ASCII signs. The tolerance absorbs the float rounding of
        // the trip through 0 to 1.
        EXPECT_NEAR (layout.fromText (r.id, juce::String::fromUTF8 (r.text)), r.value, 2e-5f)
            << r.id << " from \"" << r.text << "\" in mode " << r.mode;
    }

    // With no mode published yet the gain text reads GREEN.
    DisplayState none;
    EXPECT_FLOAT_EQ (parseGainText ("18 dB", none), 50.0f);
}

TEST (DistortionParameters, ValueToText)
{
    struct Row
    {
        const char* id;
        float value;
        juce::String text;
    };
    // Whole percentages round ties to even: 32.5 gives 32 and 33.5 gives 34. Positive dB values
    // carry a plus, zero carries no sign.
    const Row rows[] = {
        {"level", 0.1f, "+0.1 dB"},
        {"level", 12.0f, "+12.0 dB"},
        {"level", -6.0f, minus + "6.0 dB"},
        {"inputGain", 3.5f, "+3.5 dB"},
        {"outputGain", -24.0f, minus + "24.0 dB"},
        {"gain", 100.0f / 3.0f, "33 %"},
        {"gain", 32.5f, "32 %"},
        {"gain", 33.5f, "34 %"},
        {"gain", 100.0f, "100 %"},
        {"tone", 12.34f, "12.3 %"},
        {"mix", 0.0f, "0.0 %"},
        {"lowCut", 137.0f, "137 Hz"},
        {"quality", 0.0f, "STANDARD"},
        {"quality", 1.0f, "HIGH"},
        {"mode", 3.0f, "PINK"},
    };
    Layout layout;
    for (const auto& r : rows)
        EXPECT_EQ (layout.textOf (r.id, r.value), r.text) << r.id << " at " << r.value;

    // The text functions themselves, off the parameters' steps.
    EXPECT_EQ (signedDbText (0.04f), "0.0 dB");
    // The sign follows the rounded value, so there is no "minus 0.0"; at 0.05 the text rounds away
    // from zero and the sign returns.
    EXPECT_EQ (signedDbText (-0.04f), "0.0 dB");
    EXPECT_EQ (signedDbText (0.05f), "+0.1 dB");
    EXPECT_EQ (signedDbText (-0.05f), minus + "0.1 dB");
    EXPECT_EQ (gainText (-3.0f), "0 %");
    EXPECT_EQ (gainText (250.0f), "100 %");
    EXPECT_EQ (qualityName (7), "ULTRA");
    EXPECT_EQ (qualityName (-1), "STANDARD");
}

TEST (DistortionParameters, RatesRangesAndHoverTexts)
{
    // The decimal appears only when it is not zero. The largest rates are oversampled ones, such
    // as 44100 * 32 = 1411200.
    for (auto [rate, text] : {std::pair{44100.0, "44.1 kHz"}, std::pair{48000.0, "48 kHz"},
                              std::pair{192000.0, "192 kHz"}, std::pair{705600.0, "705.6 kHz"},
                              std::pair{1536000.0, "1536 kHz"}, std::pair{1411200.0, "1411.2 kHz"},
                              std::pair{88200.0, "88.2 kHz"}})
        EXPECT_EQ (kHzText (rate), text) << rate;

    EXPECT_EQ (gainRangeText (0), "0 to 36 dB");
    EXPECT_EQ (gainRangeText (1), "12 to 48 dB");
    EXPECT_EQ (gainRangeText (2), "6 to 42 dB");
    EXPECT_EQ (gainRangeText (3), "12 to 48 dB");
    // A third of the 36 dB span from GREEN's 0 dB is 12 dB; the next line is BLACK's 6 dB plus
    // half the span, 24 dB.
    EXPECT_EQ (driveDbText (100.0f / 3.0f, 0), "12.0 dB");
    EXPECT_EQ (driveDbText (50.0f, 2), "24.0 dB");
    // Mode 9 counts as the last mode here, giving 12 + 36 = 48 dB, whereas the engine's
    // driveDbForGain reads 9 as GREEN and gives 36.
    EXPECT_EQ (driveDbText (100.0f, 9), "48.0 dB") << "mode clamped";

    EXPECT_EQ (hoverText ("GAIN", "Drive into the shaper", "12.0 dB"),
               "GAIN\nDrive into the shaper\n12.0 dB");

    double v = 0.0;
    for (auto [text, number] : {std::pair{"\xe2\x88\x92"
                                          "6 dB",
                                          -6.0},
                                std::pair{"18dB", 18.0}, std::pair{"55", 55.0},
                                std::pair{"-.5", -0.5}, std::pair{"+2.5.1", 2.5}})
    {
        EXPECT_TRUE (parseLeadingNumber (juce::String::fromUTF8 (text), v)) << text;
        EXPECT_DOUBLE_EQ (v, number) << text;
    }
    // A sign or a point needs digits directly after it, and an exponent alone is no number.
    for (const char* text : {"abc", ".", "", "+", "- 5", "e5"})
        EXPECT_FALSE (parseLeadingNumber (text, v)) << "\"" << text << "\"";
    // 400 nines exceed the largest double, about 1.8e308, so digits alone are not enough: the
    // result must be finite too.
    EXPECT_FALSE (parseLeadingNumber (juce::String::repeatedString ("9", 400), v)) << "not finite";

    EXPECT_FLOAT_EQ (gainPercentForDb (-3, 18.0f), 50.0f) << "a negative mode counts as GREEN";
    // RED starts at 12 dB, so 2 dB lies below its range and clamps to 0 %.
    EXPECT_FLOAT_EQ (gainPercentForDb (1, 2.0f), 0.0f);
}
} // namespace
