#pragma once

// The compressor's window, a fixed 940 x 620: the kit's header with the preset bar, the character
// chips, the transfer curve and the gain-reduction meters, eight knobs with their AUTO and LEARN
// chips, the detector, quality, render and I/O buttons, and three pop-up cards (detector
// high-pass, I/O trim, settings). A 33 ms tick keeps the chips' glows, the preset's edited
// marker and the AUTO buttons' texts up to date.

#include "PluginProcessor.h"
#include "PresetSnapshot.h"
#include "editor/ButtonFocus.h"
#include "editor/CompGraph.h"
#include "editor/GrMeters.h"
#include "editor/HpfGraph.h"
#include "editor/OrvaneLookAndFeel.h"
#include "editor/SaveAsDialog.h"
#include "presets/PresetStore.h"

#include <ov_help/HelpPanel.h>
#include <ov_ui/Appearance.h>
#include <ov_ui/Controls.h>
#include <ov_ui/Header.h>
#include <ov_ui/Keyboard.h>
#include <ov_ui/StandaloneWindow.h>
#include <ov_ui/StaticLayer.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class OrvaneCompressorEditor : public juce::AudioProcessorEditor,
                               public juce::Timer,
                               public ov::ui::appearance::Prefs::Listener
{
public:
    /** A rotary dial with its name above and its value box below, bound to one parameter or
        showing a fixed value. */
    struct Knob
    {
        Knob() = default;
        ~Knob();

        juce::Slider dial{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox};
        juce::Label nameLabel;
        ov::ui::ValueField valueBox;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
        std::function<juce::String (double)> formatter;
        int dialSize = 50;
        juce::String parameterId;
        bool locked = false;
        bool twoState = false; // a switch: a plain click flips it
        std::unique_ptr<juce::MouseListener> clickToggle;
    };

    /** A pop-up card with a title; the editor places its children. */
    class Popup : public juce::Component
    {
    public:
        Popup (OrvaneLookAndFeel& lookAndFeel, juce::String title);
        void paint (juce::Graphics&) override;

        OrvaneLookAndFeel& lookAndFeel;
        const juce::String title;
    };

    /** Previous and next preset, and the current preset's name, which opens the preset menu. */
    class PresetBar : public juce::Component
    {
    public:
        PresetBar();
        void resized() override;

        juce::TextButton prevButton{"<"};
        juce::TextButton nextButton{">"};
        juce::TextButton nameButton{"PRESETS"};
    };

    enum PopupType
    {
        noPopup = 0,
        detectorPopupType = 1,
        ioPopupType = 2,
        settingsPopupType = 3
    };

    static constexpr int editorWidth = 940, editorHeight = 620;

    explicit OrvaneCompressorEditor (OrvaneCompressorProcessor&);
    ~OrvaneCompressorEditor() override;

    //==============================================================================
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    /** The keyboard never goes to a control nobody chose: up to the editor instead. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return ov::ui::passKeyboardUp (*this);
    }
    void timerCallback() override;
    void appearanceChanged() override;

    /** The editor's own lit chips (visible, enabled, on), in child order: their glows are the
        editor's paint. */
    std::vector<juce::Button*> litChipButtons() const;
    void applyAppearance();

    /** What the editor paints under its children, from its cached image (the graphs draw it
        beneath their corners). */
    void drawBackdrop (juce::Graphics&);
    std::uint64_t backdropKey() const;

    //==============================================================================
    // Knobs and characters.
    void setUpKnob (Knob&, juce::Component& parent, const juce::String& label,
                    const char* parameterId, std::function<juce::String (double)> formatter);
    void layoutKnob (Knob&, juce::Rectangle<int> area, int valueBoxWidth);
    void refreshValueText (Knob&);
    void setKnobLocked (Knob&, bool locked);
    void rebindKnob (Knob&, const char* parameterId, const juce::String& label);
    void showFixedValue (Knob&, const juce::String& valueText, const char* rangeParameterId,
                         double value, const juce::String& label);
    void bindAutoReleaseButton (const char* parameterId);
    void setCharacter (int character);
    void applyCharacterState();
    static void makeChip (juce::Button&, const juce::String& tooltip);
    static void styleKnobLabel (juce::Label&, float size, juce::Colour colour,
                                juce::Justification justification);
    static void setParameterTooltip (juce::SettableTooltipClient&, const juce::String& parameterId);

    //==============================================================================
    // Buttons and pop-ups.
    void showPopup (int type);
    void refreshQualityButtons();
    void syncLearnButton();
    void refreshAutoButtons();
    void refreshNeonTooltip();

    //==============================================================================
    // The current preset's name and edited marker.
    void refreshPresetLabel();
    void checkPresetEdited();
    void markPresetClean (const juce::String& presetId);

    //==============================================================================
    // Browsing, loading, saving and deleting presets.
    enum PresetMenuItem
    {
        saveItemId = 1,
        deleteItemId = 3,
        factoryItemBase = 100, // + factory index
        userItemBase = 200     // + position in the listed user names
    };

    void stepPreset (int delta);
    void loadUserPreset (const juce::String& name);
    void loadFactoryPreset (int index);
    void showPresetMenu();
    /** The preset menu for these user names, as showPresetMenu opens it. */
    juce::PopupMenu makePresetMenu (const std::vector<std::string>& userNames) const;
    /** userNames: the names the menu was built with. */
    void handlePresetMenuResult (int itemId, const std::vector<std::string>& userNames);
    void openSaveAsDialog();
    /** The error text, empty once saved. */
    juce::String savePresetAs (const juce::String& typedName);
    void confirmDeletePreset();
    void deleteUserPreset (const std::string& name);
    ovc::PresetValues captureUserPresetValues() const;
    void applyUserPresetValues (const ovc::PresetValues&);

    /** Shows an asynchronous message box; the callback (may be empty) gets JUCE's result, 1 for
        the first of two buttons. Tests put their own in its place. */
    std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)> showMessageBox;

    bool hasPresetStore() const noexcept { return presetStore != nullptr; }
    juce::Component* getOpenPopup() const;

    //==============================================================================
    std::uint64_t litChipHash = 0;
    int learningPulse = 0;
    bool releaseReadoutShown = false;
    juce::String autoReleaseBinding;
    bool ready = false;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> listenerAttachments;

    OrvaneCompressorProcessor& processor;
    std::shared_ptr<ov::ui::appearance::Prefs> prefs;
    OrvaneLookAndFeel lookAndFeel;
    std::unique_ptr<ovc::PresetStore> presetStore;
    juce::TooltipWindow tooltipWindow{this, 2000};
    ov::ui::FixedStandaloneWindow standaloneWindow{*this}; // the Standalone app's window

    PresetBar presetBar;
    juce::TextButton* prevPresetButton = nullptr;
    juce::TextButton* nextPresetButton = nullptr;
    juce::TextButton* presetNameButton = nullptr;

    ov::ui::Header header;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;
    ov::help::HelpPanel helpPanel;

    std::array<juce::TextButton, 5> characterButtons;
    std::unique_ptr<juce::ParameterAttachment> characterAttachment;
    int currentCharacter = 0;

    ovcui::CompGraph transferGraph;
    ovcui::GrHistory grHistory;
    ovcui::GrBar grBar;

    Knob thresholdKnob, ratioKnob, attackKnob, releaseKnob, kneeKnob, makeupKnob, colourKnob,
        mixKnob;

    juce::TextButton detectorButton{"DETECTOR"};
    juce::TextButton autoReleaseButton{"AUTO"};
    juce::TextButton autoThresholdButton{"AUTO"};
    juce::TextButton learnButton{"LEARN: OPTO"};
    std::unique_ptr<juce::ParameterAttachment> autoReleaseAttachment, autoThresholdAttachment,
        hpfOnListener;

    std::array<juce::TextButton, 3> qualityButtons;
    juce::TextButton renderUltraButton{"RENDER ULTRA"};
    juce::TextButton ioButton{"I/O"};
    bool qualityLockedShown = false;

    Popup detectorPopup;
    juce::ToggleButton hpfOnButton{"HPF ON"};
    std::unique_ptr<juce::ButtonParameterAttachment> hpfOnAttachment;
    Knob hpfKnob;
    OVHpfGraph hpfGraph;
    juce::TextButton detectorCloseButton;

    Popup settingsPopup;
    juce::ToggleButton neonToggle{"ENABLE NEON"};
    juce::TextButton settingsCloseButton;

    Popup ioTrimPopup;
    Knob inputKnob, outputKnob;
    juce::TextButton ioCloseButton;

    int openPopup = noPopup;

    juce::Rectangle<int> headerRow, characterRow, graphRow, knobRow, bottomRow, qualityCaption;

    /** Everything the editor paints: background, frames and glows, logo and title, captions,
        footer and the open pop-up's shadow. */
    ov::ui::StaticLayer backdrop{[this] (juce::Graphics& g) { paintBackdrop (g); }, true};

    std::atomic<bool> presetLoading{false};
    std::atomic<bool> presetEdited{false};
    ovc::PresetSnapshot presetReference;
    std::int32_t presetReferenceCounter = 0;

    ovcui::SaveAsDialog saveAsDialog;
    ovcui::ClickReturnsButtonFocus clickFocus{*this};

private:
    std::array<Knob*, 8> mainKnobs();
    ovc::PresetSnapshot currentPresetValues() const;
    void setKnobEnabled (Knob&, bool enabled);
    void learnClicked();
    void paintBackdrop (juce::Graphics&);
    void paintLogoAndTitle (juce::Graphics&);
    void layoutPopups();
    std::vector<std::string> listedUserPresets() const;
    void showWarning (const juce::String& title, const juce::String& message);

    std::array<juce::RangedAudioParameter*, ovc::trackedPresetIds.size()> trackedParameters{};
    /** The children litChipButtons last looked at, and which of them are buttons: made again
        only when the children change, as a cast per child costs more than the rest of it. */
    mutable juce::Array<juce::Component*> seenChildren;
    mutable std::vector<juce::Button*> childButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneCompressorEditor)
};
