#pragma once

// The gain-reduction meters: the last four seconds of levels and reduction, and the live bar
// with its held peak and the lightest and deepest reduction since playback started.

#include "dsp/LevelRing.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <ov_ui/StaticLayer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

class OrvaneCompressorProcessor;

namespace ovcui
{
/** One history entry: input and output level (dB) and gain reduction (dB). */
struct HistoryEntry
{
    float inputDb = -60.0f, outputDb = -60.0f, gainReductionDb = 0.0f;
};

/** What one tick drained: the entry made of it and how many records it read. */
struct Drained
{
    HistoryEntry entry;
    std::uint64_t records = 0;
};

/** Drains waiting level records in passes of up to scratch's size through pop (records out,
    most to take) -> taken, keeping the per-tick maxima. Stops when a pass finds nothing, when
    fewer than a full pass were waiting, or after maxPasses, so a writer that keeps up cannot
    hold the message thread. Without records: the floor {-60, -60, 0}. */
template <typename Pop>
Drained drainLevelsCounted (Pop&& pop, std::vector<ovc::LevelRecord>& scratch, int& passes,
                            int maxPasses = 16)
{
    float in = 0.0f, out = 0.0f, gr = 0.0f;
    std::uint64_t total = 0;
    passes = 0;
    while (passes < maxPasses)
    {
        const std::uint64_t n = pop (scratch.data(), (std::uint64_t) scratch.size());
        ++passes;
        for (std::uint64_t i = 0; i < n; ++i)
        {
            in = std::max (in, std::abs (scratch[i].input));
            out = std::max (out, std::abs (scratch[i].output));
            gr = std::max (gr, scratch[i].gainReductionDb);
        }
        total += n;
        if (n < scratch.size())
            break;
    }
    if (total == 0)
        return {};
    auto toDb = [] (float x)
    { return x > 0.0f ? std::clamp (20.0f * std::log10 (x), -60.0f, 0.0f) : -60.0f; };
    return {{toDb (in), toDb (out), std::isnan (gr) ? 0.0f : std::clamp (gr, 0.0f, 96.0f)},
            total};
}

template <typename Pop>
HistoryEntry drainLevels (Pop&& pop, std::vector<ovc::LevelRecord>& scratch, int& passes,
                          int maxPasses = 16)
{
    return drainLevelsCounted (pop, scratch, passes, maxPasses).entry;
}

class GrHistory : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr int numEntries = 240; // 3.84 s of 16 ms ticks
    static constexpr int scratchSize = 2048;
    /** Ticks that read nothing, after one that read records, during which the newest entry is
        repeated rather than the floor entered: a host's blocks arrive further apart than 16 ms
        (1024 samples at 48 kHz are 21 ms, 8192 at 44.1 kHz 186 ms), and JUCE runs a timer
        again at once after the message thread was held. 13 ticks are 208 ms at 16 ms (more when
        the ticks come late); only a stop lasts longer, and then the floor scrolls in. */
    static constexpr int holdTicks = 13;

    explicit GrHistory (OrvaneCompressorProcessor& processor);
    ~GrHistory() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** Adds one entry and repaints, unless the picture stays the same (a history of one value
        throughout, scrolled by that value, under the same threshold) or it is not seen. */
    void push (const HistoryEntry&, bool seen = true);

    std::array<HistoryEntry, numEntries> history{};
    int writeIndex = 0;
    int lastPasses = 0;
    /** Ticks in a row that read nothing (holdTicks and more: the floor is entered). */
    int emptyTicks = holdTicks;

    /** What the editor paints beneath the well: it sets it and makes the history opaque. */
    ov::ui::Backdrop behind;

    /** Where the history and the threshold are drawn. */
    juce::Rectangle<int> plotBounds() const;

    /** Off: the input and output areas are filled whole on every paint, not kept from the last. */
    bool scrollAreas = true;

private:
    float thresholdDb() const;
    void paintFace (juce::Graphics&);
    /** The input and output areas of entries first..last into the strip, clipped to its
        columns from fromColumn on. */
    void fillAreas (juce::Graphics&, std::int64_t first, std::int64_t last, int fromColumn);
    /** Brings the strip up to the newest entry for a plot of this size at this scale. */
    void updateAreas (juce::Rectangle<int> plot, float scale);
    /** The history over the face; with scrollAreas, g draws into composite, whose top left is
        at origin in display pixels of scale s. */
    void paintHistory (juce::Graphics&, juce::Rectangle<int> plot, float s = 1.0f,
                       juce::Point<int> origin = {});
    const HistoryEntry& entryAt (std::int64_t sequence) const
    {
        return history[(size_t) (sequence % numEntries)];
    }

