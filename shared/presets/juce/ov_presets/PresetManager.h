#pragma once

// Binds the platform-free preset library to a plug-in's parameter tree and its preset folder.

#include "ov_presets/JucePresetFileSystem.h"

#include <ovpreset/PresetLibrary.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ov::presets
{

class PresetManager : public juce::ChangeBroadcaster, public juce::AsyncUpdater
{
public:
    struct Options
    {
        std::string pluginId;
        juce::File presetFolder;
        std::vector<ovpreset::Preset> factoryPresets;
        ovpreset::ParameterFilter filter;
        int stateVersion = 0;
        juce::Identifier presetNameProperty{"ovPresetName"};
        juce::Identifier presetEditedProperty{"ovPresetEdited"};
        std::function<void (ovpreset::Preset&)> migratePreset;
        std::function<void()> beforeApply;
    };

    /** The parameter tree seen as an ovpreset::ParameterHost (plain values). */
    class ApvtsParameterHost : public ovpreset::ParameterHost
    {
    public:
        ApvtsParameterHost (juce::AudioProcessor& processor,
                            juce::AudioProcessorValueTreeState& tree);

        const std::vector<std::string>& parameterIds() const override { return ids; }
        float getValue (const std::string& id) const override;
        float getDefaultValue (const std::string& id) const override;
        void setValue (const std::string& id, float plainValue) override;

    private:
        juce::RangedAudioParameter* find (const std::string& id) const;

        juce::AudioProcessorValueTreeState* tree;
        std::vector<std::string> ids;
    };

    PresetManager (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& tree,
                   Options options);
    ~PresetManager() override;

    //==============================================================================
    // Message thread: the preset box and the editors.
    void ensureScanned();
    bool loadPreset (int index);
    bool loadNextPreset();
    bool loadPreviousPreset();
    ovpreset::SaveResult savePresetAs (const juce::String& name,
                                       ovpreset::NameError* nameError = nullptr);
    ovpreset::DeleteResult deletePreset (const juce::String& name);
    juce::String suggestedSaveName() const;
    bool isUserPreset (const juce::String& name) const;
    bool isFactoryName (const juce::String& name) const;
    bool isEdited() const;
    void checkEdited();

    /** The preset list, the selection and the skipped files. The preset box rescans it when its
        menu opens; everything else goes through the manager. */
    const ovpreset::PresetLibrary& library() const { return presetLibrary; }
    ovpreset::PresetLibrary& library() { return presetLibrary; }
    const Options& options() const { return opts; }

    //==============================================================================
    // Any thread: the processor's state functions.
    juce::String getCurrentPresetName() const;
    void writeState (juce::ValueTree& state) const;
    void readState (const juce::ValueTree& state);

    /** A user preset of the current parameter values. */
    ovpreset::Preset capturePreset (const juce::String& name) const;

    //==============================================================================
    // Hooks set by the plug-in.
    std::function<unsigned int()> getBandAlloc;
    std::function<void (int)> onBandAllocLoaded;
    std::function<void (bool)> onLoadTransaction;

    void handleAsyncUpdate() override;

private:
    void takeSnapshot();
    bool differsFromSnapshot() const;
    void publishName();
    void cancelPendingRestore();
    void restoreSelection (const juce::String& name, bool restoredEdited);
    void selectRestored (const juce::String& name);
    void setEdited (bool value);
    juce::String selectedOrPendingName() const;
    void ensureScannedForReading() const;

    /** Brackets an operation that changes the selection, the snapshot or the edited flag, so
        that writeState on a host thread can tell that its name and flag may not belong
        together. */
    struct ChangeScope
    {
        explicit ChangeScope (PresetManager& m)
            : manager (m)
        {
            ++manager.changesInProgress;
        }
        ~ChangeScope()
        {
            ++manager.changeGeneration;
            --manager.changesInProgress;
        }
        PresetManager& manager;
        JUCE_DECLARE_NON_COPYABLE (ChangeScope)
    };

    mutable std::mutex nameLock;
    juce::String publishedName, pendingName;
    std::atomic<bool> hasPendingRestore{false};
    bool pendingEdited = false;
    unsigned int pendingRestoreSerial = 0; // under the name lock: which restore is pending

    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& tree;
    Options opts;
    ApvtsParameterHost host;
    std::vector<juce::String> trackedIds;
    std::vector<juce::RangedAudioParameter*> trackedParameters;
    JucePresetFileSystem fileSystem;
    ovpreset::PresetLibrary presetLibrary;
    std::atomic<bool> edited{false};
    std::atomic<bool> loading{false};
    std::vector<float> snapshot;
    mutable std::mutex snapshotLock;
    bool scanned = false;
    juce::String pendingSelectName;
    std::atomic<int> changesInProgress{0};
    std::atomic<unsigned int> changeGeneration{0};

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};

} // namespace ov::presets
