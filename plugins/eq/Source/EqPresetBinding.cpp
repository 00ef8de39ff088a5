/*
 * Builds the options and hooks through which the shared preset manager works with the equaliser.
 * Two hooks cooperate over one OutputTrimRule: the migration hook notes whether the preset carries
 * an output gain, and the apply filter reads that note, so migration has to run first on each
 * load.
 */
#include "EqPresetBinding.h"

#include "EqFactoryPresets.h"
#include "EqStateMigration.h"

#include <ov_presets/JucePresetFileSystem.h>

namespace oveq
{

namespace
{
    const std::string outputGainId = "outGainDb";

    bool isBandSlopeId (const std::string& id)
    {
        return id.size() == 7 && id[0] == 'b' && id[1] >= '1' && id[1] <= '8' && id.compare (2, 5, "Slope") == 0;
    }
} // namespace

// Leaves stateVersion unchanged, so a second call on the same old preset would convert its slopes
// twice.
void migratePresetSlopes (ovpreset::Preset& preset)
{
    if (preset.stateVersion >= presetStateVersion)
        return;
    for (auto& v : preset.values)
        if (isBandSlopeId (v.id))
            v.value = (float) migrateOldSlopeIndex (v.value);
}

ov::presets::PresetManager::Options makePresetManagerOptions (std::shared_ptr<OutputTrimRule> rule)
{
    ov::presets::PresetManager::Options o;
    o.pluginId = "OVEQ";
    o.presetFolder = ov::presets::userPresetFolder ("Orvane Audio", "OVEQ");
    o.factoryPresets = makeFactoryPresets();
    o.filter.excludedIds = { "inGainDb", "eqBypass" };
    // Both lambdas hold the shared_ptr by value, which keeps the rule alive as long as either
    // exists.
    o.filter.shouldApply = [rule] (const std::string& id, bool)
    { return ! (rule->keepOutputGain && id == outputGainId); };
    o.stateVersion = presetStateVersion;
    o.presetNameProperty = stateKeys::presetName;
    o.presetEditedProperty = stateKeys::presetEdited;
    o.migratePreset = [rule] (ovpreset::Preset& preset)
    {
        migratePresetSlopes (preset);
        // Assigned on each run, so a preset with an output gain clears what the one before it
        // left.
        rule->keepOutputGain = ! preset.hasValue (outputGainId);
    };
    return o;
}

std::unique_ptr<ov::presets::PresetManager> makeEqPresetManager (juce::AudioProcessor& processor,
                                                                 juce::AudioProcessorValueTreeState& tree,
                                                                 std::atomic<int>& bandAllocMask)
{
    auto rule = std::make_shared<OutputTrimRule>();
    auto manager = std::make_unique<ov::presets::PresetManager> (processor, tree,
                                                                 makePresetManagerOptions (rule));
    manager->getBandAlloc = [&bandAllocMask]
    { return (unsigned int) bandAllocMask.load (std::memory_order_relaxed); };
    // The 0xff keeps bits 0 to 7, one for each of the eight bands.
    manager->onBandAllocLoaded = [&bandAllocMask, &tree] (int presetMask)
    { bandAllocMask.store (computeBandAllocMask (tree, presetMask) & 0xff, std::memory_order_relaxed); };
    return manager;
}

} // namespace oveq
