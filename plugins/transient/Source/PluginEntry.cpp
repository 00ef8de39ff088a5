#include "PluginProcessor.h"

// The plug-in wrapper's entry: one per plug-in module.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ovt::TransientProcessor();
}
