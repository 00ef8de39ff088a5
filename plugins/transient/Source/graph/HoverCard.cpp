/*
 * Draws a translucent card with lines of text through a cached image, so that a repaint costs one
 * image draw plus the glyphs that changed. Each draw lays the text out into placed glyphs with
 * their ink ranges, then compares a key of all but the text with the key of the image it holds. A
 * new key rebuilds both images and renders everything. The same key leads to a glyph by glyph
 * comparison with the previous layout, and only the pixel columns that differ are restored from
 * the textless image and drawn again. Coordinates are the graph's until they are scaled into image
 * pixels.
 */
#include "graph/HoverCard.h"

#include <ov_ui/Rendering.h>
#include <ov_ui/StaticLayer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ov::ui::graph
{

namespace
{
void paintCard (juce::Graphics& g, const HoverLook& look)
{
    g.setColour (look.fill);
    g.fillRoundedRectangle (look.box, 4.0f);
    g.setColour (look.outline);
    g.drawRoundedRectangle (look.box, 4.0f, 1.0f);
}

juce::Rectangle<int> rowOf (const HoverLook& look, int line)
{
    return {look.firstRow.x, look.firstRow.y + look.rowHeight * line, look.rowWidth,
            look.rowHeight};
}
} // namespace

void paintHoverLook (juce::Graphics& g, const HoverLook& look)
{
    paintCard (g, look);
    g.setFont (look.font);
    g.setColour (look.text);
    for (int i = 0; i < look.lines.size(); ++i)
        g.drawText (look.lines[i], rowOf (look, i), juce::Justification::centredLeft, false);
}

//==============================================================================
juce::Range<float> HoverCard::inkOf (const juce::PositionedGlyph& pg)
{
    if (pg.isWhitespace())
        return {};
    // The cache holds ink relative to the glyph's left edge, so one entry per character serves
    // every position; adding getLeft() moves it into place.
    const auto found = inkCache.find (pg.getCharacter());
    if (found != inkCache.end())
        return found->second + pg.getLeft();
    juce::Path outline;
    pg.createPath (outline);
    const auto bounds = outline.getBounds();
    // A pixel beyond the outline on each side: antialiasing reaches the columns it touches.
    const auto ink = bounds.isEmpty()
                         ? juce::Range<float>()
                         : juce::Range<float> (bounds.getX() - 1.0f, bounds.getRight() + 1.0f);
    inkCache[pg.getCharacter()] = ink - pg.getLeft();
    return ink;
}

std::vector<HoverCard::Glyph> HoverCard::layout (const HoverLook& look)
{
    // Each line laid out as Graphics::drawText lays it out in its row: curtailed to the row,
    // centred vertically at its left.
    std::vector<Glyph> glyphs;
    for (int i = 0; i < look.lines.size(); ++i)
    {
        const auto row = rowOf (look, i).toFloat();
        juce::GlyphArrangement a;
        a.addCurtailedLineOfText (look.font, look.lines[i], 0.0f, 0.0f, row.getWidth(), false);
        a.justifyGlyphs (0, a.getNumGlyphs(), row.getX(), row.getY(), row.getWidth(),
                         row.getHeight(), juce::Justification::centredLeft);
        for (const auto& pg : a)
            glyphs.push_back ({pg, inkOf (pg)});
    }
    return glyphs;
}

// Without pixels the whole card is drawn into a cleared image; with pixels, which are in image
// coordinates, only those areas are replaced. Old text has to be removed first, because drawing
// antialiased glyphs over themselves would darken their edges.
void HoverCard::render (const HoverLook& look, const std::vector<Glyph>& glyphs,
                        const juce::RectangleList<int>* pixels)
{
    juce::Graphics g (image);
    if (pixels != nullptr)
    {
        // The card without text where glyphs changed, copied from its own image (the same pixels
        // as filling and stroking it there, without rasterising its outline again).
        const juce::Image::BitmapData from (blank, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (image, juce::Image::BitmapData::readWrite);
        for (const auto& r : *pixels)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                std::memcpy (to.getPixelPointer (r.getX(), y), from.getPixelPointer (r.getX(), y),
                             (size_t) (r.getWidth() * to.pixelStride));
        // Clipped before the transform is set, as the rectangles are already image pixels.
        g.reduceClipRegion (*pixels);
    }
    // A graph position p lands at (p - area position) * scale: with area x 100 and scale 2, x 105
    // falls on pixel 10.
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setOrigin (-area.getPosition());
    if (pixels == nullptr)
        paintCard (g, look);
    g.setFont (look.font);
    g.setColour (look.text);
    std::vector<juce::Range<float>> runs;
    if (pixels != nullptr)
        for (const auto& r : *pixels)
            runs.push_back ({(float) r.getX() / scale + (float) area.getX(),
                             (float) r.getRight() / scale + (float) area.getX()});
    for (const auto& glyph : glyphs)
    {
        if (glyph.ink.isEmpty())
            continue;
        // Outside the columns rendered again a glyph's pixels are already in the image; inside
        // them every glyph reaching them is drawn again, in the order of a full render.
        if (pixels != nullptr &&
            std::none_of (runs.begin(), runs.end(),
                          [&] (const auto& run) { return run.intersects (glyph.ink); }))
            continue;
        glyph.placed.draw (g);
        ++rendered;
    }
}

void HoverCard::draw (juce::Graphics& g, const HoverLook& look)
{
    // Reset ahead of the early return, so a draw that is clipped away reports no glyphs.
    rendered = 0;
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The outline is stroked half outside the box; the margin keeps it and its antialiasing inside
    // the image.
    const auto place = look.box.expanded (2.0f).getSmallestIntegerContainer();
    // A paint of other parts leaves the image as it is: what it holds is what drawn says.
    if (!g.clipRegionIntersects (place))
        return;
    ov::ui::KeyHash fontKey;
    fontKey.add (look.font.getTypefaceName()).add (look.font.getHeight());
    fontKey.add (look.font.getStyleFlags()).add (look.font.getHorizontalScale());
    // The text is left out on purpose, since including it would force a full render on every
    // change. The number of lines is in.
    ov::ui::KeyHash k;
    k.add (place).add (s).add (look.box.getX()).add (look.box.getY());
    k.add (look.box.getWidth()).add (look.box.getHeight()).add (look.lines.size());
    k.add (look.firstRow.x).add (look.firstRow.y).add (look.rowWidth).add (look.rowHeight);
    k.add (fontKey.value());
    for (auto c : {look.fill, look.outline, look.text})
        k.add ((std::uint64_t) c.getARGB());
    const auto glyphs = layout (look);

    if (!image.isValid() || k.value() != key)
    {
        if (fontKey.value() != inkFont)
            inkCache.clear();
        inkFont = fontKey.value();
        key = k.value();
        area = place;
        scale = s;
        // Rounded up so that a fractional scale loses no edge: 101 units at 1.25 need 127 pixels.
        image = juce::Image (juce::Image::ARGB, std::max (1, (int) std::ceil (area.getWidth() * s)),
                             std::max (1, (int) std::ceil (area.getHeight() * s)), true,
                             juce::SoftwareImageType());
        blank = juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), true,
                             juce::SoftwareImageType());
        {
            juce::Graphics b (blank);
            b.addTransform (juce::AffineTransform::scale (scale));
            b.setOrigin (-area.getPosition());
            paintCard (b, look);
        }
        render (look, glyphs, nullptr);
    }
    else
    {
        // The columns where a glyph changed, came or went: its old pixels and its new ones.
        std::vector<juce::Range<float>> changed;
        // Glyphs are paired by index up to the longer layout, so when 12 glyphs become 10, the
        // last two old ones still mark their columns for erasing.
        const auto n = std::max (glyphs.size(), drawn.size());
        for (std::size_t j = 0; j < n; ++j)
        {
            const auto* now = j < glyphs.size() ? &glyphs[j] : nullptr;
            const auto* was = j < drawn.size() ? &drawn[j] : nullptr;
            if (now != nullptr && was != nullptr &&
                now->placed.getCharacter() == was->placed.getCharacter() &&
                now->placed.getLeft() == was->placed.getLeft() &&
                now->placed.getBaselineY() == was->placed.getBaselineY())
                continue;
            for (const auto* glyph : {now, was})
                if (glyph != nullptr && !glyph->ink.isEmpty())
                    changed.push_back (glyph->ink);
        }
        juce::RectangleList<int> pixels;
        for (const auto& r : changed)
        {
            // Rounded outwards and clamped to the image: with area x 100 and scale 1.5, ink from
            // 110.2 to 117.4 covers pixels 15 to 26. The strip has the full height, so glyphs of
            // other lines in these columns are wiped too and must be drawn again.
            const int x0 =
                std::max (0, (int) std::floor ((r.getStart() - (float) area.getX()) * s));
            const int x1 = std::min (image.getWidth(),
                                     (int) std::ceil ((r.getEnd() - (float) area.getX()) * s));
            if (x1 > x0)
                pixels.add ({x0, 0, x1 - x0, image.getHeight()});
        }
        if (!pixels.isEmpty())
            render (look, glyphs, &pixels);
    }
    // Must match what the image now shows, as the next comparison finds the pixels to erase from
    // it.
    drawn = glyphs;

    if (s == 1.0f)
    {
        ov::ui::blendImageAt (g, image, area.getX(), area.getY());
        return;
    }
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f); // images draw at the current colour's opacity
    // The image is s times larger than its area, so it is shrunk first and then moved to its place
    // in graph coordinates.
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / s).translated (
                                       (float) area.getX(), (float) area.getY()));
}

} // namespace ov::ui::graph
