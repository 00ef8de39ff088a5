#include "editor/GrMeters.h"

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "editor/DrawingHelpers.h"

#include <ov_ui/LookAndFeel.h>
#include <ov_ui/Rendering.h>
#include <ov_ui/Sight.h>

#include <cstring>

namespace ovcui
{
namespace
{
using Rect = juce::Rectangle<int>;

const juce::String minusSign = juce::String::charToString ((juce::juce_wchar) 0x2212);

Rect takeTop (Rect& r, int h)
{
    return r.removeFromTop (std::min (h, r.getHeight()));
}
Rect takeBottom (Rect& r, int h)
{
    return r.removeFromBottom (std::min (h, r.getHeight()));
}

juce::Font scaleFont (float height)
{
    return ov::ui::monoFont (height).withExtraKerningFactor (0.12f);
}

// "0" for the top of a scale, else a true minus sign and the magnitude.
juce::String scaleLabel (int magnitude)
{
    return magnitude == 0 ? juce::String ("0") : minusSign + juce::String (magnitude);
}

juce::String reductionText (float dB)
{
    return dB < 0.05f ? juce::String ("0.0") : minusSign + juce::String (dB, 1);
}

float limited (float v, float lo, float hi)
{
    return std::isnan (v) ? lo : juce::jlimit (lo, hi, v);
}
} // namespace

//==============================================================================
GrHistory::GrHistory (OrvaneCompressorProcessor& p)
    : processor (p)
    , ring (&p.getLevelRing())
    , scratch ((size_t) scratchSize)
    , thresholdValue (p.parameters.getRawParameterValue (ovc::ids::threshold))
{
    setTooltip ("Last 4 seconds, before and after compression on one dB scale (left). IN, the "
                "dimmer gray: the level going into the compressor (after the input trim). OUT, the "
                "brighter gray with the white line: what comes out of it (after makeup, before Mix "
                "and the output trim). Where the input is louder than the output, IN's dim gray "
                "shows above OUT: that band is the compression. The dashed line is THRESHOLD on "
                "the input scale. Gold, hanging from the top: gain reduction on its own scale "
                "(right).");
    startTimer (16);
}

GrHistory::~GrHistory()
{
    stopTimer();
}

void GrHistory::timerCallback()
{
    Drained drained;
    if (ring != nullptr)
        drained = drainLevelsCounted ([this] (ovc::LevelRecord* out, std::uint64_t n)
                                      { return ring->pop (out, n); },
                                      scratch, lastPasses);
    if (drained.records > 0)
    {
        emptyTicks = 0;
    }
    else if (emptyTicks < holdTicks)
    {
        // Between two host blocks: what the last block showed still plays.
        ++emptyTicks;
        drained.entry = history[(size_t) ((writeIndex + numEntries - 1) % numEntries)];
    }
    // Out of sight the entries still come in, unpainted: the history is current when it shows
    // again, and its first picture then is drawn whole once.
    push (drained.entry, ov::ui::canBeSeen (*this));
}

void GrHistory::push (const HistoryEntry& entry, bool seen)
{
    const auto& last = history[(size_t) ((writeIndex + numEntries - 1) % numEntries)];
    const bool same = entry.inputDb == last.inputDb && entry.outputDb == last.outputDb &&
                      entry.gainReductionDb == last.gainReductionDb;
    samePushes = same ? std::min (samePushes + 1, numEntries + 1) : 0;
    history[(size_t) writeIndex] = entry;
    writeIndex = (writeIndex + 1) % numEntries;
    ++pushes;

    // Once every entry holds one value (the last other one has just scrolled out), scrolling
    // changes nothing.
    const float threshold = thresholdDb();
    if (!seen || (samePushes > numEntries && threshold == repaintedThresholdDb))
        return;
    repaintedThresholdDb = threshold;
    repaint (plotBounds().expanded (2)); // the lines reach a pixel past the plot's edges
}

juce::Rectangle<int> GrHistory::plotBounds() const
{
    const int w = getWidth(), h = getHeight();
    Rect inner (12, 12, std::max (w - 24, 0), std::max (h - 24, 0));
    takeTop (inner, 14);
    takeTop (inner, 4);
    return inner.withTrimmedLeft (std::min (26, inner.getWidth()))
        .withTrimmedRight (std::min (26, std::max (inner.getWidth() - 26, 0)));
}

float GrHistory::thresholdDb() const
{
    return thresholdValue != nullptr ? thresholdValue->load() : -18.0f;
}

void GrHistory::paintFace (juce::Graphics& g)
{
    if (behind)
        ov::ui::paintParentBehindEdges (g, *this, 10, behind.paint);
    const auto& p = *ov::ui::activePalette;
    const int w = getWidth(), h = getHeight();
    drawWell (g, getLocalBounds().toFloat(), 10.0f);

    Rect inner (12, 12, std::max (w - 24, 0), std::max (h - 24, 0));
    const auto header = takeTop (inner, 14);
    takeTop (inner, 4);
    const auto plot = inner.withTrimmedLeft (std::min (26, inner.getWidth()))
                          .withTrimmedRight (std::min (26, std::max (inner.getWidth() - 26, 0)));

    // Header: IN / OUT · GAIN REDUCTION, each piece as wide as its text.
    {
        const auto font = scaleFont (9.5f);
        int x = header.getX();
        const std::pair<juce::String, juce::Colour> pieces[] = {
            {"IN", p.entry (30).withAlpha ((juce::uint8) 128)},
            {" / ", p.entry (12)},
            {"OUT", p.entry (31)},
            {juce::String::fromUTF8 ("  \xc2\xb7  GAIN REDUCTION"),
             p.entry (32).withAlpha ((juce::uint8) 204)},
        };
        for (const auto& [text, colour] : pieces)
        {
            const int width = juce::roundToInt (font.getStringWidthFloat (text)) + 2;
            drawMonoText (g, text, {x, header.getY(), width, header.getHeight()}, colour, 9.5f,
                          juce::Justification::centredLeft);
            x += width;
        }
    }

    if (plot.isEmpty())
        return;

    const float left = (float) plot.getX(), right = (float) plot.getRight();
    const float top = (float) plot.getY(), bottom = (float) plot.getBottom();
    const float height = (float) plot.getHeight(), width = (float) plot.getWidth();
    auto levelY = [=] (float v) { return bottom - height * (limited (v, -60.0f, 0.0f) + 60.0f) / 60.0f; };
    auto reductionY = [=] (float v) { return top + height * 0.5f * limited (v, 0.0f, 24.0f) / 24.0f; };

    // Gain-reduction scale, top half.
    g.setFont (scaleFont (8.5f));
    for (int v : {3, 6, 12, 24})
    {
        const float y = reductionY ((float) v);
        g.setColour (p.entry (27));
        g.fillRect (juce::Rectangle<float> (left, y, width, 1.0f));
        g.setColour (p.entry (32).withAlpha ((juce::uint8) 166));
        g.drawText (juce::String (v), juce::Rectangle<float> (right + 2.0f, y - 6.0f, 24.0f, 12.0f),
                    juce::Justification::centredLeft, false);
    }

    // Level scale.
    for (int v : {0, -12, -24, -36, -48})
    {
        const float y = levelY ((float) v);
        g.setColour (p.entry (12).withAlpha ((juce::uint8) 115));
        g.fillRect (juce::Rectangle<float> (left, y, 4.0f, 1.0f));
        g.setColour (p.entry (12).withAlpha ((juce::uint8) 204));
        g.drawText (scaleLabel (-v),
                    juce::Rectangle<float> (12.0f, y - 6.0f, std::max (left - 6.0f - 12.0f, 0.0f), 12.0f),
                    juce::Justification::centredRight, false);
    }
}

void GrHistory::placement (juce::Rectangle<int> plot, float s, float& offset, double& shift) const
{
    // In doubles: after days of pushes the fraction still places an edge to well under 1/256 of
    // a pixel.
    const double moved =
        (double) pushes * (double) plot.getWidth() * (double) s / (double) (numEntries - 1);
    shift = std::round (moved);
    offset = (float) ((moved - shift) / (double) s);
}

void GrHistory::paint (juce::Graphics& g)
{
    face.setOpaque ((bool) behind);
    const auto plot = plotBounds();
    // The lines reach a pixel past the plot.
    const auto region = plot.expanded (2).getIntersection (getLocalBounds());
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float threshold = thresholdDb();
    if (!(threshold == pillThresholdDb))
    {
        pillThresholdDb = threshold;
        pillText = "THRESHOLD " + (threshold > -0.05f ? juce::String ("0.0")
                                                      : minusSign + juce::String (-threshold, 1));
        pillWidth = scaleFont (8.5f).getStringWidthFloat (pillText) + 10.0f;
    }
    if (!scrollAreas || plot.isEmpty())
    {
        face.draw (g, getLocalBounds(), behind.currentKey());
        if (plot.isEmpty())
            return;
        float offset = 0.0f;
        double shift = 0.0;
        placement (plot, s, offset, shift);
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (region);
        drawEntries (g, plot, pushes, pushes + numEntries - 1, offset, Layer::under);
        paintThreshold (g, plot);
        drawEntries (g, plot, pushes, pushes + numEntries - 1, offset, Layer::over);
        return;
    }

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.excludeClipRegion (region);
        face.draw (g, getLocalBounds(), behind.currentKey());
    }
    const int w = std::max (1, (int) std::ceil ((float) region.getWidth() * s));
    const int h = std::max (1, (int) std::ceil ((float) region.getHeight() * s));
    // Painted here rather than copied from the face's layer, which keeps the format of the
    // image it is drawn into (a snapshot's is not a window's).
    ov::ui::KeyHash faceKey;
    faceKey.add (behind.currentKey()).add ((std::uint64_t) (std::uintptr_t) ov::ui::activePalette);
    faceKey.add ((std::uint64_t) ov::ui::glowEnabled);
    if (faceUnder.getWidth() != w || faceUnder.getHeight() != h || faceUnderScale != s ||
        faceUnderRegion != region || faceUnderKey != faceKey.value())
    {
        faceUnder = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        // Room to move the picture along before it goes back to the first column: a few dozen
        // pushes, so that the images stay small enough for the caches.
        const int keptWidth = w + 128;
        lower = juce::Image (juce::Image::ARGB, keptWidth, h, false, juce::SoftwareImageType());
        upper = juce::Image (juce::Image::ARGB, keptWidth, h, true, juce::SoftwareImageType());
        composite = juce::Image (juce::Image::ARGB, keptWidth, h, false, juce::SoftwareImageType());
        juce::Graphics fg (faceUnder);
        fg.addTransform (juce::AffineTransform::scale (s));
        fg.setOrigin (-region.getPosition());
        paintFace (fg);
        faceUnderScale = s;
        faceUnderRegion = region;
        faceUnderKey = faceKey.value();
        keptPushes = -1;
    }

