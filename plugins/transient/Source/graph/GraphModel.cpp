/*
 * Frames arrive through ingest, which notes stream and rate changes, stores the frame in a ring
 * and then runs the trigger machine. The machine goes from armed to candidate, then to hold or
 * idle, judging a candidate from what the ring holds, so an undecided one is tried again on later
 * calls. Finished pictures are copied out of the ring and survive its overwriting. Sample
 * positions are unsigned, so differences that could fall below zero are clamped.
 */
#include "graph/GraphModel.h"

#include <algorithm>
#include <cmath>

namespace ov::ui::graph
{

namespace
{
// Rounds to the nearest sample, 0.05 s at 11025 Hz giving 551, and turns a negative product into 0
// before the unsigned cast.
std::uint64_t samplesIn (double sampleRate, double seconds) noexcept
{
    const auto n = std::llround (sampleRate * seconds);
    return n > 0 ? (std::uint64_t) n : 0;
}

// Near the start of a stream, looking back 2400 samples from position 100 gives 0 here; plain
// unsigned subtraction would wrap to an enormous position.
std::uint64_t minusAtZero (std::uint64_t a, std::uint64_t b) noexcept
{
    return a > b ? a - b : 0;
}

// A hit must reach -48 dBFS in its first 20 ms, and come within 20 dB of the loudest input of
// the 5 s before it.
const float verifyFloor = (float) std::pow (10.0, -2.4);
// Both limits are linear amplitudes, 10^(dB/20), about 0.004 and exactly 0.1, so they compare
// directly with what inputPeak returns.
const float verifyRatio = (float) std::pow (10.0, -1.0);
} // namespace

const std::vector<double>& windowChoicesMs()
{
    static const std::vector<double> choices{50, 125, 250, 500, 1000, 2000, 5000};
    return choices;
}

juce::String formatWindow (double ms)
{
    // Rounds to whole seconds, so 1500 would read "2 s"; the menu's own choices from 1000 up are
    // whole seconds.
    if (ms >= 1000.0)
        return juce::String ((juce::int64) std::lround (ms / 1000.0)) + " s";
    return juce::String ((juce::int64) std::lround (ms)) + " ms";
}

GraphFrame GraphFrame::fromCapture (const ovt::CaptureHistory::Frame& c) noexcept
{
    GraphFrame f;
    f.startSample = c.startSample;
    f.streamStartSample = c.streamStartSample;
    // A negative position means no event. Testing before the cast maps the whole negative range to
    // noEvent, the one value that later code compares with.
    f.attackSample = c.attackSample < 0 ? noEvent : (std::uint64_t) c.attackSample;
    f.sustainSample = c.sustainSample < 0 ? noEvent : (std::uint64_t) c.sustainSample;
    f.sampleRate = c.sampleRate;
    f.streamNumber = (std::int32_t) c.streamNumber;
    f.settingsCounter = c.settingsCounter;
    f.flags = c.flags;
    f.sampleCount = c.sampleCount;
    f.channelCount = c.channelCount;
    f.minInL = c.minInL;
    f.minInR = c.minInR;
    f.maxInL = c.maxInL;
    f.maxInR = c.maxInR;
    f.minOutL = c.minOutL;
    f.minOutR = c.minOutR;
    f.maxOutL = c.maxOutL;
    f.maxOutR = c.maxOutR;
    f.minGainDb = c.minGainDb;
    f.maxGainDb = c.maxGainDb;
    f.meanGainDb = c.meanGainDb;
    f.attackLevelDb = c.attackLevelDb;
    f.sustainLevelDb = c.sustainLevelDb;
    return f;
}

GraphModel::GraphModel()
    : frames ((std::size_t) ringCapacity)
{
}

//==============================================================================
std::uint64_t GraphModel::latestSample() const noexcept
{
    return count == 0 ? 0 : frameAt (count - 1).end();
}

// Binary search, which needs frame ends to rise along the ring. Ends are exclusive: with ends 32,
// 64 and 96, sample 64 gives position 2.
std::uint64_t GraphModel::firstFrameEndingAfter (std::uint64_t sample) const noexcept
{
    std::uint64_t lo = 0, hi = count;
    while (lo < hi)
    {
        const auto mid = lo + (hi - lo) / 2;
        if (frameAt (mid).end() > sample)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

float GraphModel::inputPeak (std::uint64_t from, std::uint64_t to, std::int32_t stream,
                             std::uint64_t streamStart, bool wholeFramesOnly) const noexcept
{
    float peak = 0.0f;
    for (auto i = firstFrameEndingAfter (from); i < count; ++i)
    {
        const auto& f = frameAt (i);
        if (f.startSample >= to)
            break;
        if (f.streamNumber != stream || f.streamStartSample != streamStart || f.sampleCount <= 0)
            continue;
        // A frame that straddles the attack already holds part of the hit; counted in the level
        // before it, the hit would be measured against itself.
        if (wholeFramesOnly && f.end() > to)
            continue;
        for (float v : {f.minInL, f.minInR, f.maxInL, f.maxInR})
            peak = std::max (peak, std::abs (v));
    }
    return peak;
}

std::uint64_t GraphModel::minViewLength() const noexcept
{
    const std::uint64_t smallest = freezeShot.hasRaw() ? 8 : 256;
    if (freezeShot.end > freezeShot.start)
        return std::min (smallest, freezeShot.end - freezeShot.start);
    return smallest;
}

//==============================================================================
void GraphModel::append (const GraphFrame& frame) noexcept
{
    // Masking works as a modulo because ringCapacity is a power of two. When the ring is full this
    // slot is the oldest frame's, so head must then step past it.
    frames[(std::size_t) ((head + count) & (ringCapacity - 1))] = frame;
    if (count < ringCapacity)
        ++count;
    else
        head = (head + 1) & (ringCapacity - 1);
}

// Keeps the candidate's own rate and stream identity, since verification runs later, when newer
// frames may have changed the current ones.
void GraphModel::takeCandidate (const GraphFrame& f) noexcept
{
    candidateSampleRate = f.sampleRate;
    triggerState = triggerCandidate;
    candidateSample = f.attackSample;
    candidateStream = f.streamNumber;
    candidateStreamStart = f.streamStartSample;
    candidateVerified = false;
}

void GraphModel::ingest (const GraphFrame& f)
{
    // Must be settled before lastStream is overwritten and the frame appended, so that the
    // advanceTrigger call below still measures the old stream's end. seenFrame keeps the first
    // frame from being compared with the initial zeros.
    const bool streamBreak =
        (f.flags & FlagStreamStart) != 0 ||
        (seenFrame && (f.streamNumber != lastStream || f.streamStartSample != lastStreamStart));
    if (streamBreak)
    {
        // A picture that has its 450 ms may still be taken; a pending candidate is abandoned,
        // since a picture never mixes two streams.
        advanceTrigger (true);
        if (triggerState == triggerCandidate)
        {
            triggerState = triggerArmed;
            searchFrom = f.startSample;
        }
        else if (triggerState == triggerHold)
        {
            // The hold is counted again from the new stream's position and rate, because the old
            // target belonged to the old stream.
            holdUntil = f.startSample + samplesIn (f.sampleRate, 0.5);
        }
    }

    seenFrame = true;
    lastStream = f.streamNumber;
    lastStreamStart = f.streamStartSample;
    if (f.sampleRate != currentSampleRate)
    {
        currentSampleRate = f.sampleRate;
        rateStart = f.startSample;
    }

    append (f);

    // One second past the frame's end, counted in samples received: at 48 kHz a 32-sample frame at
    // 96000 gives 144032. statsValues lights the lamp while latestSample is below this.
    if ((f.flags & FlagOver) != 0)
        overUntil = f.startSample + samplesIn (f.sampleRate, 1.0) + (std::uint64_t) f.sampleCount;

    if (triggerState == triggerArmed && (f.flags & FlagAttack) != 0 && f.attackSample != noEvent &&
        f.attackSample >= searchFrom)
        takeCandidate (f);

    advanceTrigger (false);
}

void GraphModel::setRawReader (RawReader reader)
{
    rawReader = std::move (reader);
}

void GraphModel::armTrigger() noexcept
{
    triggerState = triggerArmed;
    searchFrom = latestSample();
    capturedOnce = false;
}

// The length is fitted first, then the start is pulled back to keep it: in a picture of 1000 to
// 9000, start 8500 with length 1000 shows 8000 to 9000. An empty picture gives an empty view.
void GraphModel::setFreezeView (std::uint64_t start, std::uint64_t length) noexcept
{
    const auto span = minusAtZero (freezeShot.end, freezeShot.start);
    const auto lo = std::min (minViewLength(), span);
    const auto len = length > span ? span : std::max (length, lo);
    const auto lastStart = freezeShot.end - len;
    const auto viewStart = start > lastStart ? lastStart : std::max (start, freezeShot.start);
    freezeViewStart = viewStart;
    freezeViewEnd = viewStart + len;
}

bool GraphModel::chooseWindow (int itemIndex)
{
    const auto& choices = windowChoicesMs();
    if (itemIndex < 1 || itemIndex > (int) choices.size())
        return false;
    auto ms = choices[(size_t) itemIndex - 1];
    if (!std::isfinite (ms))
        ms = 1000.0;
    windowMs = std::clamp (ms, 50.0, 5000.0);
    return true;
}

//==============================================================================
void GraphModel::advanceTrigger (bool streamBreak)
{
    auto sr = candidateSampleRate;

    // Verification: the candidate, or the next attacks after it, until one passes or more data
    // is needed.
    while (triggerState == triggerCandidate && !candidateVerified && sr > 0.0)
    {
        const auto after = samplesIn (sr, 0.02);
        // The full 20 ms must be in, 960 samples at 48 kHz. Leaving the loop keeps the candidate
        // for the next call.
        if (latestSample() < candidateSample + after)
            break;
        const float post = inputPeak (candidateSample, candidateSample + after, candidateStream,
                                      candidateStreamStart, false);
        const float pre = inputPeak (minusAtZero (candidateSample, samplesIn (sr, 5.0)),
                                     candidateSample, candidateStream, candidateStreamStart, true);
        // After silence pre is 0 and the floor alone decides. With pre at 0.5 the hit needs 0.05;
        // with pre at 0.01 the floor of about 0.004 is the stricter test.
        if (post >= verifyFloor && post >= verifyRatio * pre)
        {
            candidateVerified = true;
            break;
        }

        // Reached when repeat was switched off after a hold had run out: the search ends and the
        // picture already taken stays.
        if (!repeat && capturedOnce && triggerShot.hasFrames)
        {
            triggerState = triggerIdle;
            break;
        }

        // Attacks that arrived while this candidate waited were passed over by ingest, which takes
        // one only when armed, so they are looked up in the ring.
        bool found = false;
        for (auto i = firstFrameEndingAfter (candidateSample + 1); i < count; ++i)
        {
            const auto& f = frameAt (i);
            if ((f.flags & FlagAttack) != 0 && f.attackSample != noEvent &&
                f.attackSample > candidateSample)
            {
                takeCandidate (f);
                sr = candidateSampleRate;
                found = true;
                break;
            }
        }
        if (!found)
        {
            triggerState = triggerArmed;
            // One past the failed attack, so that it is not taken again.
            searchFrom = candidateSample + 1;
        }
    }

    // The picture: 50 ms before to 450 ms after the attack, once 2.5 ms more are in (so that
    // events reported just after its end are seen), or at once when the stream breaks.
    if (triggerState == triggerCandidate && candidateVerified && sr > 0.0)
    {
        // At 48 kHz the picture runs from 2400 samples before the attack to 21600 after it, and
        // normally waits for 120 more.
        const auto target = candidateSample + samplesIn (sr, 0.45);
        const auto latest = latestSample();
        if (latest >= target + (std::uint64_t) std::ceil (sr * 0.0025) ||
            (streamBreak && latest >= target))
        {
            triggerShot =
                buildSnapshot (minusAtZero (candidateSample, samplesIn (sr, 0.05)), target,
                               candidateSample, candidateStreamStart, sr, true, candidateStream);
            triggerShot.preferRaw = true;
            triggerState = repeat ? triggerHold : triggerIdle;
            holdUntil = latest + samplesIn (sr, 0.5);
        }
    }

    if (triggerState == triggerHold && latestSample() >= holdUntil)
    {
        triggerState = triggerArmed;
        // Attacks that fell within the hold are skipped, not caught up on.
        searchFrom = latestSample();
        capturedOnce = true;
    }
}

//==============================================================================
CaptureSnapshot GraphModel::buildSnapshot (std::uint64_t start, std::uint64_t end,
                                           std::uint64_t attackSample, std::uint64_t streamStart,
                                           double sampleRate, bool matchStream,
                                           std::int32_t stream) const
{
    CaptureSnapshot s;
    s.start = start;
    s.end = end;
    s.attackSample = attackSample;
    s.streamStart = streamStart;
    s.sampleRate = sampleRate;

    // Frames a little past the end still report events (sustain starts) inside the picture.
    const auto margin = (std::uint64_t) std::ceil (sampleRate * 0.0025);
    // Earliest start of another stream met in the range. The raw reader is not told about streams,
    // so its span has to be cut here.
    auto foreignStart = noEvent;
    for (auto i = firstFrameEndingAfter (std::max (start, streamStart)); i < count; ++i)
    {
        const auto& f = frameAt (i);
        if (f.startSample >= end + margin + 32)
            break;
        if (f.startSample < streamStart)
            continue;
        if (!matchStream || (f.streamNumber == stream && f.streamStartSample == streamStart))
            s.frames.push_back (f);
        else
            foreignStart = std::min (foreignStart, std::max (streamStart, f.streamStartSample));
    }

    if (rawReader && start < end)
    {
        auto span = readRawRows (s.rows, start, end);
        span.start = std::max (span.start, streamStart);
        span.end = std::min (span.end, foreignStart);
        if (span.start < span.end)
        {
            // rawStart and rawEnd mark the valid part; index 0 of the rows still stands for start,
            // not for rawStart.
            s.rawStart = span.start;
            s.rawEnd = span.end;
        }
        else
        {
            for (auto& row : s.rows)
                row.clear();
            s.rawStart = s.rawEnd = 0;
        }
    }
    s.hasFrames = !s.frames.empty();
    return s;
}

// Narrows the span to what every row delivered; without a reader it comes out empty. Samples
// outside the returned span are filler or left from an earlier read and must not be used.
RawSpan GraphModel::readRawRows (RawRows& rows, std::uint64_t start, std::uint64_t end) const
{
    RawSpan span{start, end};
    const auto n = minusAtZero (end, start);
    for (int row = 0; row < (int) rows.size(); ++row)
    {
        auto& r = rows[(size_t) row];
        r.resize ((size_t) n, 0.0f);
        const auto got = rawReader ? rawReader (row, start, r.data(), n) : RawSpan{start, start};
        span.start = std::max (span.start, got.start);
        span.end = std::min (span.end, got.end);
    }
    return span;
}

CaptureSnapshot GraphModel::takeFreezeSnapshot() const
{
    GraphView scratch;
    scratch.columns.resize (std::max<size_t> (1, view.columns.size()));
    scrollRange (scratch);
    if (scratch.empty)
        return {};
    // The view's end stands in for the attack position, and stream 0 is ignored because
    // matchStream is false.
    auto s = buildSnapshot (scratch.start, scratch.end, scratch.end, scratch.dataStart,
                            scratch.sampleRate, false, 0);
    s.preferRaw = scratch.raw;
    return s;
}

} // namespace ov::ui::graph
