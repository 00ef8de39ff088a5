#pragma once

// The saturator's window: the header with the preset box and STUDIO / LIVE, the transfer and band
// graphs, the Drive, Dynamics and Hi-Cut knobs, the IN / OUT meters, the character and flavour
// chips with the harmonics card, Mix, and a footer with the quality menu and the I/O trims.
// Fixed 940 x 600.

#include "PluginProcessor.h"

#include <ov_help/HelpPanel.h>
#include <ov_ui/Appearance.h>
#include <ov_ui/Controls.h>
#include <ov_ui/Header.h>
#include <ov_ui/HoverNote.h>
#include <ov_ui/Keyboard.h>
#include <ov_ui/LookAndFeel.h>
#include <ov_ui/PresetBox.h>
#include <ov_ui/StandaloneWindow.h>
#include <ov_ui/StaticLayer.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OrvaneSaturatorEditor : public juce::AudioProcessorEditor,
                              public juce::Timer,
                              public ov::ui::appearance::Prefs::Listener
{
public:
    /** TRANSFER (the curve with a trail of recent samples), SATURATION BY BAND (nine octave bars of
        what the saturation added or removed) and the level strip under them. */
    class Display : public juce::Component
    {
    public:
        static constexpr int ringSize = 2048;
        static constexpr int numBands = 9;
        static constexpr int stripColumns = 208;
        static constexpr int trailSize = 40;
        static constexpr int curvePoints = 256;

        Display();

        void setCurve (int character, int flavour, float driveDb);
        /** A block of {input, output} samples; count 0 with null pointers is a tick without data.
         */
        void push (const float* in, const float* out, int count);
        void setSampleRate (double rate);
        void analyseBands();
        /** The band (0..8) a frequency counts in, -1 outside 20 Hz .. 20 kHz. */
        static int bandOfFrequency (double hz);

        juce::Rectangle<int> transferPlotBounds() const;
        juce::Rectangle<int> bandPlotBounds() const;
        juce::Rectangle<int> stripBounds() const;
        juce::AffineTransform transferTransform() const;

        void paint (juce::Graphics&) override;
        /** The level strip drawn from its paths, as a whole: what paint draws from its kept
            image, but for a level or two at edge pixels. */
        void paintEnvelopesFromPaths (juce::Graphics&);
        /** The level strip's area from its kept picture, the face beneath it included (at one
            pixel per unit). */
        void paintEnvelopes (juce::Graphics&);
        /** false: paint draws the strip from its paths every time, over the face. */
        bool stripKept = true;
        /** The next paint draws the strip's kept picture whole. */
        void forgetStripPicture() noexcept { strip.pushes = -1; }

        /** What each moving part looks like now: the title's activity and the curve (the whole
            card), the trail, the bars and the strip. A push repaints the parts whose key it
            changed, within their areas, and nothing when it changes none. */
        enum Part { wholeCard, trailPart, barsPart, stripPart, numParts };
        std::array<std::uint64_t, numParts> pictureKeys() const;
        /** Where a part paints (its glow included); the bars' area is where they reach now. */
        juce::Rectangle<int> areaOf (Part) const;

        /** What the editor paints beneath the card: it sets it and makes the display opaque; the
            card's corners show it. */
        ov::ui::Backdrop behind;

        int character = -1;
        int flavour = -1;
        float driveDb = -999.0f;
        juce::Path curvePath; // curve units: input -1..1 along x, output within +-1.2 along y
        juce::Path curveStroke; // the same points, broken where the curve turns back on itself
        int curvePasses = 0;  // passes the last rebuild of the curve took
        std::vector<float> inRing, outRing;
        double sampleRate = 48000.0;
        int ringPos = 0;
        int samplesSinceAnalysis = 0;
        std::array<float, numBands> bands{};
        bool active = false;
        int silentCount = 1000;
        std::array<float, stripColumns> inLevelDb, outLevelDb;
        int stripPos = 0;
        int frameCounter = 0;
        float levelOffsetDb = 0.0f;
        std::array<juce::Point<float>, trailSize> trail{};
        int trailPos = 0;
        int trailCount = 0;
        double tapeBacklash = 0.0, tapeSmooth = 0.0;
        std::vector<float> fftRe, fftIm, window;

    private:
        void clearAnalysis();
        void repaintIfChanged();
        void paintFace (juce::Graphics&);
        void paintTrail (juce::Graphics&);
        void paintBars (juce::Graphics&);
        std::uint64_t faceKey() const;
        std::uint64_t faceKeyNow = 0; // faceKey() as the paint under way found it

        // The strip's columns are a fraction of a pixel apart; its scroll offset is rounded to
        // whole pixels, so a push moves the strip as drawn by whole pixels and its picture (input,
        // shaved parts, the output's line and its glow) is kept in an image that moves with it:
        // a push draws only the strip's two ends again, as far as the glow reaches from them, and
        // where the face beneath has details that must not move.
        struct StripShapes
        {
            juce::Path input, shavedTop, shavedBottom, output; // output: the line, not its outline
        };
        StripShapes stripShapes (juce::Rectangle<float> plot, int firstColumn,
                                 int lastColumn) const;
        /** Where column k (0 the oldest) stands now: whole pixels of scroll, the columns' own
            fractions. */
        float columnX (juce::Rectangle<float> plot, int k) const;
        /** The scroll, in whole pixels, after that many pushes. */
        std::int64_t scrollPixels (juce::Rectangle<float> plot, std::int64_t pushes) const;
        /** Where the output's line may reach: the area its glow is blurred over. */
        juce::Rectangle<float> outlineReach (juce::Rectangle<float> plot) const;
        /** Draws the strip afresh within that part of the kept image (display coordinates). */
        void drawStrip (juce::Rectangle<int> part);
        struct StripPicture
        {
            juce::Image image; // the strip over the face beneath it, in its area
            juce::Rectangle<int> area;
            std::int64_t pushes = -1;
            std::uint64_t key = 0;
            std::array<float, 2 * stripColumns> levels{}; // oldest first, in and out
            std::vector<juce::Rectangle<int>> irregular; // the face's details between the ends
            juce::Image face; // the face beneath, as the image last drawn whole found it
            std::array<juce::Image, 3> glow; // each blur's levels, moved with the image
        };
        /** The glow painted over that part of the kept image, from its kept levels. */
        void paintGlow (juce::Rectangle<int> part);
        std::vector<juce::Rectangle<int>> faceDetails (juce::Rectangle<float> plot,
                                                       juce::Image::PixelFormat);
        StripPicture strip;
        std::int64_t stripPushes = 0;

        /** The card, titles, grids, the curve, the labels and the strip's legend. */
        ov::ui::StaticLayer face{[this] (juce::Graphics& g) { paintFace (g); }};
        std::uint64_t curveRevision = 0;
        std::array<std::uint64_t, numParts> repaintedKeys{};
        juce::Rectangle<int> repaintedBars; // where the bars reached when last marked
        std::array<std::int8_t, ringSize / 2> binBands{}; // band of each bin at binBandsRate
        double binBandsRate = 0.0;
    };

    /** The IN and OUT peak meters of the OUTPUT card, 0 to -36 dBFS. */
    class Meters : public juce::Component
    {
    public:
        static constexpr float floorDb = -36.0f;
        static constexpr float fallPerTick = 0.8f;

        explicit Meters (ov::ui::OrvaneLookAndFeel& lookAndFeel);

        /** Linear peaks: each level rises at once and falls at most 0.8 dB a call; a meter whose
            level did not change is not repainted. */
        void setLevels (float inputPeak, float outputPeak);
        static float nextLevel (float oldDb, float peak);
        /** "−∞" at or below -35.99 dB, else whole dB. */
        static juce::String valueText (float levelDb);

        void paint (juce::Graphics&) override;
        /** What of a meter does not move: its ground and its label. */
        void drawMeterGround (juce::Graphics&, juce::Rectangle<float> meter,
                              juce::Rectangle<float> labelArea, const juce::String& label);
        /** The bar, the clip mark and the value, over the ground. */
        void drawMeterLevel (juce::Graphics&, juce::Rectangle<float> meter, float levelDb,
                             juce::Rectangle<float> valueArea);
        /** The 40 px cell of a meter's text in a row. */
        static juce::Rectangle<float> textCell (const juce::Rectangle<float>& meter,
                                                const juce::Rectangle<float>& row);
        /** The meter columns and rows at the current size. */
        struct Geometry
        {
            juce::Rectangle<float> inMeter, outMeter, scale, valueRow, labelRow;
        };
        Geometry geometry() const;
        /** Where one meter draws: its column and its value. */
        juce::Rectangle<int> meterArea (bool output) const;

        ov::ui::OrvaneLookAndFeel* lookAndFeel;
        float inLevelDb = floorDb;
        float outLevelDb = floorDb;

        /** What the editor paints beneath the meters: it sets it and makes the meters opaque. */
        ov::ui::Backdrop behind;

    private:
        void paintFace (juce::Graphics&);
        /** The scale and its labels, over what lies beneath. */
        ov::ui::StaticLayer face{[this] (juce::Graphics& g) { paintFace (g); }};
    };

    /** The harmonics card shown while a character chip is hovered: harmonics 1 to 9 of a -6 dBFS
        sine through the hovered character at the current flavour and drive. */
    class FingerprintPopup : public juce::Component
    {
    public:
        void setHarmonics (int character, int flavour, float driveDb);
        juce::Rectangle<float> plotBounds() const;
        void paint (juce::Graphics&) override;

        int character = -1;
        int flavour = 1;
        float driveDb = 0.0f;
        std::array<float, 9> harmonicsDb{};
    };

    /** The footer's quality button: the label of the factor in use and a menu of the three. */
    class QualityMenu : public juce::Button
    {
    public:
        explicit QualityMenu (ov::ui::OrvaneLookAndFeel& lookAndFeel);

        void setQuality (int current, int minimum);
        juce::PopupMenu buildMenu() const;
        void showMenu();
        /** What a menu result does: 1..3 at or above the minimum select an index. */
        void handleMenuResult (int result);

        bool keyPressed (const juce::KeyPress&) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        using juce::Button::clicked;
        void clicked() override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        std::function<void (int)> onSelect;
        ov::ui::OrvaneLookAndFeel* lookAndFeel;
        int current = 0;
        int minimum = 0;
    };

    explicit OrvaneSaturatorEditor (OrvaneSaturatorProcessor&);
    ~OrvaneSaturatorEditor() override;

    /** In-place forward FFT of n (a power of two) points, unnormalised. */
    static void complexFft (float* re, float* im, int n);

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
    void timerCallback() override;
    void appearanceChanged() override;

    // Message thread, from the controls, the attachments and the timer.
    void applyAppearance();
    void styleKnobLabels();
    void refreshCharacterButtons();
    void refreshFlavourButtons();
    void refreshQuality();
    void refreshQualityTooltip();
    void refreshModeButtons();
    void refreshIoButtonText();
    void setIoPopupVisible (bool show);
    void updateFingerprintPopup();
    static bool isLitChip (const juce::Component&);

    /** What the editor paints under its children, from its cached image (the display and the
        meters draw it beneath themselves). */
    void drawBackdrop (juce::Graphics&);
    std::uint64_t backdropKey() const;

    //==============================================================================
    OrvaneSaturatorProcessor& processor;
    ov::ui::OrvaneLookAndFeel lookAndFeel;
    ov::ui::HoverNoteWindow hoverNotes;
    ov::ui::FixedStandaloneWindow standaloneWindow{*this}; // the Standalone app's window
    std::shared_ptr<ov::ui::appearance::Prefs> prefs;
    ov::ui::Header header;
    ov::ui::SettingsPanel settingsPanel;
    juce::ToggleButton* neonToggle = nullptr;
    ov::help::HelpPanel helpPanel;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;
    ov::presets::PresetHeader presetHeader;
    Display display;
    std::vector<float> fifoIn, fifoOut;
    ov::ui::KnobWithValue driveKnob, dynamicsKnob, hiCutKnob, mixKnob;
    Meters meters;
    std::array<juce::TextButton, 5> characterButtons;
    FingerprintPopup fingerprint;
    std::unique_ptr<juce::ParameterAttachment> characterAttachment;
    int character = 0;
    std::array<juce::TextButton, 4> flavourButtons;
    std::unique_ptr<juce::ParameterAttachment> flavourAttachment;
    int flavour = 1;
    QualityMenu qualityMenu;
    std::unique_ptr<juce::ParameterAttachment> oversampleAttachment;
    int oversample = 0;
    std::array<juce::TextButton, 2> modeButtons;
    bool modeLocked = false;
    juce::String runsAtText;
    juce::TextButton ioButton{"I/O"};
    ov::ui::IoPopup ioPopup;
    std::uint64_t litChipSignature = 0;

    juce::Rectangle<int> headerArea, displayArea, inputSection, outputSection, characterSection,
        blendSection, footerArea, footerInner, footerTextArea;

    /** Where a chip's hover places the harmonics card, in editor bounds B. */
    static juce::Rectangle<int> fingerprintBounds (juce::Rectangle<int> editorBounds,
                                                   juce::Rectangle<int> chip);

    /** Everything the editor paints: background, glows, logo and title, cards, footer and the
        I/O popup's shadow. */
    ov::ui::StaticLayer backdrop{[this] (juce::Graphics& g) { paintBackdrop (g); }, true};

private:
    void setUpKnob (ov::ui::KnobWithValue& knob, const char* parameterId,
                    std::function<juce::String (double)> formatter);
    juce::String neonTooltip() const;
    void paintBackdrop (juce::Graphics&);
    void paintLogoAndTitle (juce::Graphics&);
    void paintSections (juce::Graphics&);
    void paintFooter (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneSaturatorEditor)
};