    // The threshold's dashes and pill, drawn once into a layer of their own and blended from
    // there (they never overlap, so the layer's pixels are theirs).
    ov::ui::KeyHash key;
    key.add (threshold).add (plot).add (region).add (s).add (pillWidth);
    key.add ((std::uint64_t) (std::uintptr_t) ov::ui::activePalette);
    if (!thresholdLayer.isValid() || key.value() != thresholdLayerKey)
    {
        thresholdLayerKey = key.value();
        const auto area =
            ((thresholdArea (plot).expanded (1.0f) - region.getPosition().toFloat()) * s)
                .getSmallestIntegerContainer();
        thresholdLayerAt = area.getPosition();
        thresholdLayer =
            juce::Image (juce::Image::ARGB, std::max (area.getWidth(), 1),
                         std::max (area.getHeight(), 1), true, juce::SoftwareImageType());
        juce::Graphics layer (thresholdLayer);
        layer.addTransform (juce::AffineTransform::translation (-region.getPosition().toFloat())
                                .scaled (s)
                                .translated (-thresholdLayerAt.toFloat()));
        paintThreshold (layer, plot);
    }

    const auto drawn = updateKept (plot, s);
    if (drawn.whole || composedThresholdKey != thresholdLayerKey)
    {
        compose (0, w, 0, h);
    }
    else if (!drawn.newest.isEmpty())
    {
        compose (drawn.newest.getStart(), drawn.newest.getEnd(), 0, h);
        compose (drawn.oldest.getStart(), drawn.oldest.getEnd(), 0, h);
        // The threshold stays where it is while the picture beneath it moves.
        compose (0, w, thresholdLayerAt.y, thresholdLayerAt.y + thresholdLayer.getHeight());
    }
    composedThresholdKey = thresholdLayerKey;

