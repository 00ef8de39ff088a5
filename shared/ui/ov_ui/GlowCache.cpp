#include "ov_ui/GlowCache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace ov::ui
{

namespace
{
struct Pass
{
    juce::Colour colour;
    int radius;
};

// The three stacked shadows: wide and faint, then half the radius, then a fifth of it.
std::array<Pass, 3> passesOf (juce::Colour colour, float intensity, int radius)
{
    const float factors[] = {0.7f, 0.9f, 1.0f};
    const int radii[] = {radius, std::max (radius / 2, 4), std::max (radius / 5, 2)};
    std::array<Pass, 3> passes;
    for (size_t i = 0; i < passes.size(); ++i)
        passes[i] = {colour.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, factors[i] * intensity)),
                     radii[i]};
    return passes;
}

// The area a shadow of the path covers: its bounds grown by the radius and one pixel, as
// juce::DropShadow::drawForPath takes it.
juce::Rectangle<int> shadowArea (const juce::Path& path, int radius)
{
    return path.getBounds().getSmallestIntegerContainer().expanded (radius + 1);
}

bool drawable (juce::Rectangle<int> area)
{
    return area.getWidth() > 2 && area.getHeight() > 2;
}

juce::Path strokeOutline (const juce::Path& path, float strokeWidth)
{
    juce::Path outline;
    juce::PathStrokeType (std::max (strokeWidth, 1.5f), juce::PathStrokeType::curved,
                          juce::PathStrokeType::rounded)
        .createStrokedPath (outline, path, {}, 1.0f);
    return outline;
}

// The three shadows rendered into one image covering all of them.
GlowCache::Glow render (const juce::Path& outline, juce::Colour colour, float intensity, int radius)
{
    const auto passes = passesOf (colour, intensity, radius);
    juce::Rectangle<int> total;
    for (const auto& pass : passes)
        if (const auto area = shadowArea (outline, pass.radius); drawable (area))
            total = total.isEmpty() ? area : total.getUnion (area);
    if (total.isEmpty())
        return {};

    juce::Image image (juce::Image::ARGB, total.getWidth(), total.getHeight(), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    for (const auto& pass : passes)
    {
        const auto area = shadowArea (outline, pass.radius);
        if (!drawable (area))
            continue;
        juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true,
                          juce::SoftwareImageType());
        {
            juce::Graphics m (mask);
            m.setColour (juce::Colours::white);
            m.fillPath (outline, juce::AffineTransform::translation ((float) -area.getX(),
                                                                     (float) -area.getY()));
        }
        juce::DropShadow (pass.colour, pass.radius, area.getPosition() - total.getPosition())
            .drawForImage (g, mask);
    }
    return {image, total.getPosition()};
}

// The shape moved by -offset, its points on a 1/4096 px grid: moving a shape by whole pixels
// changes the last bits of its coordinates, which must not make it another key. The grid is far
// finer than the 1/256 px the renderer resolves.
juce::Path placedAtOrigin (const juce::Path& source, juce::Point<int> offset)
{
    const float dx = (float) offset.x, dy = (float) offset.y;
    auto snap = [] (float v) { return std::round (v * 4096.0f) / 4096.0f; };
    juce::Path shape;
    shape.setUsingNonZeroWinding (source.isUsingNonZeroWinding());
    juce::Path::Iterator it (source);
    while (it.next())
    {
        const float x1 = snap (it.x1 - dx), y1 = snap (it.y1 - dy);
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                shape.startNewSubPath (x1, y1);
                break;
            case juce::Path::Iterator::lineTo:
                shape.lineTo (x1, y1);
                break;
            case juce::Path::Iterator::quadraticTo:
                shape.quadraticTo (x1, y1, snap (it.x2 - dx), snap (it.y2 - dy));
                break;
            case juce::Path::Iterator::cubicTo:
                shape.cubicTo (x1, y1, snap (it.x2 - dx), snap (it.y2 - dy), snap (it.x3 - dx),
                               snap (it.y3 - dy));
                break;
            case juce::Path::Iterator::closePath:
                shape.closeSubPath();
                break;
        }
    }
    return shape;
}

std::uint64_t mix (std::uint64_t h, std::uint64_t v)
{
    // FNV-1a over 64-bit words.
    return (h ^ v) * 0x100000001b3ull;
}

