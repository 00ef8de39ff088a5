/*
 * Loads, saves, deletes and restores presets for one plug-in, passing values between the preset
 * library and the parameter tree in plain units. A snapshot of normalised values, taken at
 * construction, after a load or save and with an unedited restore, shows whether the parameters
 * have moved since. The library and the selection belong to the message thread; other threads read
 * a published copy of the name under nameLock. A state that arrives off the message thread waits
 * in the pending fields until handleAsyncUpdate applies it. The folder is scanned on first use,
 * not in the constructor.
 */
#include "ov_presets/PresetManager.h"

#include <cmath>

namespace ov::presets
{

namespace
{
juce::String toJuce (const std::string& s)
{
    return juce::String::fromUTF8 (s.data(), static_cast<int> (s.size()));
}
} // namespace

//==============================================================================
PresetManager::ApvtsParameterHost::ApvtsParameterHost (
    juce::AudioProcessor& processorToUse, juce::AudioProcessorValueTreeState& treeToUse)
    : tree (&treeToUse)
{
    for (auto* p : processorToUse.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            ids.push_back (withId->paramID.toStdString());
}

juce::RangedAudioParameter* PresetManager::ApvtsParameterHost::find (const std::string& id) const
{
    return tree->getParameter (toJuce (id));
}

float PresetManager::ApvtsParameterHost::getValue (const std::string& id) const
{
    if (auto* raw = tree->getRawParameterValue (toJuce (id)))
        return raw->load();
    return 0.0f;
}

float PresetManager::ApvtsParameterHost::getDefaultValue (const std::string& id) const
{
    // JUCE keeps the default normalised, so it is converted to the plain units getValue returns.
    if (auto* p = find (id))
        return p->convertFrom0to1 (p->getDefaultValue());
    return 0.0f;
}

void PresetManager::ApvtsParameterHost::setValue (const std::string& id, float plainValue)
{
    auto* p = find (id);
    // A value that is not finite leaves the parameter at its last one: the host never sees it.
    if (p == nullptr || !std::isfinite (plainValue))
        return;

    // Each change in its own gesture, so hosts record a preset load as edits.
    p->beginChangeGesture();
    // The host takes normalised values: on a linear range of 0 to 20, a plain 5 is sent as 0.25.
    p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (plainValue)));
    p->endChangeGesture();
}

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessor& processorToUse,
                              juce::AudioProcessorValueTreeState& treeToUse, Options options)
    : processor (processorToUse)
    , tree (treeToUse)
    , opts (std::move (options))
    , host (processorToUse, treeToUse)
    , fileSystem (opts.presetFolder)
    , presetLibrary (fileSystem, opts.pluginId, opts.factoryPresets, opts.filter)
{
    for (const auto& id : host.parameterIds())
    {
        // A parameter the filter leaves out is not in the snapshot, so moving it does not count as
        // an edit.
        if (!opts.filter.isIncluded (id))
            continue;
        trackedIds.push_back (toJuce (id));
        // trackedIds, trackedParameters and snapshot share one index; a null entry keeps its slot
        // so they stay aligned.
        trackedParameters.push_back (tree.getParameter (trackedIds.back()));
    }

    takeSnapshot();
    publishName();
}

PresetManager::~PresetManager()
{
    // A restore still queued would otherwise call back into a destroyed object.
    cancelPendingUpdate();
}

//==============================================================================
void PresetManager::takeSnapshot()
{
    std::vector<float> values;
    values.reserve (trackedParameters.size());
    for (auto* p : trackedParameters)
        values.push_back (p != nullptr ? p->getValue() : 0.0f);

    const std::lock_guard<std::mutex> lock (snapshotLock);
    snapshot.swap (values);
}

bool PresetManager::differsFromSnapshot() const
{
    const std::lock_guard<std::mutex> lock (snapshotLock);
    const auto n = std::min (trackedParameters.size(), snapshot.size());
    for (size_t i = 0; i < n; ++i)
    {
        auto* p = trackedParameters[i];
        if (p != nullptr && !(p->getValue() == snapshot[i])) // NaN on either side differs
            return true;
    }
    return false;
}

