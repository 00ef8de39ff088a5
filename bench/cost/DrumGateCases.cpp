/*
 * One case: the gate as constructed, fed the drum-like input (`drums` is true).
 */
#include "CostCase.h"
#include "PluginProcessor.h"

std::vector<ovcost::CostCase> ovcost::drumGateCases()
{
    return {{"DrumGate defaults",
             [] { return std::make_unique<OrvaneDrumGateAudioProcessor>(); },
             {},
             true}};
}
