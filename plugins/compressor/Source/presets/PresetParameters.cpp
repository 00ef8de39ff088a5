/*
 * Carries preset values into the parameter tree and back out of it. A user preset is written by
 * walking presetTagTable and looking up each parameter by name; a factory row sets a fixed list
 * and gets its character controls from deriveCharacterValues. Both writers end in setNormalised,
 * which clamps to 0..1 and tells the host. Capturing goes the other way through currentValue, so
 * what a preset stores has been snapped to the parameter's own range.
 */
#include "presets/PresetParameters.h"

#include "ParameterIds.h"
#include "dsp/Characters.h"
#include "presets/FactoryPresets.h"

#include <cmath>

namespace ovc
{
namespace
{
using Tree = juce::AudioProcessorValueTreeState;

// Each write is its own complete gesture, so a host records a preset load as edits.
void setNormalised (Tree& tree, const char* id, float normalised)
{
    // An id the tree does not have is skipped silently, so the remaining values of a preset still
    // load.
    if (auto* p = tree.getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
        p->endChangeGesture();
    }
}

void setPlain (Tree& tree, const char* id, double value)
{
    if (auto* p = tree.getParameter (id))
    {
        // Snapping comes before the conversion, so an out-of-range or between-steps value is first
        // made one the parameter can hold.
        const auto& range = p->getNormalisableRange();
        setNormalised (tree, id,
                       p->convertTo0to1 (range.snapToLegalValue (static_cast<float> (value))));
    }
}

// "mix" goes in as percent / 100, its normalised value.
void setMix (Tree& tree, double percent)
{
    setNormalised (tree, ids::mix, static_cast<float> (percent / 100.0));
}

float currentValue (const Tree& tree, const char* id)
{
    // getValue() is normalised, so it is turned back into plain units before snapping removes the
    // float error of the round trip.
    if (auto* p = tree.getParameter (id))
        return p->getNormalisableRange().snapToLegalValue (p->convertFrom0to1 (p->getValue()));
    return 0.0f;
}

std::int32_t currentIndex (const Tree& tree, const char* id)
{
    // Rounds to the nearest step: an index that comes back as 2.9999998 must become 3, where a
    // plain cast would give 2.
    return static_cast<std::int32_t> (std::lround (currentValue (tree, id)));
}

bool currentSwitch (const Tree& tree, const char* id)
{
    return currentValue (tree, id) >= 0.5f;
}
} // namespace

void PresetValues::applyTo (Tree& tree) const
{
    for (int index : presetTagTable)
    {
        const auto id = presetParamName (index);
        // These four keep their current settings when a user preset loads, although valueAt can
        // supply them. The name is a std::string, so the comparison is by text and not by pointer.
        if (id == ids::bypass || id == ids::autoThreshold || id == ids::inputGain ||
            id == ids::outputGain)
            continue;
        if (id == ids::mix)
            setMix (tree, mix);
        else
            setPlain (tree, id.c_str(), valueAt (index));
    }
}

void applyFactoryPreset (Tree& tree, const FactoryPreset& row)
{
    const bool modern = row.charMode == kModern;

    setPlain (tree, ids::instrument, row.instrument);
    setPlain (tree, ids::charMode, row.charMode);
    setPlain (tree, ids::colour, row.colour);
    // Unlike applyTo, a factory preset does write Auto Threshold, and switches it off.
    setPlain (tree, ids::autoThreshold, 0);
    setMix (tree, row.mix);
    setPlain (tree, ids::threshold, row.threshold);

    // The other characters' rows carry Modern-style timing only as the base of their own controls.
    if (modern)
    {
        // For another character the tree keeps its earlier ratio, attack, release and knee; the
        // row's numbers reach only the derived controls below.
        setPlain (tree, ids::ratio, row.ratio);
        setPlain (tree, ids::attack, row.attack);
        setPlain (tree, ids::release, row.release);
        setPlain (tree, ids::knee, row.knee);
    }
    setPlain (tree, ids::makeup, row.makeup);
    if (modern)
        setPlain (tree, ids::autoTC, row.autoTC ? 1 : 0);

    // Computed for every row, but only the controls of the row's own character are written; those
    // of the others stay as they were.
    const auto d = deriveCharacterValues (row.attack, row.release, row.ratio, row.autoTC);
    switch (row.charMode)
    {
        case kVcaBus:
            setPlain (tree, ids::vcaAttack, d.vcaAttackIndex);
            setPlain (tree, ids::vcaRelease, d.vcaReleaseIndex);
            setPlain (tree, ids::vcaAuto, d.vcaAutoRelease ? 1 : 0);
            setPlain (tree, ids::vcaRatio, d.vcaRatioIndex);
            break;
        case kFet:
            setPlain (tree, ids::fetAttack, d.fetAttackMs);
            setPlain (tree, ids::fetRelease, d.fetReleaseMs);
            setPlain (tree, ids::fetRatio, d.fetRatioIndex);
            break;
        case kTube:
            setPlain (tree, ids::vmAttack, d.tubeAttackMs);
            setPlain (tree, ids::vmRecovery, d.tubeRecoveryIndex);
            setPlain (tree, ids::vmMode, d.tubeMode);
            break;
        default:
            break; // Modern and Opto have no derived controls
    }

    setPlain (tree, ids::hpfOn, row.hpfOn ? 1 : 0);
    setPlain (tree, ids::hpfHz, row.hpfHz);
    // A negative result means the row's code names no drum sub, and the current choice is left
    // alone.
    if (const int drumSub = drumSubForCode (row.drumSubCode); drumSub >= 0)
        setPlain (tree, ids::drumSub, drumSub);
}

PresetValues capturePresetValues (const Tree& tree, bool optoLearn)
{
    PresetValues v;
    v.charMode = currentIndex (tree, ids::charMode);
    v.instrument = static_cast<std::int32_t> (currentValue (tree, ids::instrument));
    v.drumSub = static_cast<std::int32_t> (currentValue (tree, ids::drumSub));
    v.threshold = currentValue (tree, ids::threshold);
    v.ratio = currentValue (tree, ids::ratio);
    v.attack = currentValue (tree, ids::attack);
    v.release = currentValue (tree, ids::release);
    v.knee = currentValue (tree, ids::knee);
    v.makeup = currentValue (tree, ids::makeup);
    v.mix = currentValue (tree, ids::mix);
    v.hpfOn = currentSwitch (tree, ids::hpfOn);
    v.hpfHz = currentValue (tree, ids::hpfHz);
    v.autoTC = currentSwitch (tree, ids::autoTC);
    v.colour = currentValue (tree, ids::colour);
    v.bypass = currentSwitch (tree, ids::bypass);
    v.autoThreshold = false; // a preset never starts a learn
    // The gains are captured like bypass above, but presetToXml and applyTo both skip them, so
    // they live only in the returned struct.
    v.inputGain = currentValue (tree, ids::inputGain);
    v.outputGain = currentValue (tree, ids::outputGain);
    v.vcaAttack = currentIndex (tree, ids::vcaAttack);
    v.vcaRelease = currentIndex (tree, ids::vcaRelease);
    v.vcaAuto = currentSwitch (tree, ids::vcaAuto);
    v.vcaRatio = currentIndex (tree, ids::vcaRatio);
    v.fetAttack = currentValue (tree, ids::fetAttack);
    v.fetRelease = currentValue (tree, ids::fetRelease);
    v.fetRatio = currentIndex (tree, ids::fetRatio);
    v.vmAttack = currentValue (tree, ids::vmAttack);
    v.vmRecovery = currentIndex (tree, ids::vmRecovery);
    v.vmMode = currentIndex (tree, ids::vmMode);
    v.optoLearn = optoLearn;
    return v;
}
} // namespace ovc
