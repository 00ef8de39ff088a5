/*
 * Lists two cases of the transient processor: one as constructed, and one with both parameters
 * moved, in opposite directions.
 */
#include "CostCase.h"
#include "PluginProcessor.h"

std::vector<ovcost::CostCase> ovcost::transientCases()
{
    return {{"Transient defaults", [] { return std::make_unique<ovt::TransientProcessor>(); }, {}},
            {"Transient attack +12 dB, sustain -6 dB",
             []
             {
                 auto p = std::make_unique<ovt::TransientProcessor>();
                 // Plain values in dB, as in the case's name, not normalised 0..1 positions.
                 ovcost::setPlain (*p, "attack", 12.0f);
                 ovcost::setPlain (*p, "sustain", -6.0f);
                 return std::unique_ptr<juce::AudioProcessor> (std::move (p));
             },
             {}}};
}
