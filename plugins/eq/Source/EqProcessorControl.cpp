// The processor's editor-facing operations, on top of the free functions of EqControl.h.

#include "PluginProcessor.h"

#include "EqControl.h"
#include "EqStateMigration.h"

int OrvaneEQAudioProcessor::computeBandAllocMask (int current) const
{
    return oveq::computeBandAllocMask (parameters, current);
}

bool OrvaneEQAudioProcessor::anyBandInUse() const
{
    return oveq::anyBandInUse (parameters, bandAllocMask.load (std::memory_order_relaxed));
}

// Passes the atomic itself rather than a loaded value, so the free function can update the mask as
// well as the parameters.
void OrvaneEQAudioProcessor::clearAllBands()
{
    oveq::clearAllBands (parameters, bandAllocMask);
}

// The order matters: the pair is sanitised before it is stored, and stored before computeLatency
// runs, which takes no arguments and so cannot be handed the new modes.
void OrvaneEQAudioProcessor::setPhaseAndQuality (int phase, int newQuality)
{
    oveq::sanitisePhaseAndQuality (phase, newQuality);
    storeModePair (phase, newQuality);
    setLatencySamples (computeLatency());
}

std::vector<int> OrvaneEQAudioProcessor::getDynamicBandNumbers() const
{
    return oveq::dynamicBandNumbers (parameters);
}

bool OrvaneEQAudioProcessor::isKickPocketEnabled() const
{
    return oveq::isKickPocketEnabled (parameters);
}

void OrvaneEQAudioProcessor::makeAllBandsStatic()
{
    oveq::makeAllBandsStatic (parameters);
}

// The enabled flag read here is also false for key sources other than "Internal" and "Key 3/4", so
// those report 0 too.
float OrvaneEQAudioProcessor::getKickPocketDuckingDb() const
{
    // The engine keeps its last value after KickPocket goes off; the editor must see none then.
    return oveq::readKickPocketParams (parameters).enabled ? engine.getKickPocketDuckingDb() : 0.0f;
}

// The index counts from 0, as the engine does, while readBandParams counts bands from 1.
float OrvaneEQAudioProcessor::getBandDynamicGainDb (int index) const
{
    if (index < 0 || index >= oveq::kNumBands)
        return 0.0f;
    const auto band = oveq::readBandParams (parameters, index + 1);
    return band.active && band.dynamic ? engine.getBandDynamicGainDb (index) : 0.0f;
}

oveq::BandDynamicGain OrvaneEQAudioProcessor::getBandDynamicGains (int index) const
{
    if (index < 0 || index >= oveq::kNumBands)
        return {};
    const auto band = oveq::readBandParams (parameters, index + 1);
    if (! (band.active && band.dynamic))
        return {};
    const float dynamicDb = engine.getBandDynamicGainDb (index);
    // The second value is the static gain plus the movement: -3 dB with -2 dB of dynamics gives {
    // -2, -5 }.
    return { dynamicDb, band.gainDb + dynamicDb };
}
