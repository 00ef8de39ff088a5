#pragma once

// The family's look-and-feel, styled per component through "dg." properties:
//   dg.style  "chip", "learn", "icon", "preset", "arrow", "pill" (buttons and toggles)
//   dg.icon   bool, a trim glyph before left-aligned button text
//   dg.dir    int, chevron direction of an "arrow" button (-1 left, 1 right)
//   dg.field  bool, a label drawn as a boxed value field
//   dg.font   "mono" or other (sans), with dg.size (float) and dg.bold (bool), for labels
//   dg.edited bool, a "preset" button whose owner paints the edited dot: the name stops before it
//
// Buttons and toggles with a focus ring keep room for it inside their bounds (faceArea), and
// glows stay inside the face, so neither is clipped.

#include "ov_ui/Appearance.h"
#include "ov_ui/HoverNote.h"
#include "ov_ui/Palette.h"
#include "ov_ui/StaticLayer.h"

#include <array>
#include <memory>

namespace ov::ui
{

/** The palette and glow flag the kit's paint code reads; the last applyPalette call wins. */
extern const Palette* activePalette;
extern bool glowEnabled;

/** Copies of active palette entries 4-7, 11, 12, 14, 18, 19 and 27-38, kept equal to
    activePalette by applyPalette. */
namespace activeColours
{
extern juce::Colour well, wellEdge, scrim, shadow, textBright, textDim, accentBright, amber,
    amberLight, slate27, slate28, teal29, ivory30, ivory31, amber32, coral33, slate34, amber35,
    orange36, mist37, red38;
}

class OrvaneLookAndFeel : public juce::LookAndFeel_V4, public appearance::Prefs::Listener
{
public:
    OrvaneLookAndFeel();
    /** The last look-and-feel to go empties the glow cache. */
    ~OrvaneLookAndFeel() override;

    /** Makes the palette and neon flag the process-wide ones, refreshes the colour members of an
        OrvaneLookAndFeel and sets JUCE's colour ids on the look-and-feel. */
    static void applyPalette (juce::LookAndFeel& lookAndFeel, const Palette& palette, bool neon);

    void appearanceChanged() override;

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted,
                           bool down) override;

    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;

    // A value field's editor keeps the field: the label paints it, the editor only its text.
    void fillTextEditorBackground (juce::Graphics&, int width, int height,
                                   juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> mousePos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    //==============================================================================
    /** Colours 0..11: palette entries 0, 8, 9, 3, 1, 2, 10, 13, 14, 15, 14 and 16. */
    juce::Colour colour (int index) const;

    std::shared_ptr<appearance::Prefs> prefs;
    HoverNotePointer tipPointer;

    juce::Colour backgroundColour, textColour, mutedTextColour, outlineColour, panelColour,
        fieldColour, accentColour, accentBrightColour, accentDimColour, onAccentColour;

    /** The same colours by index, in the order colour() documents. */
    std::array<juce::Colour, 12> colours;

private:
    void copyColours (const Palette& palette);

    // The tooltip's card, painted once per tip: a tip repaints with whatever moves beneath it.
    juce::String cardText;
    StaticLayer tipCard{[this] (juce::Graphics& g)
                        { drawHoverNote (g, layoutHoverNote (parseHoverNote (cardText)), {14, 14},
                                         tipPointer); }};
};

//==============================================================================
/** Room a control with a focus ring keeps on every side for it. */
constexpr float focusRingRoom = 2.5f;

/** The face of a kit control: its bounds less 0.5 px on every side, less focusRingRoom more when
    it has a focus ring (every style but "icon"). */
juce::Rectangle<float> faceArea (const juce::Component&, bool ringed = true);

/** The focus ring, 1.5 px wide and 2 px outside the face, when the component or one of its
    children has the keyboard focus. Around a faceArea it lies inside the component's bounds. */
void drawFocusRing (juce::Graphics&, const juce::Component&, juce::Rectangle<float> face,
                    juce::Colour colour, float cornerSize);

/** Room the "preset" style leaves at the right of the name for the owner's edited dot. */
constexpr int presetDotRoom = 12;

/** Three stacked shadows of the path; nothing when on is false. Drawn from the GlowCache, so a
    glow is blurred once and then drawn as an image. */
void drawGlow (juce::Graphics&, const juce::Path& path, juce::Colour colour, bool on,
               float intensity, int radius);
/** The glow of the path's stroke outline; the stroke itself is not painted. */
void drawGlowStroke (juce::Graphics&, const juce::Path& path, juce::Colour colour,
                     float strokeWidth, bool on, float intensity, int radius);
/** The glow of a rounded rectangle's 2 px outline. */
void drawGlowRoundedRect (juce::Graphics&, juce::Rectangle<float> area, float cornerSize,
                          juce::Colour colour, bool on, float intensity, int radius);
/** A small chevron centred in the area, stroked in the current colour. dirY 0: points along
    dirX (1 right, -1 left); otherwise along dirY (1 down). */
void drawChevron (juce::Graphics&, juce::Rectangle<float> area, float dirX, float dirY);
/** Sets the dg.font / dg.size / dg.bold properties, text colour and justification. */
void styleLabel (juce::Label&, bool mono, float size, juce::Colour colour,
                 juce::Justification justification, bool bold);

} // namespace ov::ui
