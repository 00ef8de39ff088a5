#pragma once

// The drum gate's window: header with preset box and Auto Learn, the detector history, the GATE,
// TIME and FLOOR cards, the level meters and the I/O trim in the footer. Fixed 940 x 620.

#include "PluginProcessor.h"
#include "editor/LearnStatusText.h"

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

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

/** A toggle that Space switches (the FULL MUTE chip). */
class SpaceToggleButton : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;
    bool keyPressed (const juce::KeyPress&) override;
};

class OrvaneDrumGateAudioProcessorEditor : public juce::AudioProcessorEditor,
                                           public ov::ui::appearance::Prefs::Listener,
                                           public juce::Timer
{
public:
    /** Starts or cancels a learn; outlined while idle, glowing while it listens. */
    class AutoLearnButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    /** The detector level of the last 208 ticks (about 7 s) with the open and close lines, the
        stretches the gate was open, and the Auto Learn status row. Given a backdrop it is opaque
        and paints the backdrop behind its rounded corners; its card, scales and captions are
        painted once into an image. */
    class DetectorPanel : public juce::Component
    {
    public:
        static constexpr int historySize = 208;

        explicit DetectorPanel (OrvaneDrumGateAudioProcessor& processor);

        /** One tick: the detector peak (linear) and whether the gate was open. Repaints the plot
            unless the history it draws stayed the same (a flat line scrolling on). */
        void push (float level, bool open);
        /** Repaints the status row when the status differs. */
        void setStatus (const ovdg::LearnStatusText&);
        /** Repaints the readouts and the lines when threshold or hysteresis moved. */
        void followThresholds();

        juce::Rectangle<int> plotArea() const;
        float levelToY (float dB) const;
        static juce::String timeLabel (double ticksAgo);
        /** The OPEN and CLOSE readouts for a threshold and hysteresis. */
        static std::pair<juce::String, juce::String> readouts (float threshold, float hysteresis);

        void paint (juce::Graphics&) override;
        /** The shading of the ticks the gate was open, over the card's ground (which it covers
            within the plot). */
        void paintOpenShading (juce::Graphics&);
        /** The history line in the current colour, from kept chunks where the context allows. */
        void paintLine (juce::Graphics&);
        /** The history line stroked from its path, as a whole: what paintLine draws. */
        void paintLineFromPath (juce::Graphics&);

        OrvaneDrumGateAudioProcessor& processor;
        std::array<float, historySize> history;
        std::array<bool, historySize> openFlags{};
        int writeIndex = 0; // the oldest entry; the newest is just before it
        ovdg::LearnStatusText status;
        ov::ui::Backdrop behind; // the editor's, when in the editor

    private:
        struct StatusParts
        {
            juce::Rectangle<float> track;
            juce::Rectangle<int> text;
        };
        juce::Rectangle<int> titleRow() const;
        juce::Rectangle<int> statusRow() const;
        StatusParts statusParts() const;
        void paintFace (juce::Graphics&);
        /** The history line, of entries first to last. */
        juce::Path linePath (int first, int last) const;
        std::unique_ptr<juce::EdgeTable> rasteriseLine (int first, int last) const;

        // The line's chunks: a chunk's shape is its ticks' and its margins' (either side, so that
        // the joins within its columns are whole).
        static constexpr int lineChunkTicks = 8;
        static constexpr int lineChunkMargin = 2;
        struct LineChunk
        {
            std::int64_t first = -1; // the tick it starts at
            float builtX = 0.0f;     // where that tick stood when it was rasterised
            juce::Rectangle<int> plot;
            std::array<float, lineChunkTicks + 2 * lineChunkMargin + 1> levels{};
            std::unique_ptr<juce::EdgeTable> table;
        };
        std::vector<LineChunk> lineChunks;
        std::int64_t pushes = 0; // ticks pushed: entry j of the ring shows tick pushes + j

        // Newest entries in a row that the plot draws alike; the whole ring when it is flat.
        int alikeRun = historySize;
        float shownThreshold = 0.0f, shownHysteresis = 0.0f;
        ov::ui::StaticLayer face{[this] (juce::Graphics& g) { paintFace (g); }, true};
    };

    /** IN and OUT peak meters, -60..+6 dB, falling 0.8 dB per tick. Given a backdrop it is
        opaque and paints the backdrop behind it; its scale, tracks and captions are painted once
        into an image. */
    class LevelMeter : public juce::Component
    {
    public:
        static constexpr float fallPerTick = 0.8f;

        explicit LevelMeter (ov::ui::OrvaneLookAndFeel& lookAndFeel);

        /** Repaints when a shown level changed. */
        void setLevels (float inPeak, float outPeak);
        void paint (juce::Graphics&) override;
        /** The number above a bar: whole dB, or minus infinity at the floor. */
        static juce::String valueText (float dB);

        ov::ui::OrvaneLookAndFeel* lookAndFeel;
        float inDb = -60.0f;
        float outDb = -60.0f;
        ov::ui::Backdrop behind; // the editor's, when in the editor

    private:
        struct Bar
        {
            juce::Rectangle<float> track;
            juce::Rectangle<int> value, label;
        };
        static Bar barOf (juce::Rectangle<int> column);
        void paintFace (juce::Graphics&);
        void paintBar (juce::Graphics&, juce::Rectangle<int> column, float dB);

        ov::ui::StaticLayer face{[this] (juce::Graphics& g) { paintFace (g); }, true};
    };

    explicit OrvaneDrumGateAudioProcessorEditor (OrvaneDrumGateAudioProcessor&);
    ~OrvaneDrumGateAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** The keyboard never goes to a control nobody chose: up to the editor instead. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return ov::ui::passKeyboardUp (*this);
    }
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void appearanceChanged() override;

    /** The editor's paint but the state pill, as its image holds it; the opaque displays paint it
        behind them. */
    void drawBackdrop (juce::Graphics&);
    /** What the backdrop's glows and shadow depend on: the lit chips and where they sit, and the
        open popup. */
    std::uint64_t litChipHash() const;

    void setPopupOpen (bool open);
    void applyAppearance();
    void applyLabelStyles();
    void updateIoButtonText();
    static bool isLitChip (const juce::Component&);

    /** What the state pill reads: "BYPASSED", or the gate open or closed. */
    juce::String statePillText() const;

    //==============================================================================
    OrvaneDrumGateAudioProcessor& processor;
    ov::ui::OrvaneLookAndFeel lookAndFeel;
    ov::ui::HoverNoteWindow hoverNotes;
    ov::ui::FixedStandaloneWindow standaloneWindow{*this}; // the Standalone app's window
    AutoLearnButton autoLearnButton{"Auto Learn"};
    std::shared_ptr<ov::ui::appearance::Prefs> prefs;
    ov::ui::Header header;
    ov::ui::SettingsPanel settingsPanel;
    juce::ToggleButton* neonToggle = nullptr;
    ov::help::HelpPanel helpPanel;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;
    ov::presets::PresetHeader presetHeader;
    DetectorPanel detectorPanel;
    ov::ui::KnobWithValue thresholdKnob, hysteresisKnob, attackKnob, holdKnob, releaseKnob,
        rangeKnob;
    SpaceToggleButton fullMuteButton;
    std::unique_ptr<juce::ButtonParameterAttachment> fullMuteAttachment;
    LevelMeter levelMeter;
    juce::TextButton ioButton{"I/O"};
    ov::ui::IoPopup ioPopup;
    bool ioBound = false;
    bool gateLit = false;
    // The bypass state the pill shows; the pill is repainted when it changes, as when gateLit does.
    bool pillBypassed = false;
    std::uint64_t litHash = 0;
    ovdg::LearnStatusText learnText;

    juce::Rectangle<int> footerArea, footerInner, headerArea, statePill, detectorArea, gateCard,
        timeCard, floorCard, chipArea;

    ov::ui::StaticLayer backdrop{[this] (juce::Graphics& g) { paintBackdrop (g); }, true};

private:
    void attachKnob (ov::ui::KnobWithValue& knob, const char* parameterId);
    juce::String neonTooltip() const;
    void paintBackdrop (juce::Graphics&);
    void paintStatePill (juce::Graphics&);
    void paintLogoAndTitle (juce::Graphics&);
    void paintCards (juce::Graphics&);
    void paintFooter (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneDrumGateAudioProcessorEditor)
};
