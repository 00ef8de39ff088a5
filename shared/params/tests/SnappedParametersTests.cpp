/*
 * Checks that the two snapped parameter types read back the step a raw value selects, and
 * otherwise answer as JUCE's own bool and choice classes do. The first test sets raw values
 * directly and compares both the normalised reading and the typed one. The second builds each type
 * beside its JUCE counterpart from the same arguments and compares their answers pairwise. The
 * last goes through a value tree state: set, copy the state, scramble, restore, read again.
 */
#include <ov_params/SnappedParameters.h>
#include <ov_test_processor.h>

#include <gtest/gtest.h>

namespace
{
using ov::params::SnappedBool;
using ov::params::SnappedChoice;

const juce::StringArray fiveChoices{"A", "B", "C", "D", "E"};

juce::AudioParameterBoolAttributes boolAttributes()
{
    // The texts run against the value: true shows "Off", and anything but exactly "On" parses as
    // true, "x" included. JUCE's default texts differ, so attributes lost in construction would
    // show up in the comparison.
    return juce::AudioParameterBoolAttributes()
        .withLabel ("sw")
        .withStringFromValueFunction ([] (bool on, int)
                                      { return juce::String (on ? "Off" : "On"); })
        .withValueFromStringFunction ([] (const juce::String& t) { return t != "On"; });
}

juce::AudioParameterChoiceAttributes choiceAttributes()
{
    // Not automatable is the opposite of JUCE's default, so a dropped attribute would show too.
    return juce::AudioParameterChoiceAttributes().withLabel ("mode").withAutomatable (false);
}

TEST (SnappedParameters, EveryRawValueReadsBackAsItsStep)
{
    SnappedBool on (juce::ParameterID{"on", 1}, "On", false);
    SnappedChoice mode (juce::ParameterID{"mode", 1}, "Mode", fiveChoices, 0);
    juce::AudioProcessorParameter& onParam = on;
    juce::AudioProcessorParameter& modeParam = mode;

    // A switch selects "on" from 0.5; a choice of five selects the nearest quarter.
    const struct
    {
        // The choice column is raw * 4, rounded, over 4: 0.62 gives 2.48, so step 2 and 0.5, while
        // 0.63 gives 2.52, so step 3 and 0.75.
        float raw, boolStep, choiceStep;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},    {0.1f, 0.0f, 0.0f}, {0.13f, 0.0f, 0.25f}, {0.432281f, 0.0f, 0.5f},
        {0.4999f, 0.0f, 0.5f}, {0.5f, 1.0f, 0.5f}, {0.62f, 1.0f, 0.5f},  {0.63f, 1.0f, 0.75f},
        {0.9f, 1.0f, 1.0f},    {1.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        onParam.setValue (c.raw);
        modeParam.setValue (c.raw);
        // Exact float comparison works here because the quarters from 0 to 1 have exact binary
        // forms.
        EXPECT_EQ (onParam.getValue(), c.boolStep) << c.raw;
        EXPECT_EQ (on.get(), c.boolStep == 1.0f) << c.raw;
        EXPECT_EQ (modeParam.getValue(), c.choiceStep) << c.raw;
        EXPECT_EQ (mode.getIndex(), (int) (c.choiceStep * 4.0f)) << c.raw;
    }
}

// Hosts must see the same parameter as with JUCE's own classes: only the read-back differs.
TEST (SnappedParameters, HostsSeeWhatJucesOwnClassesShow)
{
    const juce::ParameterID boolId{"b1On", 3}, choiceId{"eqCharacter", 4};
    juce::AudioParameterBool jb (boolId, "Band 1 Bypass", true, boolAttributes());
    SnappedBool sb (boolId, "Band 1 Bypass", true, boolAttributes());
    juce::AudioParameterChoice jc (choiceId, "Character", fiveChoices, 3, choiceAttributes());
    SnappedChoice sc (choiceId, "Character", fiveChoices, 3, choiceAttributes());

    const std::pair<juce::RangedAudioParameter*, juce::RangedAudioParameter*> pairs[] = {
        {&jb, &sb}, {&jc, &sc}};
    for (auto [juceParam, ours] : pairs)
    {
        SCOPED_TRACE (juceParam->getParameterID().toStdString());
        EXPECT_EQ (ours->getParameterID(), juceParam->getParameterID());
        EXPECT_EQ (ours->getVersionHint(), juceParam->getVersionHint());
        EXPECT_EQ (ours->getName (64), juceParam->getName (64));
        EXPECT_EQ (ours->getLabel(), juceParam->getLabel());
        EXPECT_EQ (ours->getNumSteps(), juceParam->getNumSteps());
        EXPECT_EQ (ours->isDiscrete(), juceParam->isDiscrete());
        EXPECT_EQ (ours->isBoolean(), juceParam->isBoolean());
        EXPECT_EQ (ours->isAutomatable(), juceParam->isAutomatable());
        EXPECT_EQ (ours->getDefaultValue(), juceParam->getDefaultValue());
        EXPECT_EQ (ours->getValue(), juceParam->getValue());
        EXPECT_EQ (ours->getNormalisableRange().interval,
                   juceParam->getNormalisableRange().interval);
        for (float v : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f})
        {
            EXPECT_EQ (ours->getText (v, 32), juceParam->getText (v, 32)) << v;
            EXPECT_EQ (ours->convertFrom0to1 (v), juceParam->convertFrom0to1 (v)) << v;
        }
        // Each parameter also gets the other's texts, and "x", which neither knows, so the
        // handling of unknown text must match as well.
        for (const char* text : {"On", "Off", "C", "E", "x"})
            EXPECT_EQ (ours->getValueForText (text), juceParam->getValueForText (text)) << text;
    }
}

