#pragma once

// The distortion's window, fixed at 940 x 620: header with title, undo buttons and preset box,
// the four mode pills, the clipping curve, tone response and output meter, five knobs, and a
// footer with the I/O button. Settings, help and the I/O popup lie over it when open.

#include "DistortionProcessor.h"
#include "editor/ClippingCurve.h"
#include "editor/ModePills.h"
#include "editor/OutMeter.h"
#include "editor/ToneResponse.h"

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

#include <array>
#include <memory>
#include <vector>

namespace ovx
{

/** One knob of the editor: its parameter, label, hover sentence and detail, and what its value
    field takes. */
struct KnobSpec
{
    const char* id;
    const char* label;
    const char* sentence;
    const char* detail;
    const char* fieldRange;
};

/** GAIN, TONE, LEVEL, LOW CUT and MIX, in knob order (UTF-8). */
const std::array<KnobSpec, 5>& knobSpecs();

/** GAIN's hover text: what it does, the mode's range and the drive it gives now. */
juce::String gainHoverText (float gainPercent, int mode);

/** One begin/end change gesture that sets the plain value (snapped to the range); an id the
    tree lacks does nothing. */
void setParameterValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id,
                        float plainValue);

/** STANDARD, HIGH and ULTRA with their notes. */
std::vector<ov::ui::CycleButton::Choice> qualityChoices();

class DistortionEditor : public juce::AudioProcessorEditor,
                         public juce::Timer,
                         public ov::ui::appearance::Prefs::Listener
{
public:
    static constexpr int displayBufferSize = 32768;

    explicit DistortionEditor (DistortionProcessor&);
    ~DistortionEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** The keyboard never goes to a control nobody chose: up to the editor instead. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return ov::ui::passKeyboardUp (*this);
    }
    void timerCallback() override;
    void appearanceChanged() override;

    /** The editor's paint, as its image holds it; the opaque displays paint it behind their
        corners. */
    void drawBackdrop (juce::Graphics&);
    /** What the backdrop depends on beyond size and appearance: the lit pills and the popup. */
    std::uint64_t backdropKey() const;

    /** Relights the pills and brings the settings rows, hover texts and displays up to date
        with the parameters. */
    void refreshControls();
    void setIoPopupOpen (bool open);
    void updateIoButtonText();
    void refreshNeonToggle();

    /** The GAIN field's typed text: a percentage, or a drive in dB in the current mode. */
    void applyTypedGain (const juce::String& text);

    DistortionProcessor& processor;

    ov::ui::OrvaneLookAndFeel lookAndFeel;
    std::shared_ptr<ov::ui::appearance::Prefs> prefs;
    ov::presets::PresetHeader presetHeader;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;
    std::array<std::unique_ptr<PillButton>, 4> modePills;
    std::array<bool, 4> pillLit{};
    ClippingCurve clippingCurve;
    ToneResponse toneResponse;
    OutMeter outMeter;
    std::vector<std::unique_ptr<ov::ui::KnobWithValue>> knobs;
    ov::ui::SettingsPanel settingsPanel;
    juce::ToggleButton* neonToggle = nullptr;
    ov::ui::CycleButton* qualityButton = nullptr;
    juce::Label* oversamplingLabel = nullptr;
    juce::Label* latencyLabel = nullptr;
    juce::TextButton ioButton{"I/O"};
    ov::ui::IoPopup ioPopup;
    ov::ui::HoverNoteWindow hoverNotes;
    ov::ui::FixedStandaloneWindow standaloneWindow{*this}; // the Standalone app's window
    ov::undo::UndoButtons undoButtons;
    ov::ui::Header header;
    ov::help::HelpPanel helpPanel;
    juce::Rectangle<int> headerArea, modeRow, knobRow, footer, footerContent;
    std::vector<float> inputSamples, outputSamples;
    int lastMode = -1;
    int lastQuality = 0;
    float lastGain = -1.0f;
    double lastTickSeconds = 0.0;
    ov::ui::DragTracker dragTracker;
    ov::ui::StaticLayer backdrop{[this] (juce::Graphics& g) { paintBackdrop (g); }, true};

private:
    void paintBackdrop (juce::Graphics&);
    void makePillsAndKnobs();
    void addSettingsRows();
    void bindPanels();
    void setUpHelp();
    void wireIo();
    void setDisplayHoverTexts();
    float rawValue (const char* id) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistortionEditor)
};

} // namespace ovx
