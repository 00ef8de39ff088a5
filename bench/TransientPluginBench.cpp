// Orvane Transient Shaper's processBlock beside a pass-through processor with its parameter tree
// and the plain reference (PluginBench.h): defaults, and attack and sustain shaped with the
// detector's high-pass, a longer timing and 80 % mix.

#include "PluginBench.h"
#include "PluginProcessor.h"

int main (int argc, char** argv)
{
    ovbench::Plugin plugin;
    plugin.name = "Orvane Transient Shaper";
    plugin.make = [] { return std::make_unique<ovt::TransientProcessor>(); };
    plugin.layout = [] { return ovt::createParameterLayout(); };
    plugin.settings = {
        {"defaults", [] (juce::AudioProcessor&) {}},
        {"attack +6, sustain -4, HPF 80 Hz",
         [] (juce::AudioProcessor& p)
         {
             ovbench::setPlain (p, "attack", 6.0f);
             ovbench::setPlain (p, "sustain", -4.0f);
             ovbench::setPlain (p, "timing", 1.2f);
             ovbench::setPlain (p, "output", -1.0f);
             ovbench::setPlain (p, "mix", 80.0f);
             ovbench::setPlain (p, "detectHpf", 80.0f);
         }},
    };
    return ovbench::runPluginBenchmarks (argc, argv, std::move (plugin));
}
