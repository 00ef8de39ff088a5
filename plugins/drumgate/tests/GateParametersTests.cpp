/*
 * Pins what hosts and saved sessions depend on in the parameter layout: ids, their order, version
 * hints, value grids and display texts. TreeHost builds the layout inside a stub processor, so
 * parameters can be read without running gate audio. One test walks the host's list by index, the
 * other looks parameters up by id.
 */
#include "GateParameters.h"
#include <ov_test_lists.h>
#include <ov_test_processor.h>

#include <gtest/gtest.h>

namespace
{
struct TreeHost : ov::testing::StubProcessor
{
    juce::AudioProcessorValueTreeState tree{*this, nullptr, "PARAMETERS",
                                            ovdg::createParameterLayout()};
};
} // namespace

// A renamed or reordered id silently breaks host automation and saved sessions.
TEST (GateParameters, IdsMatchCommittedList)
{
    TreeHost host;
    const auto expected =
        ov::testing::readListFile (std::string (OV_TEST_SOURCE_DIR) + "/tests/parameter_ids.txt");
    const auto& params = host.getParameters();
    // Both size checks are fatal because the loop uses one index for the text list, the host's
    // list and parameterIds.
    ASSERT_EQ (expected.size(), 9u);
    ASSERT_EQ (params.size(), 9);
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID().toStdString(), expected[(size_t) i]) << "index " << i;
        EXPECT_EQ (p->getParameterID(), ovdg::parameterIds[(size_t) i]);
        EXPECT_EQ (p->getVersionHint(), 1) << expected[(size_t) i];
    }
}

// What the host's table does not show: the value grid, and the decimals it gives the texts.
TEST (GateParameters, GridAndTexts)
{
    struct Row
    {
        const char* id;
        float interval, skew, plain;
        const char* text;
    };
    const Row rows[] = {
        {"threshold", 0.01f, 1.0f, -30.0f, "-30.00"}, {"hysteresis", 0.01f, 1.0f, 6.0f, "6.00"},
        {"attack", 0.001f, 0.4f, 0.18f, "0.180"},     {"hold", 0.1f, 0.5f, 62.5f, "62.5"},
        {"release", 0.1f, 0.4f, 92.5f, "92.5"},       {"range", 0.01f, 1.0f, -1.5f, "-1.50"},
        {"ioGainDb", 0.01f, 1.0f, 0.0f, "0.00"},
    };
    TreeHost host;
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        auto* p = host.tree.getParameter (r.id);
        ASSERT_NE (p, nullptr);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().interval, r.interval);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().skew, r.skew);
        // The plain value is normalised and turned back into text, so a skewed range has to
        // survive the trip: 0.18 on the 0.001 grid must read "0.180", with the trailing zero.
        EXPECT_EQ (p->getText (p->convertTo0to1 (r.plain), 100), r.text);
    }
    for (const char* id : {"rangeInf", "bypass"})
    {
        auto* p = host.tree.getParameter (id);
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr) << id;
        // Both switches start off, so a new instance neither bypasses nor uses the rangeInf
        // setting.
        EXPECT_EQ (p->getDefaultValue(), 0.0f) << id;
    }
}
