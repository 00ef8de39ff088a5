#pragma once

#include <ov_test_processor.h>
#include <ov_undo/UndoHistory.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov::undo::test
{

/** A parameter that is not a RangedAudioParameter; the history must never record it. */
struct PlainParameter : juce::AudioProcessorParameter
{
    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int) const override { return "Plain"; }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

    float value = 0.0f;
};

/** Processor indices 0..3: skewed float, non-ranged, choice, bool. The history sees three
    positions: time 0, mode 1, enabled 2. */
struct UndoTestProcessor : ov::testing::StubProcessor
{
    UndoTestProcessor()
    {
        addParameter (time = new juce::AudioParameterFloat (
                          juce::ParameterID{"timeMs", 1}, "Time",
                          juce::NormalisableRange<float> (0.1f, 500.0f, 0.0f, 0.3f), 10.0f));
        addParameter (plain = new PlainParameter());
        addParameter (mode = new juce::AudioParameterChoice (juce::ParameterID{"mode", 1}, "Mode",
                                                             {"A", "B", "C", "D"}, 0));
        addParameter (
            enabled = new juce::AudioParameterBool (juce::ParameterID{"enabled", 1}, "On", false));
    }

    juce::AudioParameterFloat* time;
    PlainParameter* plain;
    juce::AudioParameterChoice* mode;
    juce::AudioParameterBool* enabled;
};

/** Stands for a plug-in's preset name. */
struct TargetStub : Target
{
    juce::ValueTree captureState() override
    {
        if (!valid)
            return {};
        juce::ValueTree tree ("UNDO");
        tree.setProperty ("name", name, nullptr);
        return tree;
    }

    void restoreState (const juce::ValueTree& state,
                       const std::function<void()>& applyParameterValues) override
    {
        ++restores;
        if (callsApply)
            applyParameterValues();
        // What the parameters read when the name is put back tells the order.
        timeWhenRestored = processor != nullptr ? processor->time->get() : 0.0f;
        name = state.getProperty ("name").toString();
    }

    UndoTestProcessor* processor = nullptr;
    juce::String name{"Init"};
    bool valid = true;
    bool callsApply = true;
    int restores = 0;
    float timeWhenRestored = 0.0f;
};

/** A knob move the way a slider attachment makes it: begin, values, end. */
inline void drag (juce::RangedAudioParameter& p, std::initializer_list<float> plainValues)
{
    p.beginChangeGesture();
    for (float v : plainValues)
        p.setValueNotifyingHost (p.convertTo0to1 (v));
    p.endChangeGesture();
}

inline void setPlain (juce::RangedAudioParameter& p, float v)
{
    p.setValueNotifyingHost (p.convertTo0to1 (v));
}

struct Rig
{
    Rig() { target.processor = &processor; }

    bool undo() { return history.transferStep (history.undoStack, history.redoStack, false); }
    bool redo() { return history.transferStep (history.redoStack, history.undoStack, true); }

    UndoTestProcessor processor;
    TargetStub target;
    UndoHistory history{processor, &target};
};

} // namespace ov::undo::test
