/*
 * Lists the distortion's cases, one for each quality index from 2 down to 0, each with a factory
 * that builds a new processor.
 */
#include "CostCase.h"
#include "DistortionProcessor.h"

namespace
{
ovcost::CostCase distortionCase (const char* name, int quality)
{
    return {name,
            [quality]
            {
                auto p = std::make_unique<ovx::DistortionProcessor>();
                // Set in the defaults case too, so the index given here decides what is measured.
                ovcost::setPlain (*p, "quality", (float) quality);
                return std::unique_ptr<juce::AudioProcessor> (std::move (p));
            },
            {}};
}
} // namespace

std::vector<ovcost::CostCase> ovcost::distortionCases()
{
    return {distortionCase ("Distortion defaults (Ultra)", 2),
            distortionCase ("Distortion High", 1), distortionCase ("Distortion Standard", 0)};
}
