#pragma once

// A bare processor around the equaliser's parameter layout, for the units that need only a
// parameter tree.

#include "EqParameters.h"
#include <ov_test_processor.h>

#include <juce_audio_processors/juce_audio_processors.h>

struct TestEqHost : ov::testing::StubProcessor
{
    juce::AudioProcessorValueTreeState tree { *this, nullptr, "OVEQ", oveq::createParameterLayout() };

    void setPlain (const char* id, float v)
    {
        auto* p = tree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    float plain (const char* id) const { return tree.getRawParameterValue (id)->load(); }

};
