/*
 * Converts between the live parameter tree and the host's binary state block. Writing decorates a
 * copy of the tree and serialises it; restoring parses the block to XML, migrates that XML, loads
 * it into the tree and then derives the non-parameter settings from both. Every rejection happens
 * before the tree is replaced.
 */
#include "EqState.h"

#include <ov_params/StateValues.h>
#include <ov_presets/HostStateXml.h>

namespace oveq
{

void writeEqState (juce::AudioProcessorValueTreeState& tree,
                   const ov::presets::PresetManager* presetManager, const EqStoredSettings& settings,
                   juce::MemoryBlock& destination)
{
    // copyState is the framework's thread-safe copy; only the copy gets the extra properties.
    auto state = tree.copyState();
    state.setProperty (stateKeys::version, currentStateVersion, nullptr);
    if (presetManager != nullptr)
        presetManager->writeState (state);
    state.setProperty (stateKeys::bandAlloc, settings.bandAllocMask, nullptr);
    state.setProperty (stateKeys::phase, settings.phaseMode, nullptr);
    state.setProperty (stateKeys::quality, settings.quality, nullptr);

    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

std::optional<EqStoredSettings> restoreEqState (juce::AudioProcessor& processor,
                                                juce::AudioProcessorValueTreeState& tree,
                                                const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return std::nullopt;

    auto xml = ov::presets::readHostStateXml (data, sizeInBytes, tree.state.getType().toString());
    if (xml == nullptr)
        return std::nullopt;

    const int storedMask = readStoredBandAlloc (*xml);
    // Must run before the tree is built from the XML, since it edits the slope values there.
    migrateStateSlopes (*xml, readStateVersion (*xml));

    auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid())
        return std::nullopt;

    ov::params::sanitiseStateValues (restored, tree);
    tree.replaceState (restored);
    // Needs the tree already replaced, and must precede the mask below, which compares live
    // parameter values with their defaults.
    resetParametersMissingFrom (*xml, processor);

    EqStoredSettings s;
    // With stored mask 0b0001 and only band 3 switched on, this gives 0b0101.
    s.bandAllocMask = computeBandAllocMask (tree, storedMask) & 0xff;
    s.quality = xml->getIntAttribute (stateKeys::quality, 0);
    s.phaseMode = xml->getIntAttribute (stateKeys::phase, 0);
    sanitisePhaseAndQuality (s.phaseMode, s.quality);
    return s;
}

} // namespace oveq
