#include <ov_params/SnappedParameters.h>
#include <ov_params/StateValues.h>
#include <ov_test_processor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// One parameter of every kind, in a parameter tree as the plug-ins hold them.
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
        l.add (std::make_unique<ov::params::Float> (
            juce::ParameterID{"gain", 1}, "Gain",
            juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f));
        l.add (std::make_unique<ov::params::Float> (
            juce::ParameterID{"release", 1}, "Release",
            juce::NormalisableRange<float> (5.0f, 500.0f, 0.0f, 0.4f), 30.0f));
        l.add (
            std::make_unique<ov::params::Int> (juce::ParameterID{"steps", 1}, "Steps", -2, 6, 1));
        l.add (std::make_unique<ov::params::SnappedBool> (juce::ParameterID{"on", 1}, "On", true));
        l.add (std::make_unique<ov::params::SnappedChoice> (
            juce::ParameterID{"mode", 1}, "Mode", juce::StringArray{"A", "B", "C", "D"}, 2));
        return l;
    }

    juce::AudioProcessorValueTreeState tree;
};

const char* const ids[] = {"gain", "release", "steps", "on", "mode"};

bool holdsNonFinite (const juce::String& text)
{
    return text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf");
}

// A NaN or infinity a host sends (JUCE's VST3 wrapper hands automation and controller values
// to setValueNotifyingHost) must leave the parameter, the raw value the audio reads and the
// saved state at the last finite value; values beyond 0..1 count as the nearer end.
TEST (FiniteParameters, RefuseNonFiniteAndLimitOutOfRangeValues)
{
    struct Case
    {
        float sent;
        float expected; // normalised; negative: the value before
    };
    const Case cases[] = {{nan, -1},     {inf, -1},       {-inf, -1},    {2.0f, 1.0f},
                          {-1.0f, 0.0f}, {1.5e38f, 1.0f}, {-0.25f, 0.0f}};

    for (const char* id : ids)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (id) + " sent " + juce::String (c.sent));
            Processor processor;
            auto& p = *processor.tree.getParameter (id);
            auto& raw = *processor.tree.getRawParameterValue (id);

            // A parameter that never had a value set keeps its default.
            const float fresh = p.getValue();
            p.setValue (c.sent);
            if (c.expected < 0)
            {
                EXPECT_EQ (p.getValue(), fresh);
            }

            p.setValueNotifyingHost (0.75f);
            const float before = p.getValue(), rawBefore = raw.load();
            p.setValueNotifyingHost (c.sent);
            if (c.expected < 0)
            {
                EXPECT_EQ (p.getValue(), before);
                EXPECT_EQ (raw.load(), rawBefore);
            }
            else
            {
                EXPECT_EQ (p.getValue(), c.expected);
                EXPECT_EQ (raw.load(), p.convertFrom0to1 (c.expected));
            }
            EXPECT_TRUE (std::isfinite (raw.load()));
            EXPECT_FALSE (holdsNonFinite (processor.tree.copyState().toXmlString()));
        }
}

// A damaged session: every value "nan", "inf", "-inf" or outside the range, as text in the
// state's XML. The restore keeps each parameter's last value for a non-finite one, and the
// nearer end of the range for one outside it, and the next saved state holds the same.
TEST (FiniteParameters, StateValuesAreSaneBeforeTheTreeTakesThem)
{
    struct Case
    {
        const char* text;
        int expected; // -1 the value before, 0 the range's start, 1 its end
    };
    const Case cases[] = {{"nan", -1}, {"inf", -1},  {"-inf", -1}, {"-nan", -1},
                          {"1e30", 1}, {"-1e30", 0}, {"600", 1},   {"-30", 0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Processor processor;
        for (const char* id : ids)
            processor.tree.getParameter (id)->setValueNotifyingHost (0.4f);
        std::map<juce::String, float> before;
        for (const char* id : ids)
            before[id] = processor.tree.getRawParameterValue (id)->load();

        auto xml = processor.tree.copyState().createXml();
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            param->setAttribute ("value", c.text);
        auto restored = juce::ValueTree::fromXml (xml->toString());
        ov::params::sanitiseStateValues (restored, processor.tree);
        processor.tree.replaceState (restored);

        const auto saved = processor.tree.copyState();
        EXPECT_FALSE (holdsNonFinite (saved.toXmlString()));
        for (const char* id : ids)
        {
            const auto& range = processor.tree.getParameter (id)->getNormalisableRange();
            const float expected = c.expected < 0   ? before[id]
                                   : c.expected > 0 ? range.end
                                                    : range.start;
            EXPECT_EQ (processor.tree.getRawParameterValue (id)->load(), expected) << id;
            EXPECT_EQ ((float) saved.getChildWithProperty ("id", id).getProperty ("value"),
                       expected)
                << id;
        }
    }
}

// What hosts see must stay what JUCE's own classes show: only refused values differ.
TEST (FiniteParameters, HostsSeeWhatJucesOwnClassesShow)
{
    const juce::ParameterID floatId{"release", 2}, intId{"steps", 3};
    const juce::NormalisableRange<float> range (5.0f, 500.0f, 0.1f, 0.4f);
    const auto label = juce::AudioParameterFloatAttributes().withLabel ("ms");
    juce::AudioParameterFloat jf (floatId, "Release", range, 30.0f, label);
    ov::params::Float of (floatId, "Release", range, 30.0f, label);
    juce::AudioParameterInt ji (intId, "Steps", -2, 6, 1);
    ov::params::Int oi (intId, "Steps", -2, 6, 1);

    const std::pair<juce::RangedAudioParameter*, juce::RangedAudioParameter*> pairs[] = {
        {&jf, &of}, {&ji, &oi}};
    for (auto [juceParam, ours] : pairs)
    {
        SCOPED_TRACE (juceParam->getParameterID().toStdString());
        EXPECT_EQ (ours->getParameterID(), juceParam->getParameterID());
        EXPECT_EQ (ours->getVersionHint(), juceParam->getVersionHint());
        EXPECT_EQ (ours->getName (64), juceParam->getName (64));
        EXPECT_EQ (ours->getLabel(), juceParam->getLabel());
        EXPECT_EQ (ours->getNumSteps(), juceParam->getNumSteps());
        EXPECT_EQ (ours->isDiscrete(), juceParam->isDiscrete());
        EXPECT_EQ (ours->getDefaultValue(), juceParam->getDefaultValue());
        for (float v : {0.0f, 0.3f, 0.5f, 0.77f, 1.0f})
        {
            juceParam->setValue (v);
            ours->setValue (v);
            EXPECT_EQ (ours->getValue(), juceParam->getValue()) << v;
            EXPECT_EQ (ours->getText (v, 32), juceParam->getText (v, 32)) << v;
        }
        EXPECT_EQ (ours->getValueForText ("12"), juceParam->getValueForText ("12"));
    }
    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (&of), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&oi), nullptr);
}
} // namespace
