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

#if defined(__x86_64__)
// Eight pixels at a time where the CPU has AVX2 (the unpacks and packs work within 128-bit lanes,
// which keeps the pixels in place).
__attribute__ ((target ("avx2"))) inline __m256i keepOf (__m256i pixels) // 256 - alpha, per lane
{
    const __m256i alpha = _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (pixels, 0xff), 0xff);
    return _mm256_sub_epi16 (_mm256_set1_epi16 (256), alpha);
}

__attribute__ ((target ("avx2"))) int blendOverWide (juce::uint8* dst, const juce::uint8* src,
                                                     int n)
{
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256i a = _mm256_loadu_si256 ((const __m256i*) (src + 4 * i));
        // Eight clear pixels leave the target as it is (the clear parts of a layer).
        if (_mm256_testz_si256 (a, a))
            continue;
        const __m256i b = _mm256_loadu_si256 ((const __m256i*) (dst + 4 * i));
        const __m256i lo =
            _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpacklo_epi8 (b, zero),
                                                   keepOf (_mm256_unpacklo_epi8 (a, zero))),
                               8);
        const __m256i hi =
            _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpackhi_epi8 (b, zero),
                                                   keepOf (_mm256_unpackhi_epi8 (a, zero))),
                               8);
        _mm256_storeu_si256 ((__m256i*) (dst + 4 * i),
                             _mm256_add_epi8 (a, _mm256_packus_epi16 (lo, hi)));
    }
    return i;
}
#endif

} // namespace

void blendRowOver (juce::uint8* dst, const juce::uint8* src, int n)
{
    int i = 0;
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports ("avx2");
    if (wide)
        i = blendOverWide (dst, src, n);
#endif
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes (a channel times 256 still fits).
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16 (256);
    for (; i + 4 <= n; i += 4)
    {
        const __m128i a = _mm_loadu_si128 ((const __m128i*) (src + 4 * i));
        const __m128i b = _mm_loadu_si128 ((const __m128i*) (dst + 4 * i));
        auto keep = [&] (__m128i pixels) // 256 - alpha in each lane of its pixel
        {
            const __m128i alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (pixels, 0xff), 0xff);
            return _mm_sub_epi16 (full, alpha);
        };
        const __m128i lo = _mm_srli_epi16 (
            _mm_mullo_epi16 (_mm_unpacklo_epi8 (b, zero), keep (_mm_unpacklo_epi8 (a, zero))), 8);
        const __m128i hi = _mm_srli_epi16 (
            _mm_mullo_epi16 (_mm_unpackhi_epi8 (b, zero), keep (_mm_unpackhi_epi8 (a, zero))), 8);
        _mm_storeu_si128 ((__m128i*) (dst + 4 * i), _mm_add_epi8 (a, _mm_packus_epi16 (lo, hi)));
    }
#endif
    for (; i < n; ++i)
    {
        std::uint32_t a, b;
        std::memcpy (&a, src + 4 * i, 4);
        std::memcpy (&b, dst + 4 * i, 4);
        const std::uint32_t keep = 256u - (a >> 24);
        const std::uint32_t out = a + ((((b & 0x00ff00ffu) * keep) >> 8) & 0x00ff00ffu) +
                                  ((((b >> 8) & 0x00ff00ffu) * keep) & 0xff00ff00u);
        std::memcpy (dst + 4 * i, &out, 4);
    }
}

namespace
{
bool rgbOrArgb (juce::Image::PixelFormat f)
{
    return f == juce::Image::RGB || f == juce::Image::ARGB;
}

// When g is JUCE's software renderer drawing at whole pixels through a clip made of rectangles
// into an image of a format accepted, runs row (to, x, y, from, fromX, fromY, n) for each run of
// n of the image's pixels the clip lets through (image pixel (i, j) lands on target pixel
// (i, j) + the shift) and returns true; else false, drawing nothing.
template <typename Row>
bool eachClippedRow (juce::Graphics& g, const juce::Image& image, int x, int y,
                     bool (*accepted) (juce::Image::PixelFormat), Row&& row)
{
    auto* renderer =
        dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return false;
    auto& state = RendererState::of (*renderer);
    auto* rectangles = dynamic_cast<const RectangleRegion*> (state.clip.get());
    if (!state.transform.isOnlyTranslated || rectangles == nullptr ||
        !accepted (state.image.getFormat()))
        return false;
    const auto shift = juce::Point<int> (x, y) + state.transform.offset;
    const auto area = (image.getBounds() + shift).getIntersection (state.image.getBounds());
    if (area.isEmpty())
        return true;
    const juce::Image::BitmapData from (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (state.image, juce::Image::BitmapData::readWrite);
    for (const auto& r : rectangles->clip)
    {
        const auto part = r.getIntersection (area);
        for (int line = part.getY(); line < part.getBottom(); ++line)
            row (to, part.getX(), line, from, part.getX() - shift.x, line - shift.y,
                 part.getWidth());
    }
    return true;
}

void drawThroughRenderer (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f); // images draw at the current colour's opacity
    g.drawImageAt (image, x, y);
}
} // namespace

void drawOpaqueImageAt (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    if (!rgbOrArgb (image.getFormat()) || !eachClippedRow (g, image, x, y, rgbOrArgb, copyRow))
        drawThroughRenderer (g, image, x, y);
}

void blendImageAt (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    auto blendRow = [] (const juce::Image::BitmapData& to, int tx, int ty,
                        const juce::Image::BitmapData& from, int fx, int fy, int n)
    { blendRowOver (to.getPixelPointer (tx, ty), from.getPixelPointer (fx, fy), n); };
    if (image.getFormat() != juce::Image::ARGB ||
        !eachClippedRow (
            g, image, x, y, [] (juce::Image::PixelFormat f) { return f == juce::Image::ARGB; },
            blendRow))
        drawThroughRenderer (g, image, x, y);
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
