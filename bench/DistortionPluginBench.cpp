// Orvane Distortion's processBlock beside a pass-through processor with its parameter tree and
// the plain reference (PluginBench.h): defaults (GREEN at Ultra), and RED at Ultra with more gain,
// tone, low cut, 80 % mix, level and input gain.

#include "DistortionProcessor.h"
#include "PluginBench.h"

int main (int argc, char** argv)
{
    ovbench::Plugin plugin;
    plugin.name = "Orvane Distortion";
    plugin.make = [] { return std::make_unique<ovx::DistortionProcessor>(); };
    plugin.layout = []
    { return ovx::createParameterLayout (std::make_shared<ovx::DisplayState>()); };
    plugin.settings = {
        {"defaults", [] (juce::AudioProcessor&) {}},
        {"RED, mix 80 %",
         [] (juce::AudioProcessor& p)
         {
             ovbench::setPlain (p, "mode", 1.0f);
             ovbench::setPlain (p, "gain", 60.0f);
             ovbench::setPlain (p, "tone", 40.0f);
             ovbench::setPlain (p, "lowCut", 100.0f);
             ovbench::setPlain (p, "mix", 80.0f);
             ovbench::setPlain (p, "level", -3.0f);
             ovbench::setPlain (p, "inputGain", 2.0f);
         }},
    };
    return ovbench::runPluginBenchmarks (argc, argv, std::move (plugin));
}