    const auto picture = composite.getClippedImage ({windowStart, 0, w, h});
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (region);
    if (behind && s == 1.0f)
    {
        // Over the opaque face every pixel is opaque: copied, not blended.
        ov::ui::drawOpaqueImageAt (g, picture, region.getX(), region.getY());
        return;
    }
    g.setOpacity (1.0f);
    const juce::Point<int> origin (juce::roundToInt ((float) region.getX() * s),
                                   juce::roundToInt ((float) region.getY() * s));
    g.drawImageTransformed (
        picture,
        juce::AffineTransform::translation ((float) origin.x, (float) origin.y).scaled (1.0f / s));
}

void GrHistory::compose (int x0, int x1, int y0, int y1)
{
    x0 = std::max (x0, 0);
    x1 = std::min (x1, faceUnder.getWidth());
    y0 = std::max (y0, 0);
    y1 = std::min (y1, faceUnder.getHeight());
    if (x1 <= x0)
        return;
    const juce::Image::BitmapData under (lower, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData over (upper, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (composite, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData dashes (thresholdLayer, juce::Image::BitmapData::readOnly);
    const auto at = thresholdLayerAt;
    const int tx0 = std::max (x0, at.x), tx1 = std::min (x1, at.x + dashes.width);
    const int c = windowStart;
    for (int y = y0; y < y1; ++y)
    {
        auto* row = to.getPixelPointer (c + x0, y);
        std::memcpy (row, under.getPixelPointer (c + x0, y), (size_t) ((x1 - x0) * to.pixelStride));
        if (tx1 > tx0 && y >= at.y && y < at.y + dashes.height)
            ov::ui::blendRowOver (to.getPixelPointer (c + tx0, y),
                                  dashes.getPixelPointer (tx0 - at.x, y - at.y), tx1 - tx0);
        ov::ui::blendRowOver (row, over.getPixelPointer (c + x0, y), x1 - x0);
    }
}

GrHistory::Drawn GrHistory::updateKept (juce::Rectangle<int> plot, float s)
{
    const int w = faceUnder.getWidth();
    const std::int64_t oldest = pushes, newest = pushes + numEntries - 1;
    float offset = 0.0f;
    double shift = 0.0;
    placement (plot, s, offset, shift);
    const float left = (float) plot.getX();
    const float spacing = (float) plot.getWidth() / (float) (numEntries - 1);
    auto xOf = [&] (std::int64_t n) { return left + (float) (n - oldest) * spacing + offset; };
    auto column = [&] (float x) { return (x - (float) faceUnderRegion.getX()) * s; };
    // How far a change at an entry reaches to either side: a mitred joint's point reaches up to
    // 3.5 widths of the widest line from its vertex before JUCE blunts it, and a pixel of its
    // edge; the areas are held 2 px past their ends.
    constexpr float reach = 8.0f;
    // Entries whose strokes and fills decide a column: those within twice the reach, and one.
    const auto around = (std::int64_t) std::ceil (2.0f * reach / std::max (spacing, 0.01f)) + 1;

    const bool fresh = keptPushes < 0 || pushes < keptPushes || plot != keptPlot ||
                       keptPalette != (const void*) ov::ui::activePalette;
    keptPlot = plot;
    keptPalette = ov::ui::activePalette;
    if (!fresh && pushes == keptPushes)
        return {};
    // The oldest entries start the lines and the areas, and the level ticks beneath them do not
    // move: those columns are drawn afresh on every push.
    const int startEnd = std::min (w, (int) std::ceil (column (xOf (oldest) + reach)));
    const std::int64_t keptNewest = keptPushes + numEntries - 1;
    const int newFrom = std::max (0, (int) std::floor (column (xOf (keptNewest) - reach)));
    const int moved = (int) (shift - keptShift);
    keptPushes = pushes;
    keptShift = shift;
    if (fresh || moved > lower.getWidth() - w || newFrom <= startEnd)
    {
        windowStart = 0;
        const Band whole[] = {{{0, w}, {oldest, newest}}};
        drawKept (plot, s, offset, whole);
        return {true, {}, {}};
    }
    if (windowStart + moved + w > lower.getWidth())
    {
        // At the end of the kept images: the picture goes back to their first column.
        for (auto* image : {&lower, &upper, &composite})
        {
            const juce::Image::BitmapData data (*image, juce::Image::BitmapData::readWrite);
            for (int y = 0; y < data.height; ++y)
                std::memmove (data.getLinePointer (y), data.getPixelPointer (windowStart, y),
                              (size_t) (w * data.pixelStride));
        }
        windowStart = 0;
    }
    windowStart += moved;
    const Band ends[] = {{{newFrom, w}, {std::max (oldest, keptNewest - around), newest}},
                         {{0, startEnd}, {oldest, std::min (newest, oldest + around)}}};
    drawKept (plot, s, offset, ends);
    return {false, {newFrom, w}, {0, startEnd}};
}

void GrHistory::drawKept (juce::Rectangle<int> plot, float s, float offset,
                          std::span<const Band> bands)
{
    juce::RectangleList<int> clip;
    {
        const juce::Image::BitmapData from (faceUnder, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData under (lower, juce::Image::BitmapData::writeOnly);
        const juce::Image::BitmapData over (upper, juce::Image::BitmapData::writeOnly);
        for (const auto& band : bands)
        {
            const int c0 = band.columns.getStart(), n = band.columns.getLength();
            for (int y = 0; y < under.height; ++y)
            {
                std::memcpy (under.getPixelPointer (windowStart + c0, y),
                             from.getPixelPointer (c0, y), (size_t) (n * under.pixelStride));
                std::memset (over.getPixelPointer (windowStart + c0, y), 0,
                             (size_t) (n * over.pixelStride));
            }
            clip.add ({windowStart + c0, 0, n, under.height});
        }
    }
    for (auto* image : {&lower, &upper})
    {
        // The renderer's clip starts at the columns, in display pixels. The bands lie far apart:
        // each one's shapes are drawn on their own, within their own rows and columns.
        juce::LowLevelGraphicsSoftwareRenderer context (*image, {windowStart, 0}, clip);
        juce::Graphics g (context);
        g.addTransform (juce::AffineTransform::scale (s));
        g.setOrigin (-faceUnderRegion.getPosition());
        for (const auto& band : bands)
            drawEntries (g, plot, band.entries.first, band.entries.last, offset,
                         image == &lower ? Layer::under : Layer::over);
    }
}

void GrHistory::drawEntries (juce::Graphics& g, juce::Rectangle<int> plot, std::int64_t first,
                             std::int64_t last, float offset, Layer layer) const
{
    const auto& p = *ov::ui::activePalette;
    const float left = (float) plot.getX();
    const float top = (float) plot.getY(), bottom = (float) plot.getBottom();
    const float height = (float) plot.getHeight();
    const float spacing = (float) plot.getWidth() / (float) (numEntries - 1);
    auto xOf = [&] (std::int64_t n) { return left + (float) (n - pushes) * spacing + offset; };
    auto levelY = [=] (float v)
    { return bottom - height * (limited (v, -60.0f, 0.0f) + 60.0f) / 60.0f; };
    auto reductionY = [=] (float v)
    { return top + height * 0.5f * limited (v, 0.0f, 24.0f) / 24.0f; };

    // At whole display pixels per component pixel, rows the curve never reaches down to (or up
    // to) are filled as a rectangle: the renderer's edge table costs every row of its clip.
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool wholeRows = s == std::floor (s);
    // An area from the edge at base to the curve, held 2 px past both ends so that the plot's
    // sides cut it wherever the entries lie.
    auto fillArea = [&] (bool fromTop, auto valueY, juce::Colour colour)
    {
        const float base = fromTop ? top : bottom;
        juce::Path area;
        area.startNewSubPath (xOf (first) - 2.0f, base);
        area.lineTo (xOf (first) - 2.0f, valueY (entryAt (first)));
        float highest = bottom, lowest = top;
        for (std::int64_t n = first; n <= last; ++n)
        {
            const float y = valueY (entryAt (n));
            area.lineTo (xOf (n), y);
            highest = std::min (highest, y);
            lowest = std::max (lowest, y);
        }
        if (highest == base && lowest == base)
            return; // no reduction, or levels at the floor: nothing to fill
        area.lineTo (xOf (last) + 2.0f, valueY (entryAt (last)));
        area.lineTo (xOf (last) + 2.0f, base);
        area.closeSubPath();
        g.setColour (colour);
        auto edge =
            plot.getIntersection (area.getBounds().getSmallestIntegerContainer().expanded (1));
        if (wholeRows)
        {
            // Between its ends the area covers every column from the base to its farthest
            // point from it.
            const auto solid =
                fromTop ? edge.removeFromTop ((int) std::floor (highest) - edge.getY())
                        : edge.removeFromBottom (edge.getBottom() - (int) std::ceil (lowest));
            if (!solid.isEmpty())
                g.fillRect (solid);
        }
        juce::Graphics::ScopedSaveState saved (g);
        // JUCE makes a shape's edge table as tall as the clip: clipped to the shape's own rows
        // (and a pixel of its edge), the rows it never reaches cost nothing.
        if (!edge.isEmpty() && g.reduceClipRegion (edge))
            g.fillPath (area);
    };
    auto strokeLine = [&] (auto valueY, float strokeWidth, juce::Colour colour)
    {
        juce::Path line;
        line.startNewSubPath (xOf (first), valueY (entryAt (first)));
        for (std::int64_t n = first + 1; n <= last; ++n)
            line.lineTo (xOf (n), valueY (entryAt (n)));
        juce::Graphics::ScopedSaveState saved (g);
        // Within the stroke's own rows: a mitred joint's point reaches up to 3.5 widths from its
        // vertex before JUCE blunts it; and a pixel of its edge.
        const auto own = line.getBounds().expanded (4.0f * strokeWidth + 2.0f);
        if (g.reduceClipRegion (own.getSmallestIntegerContainer()))
        {
            g.setColour (colour);
            g.strokePath (line, juce::PathStrokeType (strokeWidth));
        }
    };
    auto reduction = [&] (const HistoryEntry& e) { return reductionY (e.gainReductionDb); };
    auto input = [&] (const HistoryEntry& e) { return levelY (e.inputDb); };
    auto output = [&] (const HistoryEntry& e) { return levelY (e.outputDb); };
    if (layer == Layer::over)
    {
        strokeLine (output, 1.7f, p.entry (31));
        return;
    }
    fillArea (true, reduction, p.entry (32).withAlpha ((juce::uint8) 56));
    strokeLine (reduction, 1.3f, p.entry (32).withAlpha ((juce::uint8) 191));
    // The input line over both areas: it shows brighter only where the output rises above the
    // input.
    fillArea (false, input, p.entry (30).withAlpha ((juce::uint8) 41));
    fillArea (false, output, p.entry (31).withAlpha ((juce::uint8) 56));
    strokeLine (input, 1.2f, p.entry (30).withAlpha ((juce::uint8) 128));
}

juce::Rectangle<float> GrHistory::thresholdArea (juce::Rectangle<int> plot) const
{
    const float top = (float) plot.getY(), bottom = (float) plot.getBottom();
    const float y = bottom - (float) plot.getHeight() * (limited (pillThresholdDb, -60.0f, 0.0f) + 60.0f) / 60.0f;
    const float pillY = y - top > 15.0f ? y - 14.0f : y + 4.0f;
    const juce::Rectangle<float> dashes ((float) plot.getX(), y - 1.0f, (float) plot.getWidth(), 2.0f);
    return dashes.getUnion ({(float) plot.getX() + 4.0f, pillY, pillWidth, 12.0f});
}

void GrHistory::paintThreshold (juce::Graphics& g, juce::Rectangle<int> plot) const
{
    const auto& p = *ov::ui::activePalette;
    const float left = (float) plot.getX(), right = (float) plot.getRight();
    const float top = (float) plot.getY(), bottom = (float) plot.getBottom();
    const float y = bottom - (float) plot.getHeight() * (limited (pillThresholdDb, -60.0f, 0.0f) + 60.0f) / 60.0f;
    g.setColour (p.entry (33));
    for (float x = left; x < right; x += 9.0f)
        g.fillRect (juce::Rectangle<float> (x, y - 1.0f, std::min (5.0f, right - x), 2.0f));

    const float pillY = y - top > 15.0f ? y - 14.0f : y + 4.0f;
    const juce::Rectangle<float> pill (left + 4.0f, pillY, pillWidth, 12.0f);
    g.setColour (p.entry (4).withAlpha ((juce::uint8) 217));
    g.fillRoundedRectangle (pill, 3.0f);
    drawMonoText (g, pillText, pill.reduced (5.0f, 0.0f).getSmallestIntegerContainer(),
                  p.entry (33), 8.5f, juce::Justification::centredLeft);
}

//==============================================================================
GrBar::GrBar (OrvaneCompressorProcessor& p)
    : processor (p)
{
    setTooltip ("Gain reduction actually applied, on the dB scale beside the bar. The bar follows "
                "it live. The white line holds the deepest reduction for a moment, then eases "
                "back; the number under the bar reads it. At the bottom, MIN (teal) and MAX "
                "(orange): the lightest and deepest reduction since playback started; click them "
                "to reset.");
    processor.getEngine().takeGainReductionPair(); // start from the sentinel
    wasTransportActive = processor.transportActive.load (std::memory_order_relaxed);
    startTimer (33);
}

GrBar::~GrBar()
{
    stopTimer();
}

void GrBar::timerCallback()
{
    if (!ov::ui::canBeSeenOrSlow (*this, *this))
        return; // the engine keeps merging what the next tick takes
    const bool playing = processor.transportActive.load (std::memory_order_relaxed);
    update (processor.getEngine().takeGainReductionPair(),
            processor.getEngine().getBlockMaxGainReductionDb(), playing,
            juce::Time::getMillisecondCounterHiRes() * 0.001);
}

void GrBar::update (ovc::GainReductionPair pair, float lastBlockDb, bool transportActive,
                    double now)
{
    if (transportActive && !wasTransportActive)
    {
        playbackMaxDb = 0.0f;
        playbackMinDb = 0.0f;
        playbackMinSet = false;
    }
    wasTransportActive = transportActive;

    const double dt = lastTickSeconds < 0.0 ? 0.0 : juce::jlimit (0.0, 1.0, now - lastTickSeconds);
    lastTickSeconds = now;

    if (pair.isNew())
    {
        currentDb = limited (pair.maximumDb, 0.0f, 96.0f);
        playbackMaxDb = std::max (playbackMaxDb, currentDb);
        const float minimum = limited (pair.minimumDb, 0.0f, 96.0f);
        if (minimum >= 0.5f)
        {
            playbackMinDb = playbackMinSet ? std::min (playbackMinDb, minimum) : minimum;
            playbackMinSet = true;
        }
    }
    else
    {
        currentDb = limited (lastBlockDb, 0.0f, 96.0f);
    }

    // Held for a second, then falling at 10 dB per second.
    const double previousHold = holdSeconds;
    holdSeconds += dt;
    const double excess = holdSeconds - std::max (1.0, previousHold);
    if (excess > 0.0)
        heldDb = std::max (0.0f, heldDb - (float) (10.0 * excess));
    if (currentDb >= heldDb)
    {
        heldDb = currentDb;
        holdSeconds = 0.0;
    }
    // Each part that shows something new is painted again, and only it.
    const auto keys = shownKeys();
    if (keys != repaintedKeys)
    {
        Rect header, bar, reading, unit, minMax;
        layout (header, bar, reading, unit, minMax);
        juce::RectangleList<int> changed;
        if (keys[0] != repaintedKeys[0])
            changed.add (reading);
        if (keys[1] != repaintedKeys[1])
            changed.add (minMax);
        if (keys[2] != repaintedKeys[2])
            changed.add (bar.expanded (3, 2)); // the held line reaches 3 px past the bar's sides
        repaintedKeys = keys;
        for (const auto& r : changed)
            repaint (r);
    }
}

std::array<std::uint64_t, 3> GrBar::shownKeys() const
{
    // The values the texts are made of, not the texts: formatting three numbers on every tick
    // cost more than the few extra repaints of a change too small to show.
    ov::ui::KeyHash reading, minMax, bar;
    reading.add (heldDb < 0.05f ? 0.0f : heldDb);
    minMax.add (playbackMinSet ? playbackMinDb : -1.0f);
    minMax.add (playbackMaxDb >= 0.5f ? playbackMaxDb : -1.0f);
    bar.add (limited (currentDb, 0.0f, 24.0f));
    bar.add (heldDb > 0.05f ? limited (heldDb, 0.0f, 24.0f) : -1.0f);
    return {reading.value(), minMax.value(), bar.value()};
}

void GrBar::layout (Rect& header, Rect& bar, Rect& reading, Rect& unit, Rect& minMax) const
{
    const int W = std::max (getWidth() - 16, 0);
    Rect inner (8, 12, W, std::max (getHeight() - 24, 0));
    header = takeTop (inner, 14);
    takeTop (inner, 6);
    minMax = takeBottom (inner, 25);
    takeBottom (inner, 3);
    unit = takeBottom (inner, 9);
    reading = takeBottom (inner, 28);
    takeBottom (inner, 4);

    const int barWidth = std::min (W, 18);
    bar = {16 + (W - barWidth) / 2, inner.getY(), barWidth, inner.getHeight()};
    const int centre = bar.getCentreX();
    reading = reading.withX (centre - W / 2).withWidth (W);
    unit = unit.withX (centre - W / 2).withWidth (W);
}

juce::Rectangle<int> GrBar::minMaxRow() const
{
    Rect header, bar, reading, unit, minMax;
    layout (header, bar, reading, unit, minMax);
    return minMax;
}

juce::Rectangle<int> GrBar::barArea() const
{
    Rect header, bar, reading, unit, minMax;
    layout (header, bar, reading, unit, minMax);
    return bar;
}

void GrBar::mouseDown (const juce::MouseEvent& e)
{
    if (minMaxRow().expanded (0, 3).contains (e.getPosition()))
    {
        playbackMaxDb = 0.0f;
        playbackMinDb = 0.0f;
        playbackMinSet = false;
        repaintedKeys = shownKeys();
        repaint();
    }
}

void GrBar::paintFace (juce::Graphics& g)
{
    if (behind)
        ov::ui::paintParentBehindEdges (g, *this, 10, behind.paint);
    const auto& p = *ov::ui::activePalette;
    drawWell (g, getLocalBounds().toFloat(), 10.0f);

    Rect header, bar, reading, unit, minMax;
    layout (header, bar, reading, unit, minMax);

    drawMonoText (g, "GR", header, p.entry (12), 9.5f, juce::Justification::centred);
    drawMonoText (g, "dB", unit, p.entry (12), 8.0f, juce::Justification::centred);
    {
        auto row = minMax;
        const auto labels = takeBottom (row, 10);
        const int half = minMax.getWidth() / 2;
        drawMonoText (g, "MIN", labels.withWidth (half), p.entry (12), 7.5f,
                      juce::Justification::centred);
        drawMonoText (g, "MAX", labels.withTrimmedLeft (half), p.entry (12), 7.5f,
                      juce::Justification::centred);
    }

    if (bar.isEmpty())
        return;
    const auto barF = bar.toFloat();
    g.setColour (p.entry (34));
    g.fillRoundedRectangle (barF, 1.5f);

    const float top = barF.getY(), height = barF.getHeight();
    g.setFont (scaleFont (9.5f));
    for (int v : {0, 3, 6, 9, 12, 18, 24})
    {
        const float y = std::floor (top + height * (float) v / 24.0f);
        g.setColour (p.entry (37).withAlpha ((juce::uint8) 204));
        g.fillRect (juce::Rectangle<float> (barF.getX() - 7.0f, y, 6.0f, 1.0f));
        g.setColour (p.entry (37));
        g.drawText (scaleLabel (v),
                    juce::Rectangle<float> (2.0f, y - 6.0f, std::max (barF.getX() - 11.0f - 2.0f, 0.0f), 12.0f),
                    juce::Justification::centredRight, false);
    }
}

void GrBar::paint (juce::Graphics& g)
{
    const auto& p = *ov::ui::activePalette;
    face.setOpaque ((bool) behind);
    face.draw (g, getLocalBounds(), behind.currentKey());

    Rect header, bar, reading, unit, minMax;
    layout (header, bar, reading, unit, minMax);

    // A repaint of the bar alone leaves the texts out.
    if (g.clipRegionIntersects (reading))
    {
        g.setColour (p.entry (11));
        g.setFont (ov::ui::sansFont (21.0f, true));
        g.drawText (reductionText (heldDb), reading, juce::Justification::centred, false);
    }
    if (g.clipRegionIntersects (minMax))
    {
        auto row = minMax;
        takeBottom (row, 10);
        const int half = minMax.getWidth() / 2;
        g.setFont (ov::ui::sansFont (12.5f, true));
        g.setColour (p.entry (14));
        g.drawText (playbackMinSet ? juce::String (playbackMinDb, 1) : juce::String ("--"),
                    row.withWidth (half), juce::Justification::centred, false);
        g.setColour (p.entry (36));
        g.drawText (playbackMaxDb >= 0.5f ? juce::String (playbackMaxDb, 1) : juce::String ("--"),
                    row.withTrimmedLeft (half), juce::Justification::centred, false);
    }

    if (bar.isEmpty())
        return;
    const auto barF = bar.toFloat();
    const float top = barF.getY(), height = barF.getHeight();

    const float fill = std::max (1.0f, height * limited (currentDb, 0.0f, 24.0f) / 24.0f);
    const auto base = p.entry (35);
    const auto dark = juce::Colour::fromFloatRGBA (base.getFloatRed() * 0.7407f,
                                                   base.getFloatGreen() * 0.7407f,
                                                   base.getFloatBlue() * 0.7407f, base.getFloatAlpha());
    g.setGradientFill (juce::ColourGradient::vertical (dark, top, base, top + fill));
    g.fillRoundedRectangle (barF.withHeight (fill), 1.5f);

    if (heldDb > 0.05f)
    {
        const float y = top + height * limited (heldDb, 0.0f, 24.0f) / 24.0f;
        g.setColour (p.entry (11));
        g.fillRect (juce::Rectangle<float> (barF.getX() - 3.0f, y - 1.0f, barF.getWidth() + 6.0f, 2.0f));
    }
}
} // namespace ovcui
