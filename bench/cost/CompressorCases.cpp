/*
 * Builds one benchmark case for each character name of the compressor, in list order; a case's
 * factory constructs a fresh processor each time it is called.
 */
#include "CostCase.h"
#include "PluginProcessor.h"

std::vector<ovcost::CostCase> ovcost::compressorCases()
{
    std::vector<CostCase> cases;
    const auto& names = ovc::characterNames();
    for (int i = 0; i < names.size(); ++i)
        cases.push_back ({"Compressor " + names[i].toStdString() + (i == 0 ? " (defaults)" : ""),
                          [i]
                          {
                              auto p = std::make_unique<OrvaneCompressorProcessor>();
                              // Index 0 is already the charMode default, so that case leaves the
                              // processor as constructed; i = 2 selects "FET".
                              if (i > 0)
                                  ovcost::setPlain (*p, "charMode", (float) i);
                              return std::unique_ptr<juce::AudioProcessor> (std::move (p));
                          },
                          {}});
    return cases;
}
