// The display card: the transfer curve with its trail, the band analysis and the level strip.

#include "editor/CurveModel.h"
#include "editor/PluginEditor.h"

#include <ov_ui/GlowCache.h>
#include <ov_ui/Rendering.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using Display = OrvaneSaturatorEditor::Display;

namespace
{
constexpr double pi = 3.14159265358979323846;

juce::Colour entry (int n)
{
    return ov::ui::activePalette->entry (n);
}

juce::Font kerned (juce::Font font, float kerning)
{
    font.setExtraKerningFactor (kerning);
    return font;
}

// clamp(20 log10(max(v, 1e-6)), -90, 12)
float levelDb (float v)
{
    return juce::jlimit (-90.0f, 12.0f, 20.0f * std::log10 (std::max (v, 1e-6f)));
}

// Muted gold, gold, then orange and red as q goes from 0 to 1.
juce::Colour heat (float q)
{
    const auto gold = entry (18);
    const auto muted = entry (4).interpolatedWith (gold, 0.5f);
    if (q < 0.1f)
        return muted;
    if (q < 0.3f)
        return muted.interpolatedWith (gold, (q - 0.1f) / 0.2f);
    if (q < 0.5f)
        return gold;
    if (q < 0.75f)
        return gold.interpolatedWith (entry (36), (q - 0.5f) * 4.0f);
    return entry (36).interpolatedWith (entry (38), std::min ((q - 0.75f) * 4.0f, 1.0f));
}
} // namespace

//==============================================================================
int Display::bandOfFrequency (double hz)
{
    static constexpr double edges[numBands + 1] = {20.0,   88.0,   177.0,   354.0,  707.0,
                                                   1414.0, 2828.0, 5657.0, 11314.0, 20000.0};
    if (!(hz >= edges[0] && hz < edges[numBands]))
        return -1;
    int b = 0;
    while (hz >= edges[b + 1])
        ++b;
    return b;
}

Display::Display()
    : inRing ((size_t) ringSize, 0.0f)
    , outRing ((size_t) ringSize, 0.0f)
    , fftRe ((size_t) ringSize, 0.0f)
    , fftIm ((size_t) ringSize, 0.0f)
    , window ((size_t) ringSize, 0.0f)
{
    for (int i = 0; i < ringSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / (ringSize - 1)));
    inLevelDb.fill (-60.0f);
    outLevelDb.fill (-60.0f);
}

void Display::setCurve (int newCharacter, int newFlavour, float newDriveDb)
{
    if (newCharacter == character && newFlavour == flavour &&
        std::abs (newDriveDb - driveDb) < 0.05f)
        return;
    character = newCharacter;
    flavour = newFlavour;
    driveDb = newDriveDb;

    // The curve of one sine cycle, traced again until Tape's loop repeats (a static curve
    // repeats at once).
    const double gain = std::pow (10.0, driveDb / 20.0);
    ovsat::TapeCurveModel tape;
    std::array<juce::Point<float>, curvePoints> points;
    double previous = 1e9;
    for (int pass = 0;; ++pass)
    {
        for (int j = 0; j < curvePoints; ++j)
        {
            const double s = std::sin (2.0 * pi * j / curvePoints);
            const double y =
                std::clamp (ovsat::modelCurve (character, flavour, s * gain, tape), -1.2, 1.2);
            points[(size_t) j] = {(float) s, (float) y};
        }
        const double first = points[0].y;
        if (std::abs (first - previous) < 1e-4 || pass == 15)
        {
            curvePasses = pass + 1;
            break;
        }
        previous = first;
    }

    curvePath.clear();
    curvePath.startNewSubPath (points[0]);
    for (int j = 1; j < curvePoints; ++j)
        curvePath.lineTo (points[(size_t) j]);
    curvePath.closeSubPath();

    // The stroke breaks where the curve turns straight back on itself (a static curve at its
    // ends): JUCE's curved joint fails on an exact reversal, and a rounded end looks the same.
    curveStroke.clear();
    curveStroke.startNewSubPath (points[0]);
    for (int j = 1; j <= curvePoints; ++j)
    {
        const auto here = points[(size_t) (j % curvePoints)];
        curveStroke.lineTo (here);
        const auto in = here - points[(size_t) (j - 1)];
        const auto out = points[(size_t) ((j + 1) % curvePoints)] - here;
        const float cross = in.x * out.y - in.y * out.x;
        if (j < curvePoints && in.getDotProduct (out) < 0.0f &&
            std::abs (cross) <= 1e-4f * in.getDistanceFromOrigin() * out.getDistanceFromOrigin())
            curveStroke.startNewSubPath (here);
    }
    trailCount = 0;
    ++curveRevision;
    repaint();
}

void Display::push (const float* in, const float* out, int count)
{
    float l = 0.0f, h = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        l = std::max (l, std::abs (in[i]));
        h = std::max (h, std::abs (out[i]));
    }
    if (l > 0.003f && h > 0.003f)
        levelOffsetDb += (levelDb (h) - levelDb (l) - levelOffsetDb) * 0.05f;

    inLevelDb[(size_t) stripPos] = levelDb (l);
    outLevelDb[(size_t) stripPos] = levelDb (h) - levelOffsetDb;
    stripPos = (stripPos + 1) % stripColumns;
    ++stripPushes;
    frameCounter = (frameCounter + 1) % 3600;

    for (int i = 0; i < count; ++i)
    {
        inRing[(size_t) ringPos] = in[i];
        outRing[(size_t) ringPos] = out[i];
        ringPos = (ringPos + 1) % ringSize;
    }
    samplesSinceAnalysis += count;

    if (count > 0)
    {
        // Up to eight points spread over the block, on the curve as drawn.
        const double gain = std::pow (10.0, driveDb / 20.0);
        ovsat::TapeCurveModel tape{tapeBacklash, tapeSmooth};
        const int n = std::min (count, 8);
        for (int k = 1; k <= n; ++k)
        {
            const double x = std::clamp ((double) in[count * k / n - 1], -1.2, 1.2);
            const double y =
                std::clamp (ovsat::modelCurve (character, flavour, x * gain, tape), -1.2, 1.2);
            trail[(size_t) trailPos] = {(float) x, (float) y};
            trailPos = (trailPos + 1) % trailSize;
            trailCount = std::min (trailCount + 1, trailSize);
        }
        tapeBacklash = tape.backlash;
        tapeSmooth = tape.smooth;
    }

    if (l > 0.001f)
    {
        silentCount = 0;
        active = true;
    }
    else
    {
        silentCount = std::min (silentCount + 1, 1 << 30); // pushes in a row, never overflowing
        active = silentCount < 30;
        if (silentCount >= 30)
        {
            // Silence fades the display and analyses nothing.
            trailCount = std::max (0, trailCount - 2);
            for (auto& b : bands)
                b *= 0.85f;
            repaintIfChanged();
            return;
        }
    }

    if (samplesSinceAnalysis > 511)
    {
        analyseBands();
        samplesSinceAnalysis = 0;
    }
    repaintIfChanged();
}

