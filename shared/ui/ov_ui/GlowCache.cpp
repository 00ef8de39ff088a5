#include "ov_ui/GlowCache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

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
juce::Rectangle<int> shadowArea (juce::Rectangle<float> bounds, int radius)
{
    return bounds.getSmallestIntegerContainer().expanded (radius + 1);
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

// juce::DropShadow's blur, step for step: 2 x radius passes of a three-tap mean, (a + b + c + 1) /
// 3 with the ends' missing neighbour left out, first along every row, then along every column.
// Each pass reads the values of the pass before, as there, so a pass along a row is the same
// stencil at every pixel and a pass along the columns runs over sixteen columns at once: both
// vectorise. The block is widened to 16 bits once (three pixels and the rounding fit) and blurred
// in a copy whose rows are padded to whole groups of lanes, so no loop ends in a scalar tail (the
// padding's lanes compute values nobody reads); a pass down sixteen columns keeps the rows about
// the one it writes in registers. The pixels are JUCE's. The loops are compiled twice, the second
// time for AVX2 (twice the lanes, the same integers), and the CPU picks one at run time.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    #define OV_GLOW_WIDE 1
    #define OV_GLOW_INLINE __attribute__ ((always_inline)) inline
#else
    #define OV_GLOW_WIDE 0
    #define OV_GLOW_INLINE inline
#endif

constexpr int blurLanes = 16;

int paddedWidth (int w)
{
    return (w + blurLanes - 1) / blurLanes * blurLanes;
}

OV_GLOW_INLINE std::uint16_t mean3 (unsigned a, unsigned b, unsigned c)
{
    return (std::uint16_t) ((a + b + c + 1u) / 3u);
}

// Sixteen pixels at once in GCC's vector types: the same integers as mean3, in one register of
// AVX2 or two of SSE2. The vectors stay in the loops (no vector is passed or returned by value,
// whose ABI differs with AVX).
typedef std::uint16_t Words16 __attribute__ ((vector_size (32)));

// out[i] = mean3 (a[i], b[i], c[i]) for sixteen pixels; c may be null (a missing neighbour).
OV_GLOW_INLINE void mean3x16 (std::uint16_t* out, const std::uint16_t* a, const std::uint16_t* b,
                              const std::uint16_t* c)
{
    Words16 va, vb, vc{};
    std::memcpy (&va, a, sizeof (va));
    std::memcpy (&vb, b, sizeof (vb));
    if (c != nullptr)
        std::memcpy (&vc, c, sizeof (vc));
    const Words16 mean = (va + vb + vc + 1) / 3;
    std::memcpy (out, &mean, sizeof (mean));
}

// The passes along one row of w >= 3 pixels, through two buffers of w + blurLanes + 1 words.
OV_GLOW_INLINE void blurRow (std::uint16_t* row, int w, int passes, std::uint16_t* a,
                             std::uint16_t* b)
{
    std::memcpy (a, row, (size_t) w * sizeof (std::uint16_t));
    for (int p = 0; p < passes; ++p)
    {
        for (int x = 1; x < w - 1; x += blurLanes)
            mean3x16 (b + x, a + x - 1, a + x, a + x + 1);
        b[0] = mean3 (a[0], a[1], 0u);
        b[w - 1] = mean3 (a[w - 2], a[w - 1], 0u);
        std::swap (a, b);
    }
    std::memcpy (row, a, (size_t) w * sizeof (std::uint16_t));
}

// The passes along the columns of h >= 3 rows of W (a multiple of blurLanes) pixels, sixteen
// columns at a time, the rows above and below held in registers.
OV_GLOW_INLINE void blurColumns (std::uint16_t* data, int W, int h, int passes)
{
    for (int p = 0; p < passes; ++p)
        for (int x = 0; x < W; x += blurLanes)
        {
            const auto line = [data, W, x] (int y) { return data + (size_t) y * (size_t) W + x; };
            Words16 above, here, below;
            std::memcpy (&here, line (0), sizeof (here));
            std::memcpy (&below, line (1), sizeof (below));
            Words16 mean = (here + below + 1) / 3;
            std::memcpy (line (0), &mean, sizeof (mean));
            for (int y = 1; y < h - 1; ++y)
            {
                above = here;
                here = below;
                std::memcpy (&below, line (y + 1), sizeof (below));
                mean = (above + here + below + 1) / 3;
                std::memcpy (line (y), &mean, sizeof (mean));
            }
            mean = (here + below + 1) / 3;
            std::memcpy (line (h - 1), &mean, sizeof (mean));
        }
}

// The blur of a padded block: every row, then the columns.
OV_GLOW_INLINE void blurPadded (std::uint16_t* block, int w, int h, int passes, std::uint16_t* work)
{
    const int W = paddedWidth (w);
    for (int y = 0; y < h; ++y)
        blurRow (block + (size_t) y * (size_t) W, w, passes, work, work + W + blurLanes + 1);
    blurColumns (block, W, h, passes);
}

void blurPaddedPlain (std::uint16_t* block, int w, int h, int passes, std::uint16_t* work)
{
    blurPadded (block, w, h, passes, work);
}

#if OV_GLOW_WIDE
__attribute__ ((target ("avx2"))) void blurPaddedWide (std::uint16_t* block, int w, int h,
                                                       int passes, std::uint16_t* work)
{
    blurPadded (block, w, h, passes, work);
}


bool wideBlur()
{
    static const bool available = __builtin_cpu_supports ("avx2");
    return available;
}
#endif

// The blur of a w x h block of single-channel pixels, in place.
void blurBlock (std::uint8_t* data, int w, int h, int stride, int radius,
                std::vector<std::uint16_t>& padded, std::vector<std::uint16_t>& work,
                bool allowWide = true)
{
    const int passes = 2 * radius;
    if (w < 3 || h < 3 || passes <= 0)
        return;
    const int W = paddedWidth (w);
    padded.assign ((size_t) W * (size_t) h, 0);
    work.assign (2 * (size_t) (W + blurLanes + 1), 0);
    for (int y = 0; y < h; ++y)
    {
        const auto* from = data + (size_t) y * (size_t) stride;
        auto* to = padded.data() + (size_t) y * (size_t) W;
        for (int x = 0; x < w; ++x)
            to[x] = from[x];
    }
#if OV_GLOW_WIDE
    if (allowWide && wideBlur())
        blurPaddedWide (padded.data(), w, h, passes, work.data());
    else
#endif
        blurPaddedPlain (padded.data(), w, h, passes, work.data());
    juce::ignoreUnused (allowWide);
    for (int y = 0; y < h; ++y)
    {
        const auto* from = padded.data() + (size_t) y * (size_t) W;
        auto* to = data + (size_t) y * (size_t) stride;
        for (int x = 0; x < w; ++x)
            to[x] = (std::uint8_t) from[x];
    }
}

// dest[i].blend (source[i]) for n pixels, in juce::PixelARGB's arithmetic, eight at a time: the
// same integers. Its lanes stay in the loop (no vector crosses a call).
void blendPixels (juce::PixelARGB* dest, const juce::PixelARGB* source, int n)
{
    typedef juce::uint32 Lanes8 __attribute__ ((vector_size (32)));
    auto* bytes = reinterpret_cast<unsigned char*> (dest);
    const auto* from = reinterpret_cast<const unsigned char*> (source);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        Lanes8 d, s;
        std::memcpy (&d, bytes + 4 * i, sizeof (d));
        std::memcpy (&s, from + 4 * i, sizeof (s));
        const Lanes8 rbSource = s & 0x00ff00ffu, agSource = (s >> 8) & 0x00ff00ffu;
        const Lanes8 alpha = 0x100u - (agSource >> 16);
        const Lanes8 rb = rbSource + ((((d & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu);
        const Lanes8 ag = agSource + (((((d >> 8) & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu);
        const Lanes8 rbClamped = (rb | (0x01000100u - ((rb >> 8) & 0x00ff00ffu))) & 0x00ff00ffu;
        const Lanes8 agClamped = (ag | (0x01000100u - ((ag >> 8) & 0x00ff00ffu))) & 0x00ff00ffu;
        const Lanes8 out = rbClamped | (agClamped << 8);
        std::memcpy (bytes + 4 * i, &out, sizeof (out));
    }
    for (; i < n; ++i)
        dest[i].blend (source[i]);
}

// The colour painted through a block of levels as JUCE fills a colour clipped to an image's
// alpha (Graphics::drawImage with fillAlphaChannelWithCurrentBrush): the first pixel of every
// run of one level blends the colour at that level, the rest of the run blends the colour with
// its alpha multiplied by the level. Pixel for pixel what JUCE draws into an image, without
// building an edge table of the levels. Both pixels of every level are worked out once per call
// (blending the colour at a level is blending that premultiplied pixel, to the bit), so a row is
// a lookup per pixel and one blend of them all: a blurred glow's runs are mostly one pixel long,
// and level 0's pixels are transparent, which blending leaves as they were.
// With ontoNothing the block is taken as transparent, whatever it holds: blending onto a
// transparent pixel gives the colour blended, so every pixel is simply written.
void paintThroughLevels (const juce::Image::BitmapData& dest, juce::Point<int> at,
                         const juce::Image::BitmapData& levels, int w, int h, juce::Colour colour,
                         bool ontoNothing = false)
{
    const auto source = colour.getPixelARGB();
    std::array<juce::PixelARGB, 256> atLevel, inRun;
    for (int L = 0; L < 255; ++L)
    {
        atLevel[(size_t) L] = juce::PixelARGB (0, 0, 0, 0);
        atLevel[(size_t) L].blend (source, (juce::uint32) L);
    }
    atLevel[255] = source;
    for (int L = 0; L < 256; ++L)
    {
        inRun[(size_t) L] = source;
        inRun[(size_t) L].multiplyAlpha (L);
    }
    inRun[0] = juce::PixelARGB (0, 0, 0, 0);
    constexpr int span = 64;
    std::array<juce::PixelARGB, span> pixels;
    for (int y = 0; y < h; ++y)
    {
        const auto* level = levels.getLinePointer (y);
        auto* out = reinterpret_cast<juce::PixelARGB*> (dest.getPixelPointer (at.x, at.y + y));
        int previous = -1; // a row starts a run
        for (int x0 = 0; x0 < w; x0 += span)
        {
            const int n = std::min (span, w - x0);
            for (int i = 0; i < n; ++i)
            {
                const int L = level[x0 + i];
                pixels[(size_t) i] = L == previous ? inRun[(size_t) L] : atLevel[(size_t) L];
                previous = L;
            }
            if (ontoNothing)
                std::memcpy (out + x0, pixels.data(), (size_t) n * sizeof (juce::PixelARGB));
            else
                blendPixels (out + x0, pixels.data(), n);
        }
    }
}

// An image at least this large, kept from call to call.
void fit (juce::Image& image, juce::Image::PixelFormat format, int w, int h)
{
    if (!image.isValid() || image.getWidth() < w || image.getHeight() < h)
        image = juce::Image (format, std::max (w, image.isValid() ? image.getWidth() : 0),
                             std::max (h, image.isValid() ? image.getHeight() : 0), false,
                             juce::SoftwareImageType());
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

struct GlowCache::Scratch
{
    juce::Image shape, pass, glow, stroke;
    std::vector<std::uint16_t> padded, work;
};

GlowCache& GlowCache::shared()
{
    return *getInstance();
}

GlowCache::GlowCache() = default;

GlowCache::~GlowCache()
{
    clearSingletonInstance();
}

juce::Rectangle<int> GlowCache::renderIntoScratch (const juce::Path& outline, juce::Colour colour,
                                                   float intensity, int radius, bool shadow)
{
    return renderIntoScratch (
        outline.getBounds(),
        [&outline] (juce::Graphics& m, juce::Point<int> at)
        {
            m.fillPath (outline,
                        juce::AffineTransform::translation ((float) at.x, (float) at.y));
        },
        colour, intensity, radius, shadow);
}

juce::Rectangle<int> GlowCache::renderIntoScratch (juce::Rectangle<float> outlineBounds,
                                                   const FillOutline& fillOutline,
                                                   juce::Colour colour, float intensity,
                                                   int radius, bool shadow)
{
    std::vector<Pass> passes;
    if (shadow)
        passes.push_back ({colour, radius});
    else
        for (const auto& pass : passesOf (colour, intensity, radius))
            passes.push_back (pass);
    juce::Rectangle<int> total;
    for (const auto& pass : passes)
        if (const auto area = shadowArea (outlineBounds, pass.radius); drawable (area))
            total = total.isEmpty() ? area : total.getUnion (area);
    if (total.isEmpty())
        return {};
    if (scratch == nullptr)
        scratch = std::make_unique<Scratch>();
    auto& s = *scratch;
    const int tw = total.getWidth(), th = total.getHeight();
    const juce::Rectangle<int> used (tw, th);

    // The shape is filled once, over the widest pass's area; each pass blurs its own part of it
    // (whole-pixel offsets fill the same coverage).
    fit (s.shape, juce::Image::SingleChannel, tw, th);
    s.shape.clear (used);
    {
        juce::Graphics m (s.shape);
        m.reduceClipRegion (used);
        m.setColour (juce::Colours::white);
        fillOutline (m, -total.getPosition());
    }
    fit (s.glow, juce::Image::ARGB, tw, th);
    // The first pass paints the whole of the glow when its area is the widest (it usually is):
    // the glow need not be cleared first.
    const bool firstCovers = shadowArea (outlineBounds, passes.front().radius) == total;
    if (!firstCovers)
        s.glow.clear (used);
    fit (s.pass, juce::Image::SingleChannel, tw, th);
    const juce::Image::BitmapData shape (s.shape, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pass (s.pass, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData glow (s.glow, juce::Image::BitmapData::readWrite);
    for (const auto& p : passes)
    {
        const auto area = shadowArea (outlineBounds, p.radius);
        if (!drawable (area))
            continue;
        const auto at = area.getPosition() - total.getPosition();
        const int w = area.getWidth(), h = area.getHeight();
        for (int y = 0; y < h; ++y)
            std::memcpy (pass.getLinePointer (y), shape.getPixelPointer (at.x, at.y + y),
                         (size_t) w);
        blurBlock (pass.data, w, h, pass.lineStride, p.radius, s.padded, s.work);
        paintThroughLevels (glow, at, pass, w, h, p.colour, firstCovers && &p == &passes.front());
    }
    return total;
}

GlowCache::Glow GlowCache::find (const juce::Path& source, float strokeWidth, juce::Colour colour,
                                 float intensity, int radius)
{
    return findImage (source, strokeWidth, colour, intensity, radius, false);
}

void GlowCache::drawShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour,
                            int radius, juce::Point<int> offset)
{
    juce::Path moved (shape);
    moved.applyTransform (juce::AffineTransform::translation ((float) offset.x, (float) offset.y));
    const auto shadow = findImage (moved, 0.0f, colour, 0.0f, radius, true);
    if (!shadow.image.isValid())
        return;
    g.setOpacity (1.0f);
    g.drawImageAt (shadow.image, shadow.origin.x, shadow.origin.y);
    g.setColour (colour);
}

GlowCache::Glow GlowCache::findImage (const juce::Path& source, float strokeWidth,
                                      juce::Colour colour, float intensity, int radius, bool shadow)
{
    // The key shape sits at the whole-pixel origin of its bounds, so the same shape elsewhere finds
    // the same image.
    const auto bounds = source.getBounds();
    const juce::Point<int> offset ((int) std::floor (bounds.getX()),
                                   (int) std::floor (bounds.getY()));
    auto shape = placedAtOrigin (source, offset);

    const auto argb = colour.getARGB();
    const auto hash = hashOf (shape, strokeWidth, argb, intensity, radius) ^ (shadow ? 1u : 0u);
    auto placed = [offset] (const Entry& e) -> Glow {
        return {e.glow.image, e.glow.origin + offset};
    };

    for (auto [i, end] = index.equal_range (hash); i != end; ++i)
    {
        auto& e = *i->second;
        if (e.shadow == shadow && e.strokeWidth == strokeWidth && e.argb == argb &&
            e.intensity == intensity && e.radius == radius && e.shape == shape)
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
    e.shadow = shadow;
    const auto area =
        renderIntoScratch (strokeWidth > 0.0f ? strokeOutline (shape, strokeWidth) : shape, colour,
                           intensity, radius, shadow);
    if (!area.isEmpty())
        e.glow = {scratch->glow.getClippedImage ({area.getWidth(), area.getHeight()}).createCopy(),
                  area.getPosition()};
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

void GlowCache::drawOnce (juce::Graphics& g, const juce::Path& shape, float strokeWidth,
                          juce::Colour colour, float intensity, int radius)
{
    const auto area = renderIntoScratch (
        strokeWidth > 0.0f ? strokeOutline (shape, strokeWidth) : shape, colour, intensity, radius);
    if (area.isEmpty())
        return;
    g.setOpacity (1.0f);
    g.drawImage (scratch->glow, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0,
                 area.getWidth(), area.getHeight());
    g.setColour (colour.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, intensity)));
}

void GlowCache::strokeWithGlow (juce::Graphics& g, const juce::Path& path, float strokeWidth,
                                juce::Colour strokeColour, bool glowOn, juce::Colour glowColour,
                                float intensity, int radius)
{
    const juce::PathStrokeType stroke (strokeWidth, juce::PathStrokeType::curved,
                                       juce::PathStrokeType::rounded);
    auto& context = g.getInternalContext();
    if (!glowOn || context.getPhysicalPixelScaleFactor() != 1.0f)
    {
        if (glowOn)
            drawOnce (g, path, strokeWidth, glowColour, intensity, radius);
        g.setColour (strokeColour);
        g.strokePath (path, stroke);
        return;
    }
    // What strokePath fills at one pixel per unit, filled once for the glow and the stroke.
    juce::Path outline;
    stroke.createStrokedPath (outline, path, {}, 1.0f);
    const auto area = renderIntoScratch (outline, glowColour, intensity, radius);
    if (area.isEmpty())
    {
        g.setColour (strokeColour);
        g.fillPath (outline);
        return;
    }
    const int w = area.getWidth(), h = area.getHeight();
    g.setOpacity (1.0f);
    g.drawImage (scratch->glow, area.getX(), area.getY(), w, h, 0, 0, w, h);

    // The stroke from the coverage the glow was made of: the colour painted through it onto
    // nothing, then drawn over, is what filling the outline paints (within a level).
    auto& s = *scratch;
    fit (s.stroke, juce::Image::ARGB, w, h);
    s.stroke.clear ({w, h});
    {
        const juce::Image::BitmapData shape (s.shape, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData stroked (s.stroke, juce::Image::BitmapData::readWrite);
        paintThroughLevels (stroked, {}, shape, w, h, strokeColour);
    }
    g.drawImage (s.stroke, area.getX(), area.getY(), w, h, 0, 0, w, h);
    g.setColour (strokeColour);
}

void GlowCache::fillOutlineWithGlow (juce::Graphics& g, juce::Rectangle<float> outlineBounds,
                                     const FillOutline& fillOutline, juce::Colour strokeColour,
                                     bool glowOn, juce::Colour glowColour, float intensity,
                                     int radius)
{
    const auto area =
        glowOn ? renderIntoScratch (outlineBounds, fillOutline, glowColour, intensity, radius)
               : juce::Rectangle<int>();
    if (!area.isEmpty())
    {
        g.setOpacity (1.0f);
        g.drawImage (scratch->glow, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                     0, 0, area.getWidth(), area.getHeight());
    }
    // The outline filled again costs less than the stroke painted through the whole glow's
    // area, and is what strokePath paints.
    g.setColour (strokeColour);
    fillOutline (g, {});
}

void GlowCache::clear()
{
    entries.clear();
    index.clear();
    bytes = 0;
    scratch.reset();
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
void blurLikeDropShadow (juce::Image& mask, int radius, bool allowWide)
{
    const juce::Image::BitmapData bm (mask, juce::Image::BitmapData::readWrite);
    std::vector<std::uint16_t> padded, work;
    blurBlock (bm.data, bm.width, bm.height, bm.lineStride, radius, padded, work, allowWide);
}

void drawGlowUncached (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                       float intensity, int radius)
{
    for (const auto& pass : passesOf (colour, intensity, radius))
        juce::DropShadow (pass.colour, pass.radius, {}).drawForPath (g, path);
}

} // namespace ov::ui