juce::String PresetManager::selectedOrPendingName() const
{
    // A selected preset wins; without one, the name from a state restored before the first scan is
    // shown until ensureScanned can look it up.
    if (presetLibrary.currentIndex() >= 0)
        return toJuce (presetLibrary.currentName());
    return pendingSelectName;
}

void PresetManager::publishName()
{
    const auto name = selectedOrPendingName();
    const std::lock_guard<std::mutex> lock (nameLock);
    publishedName = name;
}

// A load, save or delete by the user overrides a restore still waiting; left pending,
// handleAsyncUpdate would later put the restored selection over the user's.
void PresetManager::cancelPendingRestore()
{
    if (!hasPendingRestore.load())
        return;
    {
        const std::lock_guard<std::mutex> lock (nameLock);
        hasPendingRestore = false;
    }
    cancelPendingUpdate();
}

void PresetManager::setEdited (bool value)
{
    if (edited.exchange (value) != value)
        sendChangeMessage();
}

//==============================================================================
void PresetManager::ensureScanned()
{
    if (scanned)
        return;
    // Set before the work, so a call that re-enters during the scan returns at once.
    scanned = true;

    makePresetFolder (opts.presetFolder); // failures show later as failed saves

    presetLibrary.syncFactoryPresetFiles();
    presetLibrary.rescan();

    if (pendingSelectName.isNotEmpty())
    {
        // The restored name can be looked up now that the list exists; if it is not in the list,
        // nothing stays selected and the name is dropped.
        if (!presetLibrary.select (presetLibrary.indexOf (pendingSelectName.toStdString())))
            presetLibrary.clearSelection();
        pendingSelectName = {};
    }

    publishName();
    sendChangeMessage();
}

bool PresetManager::loadPreset (int index)
{
    ensureScanned();
    const auto& list = presetLibrary.presets();
    if (index < 0 || index >= static_cast<int> (list.size()))
        return false;

    // Covers the whole load, so a host thread that saves the state meanwhile stores it as edited
    // rather than passing off an old name over new values as unedited.
    const ChangeScope change (*this);
    if (onLoadTransaction)
        onLoadTransaction (true);

    // A copy, because selecting, the hooks and parameter listeners all run before it is last used
    // and could change the list.
    const auto listed = list[static_cast<size_t> (index)];
    presetLibrary.select (index);
    cancelPendingRestore();

    if (opts.beforeApply)
        opts.beforeApply();

    loading = true;
    auto applied = listed;
    if (opts.migratePreset)
        opts.migratePreset (applied);
    ovpreset::applyPresetValues (applied, host, opts.filter);
    if (onBandAllocLoaded)
        onBandAllocLoaded (listed.bandAlloc);
    loading = false;

    // Taken from the parameters rather than the preset, so values they rounded or that the filter
    // kept out do not show as edits.
    takeSnapshot();
    if (edited.exchange (false))
        sendChangeMessage();
    publishName();

    if (onLoadTransaction)
        onLoadTransaction (false);

    // Sent even when the edited flag did not change, since the selection may have; JUCE merges
    // messages not yet delivered.
    sendChangeMessage();
    return true;
}

bool PresetManager::loadNextPreset()
{
    ensureScanned();
    const auto n = static_cast<int> (presetLibrary.presets().size());
    if (n == 0)
        return false;
    const auto current = presetLibrary.currentIndex();
    // Wraps at the end: with 3 presets, index 2 goes to (2 + 1) % 3 = 0. Without a selection it
    // starts at the first.
    return loadPreset (current < 0 ? 0 : (current + 1) % n);
}

bool PresetManager::loadPreviousPreset()
{
    ensureScanned();
    const auto n = static_cast<int> (presetLibrary.presets().size());
    if (n == 0)
        return false;
    const auto current = presetLibrary.currentIndex();
    // Adding n keeps the remainder from going negative: with 3 presets, index 0 goes to (0 - 1 +
    // 3) % 3 = 2.
    return loadPreset (current < 0 ? n - 1 : (current - 1 + n) % n);
}