void Display::setSampleRate (double rate)
{
    if (!(rate > 0.0) || std::abs (rate - sampleRate) < 1e-6)
        return;
    sampleRate = rate;
    clearAnalysis();
}

void Display::clearAnalysis()
{
    std::fill (inRing.begin(), inRing.end(), 0.0f);
    std::fill (outRing.begin(), outRing.end(), 0.0f);
    ringPos = 0;
    samplesSinceAnalysis = 0;
    bands.fill (0.0f);
}

void Display::analyseBands()
{
    std::array<double, numBands> bandPower[2]{};
    double total[2] = {0.0, 0.0};
    if (binBandsRate != sampleRate)
    {
        for (int i = 1; i < ringSize / 2; ++i)
            binBands[(size_t) i] = (std::int8_t) bandOfFrequency (i * sampleRate / ringSize);
        binBandsRate = sampleRate;
    }
    const std::vector<float>* rings[2] = {&inRing, &outRing};
    for (int s = 0; s < 2; ++s)
    {
        // Oldest first: the ring from ringPos on, then its start.
        const float* const ring = rings[s]->data();
        const float* const w = window.data();
        float* const windowed = fftRe.data();
        const int older = ringSize - ringPos;
        for (int k = 0; k < older; ++k)
            windowed[k] = ring[ringPos + k] * w[k];
        for (int k = older; k < ringSize; ++k)
            windowed[k] = ring[k - older] * w[k];
        std::fill (fftIm.begin(), fftIm.end(), 0.0f);
        OrvaneSaturatorEditor::complexFft (fftRe.data(), fftIm.data(), ringSize);
        for (int i = 1; i < ringSize / 2; ++i)
        {
            const double re = fftRe[(size_t) i], im = fftIm[(size_t) i];
            const double power = re * re + im * im;
            total[s] += power;
            const int b = binBands[(size_t) i];
            if (b >= 0)
                bandPower[s][(size_t) b] += power;
        }
    }

    const double overall = std::log10 ((total[1] + 1e-12) / (total[0] + 1e-12));
    const double floor = (total[1] + total[0] + 1e-12) * 1e-7;
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const double inBand = bandPower[0][b], outBand = bandPower[1][b];
        float target = 0.0f;
        if (!(floor > outBand + inBand))
            target = (float) std::clamp (10.0 * std::log10 ((outBand + 1e-12) / (inBand + 1e-12)) -
                                             10.0 * overall,
                                         -24.0, 24.0);
        // Rises fast, falls slowly.
        bands[b] += (target - bands[b]) * (bands[b] < target ? 0.5f : 0.12f);
    }
}

//==============================================================================
namespace
{
// One group of a stage: a and b are its halves, disjoint, as are the twiddles.
void butterflies (float* __restrict ar, float* __restrict ai, float* __restrict br,
                  float* __restrict bi, const float* __restrict twr, const float* __restrict twi,
                  int half)
{
    for (int k = 0; k < half; ++k)
    {
        const float xr = br[k] * twr[k] - bi[k] * twi[k];
        const float xi = br[k] * twi[k] + bi[k] * twr[k];
        br[k] = ar[k] - xr;
        bi[k] = ai[k] - xi;
        ar[k] += xr;
        ai[k] += xi;
    }
}
} // namespace

void OrvaneSaturatorEditor::complexFft (float* re, float* im, int n)
{
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }
    // Every group of a stage advances its twiddle by the same products from (1, 0): worked out
    // once per stage, they are the same floats, and the butterflies then run across k in lanes.
    static thread_local std::vector<float> twiddleRe, twiddleIm;
    if ((int) twiddleRe.size() < n / 2)
    {
        twiddleRe.resize ((size_t) (n / 2));
        twiddleIm.resize ((size_t) (n / 2));
    }
    float* const twr = twiddleRe.data();
    float* const twi = twiddleIm.data();
    for (int size = 2; size <= n; size <<= 1)
    {
        const double angle = -2.0 * pi / size;
        const float wr = (float) std::cos (angle), wi = (float) std::sin (angle);
        const int half = size / 2;
        float tr = 1.0f, ti = 0.0f;
        for (int k = 0; k < half; ++k)
        {
            twr[k] = tr;
            twi[k] = ti;
            const float nr = tr * wr - ti * wi;
            ti = tr * wi + ti * wr;
            tr = nr;
        }
        for (int start = 0; start < n; start += size)
            butterflies (re + start, im + start, re + start + half, im + start + half, twr, twi,
                         half);
    }
}

//==============================================================================
namespace
{
struct Frame
{
    int x, y, W, H, T, S, R;
};

Frame frameOf (juce::Rectangle<int> b)
{
    Frame f{b.getX(), b.getY(), std::max (0, b.getWidth() - 32), std::max (0, b.getHeight() - 28),
            0, 0, 0};
    f.T = std::min (f.H, 20);
    f.S = std::min (f.H - f.T, 70);
    f.R = f.H - f.T - f.S;
    return f;
}
} // namespace

