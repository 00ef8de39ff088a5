#include "editor/SpectrumLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ovx
{

void SpectrumLayer::begin (int w, int h)
{
    width = std::max (w, 0);
    height = std::max (h, 0);
    used = 0;
    if (width == 0 || height == 0)
    {
        layer = {};
        return;
    }
    if (!layer.isValid() || layer.getWidth() != width || layer.getHeight() != height)
        layer = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

std::vector<juce::uint8>& SpectrumLayer::addShape (juce::Colour colour)
{
    if (used == shapes.size())
        shapes.emplace_back();
    auto& shape = shapes[used++];
    shape.source = colour.getPixelARGB();
    shape.levels.assign ((size_t) width * (size_t) height, 0);
    return shape.levels;
}

namespace
{
/** The shapes' levels of each pixel blended one over the other, with the shape count known to
    the compiler, so each pixel's loops over the shapes unroll. */
template <size_t n>
void blendShapes (const juce::uint8* const* levels, const juce::PixelARGB* sources, int width,
                  int height, juce::Image::BitmapData& data)
{
    // Shapes wholly in or out of a pixel are most of them: those blends are worked out once.
    juce::PixelARGB whole[1u << n];
    for (unsigned mask = 0; mask < (1u << n); ++mask)
    {
        juce::PixelARGB p (0, 0, 0, 0);
        for (size_t s = 0; s < n; ++s)
            if ((mask >> s) & 1u)
                p.blend (sources[s]);
        whole[mask] = p;
    }
    const juce::uint8* rowLevels[n > 0 ? n : 1] = {};
    for (int y = 0; y < height; ++y)
    {
        auto* out = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
        for (size_t s = 0; s < n; ++s)
            rowLevels[s] = levels[s] + (size_t) y * (size_t) width;
        for (int x = 0; x < width; ++x)
        {
            // Eight pixels at a time where every shape is wholly in or out of all of them.
            if ((x & 7) == 0 && x + 8 <= width)
            {
                unsigned blockMask = 0;
                bool uniform = true;
                for (size_t s = 0; s < n && uniform; ++s)
                {
                    std::uint64_t eight;
                    std::memcpy (&eight, rowLevels[s] + x, sizeof (eight));
                    if (eight == ~std::uint64_t{0})
                        blockMask |= 1u << s;
                    else
                        uniform = eight == 0;
                }
                if (uniform)
                {
                    // As plain words, so the eight stores go as a vector's.
                    const auto word = whole[blockMask].getNativeARGB();
                    auto* words = reinterpret_cast<juce::uint32*> (out + x);
                    for (int i = 0; i < 8; ++i)
                        words[i] = word;
                    x += 7;
                    continue;
                }
            }
            unsigned mask = 0, partialLevel = 0;
            juce::uint8 level[n > 0 ? n : 1] = {};
            for (size_t s = 0; s < n; ++s)
            {
                const auto l = rowLevels[s][x];
                level[s] = l;
                mask |= (l == 255 ? 1u : 0u) << s;
                partialLevel |= (unsigned) (l + 1) & 0xfeu; // neither 0 nor 255
            }
            if (partialLevel == 0)
            {
                out[x] = whole[mask];
                continue;
            }
            // As the renderer's solid fills, one over the other: a whole pixel blends the
            // colour, a partial one the colour scaled by its level.
            juce::PixelARGB p (0, 0, 0, 0);
            for (size_t s = 0; s < n; ++s)
            {
                if (level[s] == 255)
                    p.blend (sources[s]);
                else if (level[s] != 0)
                    p.blend (sources[s], (juce::uint32) level[s]);
            }
            out[x] = p;
        }
    }
}
} // namespace

const juce::Image& SpectrumLayer::finish()
{
    if (!layer.isValid())
        return layer;
    const juce::uint8* levels[4] = {};
    juce::PixelARGB sources[4];
    for (size_t s = 0; s < used; ++s)
    {
        levels[s] = shapes[s].levels.data();
        sources[s] = shapes[s].source;
    }
    juce::Image::BitmapData data (layer, juce::Image::BitmapData::writeOnly);
    switch (used)
    {
        case 0:
            blendShapes<0> (levels, sources, width, height, data);
            break;
        case 1:
            blendShapes<1> (levels, sources, width, height, data);
            break;
        case 2:
            blendShapes<2> (levels, sources, width, height, data);
            break;
        case 3:
            blendShapes<3> (levels, sources, width, height, data);
            break;
        default:
            blendShapes<4> (levels, sources, width, height, data);
            break;
    }
    return layer;
}

void SpectrumLayer::fill (const juce::Path& path, const juce::AffineTransform& toLayer,
                          juce::Colour colour)
{
    if (!layer.isValid() || path.isEmpty())
        return;
    if (used == 4)
        return;
    rows.clear();
    crossings.clear();

    // The crossings exactly as juce::EdgeTable generates them: y in 1/256 of a line, steps of at
    // most a line (shorter where the edge is flat), x sampled in the middle of each step.
    const int heightLimit = 256 * height;
    const int rightLimit = 256 * width;
    juce::PathFlatteningIterator iter (path, toLayer);
    while (iter.next())
    {
        auto y1 = juce::roundToInt (iter.y1 * 256.0f);
        auto y2 = juce::roundToInt (iter.y2 * 256.0f);
        if (y1 == y2)
            continue;
        const auto startY = y1;
        int direction = -1;
        if (y1 > y2)
        {
            std::swap (y1, y2);
            direction = 1;
        }
        y1 = std::max (y1, 0);
        y2 = std::min (y2, heightLimit);
        if (y1 >= y2)
            continue;
        const double startX = 256.0f * iter.x1;
        const double multiplier = (iter.x2 - iter.x1) / (iter.y2 - iter.y1);
        const auto stepSize = juce::jlimit (1, 256, 256 / (1 + (int) std::abs (multiplier)));
        do
        {
            const auto step = std::min ({stepSize, y2 - y1, 256 - (y1 & 255)});
            auto x = juce::roundToInt (startX + multiplier * ((y1 + (step >> 1)) - startY));
            x = std::clamp (x, 0, rightLimit - 1);
            rows.push_back (y1 >> 8);
            crossings.push_back ({x, direction * step});
            y1 += step;
        } while (y1 < y2);
    }

    // Grouped by row (a counting sort).
    rowStarts.assign ((size_t) height + 1, 0);
    for (const auto r : rows)
        ++rowStarts[(size_t) r + 1];
    for (size_t i = 1; i < rowStarts.size(); ++i)
        rowStarts[i] += rowStarts[i - 1];
    sorted.resize (crossings.size());
    {
        auto next = rowStarts;
        for (size_t i = 0; i < crossings.size(); ++i)
            sorted[(size_t) next[(size_t) rows[i]]++] = crossings[i];
    }

    auto& levels = addShape (colour);
    for (int y = 0; y < height; ++y)
    {
        const int first = rowStarts[(size_t) y], count = rowStarts[(size_t) y + 1] - first;
        if (count < 2)
            continue;
        sortRow (sorted.data() + first, count);
        levelRow (sorted.data() + first, count, levels.data() + (size_t) y * (size_t) width);
    }
}

namespace
{
// The integral of clamp (1 - u, 0, 1) from minus infinity, less that of 1: a row's share of the
// area under a line, with u the line's depth below the row's top.
float rowShare (float u)
{
    if (u <= 0.0f)
        return u;
    if (u >= 1.0f)
        return 0.5f;
    return u - 0.5f * u * u;
}
} // namespace

bool SpectrumLayer::pointsAlongBaseline (const juce::Path& path,
                                         const juce::AffineTransform& toLayer)
{
    points.clear();
    bool shapeAlongBaseline = true;
    for (juce::Path::Iterator it (path); it.next();)
    {
        using E = juce::Path::Iterator::PathElementType;
        if (it.elementType == E::startNewSubPath
                ? !points.empty()
                : it.elementType != E::lineTo && it.elementType != E::closePath)
            shapeAlongBaseline = false;
        if (it.elementType == E::startNewSubPath || it.elementType == E::lineTo)
        {
            auto p = juce::Point<float> (it.x1, it.y1).transformedBy (toLayer);
            if (!points.empty() && p.x < points.back().x)
                shapeAlongBaseline = false;
            if (!std::isfinite (p.x) || !std::isfinite (p.y))
                shapeAlongBaseline = false;
            points.push_back (p);
        }
    }
    return shapeAlongBaseline && points.size() >= 2 && points.back().y == points.front().y;
}

bool SpectrumLayer::alongBaseline (const std::vector<juce::Point<float>>& shape)
{
    if (shape.size() < 2 || shape.back().y != shape.front().y)
        return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (!std::isfinite (shape[i].x) || !std::isfinite (shape[i].y) ||
            (i > 0 && shape[i].x < shape[i - 1].x))
            return false;
    return true;
}

void SpectrumLayer::strokeUnder (const juce::Path& path, const juce::AffineTransform& toLayer,
                                 juce::Colour colour, float lineWidth)
{
    if (!layer.isValid() || path.isEmpty() || used == 4)
        return;
    if (!pointsAlongBaseline (path, toLayer) || !(lineWidth > 0.0f) || lineWidth > 16.0f)
    {
        juce::Path outline;
        const auto scale = std::sqrt (std::abs (toLayer.getDeterminant()));
        juce::PathStrokeType (lineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createStrokedPath (outline, path, {}, scale);
        fill (outline, toLayer, colour);
        return;
    }
    strokeUnderPoints (colour, lineWidth);
}

bool SpectrumLayer::strokeUnder (const std::vector<juce::Point<float>>& shape, juce::Colour colour,
                                 float lineWidth)
{
    if (!alongBaseline (shape) || !(lineWidth > 0.0f) || lineWidth > 16.0f)
        return false;
    if (!layer.isValid() || used == 4)
        return true;
    points = shape;
    strokeUnderPoints (colour, lineWidth);
    return true;
}

void SpectrumLayer::strokeUnderPoints (juce::Colour colour, float lineWidth)
{
    auto& levels = addShape (colour);
    // The line, then the baseline closing it: where they meet, their covers add up as the
    // renderer's winding rule adds them.
    strokeLine (points.data(), points.size(), 0.5f * lineWidth, levels);

    // The baseline is the same from one layer to the next: its cover is worked out once and
    // added as strokeLine adds it (each pixel once, saturating).
    const juce::Point<float> base[] = {points.front(), points.back()};
    const float halfWidth = 0.5f * lineWidth;
    if (!baseValid || base[0] != baseFrom || base[1] != baseTo || halfWidth != baseHalfWidth ||
        width != baseWidth || height != baseHeight)
    {
        baseValid = true;
        baseFrom = base[0];
        baseTo = base[1];
        baseHalfWidth = halfWidth;
        baseWidth = width;
        baseHeight = height;
        baseCover.clear();
        std::vector<juce::uint8> alone ((size_t) width * (size_t) height, 0);
        strokeLine (base, 2, halfWidth, alone);
        for (size_t i = 0; i < alone.size(); ++i)
            if (alone[i] != 0)
                baseCover.push_back ({(int) i, alone[i]});
    }
    for (const auto& [index, level] : baseCover)
    {
        auto& l = levels[(size_t) index];
        l = (juce::uint8) std::min (255, l + level);
    }
}

void SpectrumLayer::strokeLine (const juce::Point<float>* line, size_t count, float halfWidth,
                                std::vector<juce::uint8>& levels)
{
    constexpr int split = 10; // sub-columns to a pixel
    constexpr float sub = 1.0f / (float) split;
    // Sub-columns from the longest mitre's reach left of the first point to that right of the last.
    const float margin = 7.0f * halfWidth;
    const int from = std::max ((int) std::floor ((line[0].x - margin) * split), 0);
    const int to = std::min ((int) std::ceil ((line[count - 1].x + margin) * split), width * split);
    if (from >= to)
        return;
    const int n = to - from;
    lineLow.assign ((size_t) n, std::numeric_limits<float>::max());
    lineHigh.assign ((size_t) n, std::numeric_limits<float>::lowest());
    mitreLow.assign ((size_t) n, std::numeric_limits<float>::max());
    mitreHigh.assign ((size_t) n, std::numeric_limits<float>::lowest());
    // Each sub-column holds a segment's ends in it and where it crosses the sub-column's edges.
    const auto include = [&] (std::vector<float>& lo, std::vector<float>& hi, float x, float y)
    {
        const int k = std::clamp ((int) std::floor (x * split) - from, 0, n - 1);
        lo[(size_t) k] = std::min (lo[(size_t) k], y);
        hi[(size_t) k] = std::max (hi[(size_t) k], y);
    };
    const auto includeSegment = [&] (std::vector<float>& lo, std::vector<float>& hi,
                                     juce::Point<float> a, juce::Point<float> b)
    {
        if (b.x < a.x)
            std::swap (a, b);
        include (lo, hi, a.x, a.y);
        if (b.x > a.x)
        {
            const float slope = (b.y - a.y) / (b.x - a.x);
            const int firstEdge = std::max ((int) std::floor (a.x * split) + 1, from);
            const int lastEdge = std::min ((int) std::ceil (b.x * split) - 1, to);
            for (int e = firstEdge; e <= lastEdge; ++e)
            {
                const float x = (float) e * sub;
                const float y = a.y + slope * (x - a.x);
                include (lo, hi, x - 0.5f * sub, y); // the edge closes the sub-column before it
                include (lo, hi, x, y);
            }
        }
        include (lo, hi, b.x, b.y);
    };
    for (size_t i = 1; i < count; ++i)
        includeSegment (lineLow, lineHigh, line[i - 1], line[i]);

    // Where the line turns sharply, the outline's mitre on the outer side: the triangle between
    // the two sides' ends and where they meet, when that is no further than three widths out.
    // The line's ends turn onto the baseline that closes it, from its last point to its first.
    for (size_t i = 0; i < count; ++i)
    {
        const auto v = line[i];
        auto d1 = v - line[i == 0 ? count - 1 : i - 1], d2 = line[i + 1 == count ? 0 : i + 1] - v;
        const float l1 = d1.getDistanceFromOrigin(), l2 = d2.getDistanceFromOrigin();
        if (l1 <= 0.0f || l2 <= 0.0f)
            continue;
        d1 /= l1;
        d2 /= l2;
        if (d1.getDotProduct (d2) > 0.5f) // a round pen and a mitre differ by little here
            continue;
        juce::Point<float> n1 (-d1.y, d1.x), n2 (-d2.y, d2.x);
        if (n1.getDotProduct (d2) > 0.0f)
        {
            n1 = -n1;
            n2 = -n2;
        }
        const float denominator = 1.0f + n1.getDotProduct (n2);
        if (denominator <= 1.0e-6f)
            continue;
        const auto tip = v + (n1 + n2) * (halfWidth / denominator);
        const auto end1 = v + n1 * halfWidth, end2 = v + n2 * halfWidth;
        const float beyond = tip.getDistanceSquaredFrom (end1);
        if (!(beyond > 0.0f && beyond < 36.0f * halfWidth * halfWidth))
            continue;
        includeSegment (mitreLow, mitreHigh, end1, tip);
        includeSegment (mitreLow, mitreHigh, tip, end2);
        includeSegment (mitreLow, mitreHigh, end2, v);
        includeSegment (mitreLow, mitreHigh, v, end1);
    }

    // A round pen's reach up and down at each offset within its half width.
    const int span = (int) std::floor (halfWidth * split);
    reach.resize ((size_t) span + 1);
    for (int d = 0; d <= span; ++d)
    {
        const float dx = (float) d * sub;
        reach[(size_t) d] = std::sqrt (std::max (halfWidth * halfWidth - dx * dx, 0.0f));
    }

    const int first = (int) std::floor (line[0].x * split) - from;
    const int last = (int) std::floor (line[count - 1].x * split) - from;

    // Each sub-column's extent widened by its neighbours' with the pen's reach, one offset at a
    // time over all sub-columns. An empty neighbour (max, lowest) stays out of it: a reach of a
    // few pixels does not move those. Past the line's ends the path turns back on itself (a
    // bevel): there the neighbours count with no reach.
    penLow.assign ((size_t) n, std::numeric_limits<float>::max());
    penHigh.assign ((size_t) n, std::numeric_limits<float>::lowest());
    const int reachFrom = std::clamp (first, 0, n), reachTo = std::clamp (last + 1, reachFrom, n);
    for (int d = -span; d <= span; ++d)
    {
        const float r = reach[(size_t) std::abs (d)];
        const int k0 = std::max (reachFrom, -d), k1 = std::min (reachTo, n - d);
        for (int k = k0; k < k1; ++k)
        {
            const auto j = (size_t) (k + d);
            penLow[(size_t) k] = std::min (penLow[(size_t) k], lineLow[j] - r);
            penHigh[(size_t) k] = std::max (penHigh[(size_t) k], lineHigh[j] + r);
        }
    }
    for (int k = 0; k < n; ++k)
    {
        if (k == reachFrom && reachTo > reachFrom)
            k = reachTo;
        if (k >= n)
            break;
        for (int d = -span; d <= span; ++d)
        {
            const int j = k + d;
            if (j < 0 || j >= n)
                continue;
            penLow[(size_t) k] = std::min (penLow[(size_t) k], lineLow[(size_t) j]);
            penHigh[(size_t) k] = std::max (penHigh[(size_t) k], lineHigh[(size_t) j]);
        }
    }

    // Each pixel column's rows take the mean of its sub-columns' cover.
    const int firstColumn = from / split, lastColumn = (to - 1) / split;
    partial.assign ((size_t) height, 0.0f);
    fullFrom.assign ((size_t) height + 1, 0.0f);
    for (int c = firstColumn; c <= lastColumn; ++c)
    {
        int top = height, bottom = 0;
        for (int s = 0; s < split; ++s)
        {
            const int k = c * split + s - from;
            if (k < 0 || k >= n)
                continue;
            float y0 = penLow[(size_t) k], y1 = penHigh[(size_t) k];
            y0 = std::max (std::min (y0, mitreLow[(size_t) k]), 0.0f);
            y1 = std::max (y1, mitreHigh[(size_t) k]);
            y1 = std::min (y1, (float) height);
            if (!(y0 < y1))
                continue;
            const int r0 = (int) std::floor (y0), r1 = std::min ((int) std::ceil (y1), height);
            // The end rows' shares, and the whole rows between as steps summed below.
            if (r1 - r0 == 1)
            {
                partial[(size_t) r0] += y1 - y0;
            }
            else
            {
                partial[(size_t) r0] += (float) r0 + 1.0f - y0;
                partial[(size_t) r1 - 1] += y1 - (float) (r1 - 1);
                fullFrom[(size_t) r0 + 1] += 1.0f;
                fullFrom[(size_t) r1 - 1] -= 1.0f;
            }
            top = std::min (top, r0);
            bottom = std::max (bottom, r1);
        }
        float whole = 0.0f;
        for (int r = top; r < bottom; ++r)
        {
            whole += fullFrom[(size_t) r];
            const auto level =
                (juce::uint8) std::min (255, (int) ((partial[(size_t) r] + whole) * sub * 256.0f));
            auto& l = levels[(size_t) r * (size_t) width + (size_t) c];
            l = (juce::uint8) std::min (255, l + level);
            partial[(size_t) r] = fullFrom[(size_t) r] = 0.0f;
        }
    }
}

void SpectrumLayer::fillUnder (const juce::Path& path, const juce::AffineTransform& toLayer,
                               juce::Colour colour)
{
    if (!layer.isValid() || path.isEmpty() || used == 4)
        return;
    if (!pointsAlongBaseline (path, toLayer))
    {
        fill (path, toLayer, colour);
        return;
    }
    fillUnderPoints (colour);
}

bool SpectrumLayer::fillUnder (const std::vector<juce::Point<float>>& shape, juce::Colour colour)
{
    if (!alongBaseline (shape))
        return false;
    if (!layer.isValid() || used == 4)
        return true;
    points = shape;
    fillUnderPoints (colour);
    return true;
}

void SpectrumLayer::fillUnderPoints (juce::Colour colour)
{
    const float baseline = points.front().y;

    const int bottomRow = std::clamp ((int) std::ceil (baseline), 0, height);
    partial.assign ((size_t) height + 1, 0.0f);
    fullFrom.assign ((size_t) height + 1, 0.0f);
    auto& levels = addShape (colour);
    solidFrom.assign ((size_t) width, bottomRow);
    solidLevel.assign ((size_t) width, 0);
    int column = std::max (0, (int) std::floor (points.front().x));
    int top = height, low = 0; // rows the current column's pieces reach
    const auto flush = [&]
    {
        if (column < 0 || column >= width)
            return;
        float whole = 0.0f;
        const int last = std::min (bottomRow, height);
        const auto levelOf = [] (float area)
        { return (juce::uint8) std::min (255, (int) (std::clamp (area, 0.0f, 1.0f) * 256.0f)); };
        // Below the lowest piece every row is whole: one level down to the baseline.
        const int pieces = std::min (low + 1, last);
        int row = std::min (top, last);
        for (; row < pieces; ++row)
        {
            whole += fullFrom[(size_t) row];
            levels[(size_t) row * (size_t) width + (size_t) column] =
                levelOf (partial[(size_t) row] + whole);
        }
        // The whole rows below are written a row at a time once every column is known.
        if (row < last)
        {
            solidFrom[(size_t) column] = row;
            solidLevel[(size_t) column] = levelOf (whole);
        }
        for (int r = std::min (top, height); r <= std::min (low, height); ++r)
            partial[(size_t) r] = fullFrom[(size_t) r] = 0.0f;
        top = height;
        low = 0;
    };

    // The area under the line, a column at a time: a piece of width w from depth y0 to y1 gives
    // row r the share w (P (y1 - r) - P (y0 - r)) / (y1 - y0), and every row below it w.
    for (size_t i = 1; i < points.size(); ++i)
    {
        auto a = points[i - 1], b = points[i];
        a.y = std::min (a.y, baseline);
        b.y = std::min (b.y, baseline);
        while (a.x < b.x)
        {
            const float edge = std::floor (a.x) + 1.0f;
            const int c = (int) std::floor (a.x);
            const float xEnd = std::min (b.x, edge);
            const float yEnd = xEnd >= b.x ? b.y : a.y + (b.y - a.y) * (xEnd - a.x) / (b.x - a.x);
            if (c != column)
            {
                flush();
                column = c;
            }
            const float w = xEnd - a.x;
            const float y0 = std::min (a.y, yEnd), y1 = std::max (a.y, yEnd);
            const int first = std::max (0, (int) std::floor (y0));
            const int below = std::clamp ((int) std::ceil (y1), 0, height);
            if (c >= 0 && c < width && w > 0.0f)
            {
                if (y1 - y0 < 1.0e-6f)
                    for (int r = first; r < below; ++r)
                        partial[(size_t) r] += w * std::clamp ((float) r + 1.0f - y0, 0.0f, 1.0f);
                else
                    for (int r = first; r < below; ++r)
                        partial[(size_t) r] +=
                            w * (rowShare (y1 - (float) r) - rowShare (y0 - (float) r)) / (y1 - y0);
                fullFrom[(size_t) below] += w;
                top = std::min (top, std::min (first, below));
                low = std::max (low, below);
            }
            a = {xEnd, yEnd};
        }
    }
    flush();
    fillSolidRows (levels, bottomRow);
}

bool SpectrumLayer::fillUnderColumns (const std::vector<juce::Point<float>>& shape,
                                      juce::Colour colour)
{
    if (!alongBaseline (shape))
        return false;
    if (!layer.isValid() || used == 4)
        return true;
    const float baseline = shape.front().y;
    const int bottomRow = std::clamp ((int) std::ceil (baseline), 0, height);
    auto& levels = addShape (colour);
    columnArea.assign ((size_t) width, 0.0f);
    columnWidth.assign ((size_t) width, 0.0f);
    // The area between the line and the baseline, a column at a time (the rows above the layer
    // cut off).
    for (size_t i = 1; i < shape.size(); ++i)
    {
        auto a = shape[i - 1], b = shape[i];
        a.y = std::clamp (a.y, 0.0f, baseline);
        b.y = std::clamp (b.y, 0.0f, baseline);
        while (a.x < b.x)
        {
            const float edge = std::floor (a.x) + 1.0f;
            const int c = (int) std::floor (a.x);
            const float xEnd = std::min (b.x, edge);
            const float yEnd = xEnd >= b.x ? b.y : a.y + (b.y - a.y) * (xEnd - a.x) / (b.x - a.x);
            if (c >= 0 && c < width)
            {
                const float w = xEnd - a.x;
                columnWidth[(size_t) c] += w;
                columnArea[(size_t) c] += w * (baseline - 0.5f * (a.y + yEnd));
            }
            a = {xEnd, yEnd};
        }
    }
    const auto levelOf = [] (float cover)
    { return (juce::uint8) std::min (255, (int) (std::clamp (cover, 0.0f, 1.0f) * 256.0f)); };
    solidFrom.assign ((size_t) width, bottomRow);
    solidLevel.assign ((size_t) width, 0);
    for (int c = 0; c < width; ++c)
    {
        const float w = columnWidth[(size_t) c];
        if (!(w > 0.0f))
            continue;
        const float top = baseline - columnArea[(size_t) c] / w;
        const float share = std::min (w, 1.0f);
        const int first = std::clamp ((int) std::floor (top), 0, bottomRow);
        if (first < bottomRow)
            levels[(size_t) first * (size_t) width + (size_t) c] = levelOf (
                (std::min ((float) first + 1.0f, baseline) - std::max ((float) first, top)) *
                share);
        if (first + 1 < bottomRow)
        {
            solidFrom[(size_t) c] = first + 1;
            solidLevel[(size_t) c] = levelOf (share);
        }
    }
    fillSolidRows (levels, bottomRow);
    return true;
}

void SpectrumLayer::fillSolidRows (std::vector<juce::uint8>& levels, int bottomRow)
{
    // The columns in the order their whole rows start (a counting sort by row).
    int firstRow = bottomRow, firstColumn = width, endColumn = 0;
    solidStarts.assign ((size_t) bottomRow + 2, 0);
    for (int c = 0; c < width; ++c)
    {
        const int from = solidFrom[(size_t) c];
        if (from >= bottomRow)
            continue;
        ++solidStarts[(size_t) from + 1];
        firstRow = std::min (firstRow, from);
        firstColumn = std::min (firstColumn, c);
        endColumn = c + 1;
    }
    if (firstRow >= bottomRow)
        return;
    for (size_t r = 1; r < solidStarts.size(); ++r)
        solidStarts[r] += solidStarts[r - 1];
    solidOrder.resize ((size_t) solidStarts.back());
    {
        auto next = solidStarts;
        for (int c = firstColumn; c < endColumn; ++c)
            if (const int from = solidFrom[(size_t) c]; from < bottomRow)
                solidOrder[(size_t) next[(size_t) from]++] = c;
    }
    // Row by row, each column from the row its whole rows start: a mask of the columns taken so
    // far picks their level over what the row holds.
    solidMask.assign ((size_t) width, 0);
    const auto* run = solidLevel.data();
    auto* mask = solidMask.data();
    for (int y = firstRow; y < bottomRow; ++y)
    {
        for (int i = solidStarts[(size_t) y]; i < solidStarts[(size_t) y + 1]; ++i)
            mask[solidOrder[(size_t) i]] = 0xff;
        auto* row = levels.data() + (size_t) y * (size_t) width;
        for (int c = firstColumn; c < endColumn; ++c)
            row[c] = (juce::uint8) ((row[c] & ~mask[c]) | (run[c] & mask[c]));
    }
}

void SpectrumLayer::sortRow (Crossing* items, int count)
{
    // A row's crossings come in the path's order, and these paths run mostly one way along x: a
    // few long ascending or descending stretches, with small disorder where the outline turns. So
    // the natural runs are kept (descending ones reversed), short ones made up to a minimum by
    // insertion, and the runs merged.
    constexpr int minRun = 32;
    const auto before = [] (const Crossing& a, const Crossing& b) { return a.x < b.x; };
    const auto insertionSort = [&before] (Crossing* b, Crossing* e)
    {
        for (auto* i = b + 1; i < e; ++i)
        {
            const auto item = *i;
            auto* j = i;
            for (; j > b && before (item, *(j - 1)); --j)
                *j = *(j - 1);
            *j = item;
        }
    };

    // An outline's two sides cross a row in turn, half a pixel apart, so its rows have no long
    // runs; where they hold a crossing or more per pixel, a counting sort by pixel goes first.
    int lo = width, hi = 0;
    for (int i = 0; i < count; ++i)
    {
        lo = std::min (lo, items[i].x >> 8);
        hi = std::max (hi, items[i].x >> 8);
    }
    const int span = hi - lo + 1;
    if (count >= minRun && 2 * count >= span)
    {
        pixelEnds.assign ((size_t) span + 1, 0);
        for (int i = 0; i < count; ++i)
            ++pixelEnds[(size_t) ((items[i].x >> 8) - lo + 1)];
        for (int p = 1; p <= span; ++p)
            pixelEnds[(size_t) p] += pixelEnds[(size_t) p - 1];
        scratch.resize ((size_t) count);
        for (int i = 0; i < count; ++i)
            scratch[(size_t) pixelEnds[(size_t) ((items[i].x >> 8) - lo)]++] = items[i];
        // pixelEnds[p] now ends pixel p's group.
        int begin = 0;
        for (int p = 0; p < span; ++p)
        {
            const int end = pixelEnds[(size_t) p];
            if (end - begin > 1)
                insertionSort (scratch.data() + begin, scratch.data() + end);
            begin = end;
        }
        std::copy (scratch.begin(), scratch.begin() + count, items);
        return;
    }

    runBounds.clear();
    runBounds.push_back (0);
    for (int i = 0; i < count;)
    {
        int j = i + 1;
        if (j < count && before (items[j], items[i]))
        {
            while (j < count && before (items[j], items[j - 1]))
                ++j;
            std::reverse (items + i, items + j);
        }
        else
        {
            while (j < count && !before (items[j], items[j - 1]))
                ++j;
        }
        const int end = std::max (j, std::min (i + minRun, count));
        for (int k = j; k < end; ++k)
        {
            const auto item = items[k];
            int m = k;
            for (; m > i && before (item, items[m - 1]); --m)
                items[m] = items[m - 1];
            items[m] = item;
        }
        runBounds.push_back (end);
        i = end;
    }

    scratch.resize ((size_t) count);
    auto* from = items;
    auto* to = scratch.data();
    while (runBounds.size() > 2)
    {
        size_t kept = 0;
        for (size_t r = 0; r + 1 < runBounds.size(); r += 2)
        {
            const int b = runBounds[r], m = runBounds[r + 1];
            const int e = r + 2 < runBounds.size() ? runBounds[r + 2] : m;
            std::merge (from + b, from + m, from + m, from + e, to + b, before);
            runBounds[kept++] = b;
        }
        runBounds[kept++] = count;
        runBounds.resize (kept);
        std::swap (from, to);
    }
    if (from != items)
        std::copy (from, from + count, items);
}

void SpectrumLayer::levelRow (const Crossing* items, int count, juce::uint8* row)
{
    // juce::EdgeTable::sanitiseLevels: crossings at one x merged, the running level's magnitude
    // capped at 255 (non-zero winding), the last level 0.
    runs.clear();
    int level = 0;
    for (int i = 0; i < count;)
    {
        const int x = items[i].x;
        level += items[i].level;
        for (++i; i < count && items[i].x == x; ++i)
            level += items[i].level;
        runs.push_back ({x, std::min (std::abs (level), 255)});
    }
    runs.back().level = 0;
    if (runs.size() < 2)
        return;

    // juce::EdgeTable::iterate: each pixel's level.
    const auto pixel = [&] (int px, int alpha) { row[px] = (juce::uint8) std::min (alpha, 255); };
    int x = runs[0].x;
    int accumulated = 0;
    for (size_t k = 1; k < runs.size(); ++k)
    {
        const int runLevel = runs[k - 1].level;
        const int endX = runs[k].x;
        const int endOfRun = endX >> 8;
        if (endOfRun == (x >> 8))
        {
            accumulated += (endX - x) * runLevel;
        }
        else
        {
            accumulated += (0x100 - (x & 0xff)) * runLevel;
            accumulated >>= 8;
            int px = x >> 8;
            if (accumulated > 0)
                pixel (px, accumulated);
            if (runLevel > 0 && ++px < endOfRun)
                std::fill (row + px, row + endOfRun, (juce::uint8) runLevel);
            accumulated = (endX & 0xff) * runLevel;
        }
        x = endX;
    }
    if (accumulated > 0)
    {
        accumulated >>= 8;
        if (accumulated > 0)
            pixel (x >> 8, accumulated);
    }
}

} // namespace ovx
