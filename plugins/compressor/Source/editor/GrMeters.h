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
#include <span>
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

    /** Off: every paint draws the whole history; on, the picture is kept between paints and
        each paint moves it and draws only the new columns. Both place the entries alike. */
    bool scrollAreas = true;

private:
    float thresholdDb() const;
    void paintFace (juce::Graphics&);
    /** What lies beneath the threshold (the reduction's area and line, the input and output
        areas, the input line) or over it (the output line). */
    enum class Layer
    {
        under,
        over
    };
    /** Entries first..last in layer, entry n at x = left + (n - pushes) x spacing + offset. */
    void drawEntries (juce::Graphics&, juce::Rectangle<int> plot, std::int64_t first,
                      std::int64_t last, float offset, Layer) const;
    /** The history moves by whole display pixels per push: the plot's left edge plus offset
        (under half a display pixel, in component pixels) is where the oldest entry lies, and
        shift the whole pixels the picture has moved since the first entry. */
    void placement (juce::Rectangle<int> plot, float s, float& offset, double& shift) const;
    /** Columns of the kept pictures (from the picture's left edge) drawn afresh from the face
        and the entries that decide them. */
    struct Band
    {
        juce::Range<int> columns;
        struct
        {
            std::int64_t first, last;
        } entries;
    };
    void drawKept (juce::Rectangle<int> plot, float s, float offset, std::span<const Band>);
    /** What updateKept drew afresh: everything, or the columns of the newest and oldest
        entries (empty when nothing moved). */
    struct Drawn
    {
        bool whole = false;
        juce::Range<int> newest, oldest;
    };
    /** Brings the kept pictures up to the newest entry. */
    Drawn updateKept (juce::Rectangle<int> plot, float s);
    /** The picture in columns x0..x1 and rows y0..y1 made again from the kept layers and the
        threshold between them. */
    void compose (int x0, int x1, int y0, int y1);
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
    /** They drawn alone in display pixels, for the kept picture; thresholdLayerAt is where the
        layer lies in it. */
    juce::Image thresholdLayer;
    juce::Point<int> thresholdLayerAt;
    std::uint64_t thresholdLayerKey = 0;

    std::int64_t pushes = 0; // entry n is at history[n % numEntries]
    /** The face beneath the plot and its edges, in display pixels. */
    juce::Image faceUnder;
    float faceUnderScale = 0.0f;
    juce::Rectangle<int> faceUnderRegion;
    std::uint64_t faceUnderKey = 0;
    /** The picture kept between paints over the same region, each wider than it (the picture
        lies at columns windowStart on): the face and the layer beneath the threshold (opaque),
        the output line alone (clear elsewhere), and both with the threshold between them. As
        they showed after keptPushes pushes, moved keptShift whole pixels. Each paint moves the
        picture's columns by the pixels the new pushes moved (back to the first column only
        when it reaches the end), draws the columns of the new entries and of the oldest ones
        (whose start and the level ticks beneath do not move), and makes the picture again
        there and along the threshold, which stays in place. */
    juce::Image lower, upper, composite;
    int windowStart = 0;
    std::int64_t keptPushes = -1;
    double keptShift = 0.0;
    juce::Rectangle<int> keptPlot;
    const void* keptPalette = nullptr;
    std::uint64_t composedThresholdKey = 0;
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
