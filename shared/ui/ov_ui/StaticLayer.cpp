#include "ov_ui/StaticLayer.h"

#include "ov_ui/LookAndFeel.h"
#include "ov_ui/Rendering.h"

#include <cmath>
#include <cstring>

namespace ov::ui
{

StaticLayer::StaticLayer (Painter p, bool isOpaque)
    : painter (std::move (p))
    , opaque (isOpaque)
{
}

const juce::Image* StaticLayer::prepare (juce::Graphics& g, juce::Rectangle<int> area,
                                        std::uint64_t key)
{
    if (area.isEmpty())
        return nullptr;
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // An opaque layer in the target's own format is copied as it is (an ARGB one at alpha 255).
    const auto format = opaque ? targetPixelFormat (g) : juce::Image::ARGB;
    auto& c = cached[format == juce::Image::RGB ? 1 : 0];
    if (!c.image.isValid() || s != c.scale || area != c.paintedArea || key != c.paintedKey ||
        c.palette != activePalette || c.neon != glowEnabled)
    {
        c.scale = s;
        c.paintedArea = area;
        c.paintedKey = key;
        c.palette = activePalette;
        c.neon = glowEnabled;
        const int w = std::max (1, (int) std::ceil ((float) area.getWidth() * s));
        const int h = std::max (1, (int) std::ceil ((float) area.getHeight() * s));
        c.image = juce::Image (format, w, h, !opaque, juce::SoftwareImageType());
        if (opaque && format == juce::Image::ARGB)
            c.image.clear (c.image.getBounds(), juce::Colours::black);
        juce::Graphics layer (c.image);
        layer.addTransform (juce::AffineTransform::scale (s));
        layer.setOrigin (-area.getPosition());
        painter (layer);
        ++renderCount;
    }
    return &c.image;
}

void StaticLayer::drawBlended (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key)
{
    if (opaque || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
        return draw (g, area, key);
    const auto* image = prepare (g, area, key);
    if (image == nullptr)
        return;
    // Only the part the clip lets through.
    const auto shown = g.getClipBounds().getIntersection (area);
    if (!shown.isEmpty())
        blendImageAt (g, image->getClippedImage (shown - area.getPosition()), shown.getX(),
                      shown.getY());
}

void StaticLayer::draw (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key)
{
    const auto* prepared = prepare (g, area, key);
    if (prepared == nullptr)
        return;
    const auto& image = *prepared;
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (opaque && s == 1.0f)
    {
        drawOpaqueImageAt (g, image, area.getX(), area.getY()); // copied, not blended
        return;
    }
    if (s == 1.0f)
    {
        // Only the part the clip lets through: the renderer clips an image drawn whole row by row
        // over all of its height, whatever the clip, which costs a display that repaints small
        // areas of a large layer most of its paint.
        const auto shown = g.getClipBounds().getIntersection (area);
        if (shown.isEmpty())
            return;
        juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (1.0f);
        g.drawImageAt (image.getClippedImage (shown - area.getPosition()), shown.getX(),
                       shown.getY());
        return;
    }
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f); // images draw at the current colour's opacity
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / s).translated (
                                       (float) area.getX(), (float) area.getY()));
}

//==============================================================================
KeyHash& KeyHash::add (float v) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &v, sizeof (u));
    return add ((std::uint64_t) u);
}

KeyHash& KeyHash::add (double v) noexcept
{
    std::uint64_t u;
    std::memcpy (&u, &v, sizeof (u));
    return add (u);
}

//==============================================================================
void paintParentBehindEdges (juce::Graphics& g, const juce::Component& c, int cornerSize,
                             const std::function<void (juce::Graphics&)>& paintParent)
{
    const int w = c.getWidth(), h = c.getHeight();
    const int k = std::min (cornerSize + 1, std::min (w, h) / 2);
    if (k <= 0)
        return;
    // The corners' squares, and a strip along every edge: the renderer leaves a straight edge a
    // shade short of opaque.
    const int e = std::min (2, k);
    juce::RectangleList<int> under;
    under.addWithoutMerging ({0, 0, k, k});
    under.addWithoutMerging ({w - k, 0, k, k});
    under.addWithoutMerging ({0, h - k, k, k});
    under.addWithoutMerging ({w - k, h - k, k, k});
    under.add ({k, 0, w - 2 * k, e});
    under.add ({k, h - e, w - 2 * k, e});
    under.add ({0, k, e, h - 2 * k});
    under.add ({w - e, k, e, h - 2 * k});
    juce::Graphics::ScopedSaveState saved (g);
    if (!g.reduceClipRegion (under))
        return;
    g.setOrigin (-c.getPosition());
    paintParent (g);
}

} // namespace ov::ui
