// Orvane Compressor's processBlock beside a pass-through processor with its parameter tree and
// the plain reference (PluginBench.h): defaults (Modern), and FET with colour at quality 2x,
// 70 % mix and makeup.

#include "PluginBench.h"
#include "PluginProcessor.h"

int main (int argc, char** argv)
{
    ovbench::Plugin plugin;
    plugin.name = "Orvane Compressor";
    plugin.make = [] { return std::make_unique<OrvaneCompressorProcessor>(); };
    plugin.layout = [] { return ovc::createParameterLayout(); };
    plugin.settings = {
        {"defaults", [] (juce::AudioProcessor&) {}},
        {"FET, colour 60 % at 2x, mix 70 %",
         [] (juce::AudioProcessor& p)
         {
             ovbench::setPlain (p, "charMode", 2.0f);
             ovbench::setPlain (p, "colour", 60.0f);
             ovbench::setPlain (p, "threshold", -24.0f);
             ovbench::setPlain (p, "fetRatio", 1.0f);
             ovbench::setPlain (p, "mix", 70.0f);
             ovbench::setPlain (p, "makeup", 3.0f);
             if (auto* c = dynamic_cast<OrvaneCompressorProcessor*> (&p))
                 c->quality.store (1);
         }},
    };
    return ovbench::runPluginBenchmarks (argc, argv, std::move (plugin));
}
