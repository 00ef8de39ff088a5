#pragma once

// The graph's hover box (a translucent card with lines of text over the plots), kept as an image
// of the card and its text, drawn over the plots in one blend. The text names the samples under
// the pointer, so it changes on every frame of a scrolling view, but most of its characters stay:
// a new text renders again only the columns where glyphs changed.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ov::ui::graph
{

struct HoverLook
{
    juce::Rectangle<float> box; // the card, corners of 4 px
    juce::StringArray lines;    // one row each
    juce::Point<int> firstRow;  // top left of the first line's row
    int rowWidth = 0;           // each row's width
    int rowHeight = 14;
    juce::Font font{10.0f};
    juce::Colour fill, outline, text;
};

/** Draws the card and its lines straight into g, as HoverCard's image shows them. */
void paintHoverLook (juce::Graphics& g, const HoverLook& look);

class HoverCard
{
public:
    /** Draws the card over what g holds, from the image; renders into the image first where the
        look differs from the one drawn last. */
    void draw (juce::Graphics& g, const HoverLook& look);

    /** Glyphs the last draw rendered into the image (none when nothing changed). */
    int glyphsRendered() const noexcept { return rendered; }

private:
    struct Glyph
    {
        juce::PositionedGlyph placed;
        juce::Range<float> ink; // columns its pixels may reach, in the graph's coordinates
    };

    juce::Range<float> inkOf (const juce::PositionedGlyph&);
    std::vector<Glyph> layout (const HoverLook& look);
    void render (const HoverLook& look, const std::vector<Glyph>& glyphs,
                 const juce::RectangleList<int>* pixels);

    juce::Image image, blank;  // the card with its text, and without
    juce::Rectangle<int> area; // the image's place in the graph's coordinates
    float scale = 0.0f;
    std::uint64_t key = 0; // all of the look but the lines' text
    std::vector<Glyph> drawn;
    std::unordered_map<juce::juce_wchar, juce::Range<float>> inkCache; // ink beside a glyph's x
    std::uint64_t inkFont = 0;                                         // the font inkCache holds
    int rendered = 0;
};

} // namespace ov::ui::graph
