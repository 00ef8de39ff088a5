#pragma once

// The spectrum shapes have some 1700 points each: filled and outlined by the software renderer,
// most of a refresh goes on sorting each scan line's crossings. SpectrumLayer computes the same
// coverage as the renderer's edge table (the same crossings, the same per-run levels), sorted by
// pixel instead, blends the shapes into one premultiplied image in the renderer's arithmetic, and
// that image is drawn in one blit.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ovx
{

class SpectrumLayer
{
public:
    /** Starts a layer of this many device pixels, transparent. */
    void begin (int width, int height);

    /** Blends the path (non-zero winding; transform to the layer's device pixels) in the colour,
        covering each pixel as the software renderer's path fill does. */
    void fill (const juce::Path& path, const juce::AffineTransform& toLayer, juce::Colour colour);

    /** The layer as blended so far. */
    const juce::Image& image() const { return layer; }

    /** Edge-table coverage (0 ... 255) of the path per pixel, row after row, width by height. */
    void rasterise (const juce::Path& path, const juce::AffineTransform& toLayer,
                    std::vector<juce::uint8>& coverage);

private:
    struct Crossing
    {
        int x, level;
    };

    void sortedRow (int row, int& begin, int& end);

    int width = 0, height = 0;
    juce::Image layer;
    std::vector<int> keys;            // row * width + pixel of each crossing
    std::vector<Crossing> crossings;  // as generated
    std::vector<Crossing> sorted;     // grouped by row and pixel
    std::vector<int> starts;          // first sorted crossing of each row and pixel
    std::vector<Crossing> runs;       // one row's levels after the winding rule
    std::vector<juce::uint8> coverage;
};

} // namespace ovx
