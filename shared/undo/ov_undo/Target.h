#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace ov::undo
{

/** What a plug-in keeps beside its parameter values in an undo step (its preset name, say). */
class Target
{
public:
    virtual ~Target() = default;

    /** The non-parameter state as it is now; an invalid tree means there is none. */
    virtual juce::ValueTree captureState() = 0;

    /** Puts a captured state back. Call applyParameterValues once, at the point where the step's
        parameter values belong; if it is not called, the history applies them right after. */
    virtual void restoreState (const juce::ValueTree& state,
                               const std::function<void()>& applyParameterValues) = 0;
};

} // namespace ov::undo