juce::Rectangle<int> Display::transferPlotBounds() const
{
    const auto f = frameOf (getLocalBounds());
    const int side = std::max (0, std::min (f.W / 2 - 16, f.R - 18));
    return {f.x + 16, f.y + 14 + f.T + 4, side, side};
}

juce::Rectangle<int> Display::bandPlotBounds() const
{
    const auto f = frameOf (getLocalBounds());
    const bool widthDecides = f.W / 2 - 16 < f.R - 18;
    const int d = widthDecides ? f.W / 2 : f.R - 2;
    const int height = widthDecides ? f.W / 2 - 2 : f.R - 4;
    const int used = std::min (f.W, d);
    return {f.x + 16 + used, transferPlotBounds().getY(), f.W - used, std::max (0, height)};
}

juce::Rectangle<int> Display::stripBounds() const
{
    const auto f = frameOf (getLocalBounds());
    const int h = std::min (f.H, 60);
    return {f.x + 16, f.y + 14 + f.H - h, f.W, h};
}

juce::AffineTransform Display::transferTransform() const
{
    const auto square = transferPlotBounds().toFloat();
    const float k = square.getWidth() / 2.4f;
    return juce::AffineTransform::scale (k, -k).translated (square.getCentreX(),
                                                           square.getCentreY());
}

//==============================================================================
std::array<std::uint64_t, Display::numParts> Display::pictureKeys() const
{
    std::array<ov::ui::KeyHash, numParts> keys;
    // The size and the neon setting too, so that the parts' areas are marked where they were
    // painted last.
    keys[wholeCard].add (active).add (curveRevision).add (getWidth()).add (getHeight());
    keys[wholeCard].add (ov::ui::glowEnabled);
    for (int n = 0; n < trailCount; ++n)
    {
        const auto& p = trail[(size_t) ((trailPos - n + 2 * trailSize - 1) % trailSize)];
        keys[trailPart].add (p.x).add (p.y);
    }
    // A bar shorter than the renderer resolves (1/256 px) shows nothing, so a fading band stops
    // repainting once it is gone; a visible one counts with its exact value (colour, glow).
    const auto plot = bandPlotBounds().toFloat();
    const float halfHeight = (plot.getHeight() - std::min (14.0f, plot.getHeight())) / 2.0f;
    bool pulsing = false;
    for (float v : bands)
    {
        const bool shown = std::abs (v) / 24.0f * halfHeight * 256.0f >= 1.0f;
        keys[barsPart].add (shown ? v : 0.0f);
        pulsing = pulsing || (shown && v / 24.0f > 0.75f);
    }
    if (pulsing && ov::ui::glowEnabled)
        keys[barsPart].add (frameCounter % 36);
    for (int k = 0; k < stripColumns; ++k)
    {
        const auto c = (size_t) ((stripPos + k) % stripColumns);
        keys[stripPart].add (inLevelDb[c]).add (outLevelDb[c]);
    }
    std::array<std::uint64_t, numParts> values;
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = keys[i].value();
    return values;
}

namespace
{
// The strip's output line, 1.5 px, with its glow (radius 8) around it.
constexpr int stripGlowReach = 12;
// A bar's glowed top edge: a 3 px stroke's bounds grown by the glow's radius (14) and a pixel.
constexpr int barGlowReach = 17;
} // namespace

juce::Rectangle<int> Display::areaOf (Part part) const
{
    switch (part)
    {
        case trailPart:
            return transferPlotBounds().toFloat().expanded (2.0f).toNearestInt();
        case stripPart:
            return stripBounds().expanded (stripGlowReach).getIntersection (getLocalBounds());
        case barsPart:
        {
            // Each bar from the zero line to its end, its glow where it has one.
            const auto plot = bandPlotBounds().toFloat();
            const auto bars = plot.withTrimmedBottom (std::min (14.0f, plot.getHeight()));
            const float zero = bars.getCentreY(), halfHeight = bars.getHeight() / 2.0f;
            const float F = bars.getWidth() / (float) numBands;
            juce::Rectangle<int> area;
            for (int b = 0; b < numBands; ++b)
            {
                const float v = bands[(size_t) b];
                const float length = std::abs (v) / 24.0f * halfHeight;
                const float x = bars.getX() + F * (float) b + 0.22f * F;
                const juce::Rectangle<float> bar (x, v < 0.0f ? zero : zero - length,
                                                  std::max (0.0f, 0.56f * F), length);
                auto reach = bar.getSmallestIntegerContainer().expanded (1);
                if (v / 24.0f > 0.5f && ov::ui::glowEnabled)
                    reach = reach.getUnion (
                        bar.withHeight (0.0f).getSmallestIntegerContainer().expanded (
                            barGlowReach));
                area = area.isEmpty() ? reach : area.getUnion (reach);
            }
            return area.getIntersection (getLocalBounds());
        }
        case wholeCard:
        case numParts:
            break;
    }
    return getLocalBounds();
}

void Display::repaintIfChanged()
{
    const auto keys = pictureKeys();
    if (keys[wholeCard] != repaintedKeys[wholeCard])
    {
        repaint();
        repaintedBars = areaOf (barsPart);
    }
    else
        for (auto part : {trailPart, barsPart, stripPart})
        {
            if (keys[part] == repaintedKeys[part])
                continue;
            if (part != barsPart)
            {
                repaint (areaOf (part));
                continue;
            }
            // Where the bars were and where they are now.
            const auto bars = areaOf (barsPart);
            repaint (bars.getUnion (repaintedBars));
            repaintedBars = bars;
        }
    repaintedKeys = keys;
}

std::uint64_t Display::faceKey() const
{
    return ov::ui::KeyHash().add (curveRevision).add (active).add (behind.currentKey()).value();
}