// The fault a strict host reports: a restore that finds the switch already in the saved position
// must still leave it reading what was saved, not the raw number sent since.
TEST (SnappedParameters, StateRestoreReadsBackWhatWasSaved)
{
    struct RestoringProcessor : ov::testing::StubProcessor
    {
        RestoringProcessor()
            : ov::testing::StubProcessor (BusesProperties())
            , tree (*this, nullptr, "P", layout())
        {
        }
        static juce::AudioProcessorValueTreeState::ParameterLayout layout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout l;
            l.add (std::make_unique<SnappedBool> (juce::ParameterID{"on", 1}, "On", false));
            l.add (std::make_unique<SnappedChoice> (juce::ParameterID{"mode", 1}, "Mode",
                                                    fiveChoices, 1));
            return l;
        }
        juce::AudioProcessorValueTreeState tree;
    } processor;

    auto& on = *processor.tree.getParameter ("on");
    auto& mode = *processor.tree.getParameter ("mode");
    on.setValueNotifyingHost (0.432281f);
    mode.setValueNotifyingHost (0.55f);
    const float savedOn = on.getValue(), savedMode = mode.getValue();
    const auto saved = processor.tree.copyState();

    // Scrambled within the same steps, and to other steps.
    for (auto [rawOn, rawMode] : {std::pair{0.113983f, 0.45f}, std::pair{0.97f, 0.9f}})
    {
        // The first pair keeps the saved steps (0, and 0.45 * 4 = 1.8, so step 2); the second
        // moves them to 1 and, from 3.6, to step 4.
        on.setValueNotifyingHost (rawOn);
        mode.setValueNotifyingHost (rawMode);
        // A ValueTree is a handle to shared data: without the copy, the live state would be the
        // saved one itself, and the next round's scrambling could write into it.
        processor.tree.replaceState (saved.createCopy());
        EXPECT_EQ (on.getValue(), savedOn) << rawOn;
        EXPECT_EQ (mode.getValue(), savedMode) << rawMode;
    }
    // The loop compares only with readings taken earlier; these fixed numbers catch a read-back
    // that returned the raw 0.432281 and 0.55.
    EXPECT_EQ (savedOn, 0.0f);
    EXPECT_EQ (savedMode, 0.5f);
}
} // namespace
