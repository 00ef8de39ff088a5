// Orvane EQ's processBlock beside a pass-through processor with the EQ's parameter tree and the
// plain reference (PluginBench.h): flat, and eight static bells, in Minimum phase at Live.

#include "PluginBench.h"
#include "PluginProcessor.h"

int main (int argc, char** argv)
{
    ovbench::Plugin plugin;
    plugin.name = "Orvane EQ";
    plugin.make = [] { return std::make_unique<OrvaneEQAudioProcessor>(); };
    plugin.layout = [] { return oveq::createParameterLayout(); };
    plugin.settings = {
        {"flat", [] (juce::AudioProcessor&) {}},
        {"eight static bells",
         [] (juce::AudioProcessor& p)
         {
             static constexpr float freqs[8] = {60, 150, 400, 1000, 2500, 5000, 9000, 14000};
             for (int i = 0; i < 8; ++i)
             {
                 const auto prefix = "b" + juce::String (i + 1);
                 ovbench::setPlain (p, prefix + "On", 1.0f);
                 ovbench::setPlain (p, prefix + "Freq", freqs[i]);
                 ovbench::setPlain (p, prefix + "Q", 1.2f);
                 ovbench::setPlain (p, prefix + "Gain", i % 2 == 0 ? 4.0f : -5.0f);
             }
         }},
    };
    plugin.targets = {
        {"flat", 64, 0.25}, {"eight static bells", 64, 1.3}, {"eight static bells", 512, 1.3}};
    return ovbench::runPluginBenchmarks (argc, argv, std::move (plugin));
}
