#include "DistortionProcessor.h"

// The plug-in wrapper's entry: one per plug-in module.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ovx::DistortionProcessor();
}