void Display::paint (juce::Graphics& g)
{
    // With what lies beneath drawn into it, the face covers the whole card and draws opaque.
    face.setOpaque ((bool) behind);
    faceKeyNow = faceKey(); // asked once a paint: the editor's key walks its children
    const auto stripArea = areaOf (stripPart);
    const bool kept = stripKept && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f &&
                      g.clipRegionIntersects (stripArea);
    {
        // The kept strip covers its area, the face beneath it included.
        juce::Graphics::ScopedSaveState saved (g);
        if (kept)
            g.excludeClipRegion (stripArea);
        face.draw (g, getLocalBounds(), faceKeyNow);
    }
    if (kept)
        paintEnvelopes (g);
    // A push repaints the parts that changed: the others are not drawn (a glow costs a blur).
    if (g.clipRegionIntersects (areaOf (trailPart)))
        paintTrail (g);
    if (g.clipRegionIntersects (areaOf (barsPart)))
        paintBars (g);
    if (!kept && g.clipRegionIntersects (stripArea))
        paintEnvelopesFromPaths (g);
}

void Display::paintFace (juce::Graphics& g)
{
    if (behind)
        ov::ui::paintParentBehindEdges (g, *this, 12, behind.paint);
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (entry (4));
    g.fillRoundedRectangle (bounds, 12.0f);
    g.setColour (entry (11).withAlpha (0.08f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 12.0f, 1.0f);

    const auto f = frameOf (getLocalBounds());
    const juce::Rectangle<int> titles (f.x + 16, f.y + 14, f.W, std::min (f.H, 12));
    g.setFont (kerned (ov::ui::monoFont (10.0f), 0.12f));
    g.setColour (entry (12));
    g.drawText ("TRANSFER", titles, juce::Justification::centredLeft, false);
    g.setColour (active ? entry (14) : entry (12));
    g.drawText ("SATURATION BY BAND", titles, juce::Justification::centredRight, false);

    // Transfer: grid, diagonal and the curve.
    const auto square = transferPlotBounds().toFloat();
    g.setColour (entry (11).withAlpha (0.06f));
    for (int i = 0; i <= 4; ++i)
    {
        const float x = square.getX() + square.getWidth() * (float) i / 4.0f;
        const float y = square.getY() + square.getHeight() * (float) i / 4.0f;
        g.fillRect (juce::Rectangle<float> (x - 0.5f, square.getY(), 1.0f, square.getHeight()));
        g.fillRect (juce::Rectangle<float> (square.getX(), y - 0.5f, square.getWidth(), 1.0f));
    }
    juce::Path diagonal, dashed;
    diagonal.startNewSubPath (square.getBottomLeft());
    diagonal.lineTo (square.getTopRight());
    const float dashes[] = {4.0f, 4.0f};
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, diagonal, dashes, 2);
    g.setColour (entry (11).withAlpha (0.18f));
    g.fillPath (dashed);
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (square.expanded (2.0f).toNearestInt());
        const auto transform = transferTransform();
        const juce::PathStrokeType stroke (6.0f, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded);
        g.setColour (entry (14).withAlpha (0.25f));
        g.strokePath (curveStroke, stroke, transform);
        g.setColour (entry (14));
        g.strokePath (curveStroke, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved,
                                                       juce::PathStrokeType::rounded),
                      transform);
    }

    // Bands: the frame, the zero line and the labels.
    const auto plot = bandPlotBounds().toFloat();
    const auto bars = plot.withTrimmedBottom (std::min (14.0f, plot.getHeight()));
    const auto labels = plot.withTrimmedTop (bars.getHeight());
    g.setColour (entry (11).withAlpha (0.06f));
    g.drawRect (bars, 1.0f);
    g.fillRect (
        juce::Rectangle<float> (bars.getX(), bars.getCentreY() - 0.5f, bars.getWidth(), 1.0f));
    static const char* const names[numBands] = {"63", "125", "250", "500", "1k",
                                                 "2k", "4k",  "8k",  "16k"};
    const float F = bars.getWidth() / (float) numBands;
    g.setFont (ov::ui::monoFont (8.0f));
    g.setColour (entry (12));
    for (int b = 0; b < numBands; ++b)
        g.drawText (names[b],
                    juce::Rectangle<float> (bars.getX() + F * (float) b - 2.0f, labels.getY(),
                                            F + 4.0f, labels.getHeight()),
                    juce::Justification::centred, false);

    // Strip: the legend and the plot's ground.
    const auto strip = stripBounds().toFloat();
    const auto legend = strip.withHeight (std::min (12.0f, strip.getHeight()));
    const auto stripPlot =
        strip.withTrimmedTop (std::min (strip.getHeight(), legend.getHeight() + 2.0f));
    const float x = strip.getX(), cy = legend.getCentreY();
    g.setColour (entry (4).interpolatedWith (entry (30), 0.42f));
    g.fillRoundedRectangle (x, cy - 3.0f, 10.0f, 6.0f, 1.5f);
    g.setColour (entry (31));
    g.fillRect (x + 34.0f, cy - 1.0f, 10.0f, 2.0f);
    g.setColour (entry (18));
    g.fillRoundedRectangle (x + 76.0f, cy - 3.0f, 10.0f, 6.0f, 1.5f);
    g.setFont (kerned (ov::ui::monoFont (8.0f), 0.12f));
    g.setColour (entry (12));
    for (auto [offset, text] : {std::pair{14.0f, "IN"}, std::pair{48.0f, "OUT"},
                                std::pair{90.0f, "SATURATION"}})
        g.drawText (text, legend.withTrimmedLeft (offset), juce::Justification::centredLeft, false);
    g.setColour (entry (11).withAlpha (0.03f));
    g.fillRoundedRectangle (stripPlot, 4.0f);
}

