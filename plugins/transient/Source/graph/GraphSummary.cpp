// The view summary: what a view mode shows, condensed to one column per pixel, with markers,
// stream breaks and statistics.

#include "graph/GraphModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ov::ui::graph
{

//==============================================================================
std::uint64_t GraphView::columnToSample (std::uint64_t k) const noexcept
{
    // The first sample of column k, rounded down. With start 1000, length 100 and 8 columns,
    // column 3 begins at 1000 + floor (37.5) = 1037. The lower limit of 1 avoids dividing by zero
    // when there are no columns.
    const auto n = std::max<std::uint64_t> (numColumns(), 1);
    return start + (std::uint64_t) std::floor ((double) length() * (double) k / (double) n);
}

// Fractional column of a sample, not clamped to the view. The unsigned difference wraps for a
// sample before the start, and the signed cast turns it back into a negative distance.
double GraphView::columnPosition (std::uint64_t sample) const noexcept
{
    if (end <= start)
        return 0.0;
    return (double) numColumns() * (double) (std::int64_t) (sample - start) /
           (double) (end - start);
}

// Finds the column that owns a sample, consistent with columnToSample(). Samples at or before the
// start give 0, those past the end give the last column.
std::uint64_t GraphView::sampleToColumn (std::uint64_t sample) const noexcept
{
    const auto n = numColumns();
    if (n == 0 || sample <= start)
        return 0;
    // The division is only a first guess, because columnToSample() rounds down. With length 100
    // and 8 columns, offset 37 lies at 2.96 and guesses column 2, yet column 3 begins at offset
    // 37, so the loop below steps forward. The second loop corrects a guess that came out too
    // high.
    auto col = (std::uint64_t) std::floor (std::min ((double) (n - 1), columnPosition (sample)));
    while (col + 1 < n && columnToSample (col + 1) <= sample)
        ++col;
    while (col > 0 && columnToSample (col) > sample)
        --col;
    return col;
}

// Time relative to the view's origin, negative before it. Scrolling puts the origin at the newest
// sample and a snapshot puts it at the attack.
double GraphView::sampleToMs (std::uint64_t sample) const noexcept
{
    if (sampleRate <= 0.0)
        return 0.0;
    return (double) (std::int64_t) (sample - origin) * 1000.0 / sampleRate;
}

//==============================================================================
namespace
{
// Gives the live ring the same three operations as VectorFrames, so that summarise() is written
// once for both sources. It holds a reference and must not outlive the model.
struct RingFrames
{
    const GraphModel& model;

    std::uint64_t size() const noexcept { return model.count; }
    const GraphFrame& operator[] (std::uint64_t i) const noexcept { return model.frameAt (i); }
    std::uint64_t firstEndingAfter (std::uint64_t sample) const noexcept
    {
        return model.firstFrameEndingAfter (sample);
    }
};

struct VectorFrames
{
    const std::vector<GraphFrame>& frames;

    std::uint64_t size() const noexcept { return frames.size(); }
    const GraphFrame& operator[] (std::uint64_t i) const noexcept { return frames[(size_t) i]; }
    std::uint64_t firstEndingAfter (std::uint64_t sample) const noexcept
    {
        // Binary search, which relies on the frames' ends being in ascending order. The result
        // equals size() when no frame ends after the sample.
        return (std::uint64_t) (std::partition_point (frames.begin(), frames.end(),
                                                      [sample] (const GraphFrame& f)
                                                      { return f.end() <= sample; }) -
                                frames.begin());
    }
};

// Raw samples [from, to) of the chosen channels into one column.
void summariseRaw (GraphColumn& col, const RawRows& rows, std::size_t at, std::size_t n, int c0,
                   int c1, float& outPeak) noexcept
{
    // n must be at least 1: the infinities are starting values that the first sample replaces, and
    // the mean divides by n. summarise() guarantees this by making each column at least one sample
    // wide.
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float* inA = rows[(size_t) c0].data() + at;
    const float* inB = rows[(size_t) c1].data() + at;
    // Rows 0 and 1 are the input channels, 2 and 3 the outputs and 4 the gain, so the output of
    // channel c is row c + 2.
    const float* outA = rows[(size_t) c0 + 2].data() + at;
    const float* outB = rows[(size_t) c1 + 2].data() + at;
    const float* outL = rows[2].data() + at;
    const float* outR = rows[3].data() + at;
    const float* gain = rows[4].data() + at;

    float inMin = inf, inMax = -inf, outMin = inf, outMax = -inf, gMin = inf, gMax = -inf;
    // Starts from the caller's value, so the peak accumulates over the columns of the view.
    float peak = outPeak;
    double gSum = 0.0;
    for (std::size_t j = 0; j < n; ++j)
    {
        inMin = std::min (inMin, std::min (inA[j], inB[j]));
        inMax = std::max (inMax, std::max (inA[j], inB[j]));
        outMin = std::min (outMin, std::min (outA[j], outB[j]));
        outMax = std::max (outMax, std::max (outA[j], outB[j]));
        gMin = std::min (gMin, gain[j]);
        gMax = std::max (gMax, gain[j]);
        gSum += (double) gain[j];
        // Both output channels, whatever is drawn.
        peak = std::max (peak, std::max (std::abs (outL[j]), std::abs (outR[j])));
    }
    outPeak = peak;
    col.hasData = col.exact = true;
    col.inMin = inMin;
    col.inMax = inMax;
    col.outMin = outMin;
    col.outMax = outMax;
    col.gainMin = gMin;
    col.gainMax = gMax;
    col.gainMean = (float) (gSum / (double) n);
    col.present = n;
}

// A frame's extremes of channel c (0 left, 1 right).
float minIn (const GraphFrame& f, int c) noexcept
{
    return c == 0 ? f.minInL : f.minInR;
}
float maxIn (const GraphFrame& f, int c) noexcept
{
    return c == 0 ? f.maxInL : f.maxInR;
}
float minOut (const GraphFrame& f, int c) noexcept
{
    return c == 0 ? f.minOutL : f.minOutR;
}
float maxOut (const GraphFrame& f, int c) noexcept
{
    return c == 0 ? f.maxOutL : f.maxOutR;
}

// One frame into a frame-based column: the first sets it, later ones widen it. A frame that
// straddles two columns counts in both.
void addFrame (GraphColumn& col, const GraphFrame& f, int c0, int c1, double& gainSum,
               float& outPeak) noexcept
{
    // With a single channel drawn c0 equals c1, and these four reduce to that channel's own
    // extremes.
    const float inLo = std::min (minIn (f, c0), minIn (f, c1));
    const float inHi = std::max (maxIn (f, c0), maxIn (f, c1));
    const float outLo = std::min (minOut (f, c0), minOut (f, c1));
    const float outHi = std::max (maxOut (f, c0), maxOut (f, c1));
    if (!col.hasData)
    {
        col.hasData = true;
        col.inMin = inLo;
        col.inMax = inHi;
        col.outMin = outLo;
        col.outMax = outHi;
        col.gainMin = f.minGainDb;
        col.gainMax = f.maxGainDb;
        // Replaces the pixel bounds set by summarise() with the frame's own, so the column reports
        // the samples its values were really taken from, which may reach past the pixel on either
        // side.
        col.firstSample = f.startSample;
        col.lastSample = f.end() - 1;
    }
    else
    {
        col.inMin = std::min (col.inMin, inLo);
        col.inMax = std::max (col.inMax, inHi);
        col.outMin = std::min (col.outMin, outLo);
        col.outMax = std::max (col.outMax, outHi);
        col.gainMin = std::min (col.gainMin, f.minGainDb);
        col.gainMax = std::max (col.gainMax, f.maxGainDb);
        col.firstSample = std::min (col.firstSample, f.startSample);
        col.lastSample = std::max (col.lastSample, f.end() - 1);
    }
    // Weighted by length, since frames may differ in size: 64 samples at 2 dB and 32 at 5 dB sum
    // to 288, and summarise() divides by the 96 present to get 3 dB.
    gainSum += (double) f.meanGainDb * (double) f.sampleCount;
    col.present += (std::uint64_t) f.sampleCount;
    // Both extremes are needed, as the largest magnitude may be on the negative side. Both
    // channels count here too, whichever is drawn.
    for (float v : {f.minOutL, f.maxOutL, f.minOutR, f.maxOutR})
        outPeak = std::max (outPeak, std::abs (v));
}

// Events before the grouping: insertion order is frame order, so a sort by sample is needed
// only for sustain starts, which are stamped before the frame that reports them.
void collectEvent (std::vector<GraphEvent>& events, const GraphView& v, std::uint64_t sample,
                   std::uint8_t kind, bool lowConfidence, float level)
{
    // The end is exclusive. Dropping outside samples here matters because sampleToColumn() would
    // clamp them onto the first or last column and show a marker there.
    if (sample < v.start || sample >= v.end)
        return;
    GraphEvent e;
    e.firstSample = e.lastSample = sample;
    e.column = (double) v.sampleToColumn (sample);
    e.kind = kind;
    e.lowConfidence = lowConfidence;
    e.level = level;
    e.count = 1;
    events.push_back (e);
}

// Fills the columns in one pass over the pixels, then walks the frames again for markers, breaks
// and flags. The raw rows are valid for samples [lo, hi), and rowBase is the sample number at row
// index 0. Null rows or an empty range mean that frames supply everything. The view's range,
// channel, scales and column count must be set beforehand.
template <typename Frames>
void summarise (GraphView& v, const Frames& fr, const RawRows* rows, std::uint64_t rowBase,
                std::uint64_t lo, std::uint64_t hi)
{
    const auto n = v.numColumns();
    const int c0 = v.channel == channelBoth ? 0 : (v.channel == channelRight ? 1 : 0);
    const int c1 = v.channel == channelBoth ? 1 : c0;
    const bool haveRaw = rows != nullptr && lo < hi;
    const auto size = fr.size();
    const auto first = fr.firstEndingAfter (std::max (v.start, v.dataStart));

    bool anyData = false;
    float maxGain = -1.0e30f, minGain = 1.0e30f, outPeak = 0.0f;
    auto cursor = first;
    for (std::uint64_t k = 0; k < n; ++k)
    {
        auto& col = v.columns[(size_t) k];
        const auto from = v.columnToSample (k);
        // With more columns than samples, neighbouring columns can start at the same sample. For 4
        // samples in 8 columns, column 0 spans 0 to 0 before this limit and 0 to 1 after it, so no
        // column is empty.
        const auto to = std::max (from + 1, v.columnToSample (k + 1));
        col.firstSample = from;
        col.lastSample = to - 1;

        // Raw samples are used only when they cover the whole column; a partly covered one falls
        // back to frames, so a column never mixes the two sources.
        if (haveRaw && lo <= from && to <= hi)
        {
            summariseRaw (col, *rows, (size_t) (from - rowBase), (size_t) (to - from), c0, c1,
                          outPeak);
        }
        else
        {
            // Columns ascend, so the cursor never has to move back. It stops at the first frame
            // reaching into this column, and the loop below advances its own index so that a
            // straddling frame is still there for the next column.
            while (cursor < size && fr[cursor].end() <= from)
                ++cursor;
            double gainSum = 0.0;
            for (auto i = cursor; i < size && fr[i].startSample < to; ++i)
            {
                const auto& f = fr[i];
                // Skipping frames without samples also keeps the mean below from dividing by zero,
                // since hasData then implies that present is above 0.
                if (f.startSample >= v.dataStart && f.sampleCount > 0)
                    addFrame (col, f, c0, c1, gainSum, outPeak);
            }
            if (col.hasData)
                col.gainMean = (float) (gainSum / (double) col.present);
        }

        if (col.hasData)
        {
            anyData = true;
            maxGain = std::max (maxGain, col.gainMax);
            minGain = std::min (minGain, col.gainMin);
            // Full height in sample units: at a vertical zoom of 4 it is 0.25, so an input maximum
            // of 0.3 sets waveAbove. The flags combine input and output, so they don't tell which
            // of them went off scale.
            const float a = v.amplitudeScale;
            col.offScale =
                (std::uint8_t) ((col.inMax > a || col.outMax > a ? GraphColumn::waveAbove : 0) |
                                (col.inMin < -a || col.outMin < -a ? GraphColumn::waveBelow : 0) |
                                (col.gainMax > v.gainRangeDb ? GraphColumn::gainAbove : 0) |
                                (col.gainMin < -v.gainRangeDb ? GraphColumn::gainBelow : 0));
        }
    }

    // Markers, stream breaks, over and settings changes. Sustain starts are stamped up to a
    // few ms before the frame that reports them, so frames just past the end are walked too.
    const auto margin = (std::uint64_t) std::ceil (v.sampleRate * 0.0025) + 32;
    std::vector<GraphEvent> events;
    bool overlapSeen = false, havePrevious = false;
    std::uint32_t minSettings = 0, maxSettings = 0;
    std::int32_t previousStream = 0;
    std::uint64_t previousStreamStart = 0;
    for (auto i = first; i < size; ++i)
    {
        const auto& f = fr[i];
        // Frames are in time order, so the walk can stop here. At 48 kHz the margin is roughly 150
        // samples.
        if (f.startSample >= v.end + margin)
            break;
        if (f.startSample < v.dataStart)
            continue;

        // Frames in the margin past the end may still deliver an event, but must not affect the
        // settings range, the over flag or the breaks.
        if (f.startSample < v.end && f.end() > v.start)
        {
            minSettings =
                overlapSeen ? std::min (minSettings, f.settingsCounter) : f.settingsCounter;
            maxSettings =
                overlapSeen ? std::max (maxSettings, f.settingsCounter) : f.settingsCounter;
            overlapSeen = true;
            // A frame's flag covers all its samples, some of which may lie outside the view. In a
            // raw view the peak measured from the columns decides alone, further down.
            if ((f.flags & FlagOver) != 0 && !v.raw)
                v.over = true;
            // The first frame walked has nothing to compare with and counts as a restart. If its
            // stream began at or before the view's start, the range check below drops it, so no
            // break is drawn at the left edge.
            const bool restart = (f.flags & FlagStreamStart) != 0 || !havePrevious ||
                                 f.streamNumber != previousStream ||
                                 f.streamStartSample != previousStreamStart;
            if (restart && f.streamStartSample > v.start && f.streamStartSample < v.end)
                v.streamBreaks.push_back (f.streamStartSample);
        }
        havePrevious = true;
        previousStream = f.streamNumber;
        previousStreamStart = f.streamStartSample;

        if ((f.flags & FlagAttack) != 0)
            collectEvent (events, v, f.attackSample, GraphEvent::attack,
                          (f.flags & FlagAttackQuiet) != 0, f.attackLevelDb);
        if ((f.flags & FlagSustain) != 0)
            collectEvent (events, v, f.sustainSample, GraphEvent::sustainStart,
                          (f.flags & FlagSustainQuiet) != 0, f.sustainLevelDb);
    }

    // The grouping below measures the distance to the previous hit and needs ascending samples. A
    // stable sort keeps events at the same sample in frame order.
    std::stable_sort (events.begin(), events.end(),
                      [] (const GraphEvent& a, const GraphEvent& b)
                      { return a.firstSample < b.firstSample; });

    // Hits less than 6 columns after the previous one of their kind share its marker.
    for (const auto& e : events)
    {
        // Attacks and sustain starts alternate in the list, so the latest marker of the same kind
        // need not be the last entry.
        GraphEvent* last = nullptr;
        for (auto it = v.events.rbegin(); it != v.events.rend(); ++it)
            if (it->kind == e.kind)
            {
                last = &*it;
                break;
            }
        // The distance runs from the group's latest hit, not from its marker, so a dense run can
        // chain on. Hits at columns 10, 14 and 19 all share the marker at 10, because the steps
        // are 4 and 5.
        if (last != nullptr && e.column - (double) v.sampleToColumn (last->lastSample) < 6.0)
        {
            last->count += 1;
            last->lastSample = e.firstSample;
            // One confident hit is enough to make the whole group confident. The marker keeps the
            // column and level of its first hit.
            last->lowConfidence = last->lowConfidence && e.lowConfidence;
        }
        else
        {
            v.events.push_back (e);
        }
    }

    v.outPeak = outPeak;
    v.over = v.over || outPeak > 1.0f;
    // Limited to 0 so that a view with nothing but cuts reports no boost, and the reverse for the
    // cut. Without data the starting values of 1e30 must not get through.
    v.maxBoostDb = anyData ? std::max (maxGain, 0.0f) : 0.0f;
    v.maxCutDb = anyData ? std::min (minGain, 0.0f) : 0.0f;
    v.paramsChanged = overlapSeen && minSettings != maxSettings;
}

// Any value other than both or right reads as left, the same fallback summarise() uses to pick its
// channels.
const char* channelText (std::int32_t channel) noexcept
{
    return channel == channelBoth ? "BOTH" : (channel == channelRight ? "R" : "L");
}
} // namespace

//==============================================================================
void GraphModel::scrollRange (GraphView& v) const
{
    // Sets the range of the scrolling view, ending at the newest sample, and decides between raw
    // samples and frames. The column vector must already have its size, since the choice depends
    // on samples per column.
    v.empty = count == 0;
    if (v.empty)
        return;

    v.sampleRate = frameAt (count - 1).sampleRate;
    v.dataStart = rateStart;
    v.end = v.origin = latestSample();
    const auto rounded = std::llround (windowMs * 0.001 * v.sampleRate);
    const auto windowLen = (std::uint64_t) std::max<long long> (1, rounded);
    // The samples are unsigned, so a window longer than the stream position has to stop at 0
    // instead of wrapping.
    v.start = v.end > windowLen ? v.end - windowLen : 0;

    const auto columns = std::max<std::uint64_t> (1, v.numColumns());
    // At 48 kHz and 800 columns, a 200 ms window has 12 samples per column and reads raw, while
    // 2000 ms has 120 and uses frames. The raw path returns before the start is aligned to a
    // frame.
    if (rawReader && windowLen / columns < 32)
    {
        v.raw = true;
        return;
    }

    // From frames: the start moves in whole frames, so the picture does not shimmer while it
    // scrolls.
    v.raw = false;
    const auto oldest = std::max (frameAt (0).startSample, v.dataStart);
    // The data does not fill the window yet. The start stays put, and the columns before the
    // oldest frame remain without data.
    if (v.start <= oldest)
        return;
    auto i = firstFrameEndingAfter (v.start);
    if (i < count && frameAt (i).startSample < v.start)
    {
        const auto& f = frameAt (i);
        // Picks the nearer edge of the frame that contains the start. For a frame from 100 to 164
        // and a start of 140, the distances are 40 and 24, so the view starts at the next frame.
        if (v.start - f.startSample > f.end() - v.start)
            ++i;
    }
    // Moves the start only to a frame that begins before the end, so the range cannot become
    // empty.
    if (i < count && frameAt (i).startSample < v.end)
        v.start = frameAt (i).startSample;
}

// Sets up a view on part or all of a stored snapshot and summarises it. Time 0 is the snapshot's
// attack.
void GraphModel::viewFromSnapshot (GraphView& v, const CaptureSnapshot& s, std::uint64_t start,
                                   std::uint64_t end) const
{
    v.empty = false;
    v.sampleRate = s.sampleRate;
    v.start = start;
    v.end = end;
    v.origin = s.attackSample;
    v.dataStart = s.streamStart;
    const auto columns = std::max<std::uint64_t> (1, v.numColumns());
    // A range that is not ascending counts as length 0 instead of wrapping to a huge unsigned
    // value.
    const bool rawUsable =
        s.hasRaw() && (s.preferRaw || (end > start ? end - start : 0) / columns < 32);
    // Set only when raw samples cover the whole view. With partial cover the rows are still passed
    // on, so the covered columns come out exact while the flag stays false.
    v.raw = rawUsable && s.rawStart <= start && end <= s.rawEnd;
    if (rawUsable)
        summariseSnapshot (v, s.frames, &s.rows, s.start, s.rawStart, s.rawEnd);
    else
        summariseSnapshot (v, s.frames, nullptr, s.start, 0, 0);
}

void GraphModel::summariseRing (GraphView& v, const RawRows* rows, std::uint64_t rowBase,
                                std::uint64_t lo, std::uint64_t hi) const
{
    summarise (v, RingFrames{*this}, rows, rowBase, lo, hi);
}

void GraphModel::summariseSnapshot (GraphView& v, const std::vector<GraphFrame>& snapshotFrames,
                                    const RawRows* rows, std::uint64_t rowBase, std::uint64_t lo,
                                    std::uint64_t hi) const
{
    summarise (v, VectorFrames{snapshotFrames}, rows, rowBase, lo, hi);
}

// Builds a complete view for the current mode, with at least one column. Scrolling reads the live
// ring, while freeze and trigger read their stored snapshots.
GraphView GraphModel::buildView (int columns)
{
    GraphView v;
    v.mode = viewMode;
    v.channel = channel;
    v.gainRangeDb = gainRangeDb;
    v.amplitudeScale = 1.0f / (float) std::max (1, verticalZoom);
    v.columns.resize ((size_t) std::max (1, columns));

    if (viewMode == viewScroll)
    {
        scrollRange (v);
        if (v.empty)
            return v;
        if (v.raw)
        {
            const auto span = readRawRows (scrollRows, v.start, v.end);
            // The usable raw range begins no earlier than dataStart, even if the reader returned
            // older samples.
            const auto a = std::max (span.start, v.dataStart);
            // Withdraws the choice made by scrollRange() when the reader could not supply the full
            // range. This must precede the summary, which consults the flag when it evaluates
            // over.
            v.raw = a <= v.start && span.end >= v.end;
            // Columns inside the raw range are exact even when the whole view is not.
            summariseRing (v, &scrollRows, v.start, a, span.end);
        }
        else
        {
            summariseRing (v, nullptr, 0, 0, 0);
        }
        return v;
    }

    const bool freeze = viewMode == viewFreeze;
    const auto& shot = freeze ? freezeShot : triggerShot;
    v.isFreeze = freeze;
    const bool trigger = viewMode == viewTrigger;
    // A candidate that is not yet verified still shows as waiting; once verified it shows as
    // capturing. The two flags are therefore never both set.
    v.armedWaiting = trigger && (triggerState == triggerArmed ||
                                 (triggerState == triggerCandidate && !candidateVerified));
    v.capturing = trigger && triggerState == triggerCandidate && candidateVerified;
    if (shot.hasFrames)
    {
        if (freeze)
            viewFromSnapshot (v, shot, freezeViewStart, freezeViewEnd);
        else
            viewFromSnapshot (v, shot, shot.start, shot.end);
        if (freeze)
        {
            // Freeze can display just a part of its snapshot, so the full extent is passed along
            // separately.
            v.pictureStart = shot.start;
            v.pictureEnd = shot.end;
        }
    }
    return v;
}

//==============================================================================
std::string GraphModel::describeColumn (int column) const
{
    // Works on the stored view, not on a newly built one. An empty view or a column out of range
    // gives an empty string.
    if (view.empty || column < 0 || column >= (int) view.columns.size())
        return {};

    const auto& c = view.columns[(size_t) column];
    const char* ch = channelText (view.channel);
    char text[320];
    if (!c.hasData)
    {
        // A gap has no values to show, so only the time of the column's middle is given.
        std::snprintf (text, sizeof (text), "%+.2f ms  no data (gap)",
                       view.sampleToMs ((c.firstSample + c.lastSample) / 2));
    }
    else if (c.firstSample == c.lastSample)
    {
        // With one sample, minimum and maximum coincide for a single channel, so one number is
        // enough. With both channels drawn it is the larger of the two.
        std::snprintf (text, sizeof (text),
                       "%+.4f ms  sample %llu  %s  in %+.4f  out %+.4f  gain %+.2f dB",
                       view.sampleToMs (c.firstSample), (unsigned long long) c.firstSample, ch,
                       (double) c.inMax, (double) c.outMax, (double) c.gainMax);
    }
    else
    {
        char presentText[64] = "";
        const auto span = c.lastSample - c.firstSample + 1;
        // Differs when frames are missing inside the column: frames covering samples 0-63 and
        // 128-191 give "128 of 192 present". A raw column always matches its span, so nothing is
        // added.
        if (c.present != span)
            std::snprintf (presentText, sizeof (presentText), ", %llu of %llu present",
                           (unsigned long long) c.present, (unsigned long long) span);
        std::snprintf (text, sizeof (text),
                       "%+.3f .. %+.3f ms  samples %llu-%llu%s%s  %s  in %+.4f / %+.4f  "
                       "out %+.4f / %+.4f  gain %+.2f .. %+.2f dB (mean %+.2f)",
                       view.sampleToMs (c.firstSample), view.sampleToMs (c.lastSample),
                       (unsigned long long) c.firstSample, (unsigned long long) c.lastSample,
                       c.exact ? "" : " (records)", presentText, ch, (double) c.inMin,
                       (double) c.inMax, (double) c.outMin, (double) c.outMax, (double) c.gainMin,
                       (double) c.gainMax, (double) c.gainMean);
    }
    return text;
}

} // namespace ov::ui::graph
