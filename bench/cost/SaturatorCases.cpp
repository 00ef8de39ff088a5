/*
 * Lists the saturator's cases, from the processor as constructed up to 8x oversampling with 12 dB
 * of drive.
 */
#include "CostCase.h"
#include "PluginProcessor.h"

namespace
{
ovcost::CostCase saturatorCase (const char* name, int oversample, float driveDb)
{
    return {name,
            [oversample, driveDb]
            {
                auto p = std::make_unique<OrvaneSaturatorProcessor>();
                // Zero leaves a parameter at its default, so the first case sets nothing.
                // Otherwise the value is a choice index, not a factor: 1 for 4x, 2 for 8x.
                if (oversample > 0)
                    ovcost::setPlain (*p, "oversample", (float) oversample);
                if (driveDb != 0.0f)
                    ovcost::setPlain (*p, "drive", driveDb);
                return std::unique_ptr<juce::AudioProcessor> (std::move (p));
            },
            {}};
}
} // namespace

std::vector<ovcost::CostCase> ovcost::saturatorCases()
{
    return {saturatorCase ("Saturator defaults (2x)", 0, 0.0f),
            saturatorCase ("Saturator 4x", 1, 0.0f), saturatorCase ("Saturator 8x", 2, 0.0f),
            saturatorCase ("Saturator 8x, drive +12 dB", 2, 12.0f)};
}