void Display::paintTrail (juce::Graphics& g)
{
    // Oldest to newest; the newest is larger, with a halo.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (transferPlotBounds().toFloat().expanded (2.0f).toNearestInt());
    const auto transform = transferTransform();
    const auto gold = entry (18);
    for (int n = trailCount - 1; n >= 0; --n)
    {
        auto p = trail[(size_t) ((trailPos - n + 2 * trailSize - 1) % trailSize)];
        transform.transformPoint (p.x, p.y);
        const float age = 1.0f - (float) n / (float) trailSize;
        const float diameter = n == 0 ? 10.0f : 2.0f * (age * 3.0f + 1.0f);
        g.setColour (gold.withAlpha (n == 0 ? 0.95f : age * 0.55f));
        g.fillEllipse (p.x - diameter / 2.0f, p.y - diameter / 2.0f, diameter, diameter);
        if (n == 0)
        {
            g.setColour (gold.withAlpha (0.25f));
            g.fillEllipse (p.x - 9.0f, p.y - 9.0f, 18.0f, 18.0f);
        }
    }
}

void Display::paintBars (juce::Graphics& g)
{
    const auto plot = bandPlotBounds().toFloat();
    auto bars = plot.withTrimmedBottom (std::min (14.0f, plot.getHeight()));
    const float zero = bars.getCentreY();
    const float halfHeight = bars.getHeight() / 2.0f;
    const float F = bars.getWidth() / (float) numBands;

    const float dimming = active ? 1.0f : 0.45f;
    const float pulse = 0.8f + 0.2f * (float) std::sin (2.0 * pi * frameCounter / 36.0);
    const float barWidth = std::max (0.0f, 0.56f * F);
    for (int b = 0; b < numBands; ++b)
    {
        const float v = bands[(size_t) b];
        const float length = std::abs (v) / 24.0f * halfHeight;
        const float x = bars.getX() + F * (float) b + 0.22f * F;
        if (v < 0.0f)
        {
            g.setColour (entry (12).withAlpha (0.55f * dimming));
            g.fillRoundedRectangle (x, zero, barWidth, length, 2.0f);
            continue;
        }
        if (!(v > 0.0f))
            continue;

        const float q = std::min (v / 24.0f, 1.0f);
        const juce::Rectangle<float> bar (x, zero - length, barWidth, length);
        if (q > 0.5f && ov::ui::glowEnabled)
        {
            juce::Path edge, stroked;
            edge.startNewSubPath (bar.getX(), bar.getY());
            edge.lineTo (bar.getRight(), bar.getY());
            juce::PathStrokeType (3.0f).createStrokedPath (stroked, edge);
            const float intensity =
                ((q - 0.5f) * 2.0f + 0.9f) * (q > 0.75f ? pulse : 1.0f) * dimming;
            // The bar moves with every analysis: its glow is drawn, never kept.
            ov::ui::GlowCache::shared().drawOnce (g, stroked, 0.0f, heat (q), intensity, 14);
        }
        g.setGradientFill (juce::ColourGradient (
            heat (std::min (q, 0.45f)).withMultipliedAlpha (dimming), x, zero,
            heat (q).withMultipliedAlpha (dimming), x, bar.getY(), false));
        g.fillRoundedRectangle (bar, 2.0f);
        if (q > 0.5f)
        {
            g.setColour (heat (q).interpolatedWith (entry (20), q > 0.75f ? 0.55f : 0.3f)
                             .withMultipliedAlpha (dimming));
            g.fillRoundedRectangle (bar.withHeight (std::min (bar.getHeight(), 3.0f)), 1.5f);
        }
    }
}

namespace
{
// Each envelope's level as a gain on the strip, 0..1.
float stripGain (float dB)
{
    return juce::jlimit (0.0f, 1.0f, std::pow (10.0f, dB / 20.0f));
}

juce::Rectangle<float> stripPlotOf (juce::Rectangle<float> strip)
{
    const auto legend = strip.withHeight (std::min (12.0f, strip.getHeight()));
    return strip.withTrimmedTop (std::min (strip.getHeight(), legend.getHeight() + 2.0f));
}

// The output's stroke.
const juce::PathStrokeType envelopeStroke (1.5f, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded);

// The glow around the output's line: the kit's three stacked blurs of its outline.
constexpr int stripGlowRadius = 8;
// How far from the strip's ends a push changes it: the glow's blur, and the joins and caps.
constexpr int stripEndReach = 2 * stripGlowRadius + 4;
constexpr float stripGlowIntensity = 0.5f;
// The kit's three stacked blurs: wide and faint, then half the radius, then a fifth of it.
constexpr int glowRadii[] = {stripGlowRadius, std::max (stripGlowRadius / 2, 4),
                             std::max (stripGlowRadius / 5, 2)};
constexpr float glowAlphas[] = {0.7f, 0.9f, 1.0f};
} // namespace

std::int64_t Display::scrollPixels (juce::Rectangle<float> plot, std::int64_t pushes) const
{
    // Rounded to the nearest pixel, so the strip stands within half a pixel of its exact place.
    const auto W = (std::int64_t) plot.getWidth();
    return (2 * pushes * W + (stripColumns - 1)) / (2 * (stripColumns - 1));
}

float Display::columnX (juce::Rectangle<float> plot, int k) const
{
    // Column k shows the strip's column stripPushes + k; its fraction of a pixel stays with it.
    const auto W = (std::int64_t) plot.getWidth();
    const auto at = (stripPushes + k) * W;
    const std::int64_t span = stripColumns - 1;
    return plot.getX() + (float) (at / span - scrollPixels (plot, stripPushes)) +
           (float) (at % span) / (float) span;
}

juce::Rectangle<float> Display::outlineReach (juce::Rectangle<float> plot) const
{
    // From the first column to the last, over the levels' whole range, with the stroke's half
    // width: the same for every level, so a part of the strip blurs as the whole does.
    const float c = plot.getCentreY(), a = plot.getHeight() / 2.0f - 2.0f;
    const float half = 0.75f, left = columnX (plot, 0), right = columnX (plot, stripColumns - 1);
    return juce::Rectangle<float>::leftTopRightBottom (left - half, c - a - half, right + half,
                                                       c + a + half);
}

