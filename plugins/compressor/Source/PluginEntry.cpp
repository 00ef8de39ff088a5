#include "PluginProcessor.h"

// The plug-in wrapper's entry: one per plug-in module. Plain new: the processor's alignment comes
// from its members, and the wrapper frees it with plain delete.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvaneCompressorProcessor();
}
