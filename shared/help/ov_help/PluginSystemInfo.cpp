/*
 * Takes one reading of host, sample rate and block size per call; later changes need another call.
 */
#include "PluginSystemInfo.h"

namespace ov::help
{
SystemInfo systemInfoOf (const juce::AudioProcessor& processor)
{
    SystemInfo info;
    info.host = juce::String (juce::PluginHostType().getHostDescription());
    info.sampleRate = processor.getSampleRate();
    info.blockSize = processor.getBlockSize();
    return info;
}
} // namespace ov::help