Display::StripShapes Display::stripShapes (juce::Rectangle<float> plot, int firstColumn,
                                           int lastColumn) const
{
    const float c = plot.getCentreY();
    const float a = plot.getHeight() / 2.0f - 2.0f;
    const auto column = [&] (int k) { return (size_t) ((stripPos + k) % stripColumns); };

    // Envelopes from left (oldest) to right, then back along the other edge.
    StripShapes s;
    for (int k = firstColumn; k <= lastColumn; ++k)
    {
        const float in = stripGain (inLevelDb[column (k)]);
        const float px = columnX (plot, k);
        if (k == firstColumn)
        {
            s.input.startNewSubPath (px, c - a * in);
            s.shavedTop.startNewSubPath (px, c - a * in);
            s.shavedBottom.startNewSubPath (px, c + a * in);
        }
        else
        {
            s.input.lineTo (px, c - a * in);
            s.shavedTop.lineTo (px, c - a * in);
            s.shavedBottom.lineTo (px, c + a * in);
        }
    }
    for (int k = lastColumn; k >= firstColumn; --k)
    {
        const float in = stripGain (inLevelDb[column (k)]);
        const float out = std::min (stripGain (outLevelDb[column (k)]), in);
        const float px = columnX (plot, k);
        s.input.lineTo (px, c + a * in);
        s.shavedTop.lineTo (px, c - a * out);
        s.shavedBottom.lineTo (px, c + a * out);
    }
    for (auto* p : {&s.input, &s.shavedTop, &s.shavedBottom})
        p->closeSubPath();

    for (int side = 0; side < 2; ++side)
        for (int k = firstColumn; k <= lastColumn; ++k)
        {
            const float out = stripGain (outLevelDb[column (k)]);
            const float py = side == 0 ? c - a * out : c + a * out;
            if (k == firstColumn)
                s.output.startNewSubPath (columnX (plot, k), py);
            else
                s.output.lineTo (columnX (plot, k), py);
        }
    return s;
}

void Display::paintEnvelopesFromPaths (juce::Graphics& g)
{
    const auto plot = stripPlotOf (stripBounds().toFloat());
    const auto s = stripShapes (plot, 0, stripColumns - 1);
    g.setColour (entry (4).interpolatedWith (entry (30), 0.42f));
    g.fillPath (s.input);
    g.setColour (entry (18));
    g.fillPath (s.shavedTop);
    g.fillPath (s.shavedBottom);
    juce::Path outline;
    envelopeStroke.createStrokedPath (outline, s.output, {}, 1.0f);
    // Blurred over the line's whole reach, as the kept image's parts are.
    ov::ui::GlowCache::shared().fillOutlineWithGlow (
        g, outlineReach (plot),
        [&outline] (juce::Graphics& target, juce::Point<int> offset)
        {
            target.fillPath (outline, juce::AffineTransform::translation (offset.toFloat()));
        },
        entry (31), ov::ui::glowEnabled, entry (31), stripGlowIntensity, stripGlowRadius);
}

namespace
{
// The colour painted through levels over part of an image (the levels' pixel (0, 0) at
// levelsAt there), as JUCE paints a colour through an image's levels: the first pixel of a run of
// one level blends the colour at that level, the run's others the colour times the level. A run
// goes on from the levels left of the part.
void paintThrough (const juce::Image& image, const juce::Image& levelImage,
                   juce::Point<int> levelsAt, juce::Rectangle<int> part, juce::Colour colour)
{
    const auto source = colour.getPixelARGB();
    std::array<juce::PixelARGB, 256> atLevel, inRun;
    for (juce::uint32 L = 0; L < 256; ++L)
    {
        atLevel[L] = juce::PixelARGB (0, 0, 0, 0);
        atLevel[L].blend (source, L);
        inRun[L] = source;
        inRun[L].multiplyAlpha ((int) L);
    }
    atLevel[255] = source;
    inRun[0] = juce::PixelARGB (0, 0, 0, 0);
    part = part.getIntersection (image.getBounds())
               .getIntersection (levelImage.getBounds() + levelsAt);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData from (levelImage, juce::Image::BitmapData::readOnly);
    const auto blendRows = [&] (auto pixelType)
    {
        using Pixel = decltype (pixelType);
        for (int y = part.getY(); y < part.getBottom(); ++y)
        {
            const auto* level = from.getPixelPointer (part.getX() - levelsAt.x, y - levelsAt.y);
            auto* pixel = reinterpret_cast<Pixel*> (out.getPixelPointer (part.getX(), y));
            int previous = part.getX() > levelsAt.x ? level[-1] : -1;
            for (int x = 0; x < part.getWidth(); ++x)
            {
                const int L = level[x];
                pixel[x].blend (L == previous ? inRun[(size_t) L] : atLevel[(size_t) L]);
                previous = L;
            }
        }
    };
    if (image.getFormat() == juce::Image::RGB)
        blendRows (juce::PixelRGB());
    else
        blendRows (juce::PixelARGB());
}
} // namespace

void Display::paintGlow (juce::Rectangle<int> part)
{
    // Outside each blur's block the levels are 0, which paints nothing.
    const auto reach = outlineReach (stripPlotOf (stripBounds().toFloat())).getSmallestIntegerContainer();
    for (size_t i = 0; i < strip.glow.size(); ++i)
        paintThrough (strip.image, strip.glow[i], {},
                      part.getIntersection (reach.expanded (glowRadii[i] + 1)) -
                          strip.area.getPosition(),
                      entry (31).withMultipliedAlpha (
                          juce::jlimit (0.0f, 1.0f, glowAlphas[i] * stripGlowIntensity)));
}

