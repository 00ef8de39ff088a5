#pragma once

// The records the transient graph works with: frame summaries copied from the capture history,
// the pictures TRIGGER and FREEZE hold, and the per-pixel view that painting reads. Positions are
// capture positions (samples since the processor was created), the one coordinate of all of them.

#include "dsp/CaptureHistory.h"
#include "dsp/RawSpan.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace ov::ui::graph
{

/** attackSample and sustainSample of a frame without that event. */
inline constexpr std::uint64_t noEvent = std::numeric_limits<std::uint64_t>::max();

// The capture's frame flags, under the names the graph code uses.
inline constexpr std::uint32_t FlagAttack = ovt::CaptureHistory::FlagAttack;
inline constexpr std::uint32_t FlagSustain = ovt::CaptureHistory::FlagSustain;
inline constexpr std::uint32_t FlagAttackQuiet = ovt::CaptureHistory::FlagAttackQuiet;
inline constexpr std::uint32_t FlagSustainQuiet = ovt::CaptureHistory::FlagSustainQuiet;
inline constexpr std::uint32_t FlagOver = ovt::CaptureHistory::FlagOver;
inline constexpr std::uint32_t FlagDropped = ovt::CaptureHistory::FlagDropped;
inline constexpr std::uint32_t FlagStreamStart = ovt::CaptureHistory::FlagStreamStart;

enum ViewMode : std::int32_t
{
    viewScroll = 0,
    viewTrigger = 1,
    viewFreeze = 2
};

enum Channel : std::int32_t
{
    channelLeft = 0,
    channelRight = 1,
    channelBoth = 2
};

enum TriggerState : std::int32_t
{
    triggerIdle = 0,
    triggerArmed = 1,
    triggerCandidate = 2,
    triggerHold = 3
};

/** One 32-sample summary, as the capture wrote it. Covers [startSample, end()). */
struct GraphFrame
{
    std::uint64_t startSample = 0;
    std::uint64_t streamStartSample = 0;
    std::uint64_t attackSample = noEvent;
    std::uint64_t sustainSample = noEvent;
    double sampleRate = 0.0;
    std::int32_t streamNumber = 0;
    std::uint32_t settingsCounter = 0;
    std::uint32_t flags = 0;
    std::int32_t sampleCount = 0;
    std::int32_t channelCount = 0;
    float minInL = 0.0f, minInR = 0.0f, maxInL = 0.0f, maxInR = 0.0f;
    float minOutL = 0.0f, minOutR = 0.0f, maxOutL = 0.0f, maxOutR = 0.0f;
    float minGainDb = 0.0f, maxGainDb = 0.0f, meanGainDb = 0.0f;
    float attackLevelDb = 0.0f;
    float sustainLevelDb = 0.0f;

    std::uint64_t end() const noexcept { return startSample + (std::uint64_t) sampleCount; }

    /** The capture's frame, field by field (its -1 "no event" becomes noEvent). */
    static GraphFrame fromCapture (const ovt::CaptureHistory::Frame&) noexcept;
};

/** Raw rows in capture row order: input L, input R, output L, output R, gain dB. */
using RawRows = std::array<std::vector<float>, ovt::CaptureHistory::rowCount>;

/** Reads raw samples [start, start + count) of a row into dst; returns the intact part. */
using RawReader =
    std::function<RawSpan (int row, std::uint64_t start, float* dst, std::uint64_t count)>;

/** The data of one TRIGGER or FREEZE picture. */
struct CaptureSnapshot
{
    std::vector<GraphFrame> frames;
    std::uint64_t start = 0, end = 0;
    std::uint64_t attackSample = 0; // time origin
    std::uint64_t streamStart = 0;  // first sample that may be shown
    double sampleRate = 0.0;
    std::uint64_t rawStart = 0, rawEnd = 0; // rawStart >= rawEnd: no raw rows
    RawRows rows;                           // index 0 is the sample at start
    bool preferRaw = false;
    bool hasFrames = false;

    bool hasRaw() const noexcept { return rawStart < rawEnd; }
};

/** One pixel column of the waveform plot. */
struct GraphColumn
{
    enum OffScale : std::uint8_t
    {
        waveAbove = 0x01,
        waveBelow = 0x02,
        gainAbove = 0x04,
        gainBelow = 0x08
    };

    bool hasData = false;
    bool exact = false;
    std::uint64_t firstSample = 0, lastSample = 0;
    std::uint64_t present = 0;
    float inMin = 0.0f, inMax = 0.0f;
    float outMin = 0.0f, outMax = 0.0f;
    float gainMin = 0.0f, gainMax = 0.0f, gainMean = 0.0f;
    std::uint8_t offScale = 0;
};

/** A hit marker: one event, or several close ones of the same kind grouped. */
struct GraphEvent
{
    enum Kind : std::uint8_t
    {
        attack = 0,
        sustainStart = 1
    };

    std::uint64_t firstSample = 0;
    std::uint64_t lastSample = 0;
    double column = 0.0;
    std::uint8_t kind = attack;
    bool lowConfidence = false;
    float level = 0.0f;
    std::int32_t count = 1;
};

/** What the graph paints: one column per pixel of the waveform plot, markers, stream breaks,
    statistics, and the mapping between samples, columns and milliseconds. */
struct GraphView
{
    std::int32_t mode = viewScroll;
    bool isFreeze = false;
    bool empty = true;
    bool raw = false;
    bool armedWaiting = false;
    bool capturing = false;
    std::int32_t channel = channelLeft;
    double sampleRate = 0.0;
    std::uint64_t start = 0, end = 0;
    std::uint64_t origin = 0;
    std::uint64_t dataStart = 0;
    std::uint64_t pictureStart = 0, pictureEnd = 0;
    std::vector<GraphColumn> columns;
    std::vector<GraphEvent> events;
    std::vector<std::uint64_t> streamBreaks;
    float maxBoostDb = 0.0f;
    float maxCutDb = 0.0f;
    float outPeak = 0.0f;
    bool over = false;
    bool paramsChanged = false;
    float amplitudeScale = 1.0f;
    float gainRangeDb = 12.0f;

    std::uint64_t numColumns() const noexcept { return (std::uint64_t) columns.size(); }
    std::uint64_t length() const noexcept { return end > start ? end - start : 1; }

    /** First sample of column k: start + floor(len k / N). Column N gives end. */
    std::uint64_t columnToSample (std::uint64_t k) const noexcept;
    /** N (sample - start) / (end - start); 0 for an empty range. */
    double columnPosition (std::uint64_t sample) const noexcept;
    /** The column whose span holds the sample, as columnToSample lays the columns out. */
    std::uint64_t sampleToColumn (std::uint64_t sample) const noexcept;
    /** Milliseconds from origin; 0 without a rate. */
    double sampleToMs (std::uint64_t sample) const noexcept;
};

} // namespace ov::ui::graph
