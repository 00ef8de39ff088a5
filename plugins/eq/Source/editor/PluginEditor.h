#pragma once

// The equaliser's editor: a fixed 900 x 620 face with the family header, the response graph,
// the band editor card, the sidechain panel, the I/O trims and the mode buttons in the footer.
// Message thread only; what the audio thread publishes is read without locks.

#include "EqLookAndFeel.h"

#include "PluginProcessor.h"

#include <ov_help/HelpPanel.h>
#include <ov_ui/Controls.h>
#include <ov_ui/CycleButton.h>
#include <ov_ui/Dialogs.h>
#include <ov_ui/Header.h>
#include <ov_ui/HoverNote.h>
#include <ov_ui/Keyboard.h>
#include <ov_ui/PresetBox.h>
#include <ov_ui/StandaloneWindow.h>
#include <ov_ui/StaticLayer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OrvaneEQAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Timer,
                                     public ov::ui::appearance::Prefs::Listener
{
public:
    explicit OrvaneEQAudioProcessorEditor (OrvaneEQAudioProcessor&);
    ~OrvaneEQAudioProcessorEditor() override;

    class Graph;
    class BandPopup;
    class PlainPopup;

    /** The overlays; a request for the KickPocket strip opens the sidechain panel that holds it. */
    enum PopupKind
    {
        popupNone = 0,
        popupBandEditor = 1,
        popupKickPocket = 2,
        popupIoTrims = 3,
        popupSidechain = 4
    };

    /** A band's parameters, in the order of the processor's band-parameter table. */
    enum BandParam
    {
        bandOn = oveq::kFieldOn,
        bandType = oveq::kFieldType,
        bandFreq = oveq::kFieldFreq,
        bandGain = oveq::kFieldGain,
        bandQ = oveq::kFieldQ,
        bandSlope = oveq::kFieldSlope,
        bandDyn = oveq::kFieldDyn,
        bandThresh = oveq::kFieldThresh,
        bandRange = oveq::kFieldRange,
        bandAttack = oveq::kFieldAttack,
        bandRelease = oveq::kFieldRelease
    };

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** The keyboard never goes to a control nobody chose: up to the editor instead. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return ov::ui::passKeyboardUp (*this);
    }
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;
    void appearanceChanged() override;

    //==============================================================================
    // Overlays, the CLIP light and appearance.
    void showPopup (int kind);
    int getOpenPopup() const noexcept { return openPopup; }
    void clearClip();
    bool isClipLit() const noexcept { return clipHold > 0.0f; }
    void applyAppearance();
    juce::String glowHint() const;

    /** What the editor paints under its children, from its cached image; components that lie on
        it with rounded corners draw it beneath their corners. */
    void drawBackdrop (juce::Graphics&);
    /** The open overlay while it shows, else null. */
    juce::Component* openOverlay() const;
    static juce::String companyLine();

    //==============================================================================
    // Band operations (the graph and the keys call them).
    bool isBandOn (int band) const;
    bool isBandAllocated (int band) const;
    bool isBandInUse (int band) const { return isBandOn (band) || isBandAllocated (band); }
    int getBandTypeIndex (int band) const;
    std::vector<int> getBandsInUse() const;
    /** The parameter's plain value (0 when it does not exist). */
    float bandValue (int band, int param) const;
    void setBandParameter (int band, int param, float plainValue, bool gesture);

    void selectBand (int band);
    void editBand (int band);
    void activateBand (int band);
    int addBandAt (double frequencyHz, double gainDb);
    void deleteBand (int band);
    void stepBand (int delta);
    juce::String describeBand (int band) const;

    /** The dB a band's dynamics add to its static gain now, and KickPocket's ducking; tests may
        set the providers. */
    oveq::BandDynamicGain bandDynamicGain (int index) const;
    float kickPocketDucking() const;
    std::function<oveq::BandDynamicGain (int)> dynamicGainProvider;
    std::function<float()> duckingProvider;

    //==============================================================================
    // Band editor card and mode buttons.
    void bindBandEditor (int band);
    void refreshBandEditor();
    void placeBandPopup();
    void layoutBandEditor();
    void attachKnob (ov::ui::KnobWithValue& knob, const juce::String& parameterId);
    /** An attachment that has sent its initial update; null for an unknown id. */
    std::unique_ptr<juce::ParameterAttachment>
    attachParameter (const juce::String& parameterId, std::function<void (float)> callback);
    void prepareKnob (ov::ui::KnobWithValue& knob, juce::Component& parent);

    void chooseCharacter (int index);
    void chooseQuality (int index);
    void choosePhase (int index);
    void refreshModeStatus();

    /** The status line under the graph for the stored phase and what the engine runs. */
    struct StatusLine
    {
        juce::String text, tooltip;
    };
    static StatusLine phaseStatusFor (int phase, int mode, bool dynamics, bool linearDesignFailed,
                                      bool naturalInPlace);
    void promptClearAll();
    void promptLinearNeedsStatic();
    static juce::String linearNeedsStaticMessage (const std::vector<int>& dynamicBands,
                                                  bool kickPocketOn);
    static int phaseToChoice (int phase);
    static int choiceToPhase (int choice);

    //==============================================================================
    // Sidechain panel, key read-outs and system information.
    void buildSidechainPanel();
    void layoutSidechainPopup();
    void refreshKeyChips();
    void refreshKickPocketChips();
    int matchingGuidedMode() const;
    void applyGuidedMode (int index);
    ov::help::SystemInfo makeSystemInfo() const;
    juce::String listeningText() const;

    //==============================================================================
    // Output spectrum.
    void updateSpectrum();

    //==============================================================================
    // Drawing shared by the graph and the cards.
    static const std::array<juce::Colour, 11>& bandColours();
    static juce::Colour bandColour (int band);
    static bool isLitChip (const juce::Component& component);
    static void glowLitChips (juce::Graphics& g, juce::Component& panel);
    static void drawPopupCard (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour fill,
                               juce::Colour outline);

    /** The graph's accessibility child of band 1..8, null otherwise. */
    juce::Component* bandNode (int band) const;

    /** Phase buttons map their index to the processor's phase this way. */
    static constexpr int phaseForChoice[3] = {0, 2, 1};

    //==============================================================================
    // Members, in construction order.
    OrvaneEQAudioProcessor& eqProcessor;
    oveq::EqLookAndFeel eqLookAndFeel;
    ov::ui::HoverNoteWindow hoverNotes{this, 700};
    ov::ui::FixedStandaloneWindow standaloneWindow{*this}; // the Standalone app's window
    ov::presets::PresetHeader presetBox;
    std::shared_ptr<ov::ui::appearance::Prefs> appearance;
    ov::ui::Header header;
    ov::ui::SettingsPanel settingsPanel{eqLookAndFeel, "SETTINGS"};
    ov::help::HelpPanel helpPanel;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;
    juce::TextButton ioButton{"I/O"};
    juce::TextButton clearAllButton{"CLEAR ALL"};
    ov::ui::ConfirmDialog confirmDialog{eqLookAndFeel};
    juce::Rectangle<int> clipArea;
    float clipHold = 0.0f; // seconds; 0 is dark
    std::unique_ptr<Graph> graph;
    int selectedBand = 0;
    int popupBand = 0;

    // Band editor card.
    std::unique_ptr<BandPopup> bandPopup;
    juce::TextButton previousBandButton{"<"}, nextBandButton{">"}, bandBypassButton{"BYPASS"},
        bandDeleteButton{"DELETE"}, bandCloseButton;
    std::array<juce::TextButton, 6> typeChips;
    std::array<juce::TextButton, 8> slopeChips;
    juce::TextButton dynamicButton{"DYNAMIC"};
    ov::ui::CycleButton bandKeyButton;
    ov::ui::KnobWithValue bandFreqKnob, bandGainKnob, bandQKnob, bandThreshKnob, bandRangeKnob,
        bandAttackKnob, bandReleaseKnob;
    std::unique_ptr<juce::ParameterAttachment> bandOnAttachment, bandTypeAttachment,
        bandSlopeAttachment, bandKeyAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> bandDynAttachment;
    int bandTypeIndex = 0;
    int bandSlopeIndex = 1;

    // Sidechain panel contents.
    juce::TextButton sidechainCloseButton;
    juce::Label keyReadout, listeningLine;
    ov::ui::CycleButton sidechainModeButton, kpKeyButton;
    juce::TextButton keyHighPassButton{"KEY HIGH-PASS"};
    ov::ui::KnobWithValue keyHighPassKnob;
    juce::Label kickPocketLabel;
    ov::ui::KnobWithValue kpDepthKnob, kpFreqKnob, kpThreshKnob, kpQKnob, kpAttackKnob,
        kpRecoveryKnob, kpKneeKnob;
    juce::TextButton abButton{"A/B"};
    juce::Label monitorLabel, styleCaption;
    std::array<juce::TextButton, 3> auditionChips, guidedChips;
    std::unique_ptr<juce::ButtonParameterAttachment> keyHighPassAttachment, abAttachment;
    std::unique_ptr<juce::ParameterAttachment> auditionAttachment, kpKeyAttachment,
        kpModeAttachment;
    std::array<std::unique_ptr<juce::ParameterAttachment>, 6> kpChipAttachments;
    int auditionIndex = 0;

    juce::TextButton sidechainButton{"SIDECHAIN"};
    std::unique_ptr<PlainPopup> sidechainPanel;
    ov::ui::IoPopup ioTrims{eqLookAndFeel, {"IN", "OUT"}};

    // Footer.
    ov::ui::CycleButton characterButton, qualityButton, phaseButton;
    juce::Label phaseStatus;
    juce::Rectangle<int> footerTextArea;

    int openPopup = popupNone;

    // Output spectrum: a 4096-point transform per tick on these buffers.
    static constexpr int spectrumSize = 4096;
    std::vector<float> fftReal, fftImag, fftWindow, spectrumLevel;
    /** Ticks were skipped out of sight: the next spectrum shows its levels as they are now,
        with no fall from the picture before. */
    bool spectrumPaused = false;

    juce::Rectangle<int> headerStrip, graphArea, footerArea;
    std::uint64_t litSignature = 0;

    /** The backdrop: everything the editor paints but the CLIP light. */
    ov::ui::StaticLayer backdrop{[this] (juce::Graphics& g) { paintBackdrop (g); }, true};
    /** What the band editor card showed when it last painted: its band and the bands in use. */
    std::uint64_t bandCardKey = 0;

    /** The settings panel's ENABLE NEON toggle. */
    juce::ToggleButton* neonToggle = nullptr;

private:
    std::uint64_t computeLitSignature() const;
    void paintBackdrop (juce::Graphics&);
    std::uint64_t backdropKey() const;
    void refreshBandKeyButton (float value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneEQAudioProcessorEditor)
};

/** In-place forward FFT of n complex values (n a power of two), unnormalised. */
void complexFft (float* re, float* im, int n);