std::uint64_t bitsOf (float f)
{
    std::uint32_t u;
    std::memcpy (&u, &f, sizeof (u));
    return u;
}

std::uint64_t hashOf (const juce::Path& shape, float strokeWidth, juce::uint32 argb,
                      float intensity, int radius)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    juce::Path::Iterator it (shape);
    while (it.next())
    {
        h = mix (h, (std::uint64_t) it.elementType);
        for (float v : {it.x1, it.y1, it.x2, it.y2, it.x3, it.y3})
            h = mix (h, bitsOf (v));
    }
    h = mix (h, shape.isUsingNonZeroWinding() ? 1u : 0u);
    h = mix (h, bitsOf (strokeWidth));
    h = mix (h, argb);
    h = mix (h, bitsOf (intensity));
    return mix (h, (std::uint64_t) (std::uint32_t) radius);
}
} // namespace

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (GlowCache)

GlowCache& GlowCache::shared()
{
    return *getInstance();
}

GlowCache::~GlowCache()
{
    clearSingletonInstance();
}

GlowCache::Glow GlowCache::find (const juce::Path& source, float strokeWidth, juce::Colour colour,
                                 float intensity, int radius)
{
    // The key shape sits at the whole-pixel origin of its bounds, so the same shape elsewhere finds
    // the same image.
    const auto bounds = source.getBounds();
    const juce::Point<int> offset ((int) std::floor (bounds.getX()),
                                   (int) std::floor (bounds.getY()));
    auto shape = placedAtOrigin (source, offset);

    const auto argb = colour.getARGB();
    const auto hash = hashOf (shape, strokeWidth, argb, intensity, radius);
    auto placed = [offset] (const Entry& e) -> Glow {
        return {e.glow.image, e.glow.origin + offset};
    };

    for (auto [i, end] = index.equal_range (hash); i != end; ++i)
    {
        auto& e = *i->second;
        if (e.strokeWidth == strokeWidth && e.argb == argb && e.intensity == intensity &&
            e.radius == radius && e.shape == shape)
        {
            entries.splice (entries.begin(), entries, i->second);
            return placed (e);
        }
    }

    Entry e;
    e.hash = hash;
    e.strokeWidth = strokeWidth;
    e.argb = argb;
    e.intensity = intensity;
    e.radius = radius;
    e.glow = render (strokeWidth > 0.0f ? strokeOutline (shape, strokeWidth) : shape, colour,
                     intensity, radius);
    e.bytes = e.glow.image.isValid() ? (std::size_t) e.glow.image.getWidth() *
                                           (std::size_t) e.glow.image.getHeight() * 4u
                                     : 0u;
    e.shape = std::move (shape);
    ++renderCount;

    entries.push_front (std::move (e));
    index.emplace (hash, entries.begin());
    bytes += entries.front().bytes;
    evictBeyondBudget();
    return placed (entries.front());
}

void GlowCache::draw (juce::Graphics& g, const juce::Path& shape, float strokeWidth,
                      juce::Colour colour, float intensity, int radius)
{
    const auto glow = find (shape, strokeWidth, colour, intensity, radius);
    if (!glow.image.isValid())
        return;
    // The software renderer draws images at the current colour's opacity.
    g.setOpacity (1.0f);
    g.drawImageAt (glow.image, glow.origin.x, glow.origin.y);
    // Leaves the colour the last shadow pass would have left.
    g.setColour (colour.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, intensity)));
}

void GlowCache::clear()
{
    entries.clear();
    index.clear();
    bytes = 0;
}

void GlowCache::evictBeyondBudget()
{
    // The newest entry stays, even when it alone is over the budget.
    while (entries.size() > 1 && (bytes > budgetBytes || (int) entries.size() > maxEntries))
    {
        const auto last = std::prev (entries.end());
        for (auto [i, end] = index.equal_range (last->hash); i != end; ++i)
            if (i->second == last)
            {
                index.erase (i);
                break;
            }
        bytes -= last->bytes;
        entries.erase (last);
    }
}

//==============================================================================
void drawGlowUncached (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                       float intensity, int radius)
{
    for (const auto& pass : passesOf (colour, intensity, radius))
        juce::DropShadow (pass.colour, pass.radius, {}).drawForPath (g, path);
}

} // namespace ov::ui
