/*
 * Edits the given tree in place, checking each stored value, in plain units, against the live
 * parameter with the same id.
 */
#include "StateValues.h"

#include <cmath>

namespace ov::params
{
void sanitiseStateValues (juce::ValueTree& state,
                          const juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier paramType{"PARAM"}, idKey{"id"}, valueKey{"value"};

    for (auto child : state)
    {
        if (!child.hasType (paramType) || !child.hasProperty (valueKey))
            continue;
        const auto id = child.getProperty (idKey).toString();
        auto* parameter = parameters.getParameter (id);
        auto* current = parameters.getRawParameterValue (id);
        if (parameter == nullptr || current == nullptr)
            continue;

        const double value = child.getProperty (valueKey);
        const auto& range = parameter->getNormalisableRange();
        double sane = value;
        // Tested before limiting: jlimit would pass a NaN through and turn an infinity into a
        // range end. With a range of -24..24, 600 becomes 24.
        if (!std::isfinite (value))
            sane = current->load();
        else
            sane = juce::jlimit ((double) range.start, (double) range.end, value);

        // NaN compares unequal to everything, so its replacement is written too; a value already
        // in range keeps its property untouched.
        if (sane != value)
            child.setProperty (valueKey, sane, nullptr);
    }
}
} // namespace ov::params
