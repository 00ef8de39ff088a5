/*
 * Pins down what a host and a user see of the parameters: their ids and order, ranges and
 * defaults, the curve of the two skewed ones, and the conversion between values and texts.
 * Expected values sit in tables written out here or in the committed id list, so a change to a
 * parameter has to be made in both places. Each test builds its own processor, so no parameter
 * value carries over from one to the next. The text tests first call the free formatting functions
 * directly, then go through the parameters to prove that these are wired to them.
 */
#include "TransientParameters.h"
#include "TransientTestProcessor.h"

#include <ov_test_lists.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace ovt;
using namespace ovt::testing;

namespace
{
// Spelled as UTF-8 bytes, U+2212 and U+00D7, so the expected texts don't depend on the encoding
// the compiler assumes for this source.
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");
const juce::String times = juce::String::fromUTF8 ("\xc3\x97");
} // namespace

// A renamed or reordered id silently breaks host automation and saved sessions.
TEST (TransientParameters, IdsMatchCommittedList)
{
    auto p = makeProcessor();
    const auto expected =
        ov::testing::readListFile (std::string (OV_TEST_SOURCE_DIR) + "/tests/parameter_ids.txt");
    const auto& params = p->getParameters();
    // Both sizes are asserted because the loop below indexes the list by the parameter's position;
    // a shorter list would be read past its end.
    ASSERT_EQ (expected.size(), (size_t) numParameters);
    ASSERT_EQ (params.size(), numParameters);
    for (int i = 0; i < params.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID().toStdString(), expected[(size_t) i]) << i;
    }
}

TEST (TransientParameters, NamesRangesDefaultsAndAutomation)
{
    // Bounds, steps and defaults are in plain units, not normalised. A bool parameter fits the
    // same table as a range of 0 to 1 in steps of 1.
    const struct
    {
        const char* id;
        const char* name;
        float min, max, interval, def;
        bool automatable;
    } rows[] = {
        {"attack", "Attack", -18, 18, 0.1f, 0, true},
        {"sustain", "Sustain", -12, 12, 0.1f, 0, true},
        {"timing", "Timing", 0.5f, 2, 0.01f, 1, true},
        {"output", "Output", -24, 12, 0.1f, 0, true},
        {"mix", "Mix", 0, 100, 1, 100, true},
        {"detectHpf", "Detect HPF", 0, 300, 1, 0, true},
        {"gainSmooth", "Gain smoothing", 2, 15, 0.1f, 5, false},
        {"bypass", "Bypass", 0, 1, 1, 0, true},
    };
    auto p = makeProcessor();
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        auto& parameter = param (*p, r.id);
        EXPECT_EQ (parameter.getName (100), r.name);
        EXPECT_EQ (parameter.getLabel(), "");
        EXPECT_EQ (parameter.getVersionHint(), 1);
        EXPECT_EQ (parameter.isAutomatable(), r.automatable);
        const auto& range = parameter.getNormalisableRange();
        EXPECT_EQ (range.start, r.min);
        EXPECT_EQ (range.end, r.max);
        EXPECT_FLOAT_EQ (range.interval, r.interval);
        // getDefaultValue is normalised, so it is converted back first. The conversion goes
        // through skew and interval, hence the float tolerance, while the bounds above must match
        // exactly.
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getDefaultValue()), r.def);
    }
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&param (*p, "bypass")), nullptr);
    EXPECT_EQ (p->getBypassParameter(), &param (*p, "bypass"));
}