ovpreset::SaveResult PresetManager::savePresetAs (const juce::String& name,
                                                  ovpreset::NameError* nameError)
{
    const ChangeScope change (*this);
    cancelPendingRestore();
    ensureScanned();

    const auto trimmed = name.trim();
    const auto result =
        presetLibrary.saveAs (trimmed.toStdString(), capturePreset (trimmed), nameError);
    // A failed save leaves the snapshot and the flag alone, so the unsaved edits still show.
    if (result == ovpreset::SaveResult::saved)
    {
        takeSnapshot();
        if (edited.exchange (false))
            sendChangeMessage();
    }

    publishName();
    sendChangeMessage();
    return result;
}

ovpreset::DeleteResult PresetManager::deletePreset (const juce::String& name)
{
    const ChangeScope change (*this);
    cancelPendingRestore();
    ensureScanned();

    const auto result = presetLibrary.remove (name.toStdString());
    // The neighbour now selected was not loaded, so the parameters no longer match it.
    if (result == ovpreset::DeleteResult::deleted && !edited.exchange (true))
        sendChangeMessage();

    publishName();
    sendChangeMessage();
    return result;
}

void PresetManager::ensureScannedForReading() const
{
    // The list is only read here, but the first use of it scans the folder.
    if (!scanned)
        const_cast<PresetManager*> (this)->ensureScanned();
}

juce::String PresetManager::suggestedSaveName() const
{
    ensureScannedForReading();
    const auto index = presetLibrary.currentIndex();
    const bool isFactory =
        index >= 0 && presetLibrary.presets()[static_cast<size_t> (index)].factory;
    return toJuce (presetLibrary.suggestSaveName (presetLibrary.currentName(), isFactory));
}

bool PresetManager::isUserPreset (const juce::String& name) const
{
    ensureScannedForReading();
    const auto index = presetLibrary.indexOf (name.trim().toStdString());
    return index >= 0 && !presetLibrary.presets()[static_cast<size_t> (index)].factory;
}

bool PresetManager::isFactoryName (const juce::String& name) const
{
    return presetLibrary.isFactoryName (name.trim().toStdString());
}

bool PresetManager::isEdited() const
{
    bool pending = false, restoredEdited = false;
    {
        const std::lock_guard<std::mutex> lock (nameLock);
        pending = hasPendingRestore.load();
        restoredEdited = pendingEdited;
    }

    // While a restore waits, its own flag counts and `edited`, which still describes the earlier
    // state, is ignored.
    if (pending && restoredEdited)
        return true;
    if (!pending && edited.load())
        return true;
    // Mid-load the values are half applied: never report them as the unedited preset.
    if (loading.load())
        return true;
    return differsFromSnapshot();
}

void PresetManager::checkEdited()
{
    publishName();
    // Latches the first difference: moving a control back does not clear the flag; a load, a save
    // or the restore of an unedited state does.
    if (!loading.load() && !edited.load() && !hasPendingRestore.load() && differsFromSnapshot() &&
        !edited.exchange (true))
        sendChangeMessage();
}

//==============================================================================
juce::String PresetManager::getCurrentPresetName() const
{
    // The message thread may ask the library directly, unless a restore is waiting, whose name
    // must then be given.
    if (juce::MessageManager::existsAndIsCurrentThread() && !hasPendingRestore.load())
        return selectedOrPendingName();

    const std::lock_guard<std::mutex> lock (nameLock);
    return hasPendingRestore.load() ? pendingName : publishedName;
}

