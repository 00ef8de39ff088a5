#include "editor/SpectrumLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ovx
{

void SpectrumLayer::begin (int w, int h)
{
    width = std::max (w, 0);
    height = std::max (h, 0);
    if (width == 0 || height == 0)
    {
        layer = {};
        return;
    }
    if (!layer.isValid() || layer.getWidth() != width || layer.getHeight() != height)
        layer = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    else
        layer.clear (layer.getBounds());
}

void SpectrumLayer::fill (const juce::Path& path, const juce::AffineTransform& toLayer,
                          juce::Colour colour)
{
    if (!layer.isValid() || path.isEmpty())
        return;
    rasterise (path, toLayer, coverage);
    const auto source = colour.getPixelARGB();
    juce::Image::BitmapData data (layer, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < height; ++y)
    {
        const auto* c = coverage.data() + (size_t) y * (size_t) width;
        auto* p = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
        for (int x = 0; x < width; ++x)
        {
            // As the renderer's solid fill: a whole pixel blends the colour, a partial one the
            // colour scaled by its level.
            if (c[x] == 255)
                p[x].blend (source);
            else if (c[x] != 0)
                p[x].blend (source, (juce::uint32) c[x]);
        }
    }
}

void SpectrumLayer::sortedRow (int row, int& begin, int& end)
{
    begin = starts[(size_t) row * (size_t) width];
    end = starts[(size_t) (row + 1) * (size_t) width];
}

void SpectrumLayer::rasterise (const juce::Path& path, const juce::AffineTransform& toLayer,
                               std::vector<juce::uint8>& out)
{
    const size_t cells = (size_t) width * (size_t) height;
    out.assign (cells, 0);
    if (cells == 0)
        return;
    keys.clear();
    crossings.clear();

    // The crossings exactly as juce::EdgeTable generates them: y in 1/256 of a line, steps of at
    // most a line (shorter where the edge is flat), x sampled in the middle of each step.
    constexpr int scale = 256;
    const int heightLimit = scale * height;
    const int rightLimit = scale * width;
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
            keys.push_back ((y1 / scale) * width + (x >> 8));
            crossings.push_back ({x, direction * step});
            y1 += step;
        } while (y1 < y2);
    }

    // Grouped by row and pixel (a counting sort); only within a pixel does order remain to sort.
    starts.assign (cells + 1, 0);
    for (const auto k : keys)
        ++starts[(size_t) k + 1];
    for (size_t i = 1; i <= cells; ++i)
        starts[i] += starts[i - 1];
    sorted.resize (crossings.size());
    {
        // starts[k] serves as the next free slot of cell k, then is put back.
        for (size_t i = 0; i < crossings.size(); ++i)
            sorted[(size_t) starts[(size_t) keys[i]]++] = crossings[i];
        for (size_t k = cells; k > 0; --k)
            starts[k] = starts[k - 1];
        starts[0] = 0;
    }

    for (int row = 0; row < height; ++row)
    {
        int first = 0, last = 0;
        sortedRow (row, first, last);
        if (last - first < 2)
            continue;
        auto* items = sorted.data();
        for (int px = 0; px < width; ++px)
        {
            const int b = starts[(size_t) row * (size_t) width + (size_t) px];
            const int e = starts[(size_t) row * (size_t) width + (size_t) px + 1];
            for (int i = b + 1; i < e; ++i)
            {
                const auto item = items[i];
                int j = i;
                for (; j > b && items[j - 1].x > item.x; --j)
                    items[j] = items[j - 1];
                items[j] = item;
            }
        }

        // The winding rule as juce::EdgeTable::sanitiseLevels applies it: crossings at one x
        // merged, the running level's magnitude capped at 255, the last level 0.
        runs.clear();
        int level = 0;
        for (int i = first; i < last;)
        {
            const int x = items[i].x;
            level += items[i].level;
            for (++i; i < last && items[i].x == x; ++i)
                level += items[i].level;
            runs.push_back ({x, std::min (std::abs (level), 255)});
        }
        runs.back().level = 0;

        // And the levels into pixels as juce::EdgeTable::iterate does.
        auto* dest = out.data() + (size_t) row * (size_t) width;
        if (runs.size() < 2)
            continue;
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
                const int px = x >> 8;
                if (accumulated > 0)
                    dest[px] = (juce::uint8) std::min (accumulated, 255);
                if (runLevel > 0)
                    std::fill (dest + px + 1, dest + std::max (endOfRun, px + 1),
                               (juce::uint8) runLevel);
                accumulated = (endX & 0xff) * runLevel;
            }
            x = endX;
        }
        if (accumulated > 0)
        {
            accumulated >>= 8;
            if (accumulated > 0)
                dest[x >> 8] = (juce::uint8) std::min (accumulated, 255);
        }
    }
}

} // namespace ovx
