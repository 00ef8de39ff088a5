/*
 * Builds the layout of the gate's host parameters. Two small helpers each add one parameter, a
 * float or a switch, and createParameterLayout calls them in host order. That order has to stay
 * the same as in parameterIds, which lists the same ids by hand.
 */
#include "GateParameters.h"

#include <ov_params/SnappedParameters.h>
namespace ovdg
{

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
constexpr int versionHint = 1;

// A skew below 1 gives the low values more of the control's travel. Attack runs from 0.01 to 10 ms
// with skew 0.4, so half travel gives 0.01 + 9.99 x 0.5^2.5, about 1.78 ms. A skew of 1 is linear.
void addFloat (Layout& layout, const char* id, const juce::String& name, float min, float max,
               float interval, float skew, float def, const char* label)
{
    layout.add (std::make_unique<ov::params::Float> (
        juce::ParameterID{id, versionHint}, name,
        juce::NormalisableRange<float> (min, max, interval, skew), def,
        juce::AudioParameterFloatAttributes().withLabel (label)));
}

// Every switch is made here, so a family-wide switch type is a change in one place.
void addBool (Layout& layout, const char* id, const juce::String& name, bool def)
{
    layout.add (
        std::make_unique<ov::params::SnappedBool> (juce::ParameterID{id, versionHint}, name, def));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;
    addFloat (layout, ids::threshold, "Threshold", -80.0f, 0.0f, 0.01f, 1.0f, -30.0f, "dB");
    addFloat (layout, ids::hysteresis, "Hysteresis", 0.0f, 12.0f, 0.01f, 1.0f, 6.0f, "dB");
    addFloat (layout, ids::attack, "Attack", 0.01f, 10.0f, 0.001f, 0.4f, 0.5f, "ms");
    addFloat (layout, ids::hold, "Hold", 0.0f, 250.0f, 0.1f, 0.5f, 10.0f, "ms");
    addFloat (layout, ids::release, "Release", 5.0f, 500.0f, 0.1f, 0.4f, 30.0f, "ms");
    addFloat (layout, ids::range, "Range", -80.0f, 0.0f, 0.01f, 1.0f, -60.0f, "dB");
    addBool (layout, ids::rangeInf, "Range -Inf", false);
    addFloat (layout, ids::ioGainDb, "I/O Gain", -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, "dB");
    addBool (layout, ids::bypass, "Bypass", false);
    return layout;
}

} // namespace ovdg
