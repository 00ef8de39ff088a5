#pragma once

// The transient shaper's window, fixed 940 x 650: header with wordmark, preset box and undo; the
// graph's control strip with the PAUSED notice; the graph bound to the processor's capture; the
// SHAPE and LEVEL cards of knobs; a footer with the latency readout. Settings and help open over
// the whole window.

#include "PluginProcessor.h"
#include "graph/CaptureFrameReader.h"
#include "graph/GraphControls.h"
#include "graph/TransientGraph.h"

#include <ov_help/HelpPanel.h>
#include <ov_ui/Appearance.h>
#include <ov_ui/Controls.h>
#include <ov_ui/Header.h>
#include <ov_ui/HoverNote.h>
#include <ov_ui/Keyboard.h>
#include <ov_ui/LookAndFeel.h>
#include <ov_ui/PresetBox.h>
#include <ov_ui/StaticLayer.h>
#include <ov_ui/StandaloneWindow.h>
#include <ov_undo/DragTracker.h>
#include <ov_undo/UndoButtons.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

namespace ovt
{

class TransientEditor : public juce::AudioProcessorEditor,
                        public juce::Timer,
                        public ov::ui::appearance::Prefs::Listener
{
public:
    explicit TransientEditor (TransientProcessor&);
    ~TransientEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** The keyboard never goes to a control nobody chose: up to the editor instead. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return ov::ui::passKeyboardUp (*this);
    }
    void timerCallback() override;
    void appearanceChanged() override;

    void applyAppearance();
    /** Bounds of the strip's lit chips, in editor coordinates; their glow is the editor's paint. */
    std::vector<juce::Rectangle<int>> litChipRects() const;
    /** The editor's paint, as its image holds it; the graph paints it behind its corners. */
    void drawBackdrop (juce::Graphics&);
    /** What the backdrop depends on beyond size and appearance: the lit chips. */
    std::uint64_t backdropKey() const;

    /** Sign, digits with that many decimals (never -0) and " unit" when there is one. */
    static juce::String formatKnobValue (double value, int decimals, const char* unit, bool plus);
    /** U+00D7 and the factor with 2 decimals. */
    static juce::String formatTiming (double value);

    //==============================================================================
    // Capture binding: the graph's refresh hook, live or paused with the host's transport.

    /** SCROLL with the host stopped; a host without a transport counts as running. */
    bool isPaused() const noexcept;
    void pumpCapture();
    void installLiveReader();
    void takePausedSnapshot();
    void updatePausedLabel();
    ov::ui::graph::RawSpan readSnapshot (int row, std::uint64_t index, float* destination,
                                         std::uint64_t count) const noexcept;

    //==============================================================================
    // Settings rows, latency readout, help.

    /** DETECT HPF choice for a cutoff in Hz: 2 near 120, 1 near 80, 0 below 20, else 3 (Custom). */
    static int detectHpfIndexFor (float hz) noexcept;
    void onDetectHpfChosen (int index);
    void syncDetectHpfChoice();
    void onNeonToggled();
    void updateNeonToggle();
    juce::String neonHoverText() const;
    void updateLatencyLabel();
    ov::help::SystemInfo systemInfo() const;

    //==============================================================================
    TransientProcessor& processor;
    std::shared_ptr<ov::ui::appearance::Prefs> prefs;
    ov::ui::OrvaneLookAndFeel lookAndFeel;
    ov::ui::graph::GraphModel model;
    ov::ui::graph::CaptureFrameReader frameReader;
    std::array<std::vector<float>, 5> snapshotRows;
    std::uint64_t snapshotStart = 0, snapshotEnd = 0;
    bool snapshotInstalled = false;
    ov::ui::graph::TransientGraph graph;
    ov::ui::graph::GraphControls graphControls;
    ov::presets::PresetHeader presetHeader;
    ov::undo::UndoButtons undoButtons;
    ov::ui::Header header;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;
    std::vector<std::unique_ptr<ov::ui::KnobWithValue>> knobs; // ATTACK SUSTAIN TIMING OUTPUT MIX
    ov::ui::SettingsPanel settingsPanel;
    ov::ui::CycleButton* detectHpfChoice = nullptr;
    juce::ToggleButton* neonToggle = nullptr;
    ov::help::HelpPanel helpPanel;
    juce::Label latencyLabel;
    juce::Label pausedLabel;
    ov::ui::HoverNoteWindow hoverNotes;
    ov::ui::FixedStandaloneWindow standaloneWindow{*this}; // the Standalone app's window
    juce::Rectangle<int> headerRow, controlsRow, bottomRow, shapeCard, levelCard, footer;
    // The lit chips whose glows the screen shows: kept by the timer, which repaints a glow's area
    // when its chip lights, moves or goes out (a chip's own repaint stops at the strip's edge).
    std::vector<juce::Rectangle<int>> litChips;
    static constexpr int chipGlowRadius = 18;
    ov::ui::DragTracker dragTracker;

private:
    void addKnobs();
    void addSettingsRows();
    void setUpHelp();
    void setUpLabels();
    void paintWordmark (juce::Graphics&, const ov::ui::Palette&) const;
    void paintCard (juce::Graphics&, juce::Rectangle<int> card, const char* title,
                    const ov::ui::Palette&) const;
    void paintFooter (juce::Graphics&, const ov::ui::Palette&) const;
    void paintBackdrop (juce::Graphics&);

    ov::ui::StaticLayer backdrop{[this] (juce::Graphics& g) { paintBackdrop (g); }, true};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransientEditor)
};

} // namespace ovt
