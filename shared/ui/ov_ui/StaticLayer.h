#pragma once

// Drawing that seldom changes (cards, grids, scales, labels, a face's glows), kept in an image and
// drawn as that image. The painter runs again only when the area's size, the display scale, the
// palette, the glow preference or the owner's own key changes, or after invalidate(). The image
// has the display's pixels, so text and edges stay as sharp as drawn directly. Message thread
// only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace ov::ui
{

struct Palette;

class StaticLayer
{
public:
    using Painter = std::function<void (juce::Graphics&)>;

    /** opaque: the painter covers its whole area (the image is then opaque, in the format of the
        image it is drawn into). */
    explicit StaticLayer (Painter painter, bool opaque = false);

    /** Draws the layer over area, in g's coordinates; the painter draws in the same coordinates.
        key: what else the drawing depends on (0 when nothing). */
    void draw (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key = 0);

    /** As draw, a layer that is not opaque blended with blendImageAt: the same pixels, for less
        where the renderer would blend every pixel of the image through an edge table. */
    void drawBlended (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key = 0);

    /** The next draw paints afresh. */
    void invalidate() noexcept
    {
        for (auto& c : cached)
            c.image = {};
    }

    /** Whether the painter covers its whole area (then the image is opaque). */
    void setOpaque (bool isOpaque) noexcept
    {
        if (isOpaque != opaque)
        {
            opaque = isOpaque;
            invalidate();
        }
    }

    /** Times the painter has run. */
    int renders() const noexcept { return renderCount; }

private:
    /** The image for g's format brought up to date; nullptr when the area is empty. */
    const juce::Image* prepare (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key);

    // An opaque layer is kept in each format it is drawn into: one drawn both into a window
    // (RGB on Windows) and into an ARGB picture of it would otherwise paint afresh at every draw.
    struct Cached
    {
        juce::Image image;
        float scale = 0.0f;
        juce::Rectangle<int> paintedArea;
        std::uint64_t paintedKey = 0;
        const Palette* palette = nullptr;
        bool neon = false;
    };

    Painter painter;
    bool opaque;
    Cached cached[2]; // ARGB, RGB
    int renderCount = 0;
};

/** A 64-bit key made of values: feed it what a drawing depends on. */
class KeyHash
{
public:
    KeyHash& add (std::uint64_t v) noexcept
    {
        h = (h ^ v) * 0x100000001b3ull;
        return *this;
    }
    KeyHash& add (float v) noexcept;
    KeyHash& add (double v) noexcept;
    KeyHash& add (int v) noexcept { return add ((std::uint64_t) (std::uint32_t) v); }
    KeyHash& add (bool v) noexcept { return add ((std::uint64_t) (v ? 1u : 2u)); }
    KeyHash& add (juce::Rectangle<int> r) noexcept
    {
        return add (r.getX()).add (r.getY()).add (r.getWidth()).add (r.getHeight());
    }
    KeyHash& add (const juce::String& s) noexcept { return add ((std::uint64_t) s.hash()); }

    std::uint64_t value() const noexcept { return h; }

private:
    std::uint64_t h = 0xcbf29ce484222325ull;
};

/** What a parent paints beneath a child that is opaque over it: the painting, in the parent's
    coordinates, and a key that changes whenever that painting looks different. */
struct Backdrop
{
    std::function<void (juce::Graphics&)> paint;
    std::function<std::uint64_t()> key;

    explicit operator bool() const noexcept { return paint != nullptr; }
    std::uint64_t currentKey() const { return key ? key() : 0; }
};

/** Paints what the parent's paint puts beneath a component with rounded corners of this size,
    clipped to its corners and a thin strip along its edges, so that the component can be opaque:
    it then shows its parent's backdrop where its card does not cover it. paintParent draws in the
    parent's coordinates. */
void paintParentBehindEdges (juce::Graphics& g, const juce::Component& component, int cornerSize,
                             const std::function<void (juce::Graphics&)>& paintParent);

} // namespace ov::ui
