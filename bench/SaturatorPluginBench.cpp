// Orvane Saturator's processBlock beside a pass-through processor with its parameter tree and the
// plain reference (PluginBench.h): defaults (Modern, Warm, 2x), and a busy Tape setting at 4x
// with drive, dynamics, Hi-Cut, half mix and both gains.

#include "PluginBench.h"
#include "PluginProcessor.h"

int main (int argc, char** argv)
{
    ovbench::Plugin plugin;
    plugin.name = "Orvane Saturator";
    plugin.make = [] { return std::make_unique<OrvaneSaturatorProcessor>(); };
    plugin.layout = [] { return ovsat::createParameterLayout(); };
    plugin.settings = {
        {"defaults", [] (juce::AudioProcessor&) {}},
        {"Tape Hot 4x, mix 50 %",
         [] (juce::AudioProcessor& p)
         {
             ovbench::setPlain (p, "character", 4.0f);
             ovbench::setPlain (p, "flavor", 2.0f);
             ovbench::setPlain (p, "drive", 9.0f);
             ovbench::setPlain (p, "dynamics", -0.2f);
             ovbench::setPlain (p, "toneHz", 12000.0f);
             ovbench::setPlain (p, "mix", 50.0f);
             ovbench::setPlain (p, "oversample", 1.0f);
             ovbench::setPlain (p, "inputGain", 3.0f);
             ovbench::setPlain (p, "outputGain", -2.0f);
         }},
    };
    return ovbench::runPluginBenchmarks (argc, argv, std::move (plugin));
}
