#include <ov_params/ExactRange.h>
#include <ov_params/FiniteParameters.h>
#include <ov_test_processor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using ov::params::Mapping;

struct Shape
{
    const char* name;
    Mapping mapping;
    float start, end, defaultValue;
};

// The family's continuous ranges (the skewed ones put the geometric mean at the middle).
const Shape shapes[] = {
    {"fetAttack", Mapping::logarithmic, 0.02f, 0.8f, 0.8f},
    {"fetRelease", Mapping::logarithmic, 50.0f, 1100.0f, 100.0f},
    {"vmAttack", Mapping::logarithmic, 25.0f, 70.0f, 50.0f},
    {"scHpfHz", Mapping::logarithmic, 30.0f, 200.0f, 80.0f},
    {"b1Freq", Mapping::skewed, 20.0f, 20000.0f, 1000.0f},
    {"b1Q", Mapping::skewed, 0.1f, 18.0f, 1.0f},
    {"b1Attack", Mapping::skewed, 0.1f, 500.0f, 10.0f},
    {"b1Release", Mapping::skewed, 5.0f, 2000.0f, 150.0f},
    {"gain", Mapping::linear, 0.0f, 100.0f, 100.0f / 3.0f},
    {"kpQ", Mapping::linear, 0.4f, 4.0f, 1.0f},
    {"b1Gain", Mapping::linear, -24.0f, 24.0f, 0.0f},
};

float skewOf (const Shape& s)
{
    if (s.mapping != Mapping::skewed)
        return 1.0f;
    const float centre = std::sqrt (s.start * s.end);
    return std::log (0.5f) / std::log ((centre - s.start) / (s.end - s.start));
}

juce::NormalisableRange<float> rangeOf (const Shape& s)
{
    return ov::params::exactRange (s.start, s.end, s.defaultValue, s.mapping, skewOf (s));
}

// The shape as its formula gives it, in double precision.
double formula (const Shape& s, double x)
{
    switch (s.mapping)
    {
        case Mapping::linear:
            return s.start + (s.end - s.start) * x;
        case Mapping::skewed:
            return s.start + (s.end - s.start) * std::pow (x, 1.0 / skewOf (s));
        case Mapping::logarithmic:
            return s.start * std::pow ((double) s.end / s.start, x);
    }
    return 0.0;
}

double inverse (const Shape& s, double v)
{
    switch (s.mapping)
    {
        case Mapping::linear:
            return (v - s.start) / (s.end - s.start);
        case Mapping::skewed:
            return std::pow ((v - s.start) / (s.end - s.start), (double) skewOf (s));
        case Mapping::logarithmic:
            return std::log (v / s.start) / std::log ((double) s.end / s.start);
    }
    return 0.0;
}

// Normalised values all over 0..1: a fine grid, the ends and the smallest steps next to them.
std::vector<float> normalisedSamples()
{
    std::vector<float> xs{0.0f, 1.0f, std::nextafter (1.0f, 0.0f), 1.0e-30f, 1.0e-7f, 0.5f};
    for (int i = 1; i < 20000; ++i)
        xs.push_back ((float) i / 20000.0f + 1.3e-6f * (float) (i % 7));
    return xs;
}

bool same (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Every value the range gives comes back bit for bit from its normalised value, so a restore
// through normalised values reproduces it; values stay on the shape the layout names.
TEST (ExactRange, EveryValueItGivesComesBackExactly)
{
    for (const auto& s : shapes)
    {
        SCOPED_TRACE (s.name);
        const auto range = rangeOf (s);
        int moved = 0, offShape = 0;
        for (const float x : normalisedSamples())
        {
            const float v = range.snapToLegalValue (range.convertFrom0to1 (x));
            const float back = range.convertFrom0to1 (range.convertTo0to1 (v));
            moved += same (back, v) ? 0 : 1;
            const double expected = formula (s, x);
            if (std::abs (v - expected) > 1.0e-6 * std::max (1.0, std::abs (expected)) &&
                !same (v, s.defaultValue))
                ++offShape;
            // Hosts see the normalised value of the formula, up to rounding.
            EXPECT_NEAR (range.convertTo0to1 (v), inverse (s, v), 1.0e-6) << v;
        }
        EXPECT_EQ (moved, 0);
        EXPECT_EQ (offShape, 0);

        EXPECT_TRUE (
            same (range.convertFrom0to1 (range.convertTo0to1 (s.defaultValue)), s.defaultValue));
        EXPECT_EQ (range.convertFrom0to1 (0.0f), s.start);
        EXPECT_EQ (range.convertFrom0to1 (1.0f), s.end);
        EXPECT_EQ (range.convertTo0to1 (s.start - 1.0f), 0.0f);
        EXPECT_EQ (range.convertTo0to1 (s.end * 2.0f), 1.0f);
        EXPECT_EQ (range.snapToLegalValue (s.end + 1.0f), s.end);
        EXPECT_EQ (range.interval, 0.0f);
        EXPECT_EQ (range.skew, skewOf (s));
    }
}

// The path a host state takes: the value as text in the state's XML, the parameter tree
// normalising it, the parameter mapping it back, the tree reading the parameter once more.
TEST (ExactRange, AStateRestoresItsValuesBitForBit)
{
    struct Processor : ov::testing::StubProcessor
    {
        Processor()
            : ov::testing::StubProcessor (BusesProperties())
            , tree (*this, nullptr, "PARAMS", layout())
        {
        }
        static juce::AudioProcessorValueTreeState::ParameterLayout layout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout l;
            for (const auto& s : shapes)
                l.add (std::make_unique<ov::params::Float> (juce::ParameterID{s.name, 1}, s.name,
                                                            rangeOf (s), s.defaultValue));
            return l;
        }
        juce::AudioProcessorValueTreeState tree;
    } saving, restoring;

    EXPECT_TRUE (same (saving.tree.getRawParameterValue ("gain")->load(), 100.0f / 3.0f));
    for (int round = 0; round < 40; ++round)
    {
        int i = 0;
        for (const auto& s : shapes)
            saving.tree.getParameter (s.name)->setValueNotifyingHost (
                std::fmod (0.17f + 0.618034f * (float) (i++ + 13 * round), 1.0f));
        const auto text = saving.tree.copyState().toXmlString();
        restoring.tree.replaceState (juce::ValueTree::fromXml (text));
        for (const auto& s : shapes)
            EXPECT_TRUE (same (restoring.tree.getRawParameterValue (s.name)->load(),
                               saving.tree.getRawParameterValue (s.name)->load()))
                << s.name << " round " << round;
        EXPECT_EQ (restoring.tree.copyState().toXmlString(), text) << round;
    }
}
} // namespace
