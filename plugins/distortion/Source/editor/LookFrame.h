#pragma once

// A display of translucent shapes over a look that seldom changes, composed each frame from
// pictures of that look rather than drawn: one picture for each set of the shapes filling it whole
// (none, the first, the second, both, ...), each rendered once per change of the look. A frame's
// pixel is the picture its shapes' covers pick where each shape covers it wholly or not at all
// (most pixels), and where one covers it in part, the pictures with and without that shape mixed
// by its cover: filling blends a pixel in proportion to its cover, shape after shape, and what is
// drawn over the shapes blends in proportion to what lies beneath, so the mix is the fill to a
// level's rounding. A frame is then mostly copies of rows.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

namespace ovx
{

class LookFrame
{
public:
    static constexpr int maxShapes = 3;

    /** Readies the pictures for an opaque area of this size (device pixels) in this format (RGB or
        ARGB) with this many shapes; true when they must be rendered again (the size, format,
        shape count or key changed): then each picture(mask) is to be painted whole. */
    bool prepare (int width, int height, juce::Image::PixelFormat, int shapes, std::uint64_t key);

    /** Whether the pictures are those prepare would keep for these. */
    bool holds (int width, int height, juce::Image::PixelFormat, int shapes,
                std::uint64_t key) const;

    /** The look with the shapes of the mask's bits (bit s: shape s) filling it whole. */
    juce::Image& picture (unsigned mask) { return pictures[mask]; }

    /** Forgets the pictures: the next prepare renders them. */
    void invalidate() { pictures = {}; }

    /** Composes the part of the frame (in its pixels) from the shapes' covers, each one byte a
        pixel over the whole area, row after row (0: outside, 255: whole; nullptr: covers
        nothing), shape 0 beneath. */
    void compose (const std::array<const juce::uint8*, maxShapes>& covers,
                  juce::Rectangle<int> part);

    /** The frame as composed. */
    const juce::Image& frame() const { return composed; }

private:
    std::array<juce::Image, 1u << maxShapes> pictures;
    juce::Image composed;
    int shapeCount = 0;
    std::uint64_t key = 0;
};

} // namespace ovx
