#include "ov_ui/Rendering.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ov::ui
{
void useSoftwareRenderer (juce::Component& component)
{
    if (auto* peer = component.getPeer())
    {
        const int index = peer->getAvailableRenderingEngines().indexOf ("Software Renderer");
        if (index >= 0 && index != peer->getCurrentRenderingEngine())
            peer->setCurrentRenderingEngine (index);
    }
}
} // namespace ov::ui

namespace ov::ui
{
namespace
{
using State = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleRegion = juce::RenderingHelpers::ClipRegions<State>::RectangleListRegion;

// The renderer's current state: its target image, clip and transform.
struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    static State& of (juce::LowLevelGraphicsSoftwareRenderer& r)
    {
        return *(r.*(&RendererState::stack));
    }
};

// 3-byte pixels to 4-byte ones with alpha 255.
void expandRgbPlain (juce::uint8* t, const juce::uint8* f, int n)
{
    for (int i = 0; i < n; ++i, t += 4, f += 3)
    {
        const std::uint32_t p = (std::uint32_t) f[0] | ((std::uint32_t) f[1] << 8) |
                                ((std::uint32_t) f[2] << 16) | 0xff000000u;
        std::memcpy (t, &p, 4);
    }
}

#if defined(__x86_64__)
__attribute__ ((target ("ssse3"))) void expandRgbWide (juce::uint8* t, const juce::uint8* f, int n)
{
    const __m128i spread = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32 ((int) 0xff000000u);
    int i = 0;
    for (; i + 6 <= n; i += 4) // each load reads 16 of the row's bytes, 4 pixels and 4 bytes more
    {
        const __m128i v = _mm_loadu_si128 ((const __m128i*) (f + 3 * i));
        _mm_storeu_si128 ((__m128i*) (t + 4 * i),
                          _mm_or_si128 (_mm_shuffle_epi8 (v, spread), opaque));
    }
    expandRgbPlain (t + 4 * i, f + 3 * i, n - i);
}
#endif

// A row of n premultiplied ARGB pixels blended over the target's as JUCE's pixel blend does:
// each channel becomes min (255, source + (target (256 - source alpha) >> 8)).
void blendRowPlain (juce::uint8* t, int stride, bool argb, const juce::PixelARGB* f, int n)
{
    for (int i = 0; i < n; ++i, t += stride)
        if (argb)
            reinterpret_cast<juce::PixelARGB*> (t)->blend (f[i]);
        else
            reinterpret_cast<juce::PixelRGB*> (t)->blend (f[i]);
}

// The same four pixels at a time, into 4-byte pixels: the channels widened to 16 bits, where
// the product fits, then packed back with saturation at 255. An RGB target's fourth byte stays.
void blendRow (juce::uint8* t, int stride, bool argb, const juce::PixelARGB* f, int n)
{
    int i = 0;
#if defined(__x86_64__)
    if (stride == 4)
    {
        const __m128i zero = _mm_setzero_si128(), whole = _mm_set1_epi16 (256);
        const __m128i top = _mm_set1_epi32 ((int) 0xff000000u);
        auto half = [&] (__m128i from, __m128i to)
        {
            const __m128i alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (from, 0xff), 0xff);
            const __m128i kept = _mm_mullo_epi16 (to, _mm_sub_epi16 (whole, alpha));
            return _mm_add_epi16 (from, _mm_srli_epi16 (kept, 8));
        };
        for (; i + 4 <= n; i += 4)
        {
            const __m128i from = _mm_loadu_si128 ((const __m128i*) (f + i));
            const __m128i to = _mm_loadu_si128 ((const __m128i*) (t + 4 * i));
            __m128i out = _mm_packus_epi16 (
                half (_mm_unpacklo_epi8 (from, zero), _mm_unpacklo_epi8 (to, zero)),
                half (_mm_unpackhi_epi8 (from, zero), _mm_unpackhi_epi8 (to, zero)));
            if (!argb)
                out = _mm_or_si128 (_mm_andnot_si128 (top, out), _mm_and_si128 (top, to));
            _mm_storeu_si128 ((__m128i*) (t + 4 * i), out);
        }
    }
#endif
    blendRowPlain (t + i * stride, stride, argb, f + i, n - i);
}

void expandRgb (juce::uint8* t, const juce::uint8* f, int n)
{
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports ("ssse3");
    if (wide)
        return expandRgbWide (t, f, n);
#endif
    expandRgbPlain (t, f, n);
}

// One row of n opaque pixels as the renderer's blend leaves them: each replaces the target's,
// and an ARGB target gets alpha 255.
void copyRow (const juce::Image::BitmapData& to, int x, int y, const juce::Image::BitmapData& from,
              int fromX, int fromY, int n)
{
    auto* t = to.getPixelPointer (x, y);
    const auto* f = from.getPixelPointer (fromX, fromY);
    const bool toArgb = to.pixelFormat == juce::Image::ARGB;
    if (to.pixelFormat == from.pixelFormat && to.pixelStride == from.pixelStride)
    {
        std::memcpy (t, f, (size_t) (n * to.pixelStride));
    }
    else if (toArgb && to.pixelStride == 4 && from.pixelStride == 3)
    {
        expandRgb (t, f, n);
    }
    else if (toArgb)
    {
        for (int i = 0; i < n; ++i, t += to.pixelStride, f += from.pixelStride)
        {
            const std::uint32_t p = (std::uint32_t) f[0] | ((std::uint32_t) f[1] << 8) |
                                    ((std::uint32_t) f[2] << 16) | 0xff000000u;
            std::memcpy (t, &p, 4);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i, t += to.pixelStride, f += from.pixelStride)
            std::memcpy (t, f, 3);
    }
}

