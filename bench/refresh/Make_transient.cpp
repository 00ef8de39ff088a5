// Each plug-in's processor is made in a file of its own: the plug-ins' headers share names.
#include "PluginProcessor.h"

#include "RefreshRig.h"

std::unique_ptr<juce::AudioProcessor> makeTransientProcessor()
{
    return std::make_unique<ovt::TransientProcessor>();
}