    OrvaneCompressorProcessor& processor;
    ovc::LevelRing* ring = nullptr;
    std::vector<ovc::LevelRecord> scratch;
    /** The well, the header and the scales. */
    ov::ui::StaticLayer face{[this] (juce::Graphics& g) { paintFace (g); }};
    int samePushes = 0;
    float repaintedThresholdDb = 0.0f;
    std::atomic<float>* thresholdValue = nullptr;
    /** The threshold pill's text and width, formatted again only when the threshold moves. */
    float pillThresholdDb = std::numeric_limits<float>::quiet_NaN();
    juce::String pillText;
    float pillWidth = 0.0f;
    /** The threshold's dashes and pill: where they lie, and drawn there. */
    juce::Rectangle<float> thresholdArea (juce::Rectangle<int> plot) const;
    void paintThreshold (juce::Graphics&, juce::Rectangle<int> plot) const;
    /** They drawn alone, at whole pixels, for the scrolled picture. */
    juce::Image thresholdLayer;
    juce::Point<int> thresholdLayerAt;
    std::uint64_t thresholdLayerKey = 0;

    /** The input and output areas, filled once in display pixels along a strip where entry n
        lies at (n - areaBase) x its spacing: each paint fills only the columns of new entries and
        draws the strip moved to the nearest pixel (the lines over its edges are drawn exactly). */
    std::int64_t pushes = 0; // entry n is at history[n % numEntries]
    juce::Image areas;
    std::int64_t areaBase = 0, areaDrawnTo = -1;
    float areaScale = 0.0f;
    juce::Rectangle<int> areaPlot;
    const void* areaPalette = nullptr;
    /** The three lines (gain reduction, input, output) are stroked through edge tables kept per
        stretch of entries in strip coordinates (x = (n - lineBase) x spacing): each paint moves
        them into place, each one filling its own whole pixel columns, and strokes only the
        stretches at the two ends, which change. At whole pixels only; anywhere else, and with
        scrollAreas off, each line is stroked whole. */
    enum class Line
    {
        reduction,
        input,
        output
    };
    void strokeLine (juce::Graphics&, Line, juce::Rectangle<int> plot, float strokeWidth);
    float lineY (Line, const HistoryEntry&, juce::Rectangle<int> plot) const;
    std::array<std::map<std::int64_t, juce::EdgeTable>, 3> lineTables;
    std::int64_t lineBase = 0;
    juce::Rectangle<int> linePlot;
    /** The face beneath the plot and its edges, and the picture made over it. */
    juce::Image faceUnder, composite;
    float faceUnderScale = 0.0f;
    juce::Rectangle<int> faceUnderRegion;
    int faceUnderRenders = -1;
};

class GrBar : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    explicit GrBar (OrvaneCompressorProcessor& processor);
    ~GrBar() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** One tick at time nowSeconds: pair is what the engine merged since the last tick (the
        sentinel when no audio ran), lastBlockDb the engine's last block maximum. */
    void update (ovc::GainReductionPair pair, float lastBlockDb, bool transportActive,
                 double nowSeconds);

    /** The MIN/MAX row, which a click resets. */
    juce::Rectangle<int> minMaxRow() const;
    juce::Rectangle<int> barArea() const;

    float currentDb = 0.0f, heldDb = 0.0f;
    double holdSeconds = 0.0;
    float playbackMaxDb = 0.0f, playbackMinDb = 0.0f;
    bool playbackMinSet = false;
    bool wasTransportActive = false;

    /** What the editor paints beneath the well: it sets it and makes the bar opaque. */
    ov::ui::Backdrop behind;

private:
    void layout (juce::Rectangle<int>& header, juce::Rectangle<int>& bar,
                 juce::Rectangle<int>& reading, juce::Rectangle<int>& unit,
                 juce::Rectangle<int>& minMax) const;
    /** What the reading, MIN and MAX, and the bar with its held line show now, in that order. */
    std::array<std::uint64_t, 3> shownKeys() const;
    void paintFace (juce::Graphics&);

    OrvaneCompressorProcessor& processor;
    double lastTickSeconds = -1.0;
    /** The well, the labels, the track and the scale. */
    ov::ui::StaticLayer face{[this] (juce::Graphics& g) { paintFace (g); }};
    std::array<std::uint64_t, 3> repaintedKeys{};
};
} // namespace ovcui
