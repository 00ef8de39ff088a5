/*
 * Builds each frame from pictures rendered beforehand, one for each set of shapes filling the area
 * whole. prepare sets up these pictures and the output image and returns true when their content
 * is out of date; the caller then paints picture(mask) for the masks in use before it calls
 * compose. compose clips the part to the frame, turns pixel format and shape count into template
 * arguments, and lets Rows work through it line by line. Rows copies runs of pixels from a single
 * picture and mixes pictures only where a cover is partial.
 */
#include "editor/LookFrame.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace ovx
{

// Looking at pictures[0] is enough, as prepare creates the pictures together with one size and
// format. After invalidate that picture is null, so the answer is false whatever the key. The
// shape count is clamped as prepare clamps it, so asking for 5 matches a stored 3.
bool LookFrame::holds (int width, int height, juce::Image::PixelFormat format, int shapes,
                       std::uint64_t newKey) const
{
    const auto& first = pictures[0];
    return first.isValid() && first.getWidth() == width && first.getHeight() == height &&
           first.getFormat() == format && std::clamp (shapes, 0, maxShapes) == shapeCount &&
           newKey == key;
}

// With an empty area the images all become null and the result is true on each call, because holds
// finds no valid picture.
bool LookFrame::prepare (int width, int height, juce::Image::PixelFormat format, int shapes,
                         std::uint64_t newKey)
{
    if (holds (width, height, format, shapes, newKey))
        return false;
    shapes = std::clamp (shapes, 0, maxShapes);
    const auto& first = pictures[0];
    shapeCount = shapes;
    key = newKey;
    // Pictures beyond the shape count are released: with 2 shapes, masks 0 to 3 get an image and 4
    // to 7 become null. Only ARGB pictures start cleared; RGB ones may hold random data until they
    // are painted whole.
    for (unsigned mask = 0; mask < (1u << maxShapes); ++mask)
        pictures[mask] = mask < (1u << shapes) && width > 0 && height > 0
                             ? juce::Image (format, width, height, format == juce::Image::ARGB,
                                            juce::SoftwareImageType())
                             : juce::Image();
    // first refers to the array element, so by now it names the new picture. A change of key or
    // shape count alone keeps the output image, and with it the old pixels until compose
    // overwrites them.
    if (!composed.isValid() || composed.getBounds() != first.getBounds() ||
        composed.getFormat() != format)
        composed = width > 0 && height > 0
                       ? juce::Image (format, width, height, false, juce::SoftwareImageType())
                       : juce::Image();
    return true;
}

namespace
{
// Copies exactly the pixel's bytes, so an RGB read does not run past the end of a line and the
// unused byte of the word stays zero. memcpy also allows for pixels that start at unaligned
// addresses.
template <int bytes>
juce::uint32 pixelAt (const juce::uint8* line, int x)
{
    juce::uint32 v = 0;
    std::memcpy (&v, line + (size_t) x * bytes, bytes);
    return v;
}

/** a + (b - a) w / 256 in each byte, rounded down as the renderer's blends are; w from 0 (a) to
    256 (b). Two bytes of a word at a time, in its alternate bytes. */
inline juce::uint32 mix (juce::uint32 a, juce::uint32 b, juce::uint32 w)
{
    const juce::uint32 u = 256 - w;
    // Each sum is at most 255 * 256 = 65280, so it fits in 16 bits and does not carry into the
    // neighbouring byte. Bytes 100 and 200 at w = 64 give (100 * 192 + 200 * 64) / 256 = 125.
    const juce::uint32 evens = (((a & 0x00ff00ffu) * u + (b & 0x00ff00ffu) * w) >> 8) & 0x00ff00ffu;
    // These bytes are shifted down before multiplying, which leaves the high byte of each product
    // already in its odd place, so a mask replaces the second shift.
    const juce::uint32 odds =
        (((a >> 8) & 0x00ff00ffu) * u + ((b >> 8) & 0x00ff00ffu) * w) & 0xff00ff00u;
    return evens | odds;
}

// The pointers of one row, set anew by composeRows for each y. Only the first shapes entries of
// covers are set and read.
template <int bytes, int shapes>
struct Rows
{
    const juce::uint8* covers[LookFrame::maxShapes];
    const juce::uint8* lines[1u << shapes];
    juce::uint8* to;

    void copy (unsigned mask, int from, int count) const
    {
        std::memcpy (to + (size_t) from * bytes, lines[mask] + (size_t) from * bytes,
                     (size_t) count * bytes);
    }

    /** One pixel: the picture its whole shapes pick, mixed along each shape covering it in part
        with the pictures with that shape (the first shape's pairs first). */
    void pixel (int x) const
    {
        unsigned whole = 0, partial[LookFrame::maxShapes] = {};
        juce::uint32 weight[LookFrame::maxShapes] = {};
        int partialCount = 0;
        for (int s = 0; s < shapes; ++s)
        {
            const unsigned level = covers[s][x];
            // 255 counts as whole rather than as 255 / 256, so a fully covered pixel is the
            // picture's own pixel, the same as in a copied run.
            if (level == 255)
                whole |= 1u << s;
            else if (level != 0)
            {
                partial[partialCount] = 1u << s;
                // The renderer blends a pixel covered at level l by l / 256.
                weight[partialCount++] = level;
            }
        }
        const auto at = [this, x] (unsigned mask) { return pixelAt<bytes> (lines[mask], x); };
        juce::uint32 v;
        // Covers of 255, 128 and 0 give whole = 1, one partial bit of 2 and a weight of 128: the
        // pixel lies halfway between pictures 1 and 3.
        if (partialCount == 0)
            v = at (whole);
        else if (partialCount == 1)
            v = mix (at (whole), at (whole | partial[0]), weight[0]);
        else if constexpr (shapes >= 2)
        {
            const auto pair = [&] (unsigned a)
            {
                const auto b = a | partial[1];
                return mix (mix (at (a), at (a | partial[0]), weight[0]),
                            mix (at (b), at (b | partial[0]), weight[0]), weight[1]);
            };
            v = pair (whole);
            // Three partial shapes leave whole at 0, so pictures 0 to 3 are mixed first, then 4 to
            // 7, and the two results by the third shape's weight.
            if constexpr (shapes >= 3)
                if (partialCount == 3)
                    v = mix (v, pair (whole | partial[2]), weight[2]);
        }
        else
            v = at (whole);
        std::memcpy (to + (size_t) x * bytes, &v, bytes);
    }

    void row (int from, int end) const
    {
        // Blocks of eight pixels where every shape covers all of them wholly or not at all are
        // copied, runs of them at once; in the others each pixel is worked out.
        int x = from, runFrom = x, runMask = -1;
        // Copies the open run up to, but not including, at. A runMask of -1 means no run is open,
        // so calling it again does nothing.
        const auto endRun = [&] (int at)
        {
            if (runMask >= 0 && at > runFrom)
                copy ((unsigned) runMask, runFrom, at - runFrom);
            runMask = -1;
        };
        for (; x + 8 <= end; x += 8)
        {
            unsigned mask = 0;
            bool uniform = true;
            for (int s = 0; s < shapes; ++s)
            {
                std::uint64_t eight;
                // Eight covers are compared as one word. Only all zeros and all ones matter, so
                // byte order plays no part; mask is meaningful only if uniform holds for each
                // shape.
                std::memcpy (&eight, covers[s] + x, sizeof (eight));
                mask |= (eight == ~std::uint64_t{0} ? 1u : 0u) << s;
                uniform = uniform && (eight == 0 || eight == ~std::uint64_t{0});
            }
            if (uniform)
            {
                if (runMask != (int) mask)
                {
                    endRun (x);
                    runMask = (int) mask;
                    runFrom = x;
                }
                continue;
            }
            endRun (x);
            for (int i = 0; i < 8; ++i)
                pixel (x + i);
        }
        // The last run is still pending when the loop ends. From 0 to 20, blocks start at 0 and 8,
        // and pixels 16 to 19 are worked out singly.
        endRun (x);
        for (; x < end; ++x)
            pixel (x);
    }
};

template <int bytes, int shapes>
void composeRows (const std::array<const juce::uint8*, LookFrame::maxShapes>& covers,
                  const std::array<juce::Image, 1u << LookFrame::maxShapes>& pictures,
                  juce::Image& frame, juce::Rectangle<int> part)
{
    const int width = frame.getWidth();
    // BitmapData has no default constructor, so the optionals are filled in place. They keep the
    // pixel data accessible until the function returns.
    std::array<std::optional<juce::Image::BitmapData>, 1u << shapes> looks;
    for (unsigned mask = 0; mask < (1u << shapes); ++mask)
        looks[mask].emplace (pictures[mask], juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (frame, juce::Image::BitmapData::writeOnly);
    const std::vector<juce::uint8> none ((size_t) width, 0); // a row no shape covers

    Rows<bytes, shapes> rows{};
    for (int y = part.getY(); y < part.getBottom(); ++y)
    {
        // Covers span the whole frame, so rows are stepped by the frame's width, not the part's. A
        // null cover reads zeros, which spares the inner loops a check.
        for (int s = 0; s < shapes; ++s)
            rows.covers[s] = covers[(size_t) s] != nullptr
                                 ? covers[(size_t) s] + (size_t) y * (size_t) width
                                 : none.data();
        for (unsigned mask = 0; mask < (1u << shapes); ++mask)
            rows.lines[mask] = looks[mask]->getLinePointer (y);
        rows.to = out.getLinePointer (y);
        rows.row (part.getX(), part.getRight());
    }
}

template <int bytes>
void composeFormat (int shapes, const std::array<const juce::uint8*, LookFrame::maxShapes>& covers,
                    const std::array<juce::Image, 1u << LookFrame::maxShapes>& pictures,
                    juce::Image& frame, juce::Rectangle<int> part)
{
    if (shapes <= 1)
        composeRows<bytes, 1> (covers, pictures, frame, part);
    else if (shapes == 2)
        composeRows<bytes, 2> (covers, pictures, frame, part);
    else
        composeRows<bytes, 3> (covers, pictures, frame, part);
}
} // namespace

void LookFrame::compose (const std::array<const juce::uint8*, maxShapes>& covers,
                         juce::Rectangle<int> part)
{
    if (!composed.isValid())
        return;
    // The row code checks no bounds, so the part has to be clipped here before it reaches the
    // covers and line pointers.
    part = part.getIntersection (composed.getBounds());
    if (part.isEmpty())
        return;
    if (composed.getFormat() == juce::Image::RGB)
        composeFormat<3> (shapeCount, covers, pictures, composed, part);
    else
        composeFormat<4> (shapeCount, covers, pictures, composed, part);
}

} // namespace ovx