// Calls row (to, x, y, from, fromX, fromY, n) for each run of the image's pixels that lands in g's
// clip, when g is the software renderer drawing into an RGB or ARGB image at whole pixels through
// a clip made of rectangles; false, doing nothing, anywhere else.
template <typename Row>
bool forEachRowInTarget (juce::Graphics& g, const juce::Image& image, int x, int y, Row&& row)
{
    auto* renderer =
        dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return false;
    auto& state = RendererState::of (*renderer);
    const auto targetFormat = state.image.getFormat();
    auto* rectangles = dynamic_cast<const RectangleRegion*> (state.clip.get());
    if (!state.transform.isOnlyTranslated || rectangles == nullptr ||
        (targetFormat != juce::Image::RGB && targetFormat != juce::Image::ARGB))
        return false;
    // Image pixel (i, j) lands on target pixel (i, j) + shift.
    const auto shift = juce::Point<int> (x, y) + state.transform.offset;
    const auto area = (image.getBounds() + shift).getIntersection (state.image.getBounds());
    if (area.isEmpty())
        return true;
    const juce::Image::BitmapData from (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (state.image, juce::Image::BitmapData::readWrite);
    for (const auto& r : rectangles->clip)
    {
        const auto part = r.getIntersection (area);
        for (int y0 = part.getY(); y0 < part.getBottom(); ++y0)
            row (to, part.getX(), y0, from, part.getX() - shift.x, y0 - shift.y, part.getWidth());
    }
    return true;
}

void drawWithJuce (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f); // images draw at the current colour's opacity
    g.drawImageAt (image, x, y);
}
} // namespace

void blendRowOver (juce::uint8* dst, const juce::uint8* src, int n)
{
    blendRow (dst, 4, true, reinterpret_cast<const juce::PixelARGB*> (src), n);
}

void drawOpaqueImageAt (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    const auto format = image.getFormat();
    if ((format == juce::Image::RGB || format == juce::Image::ARGB) &&
        forEachRowInTarget (g, image, x, y, copyRow))
        return;
    drawWithJuce (g, image, x, y);
}

void blendImageAt (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    auto blend = [] (const juce::Image::BitmapData& to, int tx, int ty,
                     const juce::Image::BitmapData& from, int fx, int fy, int n)
    {
        blendRow (to.getPixelPointer (tx, ty), to.pixelStride, to.pixelFormat == juce::Image::ARGB,
                  reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (fx, fy)), n);
    };
    if (image.getFormat() == juce::Image::ARGB && forEachRowInTarget (g, image, x, y, blend))
        return;
    drawWithJuce (g, image, x, y);
}

juce::Image::PixelFormat targetPixelFormat (juce::Graphics& g)
{
    if (auto* renderer =
            dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()))
        if (RendererState::of (*renderer).image.getFormat() == juce::Image::ARGB)
            return juce::Image::ARGB;
    return juce::Image::RGB;
}

juce::Path dashedLinePath (juce::Line<float> line, const float* dashes)
{
    // The steps of juce::Graphics::drawDashedLine, each dash the renderer's 1-px line segment.
    juce::Path path;
    const juce::Point<double> delta ((line.getEnd() - line.getStart()).toDouble());
    const double totalLength = delta.getDistanceFromOrigin();
    if (totalLength < 0.1)
        return path;
    const double onePixel = 1.0 / totalLength;
    int n = 0;
    for (double alpha = 0.0; alpha < 1.0;)
    {
        const double lastAlpha = alpha;
        alpha += dashes[n] * onePixel;
        n = (n + 1) % 2;
        if ((n & 1) != 0)
            path.addLineSegment ({line.getStart() + (delta * lastAlpha).toFloat(),
                                  line.getStart() + (delta * std::min (1.0, alpha)).toFloat()},
                                 1.0f);
    }
    return path;
}

bool fillEdgeTable (juce::Graphics& g, const juce::EdgeTable& table, float dx,
                    juce::Rectangle<int> area)
{
    auto* renderer =
        dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return false;
    auto& state = RendererState::of (*renderer);
    if (!state.transform.isOnlyTranslated || !state.fillType.isColour())
        return false;
    if (state.clip == nullptr)
        return true;
    const auto offset = state.transform.offset;
    auto* shape = new State::EdgeTableRegionType (table);
    shape->edgeTable.translate (dx + (float) offset.x, offset.y);
    // Trimmed here, line by line, the clip then leaves it whole: narrowing the clip instead would
    // cut the table's full height away on both sides.
    shape->edgeTable.clipToRectangle (
        (area + offset).getIntersection (state.clip->getClipBounds()));
    state.fillShape (*shape, false);
    return true;
}
} // namespace ov::ui
