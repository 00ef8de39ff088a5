// How the transient graph draws its view. Bars of one colour are gathered and filled in one
// call: columns never overlap, so the picture is that of drawing them one by one.

#include "graph/GraphStyle.h"
#include "graph/TransientGraph.h"

#include <ov_ui/Palette.h>

#include <algorithm>
#include <cmath>

namespace ov::ui::graph
{

namespace
{
const juce::String& dot()
{
    // fromUTF8 is needed because juce::String's plain char constructor expects ASCII; being
    // static, the text is converted once.
    static const juce::String text = juce::String::fromUTF8 (" \xc2\xb7 ");
    return text;
}

const juce::String& minus()
{
    static const juce::String text = juce::String::fromUTF8 ("\xe2\x88\x92");
    return text;
}

float widthOf (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

const char* channelName (std::int32_t channel)
{
    // Any value other than both or right reads as "L".
    return channel == channelBoth ? "BOTH" : (channel == channelRight ? "R" : "L");
}

// A 1-px vertical bar from row top to row bottom, inclusive.
void addBar (juce::RectangleList<int>& list, int x, int top, int bottom)
{
    if (bottom < top)
        std::swap (top, bottom);
    // Both rows count, so 10 to 14 is 5 pixels high and a column whose extremes share a row still
    // shows 1 pixel. Adding without merging skips the overlap search, which is sound because the
    // callers' bars do not overlap.
    list.addWithoutMerging ({x, top, 1, bottom - top + 1});
}

// A 1-px dashed line along a pixel row or column, starting with a dash: the pixels of JUCE's
// drawDashedLine through the pixel centres, without a path per dash.
void addDashes (juce::RectangleList<int>& list, int x, int y, int length, bool vertical, int on,
                int off)
{
    for (int at = 0; at < length; at += on + off)
    {
        // The last dash is cut at the end of the line: length 8 with 3 on and 3 off gives dashes
        // of 3 and 2.
        const int n = std::min (on, length - at);
        list.addWithoutMerging (vertical ? juce::Rectangle<int> (x, y + at, 1, n)
                                         : juce::Rectangle<int> (x + at, y, n, 1));
    }
}
} // namespace

//==============================================================================
juce::Rectangle<float> TransientGraph::gainLabelBounds (const juce::String& text, float y) const
{
    // The box starts 4 pixels right of the wave plot and is centred on y. Its width is capped at
    // 36, so a long text cannot widen the axis column.
    const auto w = std::min (widthOf (monoFont (9.0f), text) + 2.0f, 36.0f);
    return {(float) (wavePlot.getRight() + 4), y - 6.0f, w, 12.0f};
}

std::vector<TransientGraph::AxisLabel> TransientGraph::gainAxisLabels() const
{
    double r = model.view.gainRangeDb;
    // The step is chosen to give five lines at the usual ranges: 24 dB gives -24, -12, 0, 12, 24
    // and 6 dB gives -6, -3, 0, 3, 6. A range of zero or less falls back to 12 dB in steps of 6.
    double step = r >= 24.0 ? 12.0 : (r >= 12.0 ? 6.0 : 3.0);
    if (r <= 0.0)
    {
        r = 12.0;
        step = 6.0;
    }
    std::vector<AxisLabel> labels;
    // The 0.01 of slack keeps the top line when repeated adding lands slightly above r.
    for (double value = -r; value <= r + 0.01; value += step)
    {
        const auto text =
            std::abs (value) < 0.01 ? juce::String ("0 dB") : formatNumber (value, 0, true);
        // Half a pixel is added because gainRow gives a pixel row and the label should centre on
        // the middle of the line drawn there.
        labels.push_back (
            {value, text, gainLabelBounds (text, (float) gainRow ((float) value) + 0.5f)});
    }
    return labels;
}

std::vector<TransientGraph::TimeTick> TransientGraph::timeAxisTicks() const
{
    std::vector<TimeTick> ticks;
    const auto& v = model.view;
    if (v.empty || v.sampleRate <= 0.0 || v.end <= v.start)
        return ticks;

    const double span = (double) (v.end - v.start) * 1000.0 / v.sampleRate;
    // Spans above 40 ms use the fixed table: 1000 ms takes steps of 100 and 500 ms steps of 50.
    // Shorter ones take the largest listed step that fits at least four times, so 30 ms takes 5,
    // since 10 fits only three times. This initial 0.01 remains when even 0.02 does not fit four
    // times, below 0.08 ms.
    double step = 0.01;
    if (span > 2500.0)
        step = 1000.0;
    else if (span > 1200.0)
        step = 500.0;
    else if (span > 600.0)
        step = 100.0;
    else if (span > 300.0)
        step = 50.0;
    else if (span > 120.0)
        step = 25.0;
    else if (span > 40.0)
        step = 10.0;
    else
        for (double s :
             {1000.0, 500.0, 100.0, 50.0, 25.0, 10.0, 5.0, 2.0, 1.0, 0.5, 0.2, 0.1, 0.05, 0.02})
            if (span / s >= 4.0)
            {
                step = s;
                break;
            }
    const bool seconds = step >= 1000.0;
    // Just enough decimals for neighbouring labels to differ: none for a step of 5, one for 0.5,
    // two for 0.05.
    const int decimals = seconds || step >= 1.0 ? 0 : (step >= 0.1 ? 1 : 2);

    // Ticks are whole multiples of the step, so labels stay round wherever the view begins: -50 to
    // 450 ms in steps of 50 runs from i = -1 to 9.
    const auto first = (long long) std::ceil (v.sampleToMs (v.start) / step);
    // At most 64 ticks are made, whatever the span and step turn out to be.
    const auto last = std::min ((long long) std::floor (v.sampleToMs (v.end) / step), first + 63);
    for (auto i = first; i <= last; ++i)
    {
        double t = (double) i * step;
        // Converts the tick back to an absolute sample through the view's origin, in signed
        // arithmetic, so that a time before sample 0 can be clamped instead of wrapping.
        const auto at = std::llround (t * v.sampleRate / 1000.0 + (double) v.origin);
        const auto sample = (std::uint64_t) std::max<long long> (0, at);
        const int x = wavePlot.getX() + (int) std::floor (v.columnPosition (sample));
        // A tick exactly at the view's end can fall one pixel past the plot and is dropped.
        if (x < wavePlot.getX() || x >= wavePlot.getRight())
            continue;
        if (std::abs (t) < step / 2.0)
            t = 0.0;
        ticks.push_back ({t, sample, x, formatNumber (seconds ? t / 1000.0 : t, decimals)});
    }
    // The unit goes on the last tick that was kept, so it shows once and at the right.
    if (!ticks.empty())
        ticks.back().label << " " << (seconds ? "s" : "ms");
    return ticks;
}

// Splits the columns into stretches that drawGain can stroke as one line. A new run begins where
// the sign of the mean gain changes, after a column without data, or at a stream break. Means of
// +2, +1, -1, -1, +3 give runs 0 to 1, 2 to 3 and 4 to 4.
std::vector<TransientGraph::GainRun> TransientGraph::gainRuns() const
{
    const auto& v = model.view;
    std::vector<char> breakAt (v.columns.size(), 0);
    // A break on the view's first sample separates nothing shown, and one at its end has no column
    // to mark, so both are passed over.
    for (auto b : v.streamBreaks)
        if (b > v.start && b < v.end)
            breakAt[(size_t) v.sampleToColumn (b)] = 1;

    std::vector<GainRun> runs;
    for (int k = 0; k < (int) v.columns.size(); ++k)
    {
        const auto& c = v.columns[(size_t) k];
        if (!c.hasData)
            continue;
        // Zero gain counts as boost, the same rule drawGain uses for its bars; the two must agree
        // or line and bar would differ in colour.
        const bool boost = c.gainMean >= 0.0f;
        if (!runs.empty() && runs.back().last == k - 1 && runs.back().boost == boost &&
            breakAt[(size_t) k] == 0)
            runs.back().last = k;
        else
            runs.push_back ({k, k, boost});
    }
    return runs;
}

// Makes a separate pass for each of the four off-scale kinds, so marks come out grouped by kind
// and from left to right within it. offScaleLayout places texts in this order, which gives wave
// marks the first claim on space.
std::vector<TransientGraph::OffScaleMark> TransientGraph::offScaleMarks() const
{
    const auto& cols = model.view.columns;
    const int n = (int) cols.size();
    std::vector<OffScaleMark> marks;
    for (std::uint8_t bit : {GraphColumn::waveAbove, GraphColumn::waveBelow, GraphColumn::gainAbove,
                             GraphColumn::gainBelow})
    {
        // For the waveform the extreme is the further of input and output, so the value shown may
        // come from either.
        auto extremeOf = [bit] (const GraphColumn& c)
        {
            switch (bit)
            {
                case GraphColumn::waveAbove:
                    return std::max (c.outMax, c.inMax);
                case GraphColumn::waveBelow:
                    return std::min (c.outMin, c.inMin);
                case GraphColumn::gainAbove:
                    return c.gainMax;
                default:
                    return c.gainMin;
            }
        };
        auto marked = [&] (int k)
        { return cols[(size_t) k].hasData && (cols[(size_t) k].offScale & bit) != 0; };
        const bool above = bit == GraphColumn::waveAbove || bit == GraphColumn::gainAbove;
        for (int k = 0; k < n; ++k)
        {
            if (!marked (k))
                continue;
            OffScaleMark m{bit, k, k, extremeOf (cols[(size_t) k])};
            // The distance is measured from the last marked column, not the first, so a group can
            // grow as long as its gaps stay within 12. Marked columns 10, 20 and 33 give one mark
            // for 10 to 20 and another for 33, which lies 13 away.
            for (int j = k + 1; j < n && j - m.last <= 12; ++j)
                if (marked (j))
                {
                    m.last = j;
                    const auto e = extremeOf (cols[(size_t) j]);
                    m.extreme = above ? std::max (m.extreme, e) : std::min (m.extreme, e);
                }
            marks.push_back (m);
            // Continues after the group; the loop's increment then moves to the first column not
            // yet looked at as a start.
            k = m.last;
        }
    }
    return marks;
}

//==============================================================================
juce::String TransientGraph::headerText() const
{
    const auto& v = model.view;
    const double rate = v.sampleRate;
    // Without a sample rate a length cannot be converted, so the chosen SCROLL window stands in.
    auto lengthMs = [&] (std::uint64_t samples)
    { return rate > 0.0 ? (double) samples * 1000.0 / rate : model.windowMs; };
    const auto viewLength = v.end > v.start ? v.end - v.start : 0;

    juce::String text;
    if (v.mode == viewFreeze)
    {
        const auto pictureLength =
            v.pictureEnd > v.pictureStart ? v.pictureEnd - v.pictureStart : 0;
        // The view counts as zoomed when either edge lies inside the picture; otherwise the short
        // "captured" text is used.
        if (v.start > v.pictureStart || v.end < v.pictureEnd)
        {
            juce::String length;
            // Up to 64 samples the length reads as a sample count. Above that, precision follows
            // size: at 48 kHz 4800 samples read "100 ms", 600 read "12.5 ms" and 96 read "2.00
            // ms".
            if (viewLength > 64)
            {
                const double ms = lengthMs (viewLength);
                if (ms >= 100.0)
                    length = juce::String ((juce::int64) std::llround (ms)) + " ms";
                else
                    length = juce::String (ms, ms >= 10.0 ? 1 : 2) + " ms";
            }
            else
            {
                length = juce::String ((juce::int64) viewLength) + " samples";
            }
            // Picture length over view length: 24000 over 4800 reads "x5.0", while 24000 over 1000
            // is past 10 and reads "x24".
            const double factor =
                viewLength > 0 ? (double) pictureLength / (double) viewLength : 1.0;
            const auto factorText = factor >= 10.0
                                        ? juce::String ((juce::int64) std::llround (factor))
                                        : juce::String (factor, 1);
            text << "FROZEN" << dot() << length << " of "
                 << formatWindow (std::round (lengthMs (pictureLength))) << dot() << "ZOOM x"
                 << factorText;
        }
        else
        {
            text << "FROZEN" << dot() << formatWindow (std::round (lengthMs (viewLength)))
                 << " captured";
        }
    }
    else if (v.mode == viewTrigger)
    {
        // Fixed text that has to match the 50 ms before and 450 ms after that
        // GraphModel::advanceTrigger asks for; change them together.
        text << "500 ms" << dot() << "TRIGGERED ON ATTACK (" << minus() << "50 ms)";
    }
    else
    {
        text << formatWindow (model.windowMs) << dot() << "SCROLL";
    }
    text << dot() << "CHANNEL " << channelName (v.channel);
    return text;
}

// Takes its space off the right end of remaining and leaves the rest for the next call, so items
// appear in the reverse of the order in which they are drawn.
void TransientGraph::drawLegendItem (juce::Graphics& g, juce::Rectangle<int>& remaining,
                                     const juce::String& symbol, const juce::String& name,
                                     juce::Colour colour) const
{
    const auto font = monoFont (10.0f);
    // The 20 pixels are 12 for the symbol and 8 of slack for the name. When space runs out the
    // item shrinks to what is left, down to nothing.
    const int w = std::min ((int) std::ceil (widthOf (font, name)) + 20, remaining.getWidth());
    auto item = remaining.removeFromRight (w);
    g.setFont (font);
    g.setColour (colour);
    g.drawText (symbol, item.removeFromLeft (std::min (w, 12)), juce::Justification::centred,
                false);
    g.setColour (graphColours().label);
    g.drawText (name, item, juce::Justification::centredLeft, false);
    remaining.removeFromRight (std::min (8, remaining.getWidth()));
}

void TransientGraph::drawGrids (juce::Graphics& g, const std::vector<TimeTick>& ticks,
                                const std::vector<AxisLabel>& gainLabels) const
{
    const auto& c = graphColours();
    const auto& v = model.view;

    g.setColour (c.grid);
    // Both plots' vertical lines are gathered so that one fill draws them; the wave and gain plots
    // get separate pieces, leaving the space between them free.
    juce::RectangleList<int> gridLines;
    for (const auto& t : ticks)
    {
        gridLines.addWithoutMerging ({t.x, wavePlot.getY(), 1, wavePlot.getHeight()});
        gridLines.addWithoutMerging ({t.x, gainPlot.getY(), 1, gainPlot.getHeight()});
    }
    g.fillRectList (gridLines);
    g.setColour (c.tick);
    for (const auto& t : ticks)
        g.fillRect (t.x, gainPlot.getBottom() - 3, 1, 3);

    // Amplitude lines at fixed fractions of the plot, whatever the zoom.
    const float scale = v.amplitudeScale;
    for (float f : {1.0f, 0.5f, 0.25f, 0.0f, -0.25f, -0.5f, -1.0f})
    {
        const int y = amplitudeToY (f * scale);
        g.setColour (f == 0.0f ? c.zeroLine : c.grid);
        // Zero and full scale are solid lines, the quarter and half lines dashed.
        if (f == 0.0f || std::abs (f) == 1.0f)
        {
            g.fillRect (wavePlot.getX(), y, wavePlot.getWidth(), 1);
        }
        else
        {
            juce::RectangleList<int> dashes;
            addDashes (dashes, wavePlot.getX(), y, wavePlot.getWidth(), false, 2, 4);
            g.fillRectList (dashes);
        }
    }

    g.setColour (c.plotSeparator);
    g.fillRect (gainPlot.getX(), gainPlot.getY() - 7, gainPlot.getWidth(), 1);
    for (const auto& l : gainLabels)
    {
        // The zero line is found with a tolerance because the values were built by repeated
        // adding.
        g.setColour (std::abs (l.value) < 0.01 ? c.zeroDbLine : c.grid);
        g.fillRect (gainPlot.getX(), gainRow ((float) l.value), gainPlot.getWidth(), 1);
    }

    // Axis labels.
    g.setFont (monoFont (9.0f));
    g.setColour (c.tick);
    for (float f : {1.0f, 0.5f, 0.25f})
    {
        // With a scale of 1 the labels read about 0, -6 and -12; with 0.5 they read -6, -12 and
        // -18. The limit of -100 keeps a scale of 0 from giving minus infinity.
        const auto dB = std::max (20.0 * std::log10 ((double) (f * scale)), -100.0);
        const auto text = formatNumber (dB, 0);
        // The same level is written above and below the zero line, since dB tells the size of a
        // sample and not its sign.
        for (float sign : {1.0f, -1.0f})
            g.drawText (text, gainLabelBounds (text, (float) amplitudeToY (sign * f * scale)),
                        juce::Justification::centredLeft, false);
    }
    // The unit sits on the zero line, where a level would have no finite value.
    g.drawText ("dBFS", gainLabelBounds ("dBFS", (float) amplitudeToY (0.0f)),
                juce::Justification::centredLeft, false);
    for (const auto& l : gainLabels)
        g.drawText (l.text, l.box, juce::Justification::centredLeft, false);

    for (const auto& t : ticks)
        g.drawText (t.label, timeLabelBounds (t), juce::Justification::centred, false);
}

juce::Rectangle<int> TransientGraph::timeLabelBounds (const TimeTick& t) const
{
    const int w = (int) std::ceil (widthOf (monoFont (9.0f), t.label)) + 2;
    // Centred on the tick but held inside the plot. The inner max keeps the upper limit from
    // falling below the lower one when the label is wider than the plot, which std::clamp does not
    // allow.
    const int x = std::clamp (t.x - w / 2, wavePlot.getX(),
                              std::max (wavePlot.getX(), wavePlot.getRight() - w));
    return {x, gainPlot.getBottom() - 14, w, 10};
}

// Collects the bars of all columns first and fills them by colour afterwards: input, then output
// over it, then gaps and stream breaks across both plots.
void TransientGraph::drawWaveform (juce::Graphics& g) const
{
    const auto& c = graphColours();
    const auto& v = model.view;
    const int n = (int) v.columns.size();
    const bool outputOpaque = c.output.isOpaque();
    int firstData = -1, lastData = -1;
    juce::RectangleList<int> in, out, gaps;
    // Room for every bar at once: grown a bar at a time, the lists reallocate as they fill.
    out.ensureStorageAllocated (n);
    // With an opaque output one column can need two input bars, one above and one below the
    // output.
    in.ensureStorageAllocated (outputOpaque ? 2 * n : n);
    for (int k = 0; k < n; ++k)
    {
        const auto& col = v.columns[(size_t) k];
        if (!col.hasData)
            continue;
        const int x = wavePlot.getX() + k;
        const int inTop = amplitudeToY (col.inMax), inBottom = amplitudeToY (col.inMin);
        const int outTop = amplitudeToY (col.outMax), outBottom = amplitudeToY (col.outMin);
        addBar (out, x, outTop, outBottom);
        if (!outputOpaque)
        {
            addBar (in, x, inTop, inBottom);
        }
        else
        {
            // An opaque output bar hides the input under it: only what shows is filled.
            const int lo = std::min (outTop, outBottom), hi = std::max (outTop, outBottom);
            const int top = std::min (inTop, inBottom), bottom = std::max (inTop, inBottom);
            // Input on rows 20 to 60 with output on 30 to 50 leaves bars 20 to 29 and 51 to 60.
            // The min and max in these two calls also cover an input lying wholly above or below
            // the output, where the bar must stop at the input's own edge.
            if (top < lo)
                addBar (in, x, top, std::min (bottom, lo - 1));
            if (bottom > hi)
                addBar (in, x, std::max (top, hi + 1), bottom);
        }
        firstData = firstData < 0 ? k : firstData;
        lastData = k;
    }
    // Only holes between the first and last columns with data are shaded; the empty ends of a view
    // are left plain. With no data at all both indices are -1 and the loop does not run.
    for (int k = firstData + 1; k < lastData; ++k)
        if (!v.columns[(size_t) k].hasData)
            gaps.addWithoutMerging (
                {wavePlot.getX() + k, wavePlot.getY(), 1, gainPlot.getBottom() - wavePlot.getY()});
    g.setColour (c.input);
    g.fillRectList (in);
    g.setColour (c.output);
    g.fillRectList (out);
    g.setColour (c.gap);
    g.fillRectList (gaps);

    if (v.end > v.start)
    {
        g.setColour (c.label.withAlpha ((juce::uint8) 153));
        for (auto b : v.streamBreaks)
        {
            // The unsigned difference is read as signed, so a break before the view's start lands
            // left of the plot instead of at a huge column.
            const auto x = wavePlot.getX() +
                           (int) std::floor ((double) n * (double) (std::int64_t) (b - v.start) /
                                             (double) (v.end - v.start));
            g.fillRect (x, wavePlot.getY(), 1, gainPlot.getBottom() - wavePlot.getY());
        }
    }
}

void TransientGraph::addGainLine (juce::Path& path, const std::vector<juce::Point<float>>& points)
{
    // Height of the last point put into the path, not of the last one visited. Comparing with it
    // keeps a slow drift from being dropped step by step. Heights 5, 5, 5, 7 keep points 0, 2 and
    // 3: point 2 stays because the next one differs, so the slope starts at the right column.
    float level = 0.0f;
    for (size_t k = 0; k < points.size(); ++k)
    {
        const auto p = points[k];
        // A point level with the last one added and with the next adds nothing to the line
        // (within 1/512 of a row): left out, the stroke looks the same, and a steady gain
        // strokes a few segments instead of one per column.
        if (k > 0 && k + 1 < points.size() && std::abs (p.y - level) < 1.0f / 512.0f &&
            std::abs (points[k + 1].y - level) < 1.0f / 512.0f)
            continue;
        if (k == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        level = p.y;
    }
}

// Draws two layers: faint bars from each column's lowest to highest gain, then a strong line
// through the means. Boost is a solid line and cut a dashed one, so they differ in more than
// colour.
void TransientGraph::drawGain (juce::Graphics& g) const
{
    const auto& c = graphColours();
    const auto& v = model.view;
    juce::RectangleList<int> boostBars, cutBars;
    boostBars.ensureStorageAllocated ((int) v.columns.size());
    cutBars.ensureStorageAllocated ((int) v.columns.size());
    for (int k = 0; k < (int) v.columns.size(); ++k)
    {
        const auto& col = v.columns[(size_t) k];
        // The mean alone picks the colour, so a column whose range crosses zero still gets a
        // single bar in one colour.
        if (col.hasData)
            addBar (col.gainMean >= 0.0f ? boostBars : cutBars, wavePlot.getX() + k,
                    gainRow (col.gainMax), gainRow (col.gainMin));
    }
    g.setColour (c.boost.withAlpha ((juce::uint8) 71));
    g.fillRectList (boostBars);
    g.setColour (c.cut.withAlpha ((juce::uint8) 71));
    g.fillRectList (cutBars);

    juce::Path boostPath, cutPath;
    std::vector<juce::Point<float>> points;
    for (const auto& run : gainRuns())
    {
        points.clear();
        // Points sit at the middle of their pixel column, hence the half pixel, so the line runs
        // centred over the bars.
        for (int k = run.first; k <= run.last; ++k)
            points.push_back (
                {(float) (wavePlot.getX() + k) + 0.5f, gainToY (v.columns[(size_t) k].gainMean)});
        addGainLine (run.boost ? boostPath : cutPath, points);
    }
    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::mitered,
                                       juce::PathStrokeType::butt);
    g.setColour (c.boost);
    g.strokePath (boostPath, stroke);
    const float dashes[] = {5.0f, 2.0f};
    juce::Path dashed;
    // createDashedStroke already returns the outline of the dashes at the stroke's width, so the
    // result is filled and not stroked again. The lengths are 5 on and 2 off.
    stroke.createDashedStroke (dashed, cutPath, dashes, 2);
    g.setColour (c.cut);
    g.fillPath (dashed);
}

void TransientGraph::drawEventMarkers (juce::Graphics& g) const
{
    const auto& c = graphColours();
    const int top = wavePlot.getY(), height = gainPlot.getBottom() - wavePlot.getY();
    // Lines of one kind and confidence share a colour: filled together.
    juce::RectangleList<int> attacks, quietAttacks, sustains, quietSustains;
    for (const auto& e : model.view.events)
    {
        // Rounding down puts the line on a whole pixel column; groupCountBounds rounds the same
        // way, so a count stays 2 pixels right of its line.
        const int x = (int) std::floor (e.column) + wavePlot.getX();
        if (e.kind == GraphEvent::attack)
            (e.lowConfidence ? quietAttacks : attacks).addWithoutMerging ({x, top, 1, height});
        else
            addDashes (e.lowConfidence ? quietSustains : sustains, x, top, height, true, 3, 3);
    }
    g.setColour (c.attack.withAlpha ((juce::uint8) 140));
    g.fillRectList (attacks);
    g.setColour (c.attack.withAlpha ((juce::uint8) 51));
    g.fillRectList (quietAttacks);
    g.setColour (c.sustain);
    g.fillRectList (sustains);
    g.setColour (c.sustain.withAlpha ((juce::uint8) 76));
    g.fillRectList (quietSustains);

    g.setFont (monoFont (9.0f));
    const auto counts = groupCountBounds();
    // groupCountBounds makes a box for each event with a count above 1, in event order. This loop
    // must use the same test and order, or next would pick another event's box.
    size_t next = 0;
    for (const auto& e : model.view.events)
        if (e.count > 1)
        {
            g.setColour (e.kind == GraphEvent::attack ? c.attack : c.sustain);
            g.drawText (juce::String::fromUTF8 ("\xc3\x97") + juce::String (e.count),
                        counts[next++], juce::Justification::centredLeft, false);
        }
}

// Kept apart from the drawing because offScaleLayout also needs these boxes, to keep its texts and
// triangles off the counts.
std::vector<juce::Rectangle<int>> TransientGraph::groupCountBounds() const
{
    std::vector<juce::Rectangle<int>> boxes;
    for (const auto& e : model.view.events)
        if (e.count > 1)
            boxes.push_back (
                {(int) std::floor (e.column) + wavePlot.getX() + 2, wavePlot.getY(), 30, 10});
    return boxes;
}

namespace
{
const char* const gainCaption = "APPLIED GAIN (incl. MIX + OUTPUT)";
} // namespace

// Places labels and triangles in two passes. Labels are settled mark by mark, then triangles are
// tested against the finished set, so a label placed late can still remove a triangle found early.
TransientGraph::OffScaleLayout TransientGraph::offScaleLayout() const
{
    // The other texts drawn on the plots.
    std::vector<juce::Rectangle<int>> texts;
    if (const auto status = statusBounds(); !status.isEmpty())
        texts.push_back (status);
    for (const auto& count : groupCountBounds())
        texts.push_back (count);
    for (const auto& tick : timeAxisTicks())
        texts.push_back (timeLabelBounds (tick));

    // Each value text keeps clear of those, of the gain caption's row and of the texts placed
    // before it; a mark whose text would touch one shows its triangle alone.
    OffScaleLayout layout;
    const auto marks = offScaleMarks();
    const auto font = monoFont (9.0f);
    std::vector<juce::Rectangle<int>> occupied = texts;
    // The caption's row goes into occupied but not into texts: labels keep off it, while triangles
    // may lie under it.
    occupied.push_back ({gainPlot.getX(), gainPlot.getY(), 240, 12});
    std::vector<OffScaleTriangle> triangles;
    for (const auto& m : marks)
    {
        const bool wave = m.bit == GraphColumn::waveAbove || m.bit == GraphColumn::waveBelow;
        const bool above = m.bit == GraphColumn::waveAbove || m.bit == GraphColumn::gainAbove;
        const auto r = wave ? wavePlot : gainPlot;
        // Centre of the group's first and last columns: a mark from 10 to 20 points at column 15,
        // which need not be where the extreme occurred.
        const float cx = (float) (r.getX() + (m.first + m.last) / 2) + 0.5f;
        triangles.push_back (
            {juce::Rectangle<float> (
                 cx - 4.0f, above ? (float) r.getY() : (float) r.getBottom() - 6.0f, 8.0f, 6.0f),
             above});
        // Wave extremes are linear and are converted here: 1.5 is about 3.5 dBFS. The absolute
        // value serves negative extremes and the limit of -120 serves zero. Gain extremes are in
        // dB already.
        const auto text = wave ? formatDb ((float) std::max (
                                     20.0 * std::log10 (std::abs ((double) m.extreme)), -120.0)) +
                                     " dBFS"
                               : formatDb (m.extreme) + " dB";
        // Starts just clear of the mark's own triangle: with cx at 100.5 the triangle covers
        // pixels 96 to 104 and the text begins at 106.
        const juce::Rectangle<int> box ((int) cx + 6, above ? r.getY() : r.getBottom() - 10,
                                        (int) std::ceil (widthOf (font, text)) + 2, 10);
        // A text that would cross the plot's edge is dropped, not shifted, so a label stays beside
        // its own mark.
        const bool fits = box.getX() >= r.getX() && box.getY() >= r.getY() &&
                          box.getRight() <= r.getRight() && box.getBottom() <= r.getBottom();
        const bool free = std::none_of (occupied.begin(), occupied.end(),
                                        [&] (const auto& o) { return o.intersects (box); });
        if (fits && free)
        {
            layout.labels.push_back ({text, box});
            // Reserves the space at once, so that the labels of later marks are tested against
            // this one.
            occupied.push_back (box);
        }
    }

    // Nothing goes over a text: a triangle that would cover one (the status line, a group count,
    // a time label, the value of a mark beside it) is left out; that text tells of an over near
    // it. Under the gain caption, which names the plot, it stays.
    for (const auto& l : layout.labels)
        texts.push_back (l.box);
    for (const auto& t : triangles)
    {
        // Rounded outwards to whole pixels, because the triangle begins at half a pixel and its
        // soft edge could otherwise touch a text.
        const auto area = t.box.getSmallestIntegerContainer();
        if (std::none_of (texts.begin(), texts.end(),
                          [&] (const auto& o) { return o.intersects (area); }))
            layout.triangles.push_back (t);
    }
    return layout;
}

std::vector<TransientGraph::OffScaleLabel> TransientGraph::offScaleLabels() const
{
    return offScaleLayout().labels;
}

std::vector<TransientGraph::OffScaleTriangle> TransientGraph::offScaleTriangles() const
{
    return offScaleLayout().triangles;
}

void TransientGraph::drawOffScaleMarks (juce::Graphics& g) const
{
    // One layout serves both loops; calling offScaleLabels and offScaleTriangles would work it out
    // twice.
    const auto layout = offScaleLayout();
    g.setFont (monoFont (9.0f));
    g.setColour (graphColours().text);
    for (const auto& t : layout.triangles)
    {
        const auto& b = t.box;
        juce::Path triangle;
        if (t.pointsUp)
            triangle.addTriangle (b.getX(), b.getBottom(), b.getRight(), b.getBottom(),
                                  b.getCentreX(), b.getY());
        else
            triangle.addTriangle (b.getX(), b.getY(), b.getRight(), b.getY(), b.getCentreX(),
                                  b.getBottom());
        g.fillPath (triangle);
    }
    for (const auto& label : layout.labels)
        g.drawText (label.text, label.box, juce::Justification::centredLeft, false);
}

// FREEZE has its own text whatever the trigger is doing; otherwise capturing comes before waiting.
// An empty result means no status, which drawStatus and statusBounds both rely on.
juce::String TransientGraph::statusText() const
{
    const auto& v = model.view;
    juce::String text;
    if (v.mode == viewFreeze)
    {
        // The time is the picture's end in seconds of the sample count: 576000 at 48 kHz reads
        // "12.00 s". Without a rate it reads 0.
        text << "FROZEN at "
             << juce::String (v.sampleRate > 0.0 ? (double) v.pictureEnd / v.sampleRate : 0.0, 2)
             << " s";
        if (v.paramsChanged)
            text << " - PARAMETERS CHANGED IN VIEW";
    }
    else if (v.capturing)
    {
        text = "CAPTURING";
    }
    else if (v.armedWaiting)
    {
        text = "ARMED - WAITING FOR A HIT";
    }
    return text;
}

void TransientGraph::drawStatus (juce::Graphics& g) const
{
    const auto text = statusText();
    if (text.isEmpty())
        return;
    g.setFont (monoFont (10.0f));
    g.setColour (graphColours().text);
    // statusBounds repeats this rectangle and the font size to tell others where the text lies, so
    // a change here has to be made there too.
    g.drawText (text,
                juce::Rectangle<int> (wavePlot.getX(), wavePlot.getY() + 2,
                                      std::max (0, wavePlot.getWidth() - 4), 14),
                juce::Justification::centredRight, false);
}

juce::Rectangle<int> TransientGraph::statusBounds() const
{
    // With an empty view paint writes its message in the middle and does not call drawStatus, so
    // no space is reserved.
    const auto text = model.view.empty ? juce::String() : statusText();
    if (text.isEmpty())
        return {};
    const juce::Rectangle<int> row (wavePlot.getX(), wavePlot.getY() + 2,
                                    std::max (0, wavePlot.getWidth() - 4), 14);
    const int w = (int) std::ceil (widthOf (monoFont (10.0f), text)) + 2;
    // The text is right-aligned, so the box grows leftwards from the row's right edge; the
    // intersection trims it when the text is wider than the row.
    return row.withLeft (row.getRight() - w).getIntersection (row);
}

// Finds the text and place of the hover box for the current pointer. No lines means no box, which
// is what drawHover tests.
TransientGraph::HoverBox TransientGraph::hoverBox() const
{
    HoverBox h;
    if (hoverX < wavePlot.getX() || hoverX >= wavePlot.getRight())
        return h;
    h.lines = juce::StringArray::fromLines (hoverText (hoverX));
    // An empty text may come as no lines or as a single empty one; both give no box.
    if (h.lines.isEmpty() || (h.lines.size() == 1 && h.lines[0].isEmpty()))
        return {};
    const auto font = monoFont (10.0f);
    for (const auto& line : h.lines)
        h.textWidth = std::max (h.textWidth, (int) widthOf (font, line) + 1);
    // Flipped left near the right edge, but never out of the graph's left side: a column's
    // text is about as wide as the plot.
    const int tw = h.textWidth;
    // With the plot's right edge at 600, the pointer at 500 and text 120 wide, the right side
    // would need 642, so the box goes to 358. It is 132 wide and ends at 490, the same 10 pixels
    // from the pointer as on the other side.
    const int flipped = std::max (hoverX - tw - 22, wavePlot.getX());
    const int x = hoverX + tw + 22 > wavePlot.getRight() ? flipped : hoverX + 10;
    h.box = {(float) x, (float) wavePlot.getY() + 18.0f, (float) (tw + 12),
             (float) (h.lines.size() * 14 + 6)};
    return h;
}

HoverLook TransientGraph::hoverLook (const HoverBox& h) const
{
    const auto& c = graphColours();
    HoverLook look;
    look.box = h.box;
    look.lines = h.lines;
    // Must agree with the sizes in hoverBox: the 6 is half of its 12 extra pixels of width, and 21
    // is the box's top at 18 plus half of its 6 extra pixels of height. The row height of 14 is
    // shared too.
    look.firstRow = {(int) h.box.getX() + 6, wavePlot.getY() + 21};
    look.rowWidth = h.textWidth;
    look.rowHeight = 14;
    look.font = monoFont (10.0f);
    look.fill = c.background.withAlpha ((juce::uint8) 235);
    look.outline = c.outline;
    look.text = c.text;
    return look;
}

void TransientGraph::drawHover (juce::Graphics& g)
{
    const auto& c = graphColours();
    g.setColour (c.label.withAlpha ((juce::uint8) 153));
    // The pointer line is drawn before the text is looked at, so it shows even over a column that
    // has nothing to say.
    g.fillRect (hoverX, wavePlot.getY(), 1, gainPlot.getBottom() - wavePlot.getY());

    // The box the last rebuild found, when it was made for this pointer.
    const auto h = rebuiltHoverX == hoverX ? rebuiltHover : hoverBox();
    if (h.lines.isEmpty())
        return;
    hoverCard.draw (g, hoverLook (h));
}

void TransientGraph::drawPanelRow (juce::Graphics& g, juce::Rectangle<int>& area,
                                   const juce::String& text, juce::Colour colour, float fontSize,
                                   int rowHeight, bool draw) const
{
    // The row is taken off the area even when nothing is drawn. drawStatsPanel runs once for
    // captions and once for values, and this keeps both passes on the same rows.
    const auto row = area.removeFromTop (std::min (rowHeight, area.getHeight()));
    if (!draw)
        return;
    g.setFont (monoFont (fontSize));
    g.setColour (colour);
    g.drawText (text, row, juce::Justification::centred, false);
}

TransientGraph::StatsValues TransientGraph::statsValues() const
{
    const auto& v = model.view;
    StatsValues values;
    // Set before the test for an empty view, so the lamp can be lit while the numbers show "--".
    // It is lit by a recent over or by one inside the view.
    values.over = model.latestSample() < model.overUntil || v.over;
    if (v.empty)
    {
        values.boost = values.cut = values.peak = "--";
        return values;
    }
    // Silence has no finite level, so a peak of 0 reads as -120, the same floor that applies to
    // very small peaks.
    const auto peakDb =
        v.outPeak > 0.0f ? std::max (20.0 * std::log10 ((double) v.outPeak), -120.0) : -120.0;
    values.boost = formatDb (v.maxBoostDb);
    values.cut = formatDb (v.maxCutDb);
    values.peak = formatDb ((float) peakDb) + " dBFS";
    return values;
}

// Runs in two passes over the same layout: paintFace calls it with card set for background,
// captions and separators, and paint calls it without for the values and the lamp. A row added for
// one pass must be taken off in the other as well.
void TransientGraph::drawStatsPanel (juce::Graphics& g, bool card) const
{
    const auto& c = graphColours();
    const auto& v = model.view;
    if (card)
    {
        const auto panel = statsPanel.toFloat();
        g.setColour (c.background);
        g.fillRoundedRectangle (panel, 10.0f);
        g.setColour (c.outline);
        g.drawRoundedRectangle (panel.reduced (0.5f), 10.0f, 1.0f);
    }

    // The rows add up to 168 pixels, lamp included, so with 10 of margin above and below a panel
    // needs 188 to show everything. In a shorter one the lower rows shrink first.
    auto inner = juce::Rectangle<int> (statsPanel.getX() + 8, statsPanel.getY() + 10,
                                       std::max (0, statsPanel.getWidth() - 16),
                                       std::max (0, statsPanel.getHeight() - 20));
    auto separator = [&]
    {
        // Takes its 9 pixels in both passes and draws the line only with the card.
        const auto row = inner.removeFromTop (std::min (9, inner.getHeight()));
        if (!card)
            return;
        g.setColour (c.outline);
        g.fillRect (inner.getX(), row.getY() + (row.getHeight() - 1) / 2, inner.getWidth(), 1);
    };
    const auto values = card ? StatsValues{} : statsValues();
    // The captions are the card's, the values not.
    drawPanelRow (g, inner, "MAX BOOST", c.label, 10.0f, 14, card);
    drawPanelRow (g, inner, values.boost, c.boost, 17.0f, 22, !card);
    drawPanelRow (g, inner, "dB, this view", c.label, 9.0f, 12, card);
    separator();
    drawPanelRow (g, inner, "MAX CUT", c.label, 10.0f, 14, card);
    drawPanelRow (g, inner, values.cut, c.cut, 17.0f, 22, !card);
    drawPanelRow (g, inner, "dB, this view", c.label, 9.0f, 12, card);
    separator();
    drawPanelRow (g, inner, "OUT PEAK", c.label, 9.0f, 12, card);
    drawPanelRow (g, inner, values.peak, c.output, 13.0f, 18, !card);
    if (card)
        return;

    inner.removeFromTop (std::min (4, inner.getHeight()));
    const auto lampRow = inner.removeFromTop (std::min (20, inner.getHeight()));
    // The lamp keeps its height of 20 and stays centred on a shortened row: with 10 pixels left it
    // starts 5 above the row.
    const int top = lampRow.getY() - (20 - lampRow.getHeight()) / 2;
    const juce::Rectangle<float> lamp ((float) (inner.getCentreX() - 32), (float) top, 64.0f,
                                       20.0f);
    const bool lit = values.over;
    g.setColour (lit ? c.overOnFill : c.background);
    g.fillRoundedRectangle (lamp, 4.0f);
    g.setColour (lit ? c.overOn : c.outline);
    g.drawRoundedRectangle (lamp, 4.0f, 1.0f);
    g.setFont (monoFont (10.0f));
    g.setColour (lit ? c.overOnText : c.overOffText);
    g.drawText ("OVER", lamp, juce::Justification::centred, false);
}

//==============================================================================
void TransientGraph::paintBehind (juce::Graphics& g) const
{
    // The rounded cards leave the editor's paint showing at their corners, a shade of it along
    // their edges, and all of it in the gap between them.
    juce::RectangleList<int> under (getLocalBounds());
    for (const auto& r : {plotArea, statsPanel})
    {
        if (r.isEmpty())
            continue;
        // Takes out each card's inside but keeps a 2-pixel rim, where the smoothed edge lets what
        // lies behind show through.
        under.subtract (r.reduced (2));
        // Corner squares of 11 pixels cover the cards' radius of 10; on a small card they are
        // limited to half its shorter side so that they do not overlap.
        const int k = std::min (11, std::min (r.getWidth(), r.getHeight()) / 2);
        for (auto corner :
             {r.withSize (k, k), r.withLeft (r.getRight() - k).withHeight (k),
              r.withTop (r.getBottom() - k).withWidth (k),
              r.withTrimmedLeft (r.getWidth() - k).withTrimmedTop (r.getHeight() - k)})
            under.add (corner);
    }
    // Restores the clip and origin on leaving, so the changes made for behind do not affect the
    // face drawn next.
    juce::Graphics::ScopedSaveState saved (g);
    if (!g.reduceClipRegion (under))
        return;
    // Moves the origin to the parent's top left, so that behind paints in the parent's coordinates
    // and lines up with the surroundings.
    g.setOrigin (-getPosition());
    behind.paint (g);
}

// Draws what lies under the signal: cards, header, legend, grid and captions. What paint adds
// afterwards goes on top of it.
void TransientGraph::paintFace (juce::Graphics& g)
{
    if (behind)
        paintBehind (g);

    const auto& c = graphColours();
    const auto area = plotArea.toFloat();
    g.setColour (c.background);
    g.fillRoundedRectangle (area, 10.0f);
    // Moved by half a pixel and made one smaller, so a 1-pixel outline falls on whole pixels: an
    // area from 0 to 100 is outlined from 0.5 to 99.5.
    const auto border = area.translated (0.5f, 0.5f)
                            .withSize (std::max (0.0f, area.getWidth() - 1.0f),
                                       std::max (0.0f, area.getHeight() - 1.0f));
    const bool focused = hasKeyboardFocus (false);
    g.setColour (focused ? c.output : c.outline);
    g.drawRoundedRectangle (border, 10.0f, focused ? 1.5f : 1.0f);

    g.setFont (monoFont (10.0f));
    g.setColour (c.label);
    g.drawText (headerText(), header, juce::Justification::centredLeft, false);

    // A copy, since drawLegendItem uses up its rectangle. The calls run backwards: SUSTAIN ends at
    // the right edge and IN furthest left.
    auto legend = header;
    drawLegendItem (g, legend, ":", "SUSTAIN", c.sustain);
    drawLegendItem (g, legend, "|", "ATTACK", c.attack);
    drawLegendItem (g, legend, juce::String::fromUTF8 ("\xe2\x96\xbc"), "CUT", c.cut);
    drawLegendItem (g, legend, juce::String::fromUTF8 ("\xe2\x96\xb2"), "BOOST", c.boost);
    drawLegendItem (g, legend, juce::String::fromUTF8 ("\xe2\x96\xa0"), "OUT", c.output);
    drawLegendItem (g, legend, juce::String::fromUTF8 ("\xe2\x96\xa0"), "IN", c.input);

    drawGrids (g, timeAxisTicks(), gainAxisLabels());

    g.setFont (monoFont (9.0f));
    g.setColour (c.label);
    g.drawText (
        gainCaption,
        juce::Rectangle<int> (gainPlot.getX() + 4, gainPlot.getY(), gainPlot.getWidth(), 12),
        juce::Justification::centredLeft, false);

    // The panel's card and captions lie apart from all that is drawn over the plot.
    if (showStatsPanel)
        drawStatsPanel (g, true);
}

void TransientGraph::paint (juce::Graphics& g)
{
    // With behind set, paintBehind fills the corners and the gap that the cards leave open, so the
    // face covers its whole area. Without it those pixels have to stay see-through.
    face.setOpaque ((bool) behind);
    face.draw (g, getLocalBounds(), faceKey());

    const auto& c = graphColours();
    const auto& v = model.view;
    if (v.empty)
    {
        g.setFont (monoFont (11.0f));
        g.setColour (c.label);
        // Covers both kinds of empty view: TRIGGER with no picture yet, and the other modes before
        // data arrives.
        g.drawText (v.mode == viewTrigger ? "ARMED - WAITING FOR A HIT" : "NO SIGNAL YET", wavePlot,
                    juce::Justification::centred, false);
    }
    else
    {
        // Later calls paint over earlier ones: event lines cross the bars and the gain line, and
        // the off-scale marks and status come last to stay readable.
        drawWaveform (g);
        drawGain (g);
        drawEventMarkers (g);
        drawOffScaleMarks (g);
        drawStatus (g);
    }

    if (hoverX >= wavePlot.getX() && hoverX < wavePlot.getRight())
        drawHover (g);
    // The values go over the card and captions that paintFace has drawn, and after the hover box.
    if (showStatsPanel)
        drawStatsPanel (g, false);
}

} // namespace ov::ui::graph
