#pragma once

// One case of the audio-cost benchmark (AudioCostBench.cpp): a plug-in's processor at one
// setting, made fresh and set up as a host would before prepareToPlay.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovcost
{

struct CostCase
{
    std::string name;
    std::function<std::unique_ptr<juce::AudioProcessor>()> make;
    // Whether the processor plays what the case is about yet (the EQ's Linear phase waits for its
    // designer thread's kernel); none: from the first block.
    std::function<bool (juce::AudioProcessor&)> ready;
    // A drum-like input rather than noise (the gate then goes through all of its states).
    bool drums = false;
};

/** Sets a parameter by id to a plain value, as a host would (setup only). */
void setPlain (juce::AudioProcessor& processor, const juce::String& id, float value);

// Each plug-in's cases, in a file of its own: the plug-ins' headers share names.
std::vector<CostCase> eqCases();
std::vector<CostCase> saturatorCases();
std::vector<CostCase> drumGateCases();
std::vector<CostCase> distortionCases();
std::vector<CostCase> transientCases();
std::vector<CostCase> compressorCases();

/** CPU time of the calling thread, ns, and the clock's name for the report. */
double threadCpuNs() noexcept;
const char* threadClockName() noexcept;

} // namespace ovcost