// The skews put 1.0 and 80 Hz at mid-travel: 0.5 + 1.5 * 0.5^(1/skew) with skew = ln 0.5 / ln
// (1/3), and 300 * 0.5^(1/skew) with skew = ln 0.5 / ln (80/300).
TEST (TransientParameters, SkewsPutTheirValueAtMidTravel)
{
    auto p = makeProcessor();
    const auto& timing = param (*p, "timing").getNormalisableRange();
    EXPECT_NEAR (timing.skew, std::log (0.5) / std::log (1.0 / 3.0), 1e-6);
    // For timing 0.5^(1/skew) is 1/3, giving 0.5 + 1.5 / 3 = 1.0. The bare range gets a tolerance
    // for the power function's rounding; the parameter's own conversion also snaps to the 0.01
    // step and so must land on 1.0.
    EXPECT_NEAR (timing.convertFrom0to1 (0.5f), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ (param (*p, "timing").convertFrom0to1 (0.5f), 1.0f);

    const auto& hpf = param (*p, "detectHpf").getNormalisableRange();
    EXPECT_NEAR (hpf.skew, std::log (0.5) / std::log (80.0 / 300.0), 1e-6);
    // Here 0.5^(1/skew) is 80/300, so mid-travel is 300 * 80/300 = 80 Hz. The tolerance is wider
    // because the same relative error is larger at 80 than at 1.
    EXPECT_NEAR (hpf.convertFrom0to1 (0.5f), 80.0f, 1e-3f);
    EXPECT_FLOAT_EQ (param (*p, "detectHpf").convertFrom0to1 (0.5f), 80.0f);
}

TEST (TransientParameters, ValueTexts)
{
    using Format = juce::String (*) (float);
    const struct
    {
        Format format;
        float value;
        juce::String text;
    } rows[] = {
        {formatDecibels, -0.04f, "0.0 dB"}, // zero at one decimal before the sign is chosen
        {formatDecibels, 0.06f, "+0.1 dB"},
        {formatDecibels, -18.0f, minus + "18.0 dB"},
        {formatDecibels, 3.45f, "+3.5 dB"},
        {formatDecibels, -0.05f, minus + "0.1 dB"}, // halves away from zero
        {formatDecibels, 0.0f, "0.0 dB"},
        {formatFactor, 0.5f, times + "0.50"},
        {formatFactor, 2.0f, times + "2.00"},
        {formatPercent, 100.0f, "100 %"},
        {formatPercent, 50.5f, "50 %"}, // halves to even
        {formatPercent, 51.5f, "52 %"},
        {formatFrequency, 19.9f, "Off"},
        {formatFrequency, 0.0f, "Off"},
        {formatFrequency, 20.0f, "20 Hz"},
        {formatFrequency, 80.5f, "80 Hz"},
        {formatFrequency, 81.5f, "82 Hz"},
        {formatMilliseconds, 5.0f, "5.0 ms"},
        {formatMilliseconds, 12.34f, "12.3 ms"},
    };
    // The "Off" threshold of formatFrequency applies to the value before rounding: 19.9 would
    // round to 20, yet shows "Off", while 20.0 shows "20 Hz".
    for (const auto& r : rows)
        EXPECT_EQ (r.format (r.value), r.text) << r.value;

    // The parameters carry these texts.
    auto p = makeProcessor();
    // getText takes a normalised value: 0 is the lower end of the range, 1 the upper. A default is
    // already normalised and passes straight in. The 0 for the length must not shorten the text.
    EXPECT_EQ (param (*p, "attack").getText (0.0f, 0), minus + "18.0 dB");
    EXPECT_EQ (param (*p, "sustain").getText (1.0f, 0), "+12.0 dB");
    EXPECT_EQ (param (*p, "output").getText (param (*p, "output").getDefaultValue(), 0), "0.0 dB");
    EXPECT_EQ (param (*p, "timing").getText (0.0f, 0), times + "0.50");
    EXPECT_EQ (param (*p, "mix").getText (1.0f, 0), "100 %");
    EXPECT_EQ (param (*p, "detectHpf").getText (0.5f, 0), "80 Hz");
    EXPECT_EQ (param (*p, "detectHpf").getText (0.0f, 0), "Off");
    EXPECT_EQ (param (*p, "gainSmooth").getText (param (*p, "gainSmooth").getDefaultValue(), 0),
               "5.0 ms");
    EXPECT_EQ (param (*p, "bypass").getText (1.0f, 0), "On");
    EXPECT_EQ (param (*p, "bypass").getText (0.0f, 0), "Off");
}

// A host that offers the shown text for editing gets the same value back: the minus sign and
// the times sign of the plug-in's own texts are read, not taken for the end of the number.
TEST (TransientParameters, OwnTextsReadBackAsTheirValues)
{
    auto p = makeProcessor();
    for (const auto& [id, value] :
         {std::pair{"attack", -12.5f}, std::pair{"attack", 7.0f}, std::pair{"sustain", -0.1f},
          std::pair{"output", -24.0f}, std::pair{"timing", 0.5f}, std::pair{"timing", 1.37f},
          std::pair{"mix", 42.0f}, std::pair{"detectHpf", 120.0f}, std::pair{"detectHpf", 0.0f},
          std::pair{"gainSmooth", 8.0f}})
    {
        SCOPED_TRACE (juce::String (id) + " " + juce::String (value));
        auto& parameter = param (*p, id);
        // Goes from value to normalised to text and back to normalised. The values lie on their
        // parameter's step, so the text holds every digit; 1.37 survives two decimals where 1.375
        // could not. Of the frequencies shown as "Off" only 0 can return, because "Off" reads as
        // 0.
        const float normalised = parameter.convertTo0to1 (value);
        const auto text = parameter.getText (normalised, 0);
        EXPECT_NEAR (parameter.getValueForText (text), normalised, 1e-6) << text;
    }
    // Typed input may differ from the plug-in's own texts: an ASCII hyphen works as a minus, and
    // surrounding spaces and the unit are ignored.
    EXPECT_FLOAT_EQ (valueFromText ("-3"), -3.0f);
    EXPECT_FLOAT_EQ (valueFromText (" 80 Hz "), 80.0f);
    EXPECT_FLOAT_EQ (valueFromText ("Off"), 0.0f);
}