void Display::drawStrip (juce::Rectangle<int> part)
{
    part = part.getIntersection (strip.area);
    if (part.isEmpty())
        return;
    const auto plot = stripPlotOf (stripBounds().toFloat());
    const auto origin = strip.area.getPosition();
    {
        juce::Graphics g (strip.image);
        g.setOrigin (-origin);
        g.reduceClipRegion (part);
        if (strip.image.getFormat() == juce::Image::ARGB)
            strip.image.clear (part - origin);
        face.draw (g, getLocalBounds(), faceKeyNow);
    }

    // The columns whose shapes reach the part, the glow's blur included, with room for the
    // ends' joins and caps: within the part, they fill what the whole strip's shapes fill.
    const int blurReach = ov::ui::glowEnabled ? 2 * stripGlowRadius + 2 : 0;
    const float from = (float) (part.getX() - blurReach - 3);
    const float to = (float) (part.getRight() + blurReach + 3);
    int first = 0, last = stripColumns - 1;
    while (first < last && columnX (plot, first + 1) < from)
        ++first;
    while (last > first && columnX (plot, last - 1) > to)
        --last;
    const auto s = stripShapes (plot, first, last);
    juce::Path outline;
    envelopeStroke.createStrokedPath (outline, s.output, {}, 1.0f);
    // JUCE fills a path's edges beyond the clip's right side into its last pixel, a level off:
    // the shapes are filled a pixel wider, and that pixel, which the part does not draw, put back.
    const auto filled = part.withRight (std::min (part.getRight() + 1, strip.area.getRight()));
    std::vector<juce::uint8> beyond;
    const auto beyondPart = [&] (bool restore)
    {
        if (filled == part)
            return;
        const juce::Image::BitmapData pixels (strip.image, juce::Image::BitmapData::readWrite);
        const auto bytes = (size_t) pixels.pixelStride;
        beyond.resize (bytes * (size_t) part.getHeight());
        for (int y = 0; y < part.getHeight(); ++y)
        {
            auto* pixel = pixels.getPixelPointer (part.getRight() - origin.x, part.getY() - origin.y + y);
            auto* kept = beyond.data() + bytes * (size_t) y;
            restore ? std::memcpy (pixel, kept, bytes) : std::memcpy (kept, pixel, bytes);
        }
    };
    beyondPart (false);
    {
        juce::Graphics g (strip.image);
        g.setOrigin (-origin);
        g.reduceClipRegion (filled);
        g.setColour (entry (4).interpolatedWith (entry (30), 0.42f));
        g.fillPath (s.input);
        g.setColour (entry (18));
        g.fillPath (s.shavedTop);
        g.fillPath (s.shavedBottom);
    }

    if (ov::ui::glowEnabled)
    {
        // The kit's glow: three blurs of the outline's coverage, the widest first, each over the
        // part and twice its radius around it within the whole strip's block: a pass reaches one
        // pixel further each time, so the part's pixels are those of the whole strip's blur.
        const auto reach = outlineReach (plot).getSmallestIntegerContainer();
        const auto& radii = glowRadii;
        const auto blockOf = [&] (int radius)
        {
            const auto whole = reach.expanded (radius + 1);
            return whole.getIntersection (part.expanded (2 * radius + 1));
        };
        const auto maskArea = blockOf (radii[0]);
        juce::Image mask (juce::Image::SingleChannel, std::max (1, maskArea.getWidth()),
                          std::max (1, maskArea.getHeight()), true, juce::SoftwareImageType());
        {
            juce::Graphics m (mask);
            m.setColour (juce::Colours::white);
            m.fillPath (outline,
                        juce::AffineTransform::translation (-maskArea.getPosition().toFloat()));
        }
        for (size_t i = 0; i < strip.glow.size(); ++i)
        {
            strip.glow[i].clear (part - origin);
            const auto whole = reach.expanded (radii[i] + 1);
            const auto block = blockOf (radii[i]);
            if (whole.getWidth() <= 2 || whole.getHeight() <= 2 || block.isEmpty())
                continue;
            auto levels = mask.getClippedImage (block - maskArea.getPosition()).createCopy();
            ov::ui::blurLikeDropShadow (levels, radii[i]);
            const juce::Image::BitmapData from (levels, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (strip.glow[i], juce::Image::BitmapData::readWrite);
            const auto kept = block.getIntersection (part);
            for (int y = kept.getY(); y < kept.getBottom(); ++y)
                std::memcpy (to.getPixelPointer (kept.getX() - origin.x, y - origin.y),
                             from.getPixelPointer (kept.getX() - block.getX(), y - block.getY()),
                             (size_t) kept.getWidth());
        }
        paintGlow (part);
        // The stroke from the coverage the glow was made of: what filling the outline paints,
        // within a level, for one fill fewer.
        beyondPart (true);
        paintThrough (strip.image, mask, maskArea.getPosition() - origin, part - origin,
                      entry (31));
        return;
    }

    {
        juce::Graphics g (strip.image);
        g.setOrigin (-origin);
        g.reduceClipRegion (filled);
        g.setColour (entry (31));
        g.fillPath (outline);
    }
    beyondPart (true);
}

std::vector<juce::Rectangle<int>> Display::faceDetails (juce::Rectangle<float> plot,
                                                        juce::Image::PixelFormat format)
{
    // Between the ends the kept picture moves; the face beneath it stays. Where a row of the face
    // is one colour, what moves is what would be drawn there; elsewhere (the legend, any label)
    // it is drawn again after every move.
    const auto area = strip.area;
    const float span = plot.getWidth() / (float) (stripColumns - 1);
    const int left = (int) std::ceil (plot.getX() - 0.5f) + stripEndReach;
    const int right = (int) std::floor (plot.getX() + (stripColumns - 2) * span + 0.5f) - stripEndReach;
    std::vector<juce::Rectangle<int>> details;
    if (left >= right)
        return details;
    strip.face = juce::Image (format, area.getWidth(), area.getHeight(), true,
                              juce::SoftwareImageType());
    {
        juce::Graphics g (strip.face);
        g.setOrigin (-area.getPosition());
        face.draw (g, getLocalBounds(), faceKeyNow);
    }
    const juce::Image::BitmapData pixels (strip.face, juce::Image::BitmapData::readOnly);
    const auto bytes = (size_t) pixels.pixelStride;
    constexpr int gap = 24; // nearer details are drawn again as one
    for (int y = 0; y < area.getHeight(); ++y)
    {
        const auto* reference = pixels.getPixelPointer (left - area.getX(), y);
        int from = -1, to = -1;
        const auto flush = [&]
        {
            if (from < 0)
                return;
            const juce::Rectangle<int> run (from + area.getX(), y + area.getY(), to - from, 1);
            auto joined = std::find_if (details.begin(), details.end(), [&] (const auto& r)
                                        { return r.getBottom() == run.getY() &&
                                                 r.expanded (gap, 1).intersects (run); });
            if (joined != details.end())
                *joined = joined->getUnion (run);
            else
                details.push_back (run);
        };
        for (int x = left - area.getX(); x < right - area.getX(); ++x)
        {
            if (std::memcmp (pixels.getPixelPointer (x, y), reference, bytes) == 0)
                continue;
            if (from >= 0 && x - to > gap)
            {
                flush();
                from = -1;
            }
            if (from < 0)
                from = x;
            to = x + 1;
        }
        flush();
    }
    return details;
}

void Display::paintEnvelopes (juce::Graphics& g)
{
    const auto plot = stripPlotOf (stripBounds().toFloat());
    const auto area = areaOf (stripPart);
    // Opaque over an opaque face, in the format of the image it is copied into.
    const auto format = behind ? ov::ui::targetPixelFormat (g) : juce::Image::ARGB;
    const auto key = ov::ui::KeyHash()
                         .add (area)
                         .add (stripBounds())
                         .add (ov::ui::glowEnabled)
                         .add ((int) format)
                         .add (faceKeyNow)
                         .add ((std::uint64_t) entry (4).getARGB())
                         .add ((std::uint64_t) entry (30).getARGB())
                         .add ((std::uint64_t) entry (18).getARGB())
                         .add ((std::uint64_t) entry (31).getARGB())
                         .value();
    std::array<float, 2 * stripColumns> levels;
    for (int k = 0; k < stripColumns; ++k)
    {
        const auto c = (size_t) ((stripPos + k) % stripColumns);
        levels[(size_t) (2 * k)] = inLevelDb[c];
        levels[(size_t) (2 * k + 1)] = outLevelDb[c];
    }

    // What the image shows moved by the pushes since: the columns it kept must be the same.
    const auto moved = stripPushes - strip.pushes;
    bool kept = strip.image.isValid() && strip.area == area && strip.key == key &&
                strip.pushes >= 0 && moved >= 0 && moved < stripColumns - 8;
    for (int k = 0; kept && k + moved < stripColumns; ++k)
        kept = std::memcmp (&levels[(size_t) (2 * k)], &strip.levels[(size_t) (2 * (k + moved))],
                            2 * sizeof (float)) == 0;
    if (!kept)
    {
        strip.area = area;
        strip.key = key;
        strip.image = juce::Image (format, std::max (1, area.getWidth()),
                                   std::max (1, area.getHeight()), true, juce::SoftwareImageType());
        for (auto& levels : strip.glow)
            levels = juce::Image (juce::Image::SingleChannel, strip.image.getWidth(),
                                  strip.image.getHeight(), true, juce::SoftwareImageType());
        drawStrip (area);
        strip.irregular = faceDetails (plot, format);
    }
    else if (moved > 0)
    {
        const int shift = (int) (scrollPixels (plot, stripPushes) - scrollPixels (plot, strip.pushes));
        const auto w = strip.image.getWidth();
        if (shift > 0 && shift < w)
            for (auto* image : {&strip.image, &strip.glow[0], &strip.glow[1], &strip.glow[2]})
                image->moveImageSection (0, 0, shift, 0, w - shift, image->getHeight());
        // The old end (what scrolled out, the first column's cap, the blur's edge) and the new
        // columns with the old newest one's joins, each as far as the glow reaches; the right
        // end's own details (the plot's corners) moved left by the shift too.
        const int oldNewest = stripColumns - 1 - (int) moved;
        drawStrip (juce::Rectangle<int>::leftTopRightBottom (
            area.getX(), area.getY(), (int) std::ceil (columnX (plot, 0)) + stripEndReach,
            area.getBottom()));
        drawStrip (juce::Rectangle<int>::leftTopRightBottom (
            (int) std::floor (columnX (plot, oldNewest)) - stripEndReach - std::max (0, shift),
            area.getY(), area.getRight(), area.getBottom()));
        // Then the face's details between the ends, and what moved in from them. Above and below
        // the shapes only the glow reaches: there they are the face with the glow's kept levels.
        const auto shapes = outlineReach (plot);
        for (const auto& detail : strip.irregular)
        {
            const auto r =
                detail.withLeft (detail.getX() - std::max (0, shift)).getIntersection (area);
            if (r.getBottom() > (int) std::floor (shapes.getY()) &&
                r.getY() < (int) std::ceil (shapes.getBottom()))
            {
                drawStrip (r);
                continue;
            }
            const juce::Image::BitmapData from (strip.face, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (strip.image, juce::Image::BitmapData::readWrite);
            for (int y = r.getY(); y < r.getBottom(); ++y)
                std::memcpy (to.getPixelPointer (r.getX() - area.getX(), y - area.getY()),
                             from.getPixelPointer (r.getX() - area.getX(), y - area.getY()),
                             (size_t) (r.getWidth() * to.pixelStride));
            paintGlow (r);
        }
    }
    strip.pushes = stripPushes;
    strip.levels = levels;
    if (behind)
        ov::ui::drawOpaqueImageAt (g, strip.image, area.getX(), area.getY());
    else
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (1.0f);
        g.drawImageAt (strip.image, area.getX(), area.getY());
    }
}
