#pragma once

// Cards, inset wells and monospaced captions the compressor's editor, pop-ups and graphs draw.
// Kept in the compressor's own namespace, so the editor kit can grow without clashing with them.

#include <ov_ui/Palette.h>

namespace ovcui
{
/** A raised card: a top-lit gradient of entry 1, an entry-3 outline and a faint top highlight. */
void drawCard (juce::Graphics&, juce::Rectangle<float> area, const ov::ui::Palette& palette,
               float corner);

/** An inset well in the current palette: entry 4 darker at the top, an entry-5 outline. */
void drawWell (juce::Graphics&, juce::Rectangle<float> area, float corner);

/** Monospaced text with the family's caption kerning, never shortened with an ellipsis. */
void drawMonoText (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area,
                   juce::Colour colour, float height, juce::Justification justification);
} // namespace ovcui
