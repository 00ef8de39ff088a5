// A session saved on one system opens on the other. Each plug-in restores a state its Linux build
// saved, with every parameter moved off its default (committed in state-fixtures/), to the values
// it held then, and saves it back byte for byte. The Windows build runs the same test over the
// same files, so a state either build saves restores on the other. OV_WRITE_STATE_FIXTURES=1
// writes the files anew from this build (a Linux one) instead.

#include "HostHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace ov::hosttest
{
namespace
{
juce::File stateFixtureFolder()
{
    return juce::File (OV_TEST_SOURCE_DIR).getChildFile ("state-fixtures");
}

juce::String fixtureParameterId (juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    return juce::String (parameter.getParameterIndex());
}

// The plug-in's own state bytes as a fresh host instance would save them after `state`.
std::optional<juce::MemoryBlock> restoreAndSave (juce::AudioPluginInstance& instance,
                                                 const juce::MemoryBlock& state)
{
    juce::MemoryBlock host;
    instance.getStateInformation (host);
    if (!replaceComponentState (host, state))
        return {};
    instance.setStateInformation (host.getData(), (int) host.getSize());
    pumpMessages (100); // a plug-in may answer a restore on its message thread's next tick
    juce::MemoryBlock again;
    instance.getStateInformation (again);
    return componentState (again);
}

juce::String firstDifferentLine (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto text = [] (const juce::MemoryBlock& block)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        return juce::StringArray::fromLines (xml != nullptr ? xml->toString() : block.toBase64Encoding());
    };
    const auto x = text (a), y = text (b);
    for (int i = 0; i < juce::jmax (x.size(), y.size()); ++i)
        if (x[i] != y[i])
            return "line " + juce::String (i + 1) + ": \"" + x[i].trim() + "\" became \"" +
                   y[i].trim() + "\"";
    return "the same text, other bytes";
}

class HostStateFixture : public ::testing::TestWithParam<const PluginRow*>
{
};

TEST_P (HostStateFixture, LinuxStateRestoresAndSavesAlike)
{
    const auto& row = *GetParam();
    const auto stateFile = stateFixtureFolder().getChildFile (row.key + ".state");
    const auto valuesFile = stateFixtureFolder().getChildFile (row.key + ".values.tsv");
    juce::String error;

    if (std::getenv ("OV_WRITE_STATE_FIXTURES") != nullptr)
    {
        auto instance = createInstance (row.bundle, error);
        ASSERT_NE (instance, nullptr) << error;
        const auto& params = instance->getParameters();
        for (int i = 0; i < params.size(); ++i)
        {
            auto value = std::fmod (0.0913f + 0.618034f * (float) (i + 1), 1.0f);
            if (std::abs (value - params[i]->getDefaultValue()) < 0.05f)
                value = std::fmod (value + 0.5f, 1.0f);
            params[i]->setValueNotifyingHost (value);
        }
        pumpMessages (300); // parameters the plug-in itself follows up on a tick of its own
        juce::MemoryBlock host;
        instance->getStateInformation (host);
        const auto state = componentState (host);
        ASSERT_TRUE (state);
        // The values as a host reads them back from the plug-in (steps and ranges applied), in
        // a fresh instance.
        auto restored = createInstance (row.bundle, error);
        ASSERT_NE (restored, nullptr) << error;
        ASSERT_TRUE (restoreAndSave (*restored, *state));
        juce::StringArray lines;
        for (auto* p : restored->getParameters())
            lines.add (fixtureParameterId (*p) + "\t" + p->getName (64) + "\t" +
                       juce::String::formatted ("%.9g", (double) p->getValue()));
        ASSERT_TRUE (stateFixtureFolder().createDirectory());
        ASSERT_TRUE (stateFile.replaceWithData (state->getData(), state->getSize()));
        ASSERT_TRUE (valuesFile.replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\n"));
        GTEST_SKIP() << "wrote " << stateFile.getFullPathName();
    }

    juce::MemoryBlock fixture;
    ASSERT_TRUE (stateFile.loadFileAsData (fixture)) << stateFile.getFullPathName() << " is missing";
    juce::StringArray lines;
    valuesFile.readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_FALSE (lines.isEmpty()) << valuesFile.getFullPathName() << " is missing";

    auto instance = createInstance (row.bundle, error);
    ASSERT_NE (instance, nullptr) << error;
    const auto saved = restoreAndSave (*instance, fixture);
    ASSERT_TRUE (saved) << "the host state holds no plug-in state";

    int moved = 0;
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        ASSERT_EQ (fields.size(), 3) << line;
        juce::AudioProcessorParameter* parameter = nullptr;
        for (auto* p : instance->getParameters())
            if (fixtureParameterId (*p) == fields[0])
                parameter = p;
        if (parameter == nullptr)
        {
            ADD_FAILURE() << "no parameter " << fields[0] << " (" << fields[1] << ")";
            continue;
        }
        const float expected = fields[2].getFloatValue();
        EXPECT_EQ (parameter->getValue(), expected) << fields[1];
        if (parameter->getValue() != parameter->getDefaultValue())
            ++moved;
    }
    EXPECT_GT (moved, lines.size() / 2) << "most values must be off their defaults to show anything";

    // Saved back as the Linux build saved it: no value moved by a trip through the text.
    EXPECT_TRUE (*saved == fixture) << firstDifferentLine (fixture, *saved);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostStateFixture);
INSTANTIATE_TEST_SUITE_P (Family, HostStateFixture, ::testing::ValuesIn (familyRows()), rowKey);
} // namespace
} // namespace ov::hosttest
