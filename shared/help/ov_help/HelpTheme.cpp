/*
 * Builds the viewer's theme from a palette or from a JUCE look-and-feel, and hands out its fonts.
 * Text layout asks for fonts through sans and mono, which use the theme's font function when one
 * is set and the JUCE default family otherwise. The palette route sets both functions; the
 * look-and-feel route leaves them empty and so ends up with the default families.
 */
#include "HelpTheme.h"

#include <ov_ui/Palette.h>

namespace ov::help
{

juce::Font HelpTheme::sans (float height, bool bold) const
{
    if (sansFont)
        return sansFont (height, bold);
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), bold ? "Bold" : "Regular", height);
}

juce::Font HelpTheme::mono (float height) const
{
    if (monoFont)
        return monoFont (height);
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

HelpTheme HelpTheme::fromPalette (const ov::ui::Palette& p)
{
    HelpTheme t;
    t.scrim = p.scrim;
    t.shadow = p.shadow;
    t.background = p.background;
    t.outline = p.outline;
    t.field = p.field;
    t.bodyText = p.text;
    t.mutedText = p.textMuted;
    t.heading = p.accentBright;
    t.accent = p.accent;
    t.highlight = p.accentDim;
    t.linkText = p.accentBright;
    t.focus = p.focus;
    t.sansFont = [] (float height, bool bold) { return ov::ui::sansFont (height, bold); };
    t.monoFont = [] (float height) { return ov::ui::monoFont (height); };
    return t;
}

HelpTheme HelpTheme::fromLookAndFeel (juce::LookAndFeel& lf)
{
    HelpTheme t;
    t.background = lf.findColour (juce::ResizableWindow::backgroundColourId);
    t.bodyText = lf.findColour (juce::Label::textColourId);
    t.field = lf.findColour (juce::TextEditor::backgroundColourId);
    t.outline = lf.findColour (juce::TextEditor::outlineColourId);
    t.accent = lf.findColour (juce::TextEditor::focusedOutlineColourId);
    t.heading = lf.findColour (juce::PopupMenu::headerTextColourId);
    t.highlight = lf.findColour (juce::PopupMenu::highlightedBackgroundColourId);
    // From here on colours are derived from those set above, so the order matters: the scrim reads
    // the shadow, which reads the background.
    t.mutedText = t.bodyText.withMultipliedAlpha (0.72f);
    t.linkText = t.heading;
    t.focus = t.accent;
    t.shadow = t.background.darker (1.0f); // each channel halved
    t.scrim = t.shadow.withAlpha (0.55f);
    return t;
}

} // namespace ov::help
