#pragma once

// Glows rendered once. A glow is three stacked blurs of a shape; blurring costs far more than
// drawing, so each glow is rendered into an image the first time it is asked for and drawn as that
// image afterwards. The key is the shape (wherever it sits: a shape moved by whole pixels reuses
// its image), the stroke it is glowed around, the colour, the intensity and the radius; a resize,
// a palette change or another neon setting asks for other keys and so renders anew. Images are
// kept in logical pixels, as JUCE's drop shadow renders them, so one image serves every display
// scale. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

namespace ov::ui
{

class GlowCache : public juce::DeletedAtShutdown
{
public:
    GlowCache();
    ~GlowCache() override;

    /** The process's cache; made on first use and deleted with JUCE's other singletons. */
    static GlowCache& shared();

    /** A rendered glow: its image and where its top-left corner goes, in the coordinates of the
        shape it was asked for with. */
    struct Glow
    {
        juce::Image image;
        juce::Point<int> origin;
    };

    /** The glow of the shape, or of the outline of its stroke when strokeWidth > 0 (curved joints,
        rounded caps); rendered on a miss. */
    Glow find (const juce::Path& shape, float strokeWidth, juce::Colour colour, float intensity,
               int radius);

    /** A drop shadow of the shape (one blur of this radius, moved by the offset), kept like a
        glow: what juce::DropShadow::drawForPath draws, within a level. */
    void drawShadow (juce::Graphics&, const juce::Path& shape, juce::Colour colour, int radius,
                     juce::Point<int> offset);

    /** Draws the glow as find() gives it. */
    void draw (juce::Graphics&, const juce::Path& shape, float strokeWidth, juce::Colour colour,
               float intensity, int radius);

    /** Draws the glow without keeping it, for a shape that changes on every paint (a scrolling
        envelope): the same pixels as draw(), none of the cache's room. */
    void drawOnce (juce::Graphics&, const juce::Path& shape, float strokeWidth, juce::Colour colour,
                   float intensity, int radius);

    /** Strokes the path in strokeColour (strokeWidth, curved joints, rounded ends) over its glow
        when glowOn, for a line that changes on every paint: the glow is drawn, never kept, and at
        one pixel per unit the stroke's shape is filled once for both (the stroke is painted from
        the glow's coverage: strokePath's pixels, within a level). */
    void strokeWithGlow (juce::Graphics&, const juce::Path& path, float strokeWidth,
                         juce::Colour strokeColour, bool glowOn, juce::Colour glowColour,
                         float intensity, int radius);

    /** Fills the outline of a stroke, moved by a whole-pixel offset, in the context's colour:
        a stroke's shape the caller keeps (edge tables) rather than a path. */
    using FillOutline = std::function<void (juce::Graphics&, juce::Point<int> offset)>;

    /** strokeWithGlow for a stroke whose outline (what strokePath fills at one pixel per unit,
        within outlineBounds) the caller fills itself, for the glow's coverage and again for the
        stroke: with the outline filled as fillPath fills it, strokeWithGlow's glow and
        strokePath's stroke. At one pixel per unit only. */
    void fillOutlineWithGlow (juce::Graphics&, juce::Rectangle<float> outlineBounds,
                              const FillOutline& fillOutline, juce::Colour strokeColour,
                              bool glowOn, juce::Colour glowColour, float intensity, int radius);

    /** Drops every image, and the buffers kept for rendering. */
    void clear();

    int size() const noexcept { return (int) entries.size(); }
    std::size_t bytesInUse() const noexcept { return bytes; }
    /** Glows rendered since the cache was made (misses). */
    int renders() const noexcept { return renderCount; }

    /** What the cache keeps at most; the least recently used images go first. */
    std::size_t budgetBytes = 16u << 20;
    int maxEntries = 512;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (GlowCache)

private:
    struct Entry
    {
        std::uint64_t hash = 0;
        juce::Path shape; // moved to the whole-pixel origin of its bounds
        float strokeWidth = 0.0f;
        juce::uint32 argb = 0;
        float intensity = 0.0f;
        int radius = 0;
        bool shadow = false; // one blur, not a glow's three
        Glow glow;
        std::size_t bytes = 0;
    };

    void evictBeyondBudget();

    struct Scratch;
    /** Renders the glow of the outline into the scratch image's top-left corner; returns where
        that corner goes in the outline's coordinates, with the glow's size. */
    juce::Rectangle<int> renderIntoScratch (const juce::Path& outline, juce::Colour colour,
                                            float intensity, int radius, bool shadow = false);
    juce::Rectangle<int> renderIntoScratch (juce::Rectangle<float> outlineBounds,
                                            const FillOutline& fillOutline, juce::Colour colour,
                                            float intensity, int radius, bool shadow = false);
    Glow findImage (const juce::Path& shape, float strokeWidth, juce::Colour colour,
                    float intensity, int radius, bool shadow);
    std::unique_ptr<Scratch> scratch; // images and buffers kept from render to render

    std::list<Entry> entries; // most recently used first
    std::unordered_multimap<std::uint64_t, std::list<Entry>::iterator> index;
    std::size_t bytes = 0;
    int renderCount = 0;
};

/** juce::DropShadow's blur of a single-channel image, with the same pixels, in place; without
    allowWide, by the loops every x86-64 CPU runs even where the AVX2 ones would be chosen. */
void blurLikeDropShadow (juce::Image& singleChannel, int radius, bool allowWide = true);

/** The glow as it is rendered for the cache, drawn straight into g: three drop shadows of the
    path with their alphas and radii. The reference a cached glow is checked against. */
void drawGlowUncached (juce::Graphics&, const juce::Path& path, juce::Colour colour,
                       float intensity, int radius);

} // namespace ov::ui
