#pragma once

// The compressor's look-and-feel: the family's chip, icon, learn and pill buttons, value fields,
// label fonts and knobs, in the compressor's own smaller set, and the family's menus. It has no
// "preset" or "arrow" button and no hover-note tooltips: those stay JUCE's. It does not follow
// the appearance preference by itself; the editor re-applies the palette when the preference
// changes.

#include <ov_ui/LookAndFeel.h>

#include <array>

class OrvaneLookAndFeel : public ov::ui::OrvaneLookAndFeel
{
    using V4 = juce::LookAndFeel_V4;

public:
    OrvaneLookAndFeel();

    /** The kit's palette application. */
    static void applyPalette (juce::LookAndFeel& lookAndFeel, const ov::ui::Palette& palette,
                              bool neon);

    void appearanceChanged() override {}

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& buttonColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> mousePos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** JUCE's message box, drawn by AlertBoxLookAndFeel. */
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3,
                                          juce::MessageBoxIconType iconType, int numButtons,
                                          juce::Component* associatedComponent) override;

    /** Whether a button of this dg.style is drawn by JUCE's own code here. */
    static bool isPlainStyle (const juce::Component&);

    /** JUCE's own look for its message boxes, but their icon whole in the column left of the
        text: JUCE starts it a tenth of its size outside the box (from -13 px), where the window
        cuts it off. Shared, so a box left open after its editor has closed keeps its look. */
    class AlertBoxLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawAlertBox (juce::Graphics&, juce::AlertWindow&,
                           const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
        /** Where drawAlertBox puts the icon in a box of these bounds. */
        static juce::Rectangle<int> iconArea (juce::Rectangle<int> boxBounds);
    };

private:
    juce::SharedResourcePointer<AlertBoxLookAndFeel> alertBoxLook;

    // JUCE's tooltip, painted once per tip: a tip repaints with whatever moves beneath it.
    juce::String cardText;
    juce::Rectangle<int> tipArea;
    ov::ui::StaticLayer tipCard{[this] (juce::Graphics& g) {
        V4::drawTooltip (g, cardText, tipArea.getWidth(), tipArea.getHeight());
    }};
};
