/*
 * Draws a transfer curve over -60 to 0 dB, with a marker and a fading trail on top. Two paths feed
 * the picture. Parameter attachments write cached values and repaint; curveSettings turns that
 * cache into engine settings, from which paintFace draws the curve into a kept layer under
 * curveKey. The timer reads the live input level and gain reduction, and follow smooths them,
 * pushes them into the trail ring and repaints only the area they touch, when movingKey differs.
 * paint puts the layer down first, then the trail and the marker, placed through the same xOf and
 * yOf as the curve.
 */
#include "editor/CompGraph.h"

#include "CompressorParameters.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "dsp/Characters.h"
#include "dsp/StaticCurves.h"
#include "editor/DrawingHelpers.h"

#include <ov_ui/GlowCache.h>
#include <ov_ui/LookAndFeel.h>
#include <ov_ui/Sight.h>

#include <cmath>

namespace ovcui
{
namespace
{
const juce::String minusSign = juce::String::charToString ((juce::juce_wchar) 0x2212);

juce::PathStrokeType curveStroke (float width)
{
    return {width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};
}
} // namespace

CompGraph::CompGraph (OrvaneCompressorProcessor& p)
    : processor (p)
{
    // Binds one parameter to one cached float. The attachment keeps the raw target pointer, so the
    // target has to be a member that lives as long as this object.
    auto watch = [this] (const char* id, float* target)
    {
        // An id without a parameter gets no attachment, and its float keeps the value it was
        // initialised with.
        if (auto* parameter = processor.parameters.getParameter (id))
        {
            auto a = std::make_unique<juce::ParameterAttachment> (*parameter,
                                                                  [this, target] (float v)
                                                                  {
                                                                      *target = v;
                                                                      repaint();
                                                                  });
            // Runs the callback once now, so the cache holds the real value before the first
            // paint.
            a->sendInitialUpdate();
            attachments.push_back (std::move (a));
        }
    };
    watch (ovc::ids::threshold, &threshold);
    watch (ovc::ids::ratio, &ratio);
    watch (ovc::ids::knee, &knee);
    watch (ovc::ids::makeup, &makeup);
    // The order is a contract: curveSettings reads these values by position, so a new id has to be
    // added in the same place there, and the array size has to grow with it.
    const char* const characterIds[] = {ovc::ids::vcaAttack, ovc::ids::vcaRelease,
                                        ovc::ids::vcaAuto,   ovc::ids::vcaRatio,
                                        ovc::ids::fetAttack, ovc::ids::fetRelease,
                                        ovc::ids::fetRatio,  ovc::ids::vmAttack,
                                        ovc::ids::vmRecovery, ovc::ids::vmMode};
    for (size_t i = 0; i < characterValues.size(); ++i)
        watch (characterIds[i], &characterValues[i]);

    setTooltip ("Transfer curve: input level (across) to output level (up), from Threshold and the "
                "character's own ratio and knee (Tube Limit's ratio rises above 12 dB of "
                "reduction). The marker glides to the live operating point; the trail is the last "
                "1.5 seconds.");
    startTimer (33);
}

CompGraph::~CompGraph()
{
    stopTimer();
}

//==============================================================================
void CompGraph::timerCallback()
{
    // Out of sight the marker and its trail still follow, unpainted: they are current when the
    // graph shows again.
    follow (processor.inputLevelDb.load (std::memory_order_relaxed),
            processor.getEngine().getBlockMaxGainReductionDb(), ov::ui::canBeSeen (*this));
}

void CompGraph::follow (float inputLevelDb, float gainReductionDb, bool seen)
{
    // A NaN has to be replaced before the glide: each tick adds to the previous value, so a single
    // NaN would stay in the marker for good. It counts as silence here and as no reduction below.
    const float level = std::isnan (inputLevelDb) ? -60.0f : juce::jlimit (-60.0f, 6.0f, inputLevelDb);
    const float reduction =
        std::isnan (gainReductionDb) ? 0.0f : juce::jlimit (0.0f, 60.0f, gainReductionDb);
    // Moves a fixed share of the remaining distance per tick: 55% upwards, 9% downwards. From -60
    // towards -10 dB the first tick reaches -32.5; from -10 back towards -60 it only reaches
    // -14.5.
    auto glide = [] (float& value, float target)
    { value += (target > value ? 0.55f : 0.09f) * (target - value); };
    glide (smoothedInputDb, level);
    glide (smoothedGainReductionDb, reduction);

    // The write comes before the advance, so afterwards trailIndex points at the oldest entry. The
    // loops over the trail rely on this: trailIndex + 0 is the oldest point and trailIndex + 44
    // the newest.
    trail[(size_t) trailIndex] = {smoothedInputDb, smoothedGainReductionDb};
    trailIndex = (trailIndex + 1) % trailLength;
    if (!seen)
        return;
    // A trail and a marker under the floor show nothing: silence stops the repaints. Only where
    // they were and are now is painted again; the rest of the graph stays as it is.
    const auto key = movingKey();
    if (key != repaintedKey)
    {
        repaintedKey = key;
        const auto area = movingArea();
        // The old area is included so that the previous marker and trail are wiped. When the
        // signal has sunk under the floor the new area is empty, and the old one alone clears the
        // last traces.
        repaint (area.getUnion (movedArea));
        movedArea = area;
    }
}

// The output level is the input less the reduction: -10 dB in with 4 dB of reduction is plotted at
// -14 dB.
juce::Point<float> CompGraph::pointOf (const TrailPoint& t) const
{
    return {xOf (t.inputDb), yOf (t.inputDb - t.gainReductionDb)};
}

juce::Rectangle<int> CompGraph::movingArea() const
{
    juce::Rectangle<float> area;
    auto add = [&area] (juce::Rectangle<float> r) { area = area.isEmpty() ? r : area.getUnion (r); };
    for (int j = 1; j < trailLength; ++j)
    {
        const auto& a = trail[(size_t) ((trailIndex + j - 1) % trailLength)];
        const auto& b = trail[(size_t) ((trailIndex + j) % trailLength)];
        // The test matches the one in paint, so a segment that is drawn is also covered here.
        // Expanding comes before adding because a level or motionless segment has a rectangle
        // without height or width, which would count as empty and be lost.
        if (a.inputDb > -59.5f && b.inputDb > -59.5f) // lines of up to 3 px, and their edge
            add (juce::Rectangle<float> (pointOf (a), pointOf (b)).expanded (3.0f));
    }
    // The marker with its outline and its glow (the glow's radius and a pixel beyond it).
    if (smoothedInputDb > -59.5f)
        add (juce::Rectangle<float> (9.0f, 9.0f)
                 .withCentre (pointOf ({smoothedInputDb, smoothedGainReductionDb}))
                 .expanded (14.0f));
    // Rounds outwards to whole pixels, so no soft edge is left outside the repaint.
    return area.getSmallestIntegerContainer();
}

// Hashes from the oldest point to the newest, so the ring's position alone does not change the
// key. Points at or under -59.5 dB all hash as the same pair; without that, the slow glide down to
// -60 would keep changing the key while nothing shows.
std::uint64_t CompGraph::movingKey() const
{
    ov::ui::KeyHash key;
    for (int j = 0; j < trailLength; ++j)
    {
        const auto& t = trail[(size_t) ((trailIndex + j) % trailLength)];
        const bool shown = t.inputDb > -59.5f;
        key.add (shown ? t.inputDb : -60.0f).add (shown ? t.gainReductionDb : 0.0f);
    }
    if (smoothedInputDb > -59.5f)
        key.add (smoothedInputDb).add (smoothedGainReductionDb);
    return key.value();
}

// Any further setting that curveSettings passes on has to be added here too, or the kept image
// would not follow it.
std::uint64_t CompGraph::curveKey() const
{
    ov::ui::KeyHash key;
    key.add (character).add (threshold).add (ratio).add (knee);
    for (float v : characterValues)
        key.add (v);
    return key.add (behind.currentKey()).value();
}

//==============================================================================
ovc::EngineSettings CompGraph::curveSettings() const
{
    ovc::EngineSettings s;
    s.character = character;
    s.thresholdDb = threshold;
    s.ratio = ratio;
    s.kneeDb = knee;
    s.attackMs = 10.0f;
    s.releaseMs = 100.0f;
    s.makeupDb = 0.0f;
    s.hpfHz = 80.0f;
    // Same order as characterIds in the constructor. Choice indices arrive as floats and are
    // rounded; the switch counts as on from 0.5.
    const auto& v = characterValues;
    s.vcaAttackIndex = juce::roundToInt (v[0]);
    s.vcaReleaseIndex = juce::roundToInt (v[1]);
    s.vcaAutoRelease = v[2] >= 0.5f;
    s.vcaRatioIndex = juce::roundToInt (v[3]);
    s.fetAttackMs = v[4];
    s.fetReleaseMs = v[5];
    s.fetRatioIndex = juce::roundToInt (v[6]);
    s.tubeAttackMs = v[7];
    s.tubeRecoveryIndex = juce::roundToInt (v[8]);
    s.tubeMode = juce::roundToInt (v[9]);
    return s;
}

double CompGraph::curveInputDb (int i)
{
    // 161 points make 160 steps of 0.375 dB: point 0 is -60, point 80 is -30 and point 160 is 0
    // dB.
    return -60.0 + 60.0 * i / (numCurvePoints - 1);
}

// Takes the timing from the caller, so that a whole curve can be drawn with the timing worked out
// once and not 161 times.
double CompGraph::curveOutputDb (int i, const ovc::CharacterTiming& timing) const
{
    const double in = curveInputDb (i);
    return in - ovc::staticGainReductionDb (character, timing, in, threshold);
}

double CompGraph::curveOutputDb (int i) const
{
    return curveOutputDb (i, ovc::characterTiming (character, curveSettings()));
}

juce::Rectangle<float> CompGraph::plotSquare() const
{
    // Leaves 34 px on the left and 14 px below for the labels, and 12 px of margin. For 300 by 300
    // the header ends at 26, the plot area runs from 30 to 274 and is 254 wide, so the side is 244
    // and the square starts at (39, 30). The max calls keep a very small component from giving
    // negative sizes.
    const int w = getWidth(), h = getHeight();
    const int headerBottom = 12 + std::min (std::max (h - 24, 0), 14);
    int top = headerBottom;
    const int bottom = h - 12 - 14;
    top += std::min (std::max (bottom - top, 0), 4);
    const float areaW = (float) std::max (w - 12 - 34, 0), areaH = (float) std::max (bottom - top, 0);
    const float side = std::min (areaW, areaH);
    return {34.0f + (areaW - side) * 0.5f, (float) top + (areaH - side) * 0.5f, side, side};
}

// Not limited to the square, unlike yOf: -15 dB lies at three quarters of the width, and an input
// of +6 dB lands a tenth of the width beyond the right edge.
float CompGraph::xOf (double v) const
{
    const auto sq = plotSquare();
    return sq.getX() + sq.getWidth() * (float) ((v + 60.0) / 60.0);
}

float CompGraph::yOf (double v) const
{
    const auto sq = plotSquare();
    // Limited to the plot, so an output under -60 dB runs along the bottom edge. Higher levels
    // give smaller y values.
    return sq.getBottom() - sq.getHeight() * (float) ((juce::jlimit (-60.0, 0.0, v) + 60.0) / 60.0);
}

//==============================================================================
void CompGraph::paintFace (juce::Graphics& g)
{
    if (behind)
        ov::ui::paintParentBehindEdges (g, *this, 10, behind.paint);
    const auto& p = *ov::ui::activePalette;
    const int w = getWidth(), h = getHeight();
    drawWell (g, getLocalBounds().toFloat(), 10.0f);

    const juce::Rectangle<int> headerRow (12, 12, std::max (w - 24, 0),
                                          std::min (std::max (h - 24, 0), 14));
    drawMonoText (g, "TRANSFER", headerRow, p.entry (12), 9.5f, juce::Justification::centredLeft);
    // Guards the array index, as character is a public field.
    if (character >= 0 && character <= 4)
        drawMonoText (g, ovc::characterNames()[character].toUpperCase(), headerRow, p.entry (18),
                      9.5f, juce::Justification::centredRight);

    const auto sq = plotSquare();
    const float x0 = sq.getX(), y0 = sq.getY(), x1 = sq.getRight(), y1 = sq.getBottom();

    g.setColour (p.entry (27));
    for (int v : {-48, -36, -24, -12})
    {
        g.fillRect (juce::Rectangle<float> (xOf (v), y0, 1.0f, sq.getHeight()));
        g.fillRect (juce::Rectangle<float> (x0, yOf (v), sq.getWidth(), 1.0f));
    }
    g.setColour (p.entry (28));
    g.drawRect (sq, 1.0f);

    g.setFont (ov::ui::monoFont (8.5f).withExtraKerningFactor (0.12f));
    g.setColour (p.entry (12).withAlpha ((juce::uint8) 153));
    for (int v : {-48, -24})
    {
        const auto text = minusSign + juce::String (-v);
        g.drawText (text, juce::Rectangle<float> (xOf (v) - 14.0f, y1 + 2.0f, 28.0f, 11.0f),
                    juce::Justification::centred, false);
        g.drawText (text, juce::Rectangle<float> (x0 - 24.0f, yOf (v) - 6.0f, 21.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    g.setColour (p.entry (18).withAlpha ((juce::uint8) 46));
    g.drawLine (x0, y1, x1, y0, 1.0f);

    const auto timing = ovc::characterTiming (character, curveSettings());
    // The knee band is centred on the threshold: -18 dB with a 6 dB knee shades -21 to -15. Its
    // ends are limited to the plot, so at -2 dB the band runs from -5 to 0. The knee comes from
    // the timing, which is the character's own and may differ from the cached parameter.
    if (timing.kneeDb > 0.05)
    {
        const float left = xOf (juce::jlimit (-60.0, 0.0, threshold - timing.kneeDb * 0.5));
        const float right = xOf (juce::jlimit (-60.0, 0.0, threshold + timing.kneeDb * 0.5));
        g.setColour (p.entry (18).withAlpha ((juce::uint8) 18));
        g.fillRect (juce::Rectangle<float> (left, y0, right - left, sq.getHeight()));
    }

    g.setColour (p.entry (18).withAlpha ((juce::uint8) 140));
    g.fillRect (juce::Rectangle<float> (xOf (threshold), y0, 1.0f, sq.getHeight()));

    juce::Path curve;
    for (int i = 0; i < numCurvePoints; ++i)
    {
        const juce::Point<float> pt (xOf (curveInputDb (i)), yOf (curveOutputDb (i, timing)));
        if (i == 0)
            curve.startNewSubPath (pt);
        else
            curve.lineTo (pt);
    }

    if (ov::ui::glowEnabled)
    {
        juce::Path outline;
        // The cache works on filled shapes, so the open curve is first turned into the outline of
        // a 3 px stroke.
        curveStroke (3.0f).createStrokedPath (outline, curve);
        const auto glow = ov::ui::GlowCache::shared().find (outline, 0.0f, p.entry (17), 1.0f, 16);
        // JUCE draws an image at the current colour's opacity: the glow has always shown at the
        // threshold line's (140 of 255), and keeps that look.
        g.setColour (p.entry (18).withAlpha ((juce::uint8) 140));
        g.drawImageAt (glow.image, glow.origin.x, glow.origin.y);
        ++glowImageBuilds;
    }

    // Drawn after the glow, so the line stays crisp on top of it.
    g.setColour (p.entry (29));
    g.strokePath (curve, curveStroke (2.0f));
}

void CompGraph::paint (juce::Graphics& g)
{
    const auto& p = *ov::ui::activePalette;
    // The layer may be opaque only with a backdrop set, because only then does paintFace paint
    // behind the well's edges.
    face.setOpaque ((bool) behind);
    face.draw (g, getLocalBounds(), curveKey());

    for (int j = 1; j < trailLength; ++j)
    {
        const auto& a = trail[(size_t) ((trailIndex + j - 1) % trailLength)];
        const auto& b = trail[(size_t) ((trailIndex + j) % trailLength)];
        // One hidden end drops the whole segment, so the trail breaks off at the floor and draws
        // no line up from it.
        if (a.inputDb <= -59.5f || b.inputDb <= -59.5f)
            continue;
        // Grows towards the newest segment, from 1/45 to 44/45. Opacity therefore rises from about
        // 0.05 to 0.39 and thickness from about 1.5 to 3 px.
        const float age = (float) j / trailLength;
        const juce::Line<float> segment (pointOf (a), pointOf (b));
        const float thickness = 1.5f + 1.5f * age;
        // Clipped to the segment's own pixels: JUCE makes a line's edge table as tall as the
        // clip, and the trail's repaint spans all of its segments.
        juce::Graphics::ScopedSaveState saved (g);
        if (!g.reduceClipRegion (juce::Rectangle<float> (segment.getStart(), segment.getEnd())
                                     .expanded (thickness + 1.0f)
                                     .getSmallestIntegerContainer()))
            continue;
        g.setColour (p.entry (18).withAlpha (0.05f + 0.35f * age * age));
        g.drawLine (segment, thickness);
    }

    if (smoothedInputDb > -59.5f)
    {
        const auto centre = pointOf ({smoothedInputDb, smoothedGainReductionDb});
        const auto dot = juce::Rectangle<float> (9.0f, 9.0f).withCentre (centre);
        // The marker glides on every tick, but its glow is the same shape wherever it sits: kept
        // for the marker placed to a quarter pixel (16 images), whose blur differs from the exact
        // place's by far less than a level step.
        if (ov::ui::glowEnabled)
        {
            // 101.37 becomes 101.25: the glow sits at most an eighth of a pixel off on each axis,
            // while the dot itself is drawn at its exact place.
            auto quarter = [] (float v) { return std::round (v * 4.0f) * 0.25f; };
            juce::Path marker;
            marker.addEllipse (dot.withCentre ({quarter (centre.x), quarter (centre.y)}));
            ov::ui::GlowCache::shared().draw (g, marker, 0.0f, p.entry (18), 1.0f, 10);
        }
        g.setColour (p.entry (18));
        g.fillEllipse (dot);
        g.setColour (p.entry (4));
        g.drawEllipse (dot, 1.2f);
    }
}
} // namespace ovcui