void PresetManager::writeState (juce::ValueTree& state) const
{
    // On a host thread the name and the edited flag are read one after the other; when a load,
    // save, delete or restore ran on the message thread meanwhile, the pair may be the old name
    // over the new values, so it is stored as edited.
    const bool hostThread = !juce::MessageManager::existsAndIsCurrentThread();
    // Generation first, then the running count: ChangeScope raises the generation before it lowers
    // the count, so a change that ends at any point between these reads and the later ones shows
    // in one of them.
    const auto generationBefore = changeGeneration.load();
    const bool busyBefore = changesInProgress.load() != 0;

    state.setProperty (opts.presetNameProperty, getCurrentPresetName(), nullptr);
    bool editedNow = isEdited();

    if (hostThread && (busyBefore || changesInProgress.load() != 0 ||
                       changeGeneration.load() != generationBefore))
        editedNow = true;
    state.setProperty (opts.presetEditedProperty, editedNow, nullptr);
}

void PresetManager::readState (const juce::ValueTree& state)
{
    const auto name = state.getProperty (opts.presetNameProperty).toString();
    const bool restoredEdited =
        static_cast<bool> (state.getProperty (opts.presetEditedProperty, false));

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        {
            const std::lock_guard<std::mutex> lock (nameLock);
            hasPendingRestore = false;
        }
        restoreSelection (name, restoredEdited);
        return;
    }

    // The host has just set the parameter values of this state.
    if (!restoredEdited)
        takeSnapshot();

    {
        // Name, flag and serial change together, so a host that asks for the state straight away
        // gets back the name it has just set.
        const std::lock_guard<std::mutex> lock (nameLock);
        pendingName = name;
        publishedName = name;
        pendingEdited = restoredEdited;
        ++pendingRestoreSerial;
        hasPendingRestore = true;
    }
    triggerAsyncUpdate();
}

void PresetManager::handleAsyncUpdate()
{
    juce::String name;
    bool restoredEdited = false;
    unsigned int serial = 0;
    {
        const std::lock_guard<std::mutex> lock (nameLock);
        if (!hasPendingRestore.load())
            return;
        name = pendingName;
        restoredEdited = pendingEdited;
        serial = pendingRestoreSerial;
    }

    // Host threads saw the restored name and flag from the moment the state arrived; finishing
    // the restore here changes neither, so it is no change a host save must flag. The restore
    // stays pending for them until selection, flag and name are all in place.
    selectRestored (name);
    // The parameters may have moved between readState and this call, so a state restored as
    // unedited can still end up edited.
    setEdited (restoredEdited || differsFromSnapshot());
    const auto selected = selectedOrPendingName();
    {
        const std::lock_guard<std::mutex> lock (nameLock);
        publishedName = selected;
        // A newer state that arrived meanwhile stays pending for its own update.
        if (pendingRestoreSerial == serial)
            hasPendingRestore = false;
    }
    sendChangeMessage();
}

void PresetManager::selectRestored (const juce::String& name)
{
    presetLibrary.clearSelection();
    pendingSelectName = {};

    if (name.isNotEmpty())
    {
        // Before the scan a name that is not found may still turn up, so it is kept for
        // ensureScanned; after it, the name is dropped.
        if (!presetLibrary.select (presetLibrary.indexOf (name.toStdString())) && !scanned)
            pendingSelectName = name;
    }
}

void PresetManager::restoreSelection (const juce::String& name, bool restoredEdited)
{
    const ChangeScope change (*this);
    selectRestored (name);
    // An edited state keeps the old snapshot, as its values are not the preset's own; the flag
    // alone marks it.
    if (!restoredEdited)
        takeSnapshot();
    setEdited (restoredEdited);
    publishName();
    sendChangeMessage();
}

ovpreset::Preset PresetManager::capturePreset (const juce::String& name) const
{
    auto preset = ovpreset::captureFromHost (host, name.toStdString(), opts.pluginId,
                                             opts.stateVersion, opts.filter.excludedIds);
    // Only the low 8 bits are stored: 0x1ff becomes 0xff, 255.
    if (getBandAlloc)
        preset.bandAlloc = static_cast<int> (getBandAlloc() & 0xffu);
    return preset;
}

} // namespace ov::presets
