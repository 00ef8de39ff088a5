/*
 * Carries out the editor's multi-parameter commands on the parameter tree, one gesture at a time,
 * and leaves alone any parameter that already holds the wanted value. A band counts as in use
 * through its mask bit or its On switch, so clearing has to reset both. Parameters the tree does
 * not have are skipped.
 */
#include "EqControl.h"

#include "EqParameters.h"

namespace oveq
{

void setInGesture (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}

bool anyBandInUse (const juce::AudioProcessorValueTreeState& tree, int bandAllocMask)
{
    for (int band = 1; band <= kNumBands; ++band)
    {
        // Band n owns bit n - 1: band 3 is tested with 1 << 2, which is 4.
        if ((bandAllocMask & (1 << (band - 1))) != 0)
            return true;
        if (auto* on = tree.getParameter (bandParamId (band, kFieldOn)))
            if (on->getValue() >= 0.5f)
                return true;
    }
    return false;
}

void clearAllBands (juce::AudioProcessorValueTreeState& tree, std::atomic<int>& bandAllocMask)
{
    // Bands go off first, so no half-reset band is ever heard.
    for (int band = 1; band <= kNumBands; ++band)
        if (auto* on = tree.getParameter (bandParamId (band, kFieldOn)))
            if (! (on->getValue() == on->getDefaultValue()))
                setInGesture (*on, on->getDefaultValue());

    // Relaxed order keeps the store atomic but does not order it against the parameter changes for
    // other threads.
    bandAllocMask.store (0, std::memory_order_relaxed);

    // Starts at the type field, as the first loop has dealt with the On switches.
    for (int band = 1; band <= kNumBands; ++band)
        for (int field = kFieldType; field < kNumBandFields; ++field)
            if (auto* p = tree.getParameter (bandParamId (band, field)))
                if (! (p->getValue() == p->getDefaultValue()))
                    setInGesture (*p, p->getDefaultValue());
}

std::vector<int> dynamicBandNumbers (const juce::AudioProcessorValueTreeState& tree)
{
    std::vector<int> bands;
    for (int band = 1; band <= kNumBands; ++band)
    {
        const auto b = readBandParams (tree, band);
        if (b.active && b.dynamic)
            bands.push_back (band);
    }
    return bands;
}

bool isKickPocketEnabled (const juce::AudioProcessorValueTreeState& tree)
{
    const auto* raw = tree.getRawParameterValue (ids::kpEnabled);
    // A missing parameter reads as off.
    return raw != nullptr && raw->load() >= 0.5f;
}

void makeAllBandsStatic (juce::AudioProcessorValueTreeState& tree)
{
    // Inactive bands are not listed, so they keep their Dyn setting.
    for (int band : dynamicBandNumbers (tree))
        if (auto* dyn = tree.getParameter (bandParamId (band, kFieldDyn)))
            if (dyn->getValue() >= 0.5f)
                setInGesture (*dyn, 0.0f);

    if (auto* kp = tree.getParameter (ids::kpEnabled))
        if (kp->getValue() >= 0.5f)
            setInGesture (*kp, 0.0f);
}

} // namespace oveq
