// Each plug-in's processor is made in a file of its own: the plug-ins' headers share names.
#include "DistortionProcessor.h"

#include "RefreshRig.h"

std::unique_ptr<juce::AudioProcessor> makeDistortionProcessor()
{
    return std::make_unique<ovx::DistortionProcessor>();
}
