// Orvane DrumGate's processBlock beside a pass-through processor with its parameter tree and the
// plain reference (PluginBench.h), on a drum-like track (a decaying hit every 250 ms over a quiet
// floor, so the gate goes through all of its states): defaults, and a tighter gate with hold,
// a shallower range and I/O gain.

#include "PluginBench.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
std::vector<float> drumTrack()
{
    const auto floor = ovbench::noise (2, 96000);
    const int period = 12000;
    const float decay = (float) std::exp (-1.0 / (48000.0 * 0.04));
    std::vector<float> x (floor.size());
    float env = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        env = (i % period == 0) ? 1.6f : env * decay;
        x[i] = floor[i] * (env + 0.004f);
    }
    return x;
}
} // namespace

int main (int argc, char** argv)
{
    ovbench::Plugin plugin;
    plugin.name = "Orvane DrumGate";
    plugin.make = [] { return std::make_unique<OrvaneDrumGateAudioProcessor>(); };
    plugin.layout = [] { return ovdg::createParameterLayout(); };
    plugin.source = drumTrack();
    plugin.settings = {
        {"defaults", [] (juce::AudioProcessor&) {}},
        {"hold 40 ms, range -40 dB, I/O +2 dB",
         [] (juce::AudioProcessor& p)
         {
             ovbench::setPlain (p, "threshold", -36.0f);
             ovbench::setPlain (p, "hysteresis", 4.0f);
             ovbench::setPlain (p, "attack", 1.0f);
             ovbench::setPlain (p, "hold", 40.0f);
             ovbench::setPlain (p, "release", 120.0f);
             ovbench::setPlain (p, "range", -40.0f);
             ovbench::setPlain (p, "ioGainDb", 2.0f);
         }},
    };
    return ovbench::runPluginBenchmarks (argc, argv, std::move (plugin));
}
