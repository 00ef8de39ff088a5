// Changes of band structure (type, cut slope, on/off, static <-> dynamic) hand over from one
// filter to the next. No hand-over may burst: the output stays within 6 dB of the input's peak
// times the largest static magnitude of the curves in effect, in every phase and quality mode,
// however the changes pile up.

#include "EqAutomation.h"

#include "design/BandDesign.h"
#include "dsp/EqEngine.h"

#include <gtest/gtest.h>

using namespace oveq;
using namespace oveq::test;

namespace
{
constexpr double fs = 48000.0, inputPeak = 0.25;

struct Mode
{
    const char* name;
    int phase, quality;
};

constexpr Mode everyMode[] = {{"Live", 0, 0},
                              {"Minimum Standard", 0, 1},
                              {"Minimum Premium", 0, 2},
                              {"Natural Standard", 2, 1},
                              {"Natural Premium", 2, 2},
                              {"Linear Premium", 1, 2}};

void PrintTo (const Mode& m, std::ostream* os)
{
    *os << m.name;
}

std::string modeName (const testing::TestParamInfo<Mode>& info)
{
    std::string s = info.param.name;
    s.erase (std::remove (s.begin(), s.end(), ' '), s.end());
    return s;
}

/** Plays settings[k] over block k of x (mono, with a key), the designer serving every
    `designEvery` blocks as a designer that keeps up would, and returns the output moved back by
    the latency (so that sample i answers input sample i). */
std::vector<float> render (const Mode& m, const std::vector<EqSettings>& settings,
                           const std::vector<float>& x, const std::vector<float>& key, int block,
                           int designEvery = 1)
{
    const int latency = latencyFor (m.phase, m.quality, fs);
    const int n = (int) settings.size() * block;
    std::vector<float> y ((size_t) (n + latency)), k ((size_t) (n + latency));
    std::copy_n (x.begin(), std::min ((int) x.size(), n + latency), y.begin());
    std::copy_n (key.begin(), std::min ((int) key.size(), n + latency), k.begin());
    EqEngine e;
    e.prepare (fs, block);
    for (int done = 0, b = 0; done < n + latency; done += block, ++b)
    {
        auto s = settings[(size_t) std::min (b, (int) settings.size() - 1)];
        s.phaseMode = m.phase;
        s.quality = m.quality;
        float* ch[1] = {y.data() + done};
        const float* kc[1] = {k.data() + done};
        e.applySettings (s);
        e.process (ch, 1, kc, 1, std::min (block, n + latency - done));
        if (b % designEvery == 0)
            while (runDesignJob (e))
            {
            }
    }
    y.erase (y.begin(), y.begin() + latency);
    y.resize ((size_t) n);
    return y;
}

/** The largest static magnitude, over the probe frequencies, of any of the single-band curves. */
double largestMagnitude (std::initializer_list<BandParams> curves)
{
    const auto freqs = curve::probeFrequencies (fs);
    double m = 1.0;
    for (const auto& b : curves)
    {
        std::vector<double> mag (freqs.size(), 1.0);
        curve::bandMagnitude (b, fs, freqs, mag);
        m = std::max (m, std::sqrt (*std::max_element (mag.begin(), mag.end())));
    }
    return m;
}

BandParams dynamicBand (BandParams b, float rangeDb)
{
    b.dynamic = true;
    b.thresholdDb = -40.0f;
    b.rangeDb = rangeDb;
    b.attackMs = 1.0f;
    b.releaseMs = 50.0f;
    return b;
}

BandParams off (BandParams b)
{
    b.active = false;
    return b;
}
} // namespace

// A steep cut, then a slow low-frequency shape, then the cut's type again while the hold still
// plays the old cut: the old cut must not have its coefficients pulled to far-away values while
// its states were built by its own (it rang up to 26 dB above the input here). The first
// sequence is the one reported from a host; the others rang on that fault in this engine.
TEST (EqHandOver, CutReturningDuringItsHoldStaysWithinTheCurves)
{
    struct Sequence
    {
        const char* what;
        BandParams first, second, third;
        int secondLength; // samples
    };
    const Sequence sequences[] = {
        {"low cut 14.8 kHz 72, bell 20 Hz, 53 ms later low cut 50 Hz 48",
         band (4, 14800.0f, 0.707f, 0.0f, 72), band (0, 20.0f, 0.14f, -8.7f),
         band (4, 50.0f, 0.707f, 0.0f, 48), 2544},
        {"low cut 3373 Hz 96, high shelf 27 Hz, low cut 187 Hz 36",
         band (4, 3373.0f, 0.707f, 0.0f, 96), band (2, 27.0f, 0.18f, -22.9f),
         band (4, 187.0f, 0.707f, 0.0f, 36), 4800},
        {"low cut 3500 Hz 72, bell 30 Hz, low cut 34 Hz 24", band (4, 3500.0f, 0.707f, 0.0f, 72),
         band (0, 30.0f, 0.27f, -6.3f), band (4, 34.0f, 0.707f, 0.0f, 24), 4608},
        {"high cut 4567 Hz 24, high shelf 21 Hz, high cut 219 Hz 18",
         band (3, 4567.0f, 0.707f, 0.0f, 24), band (2, 21.0f, 0.17f, -23.4f),
         band (3, 219.0f, 0.707f, 0.0f, 18), 4032},
    };
    const int block = 64, start = 12800, n = 57600;
    const auto x = gaussianNoise (n, 5, inputPeak);
    for (const auto& m : everyMode)
        for (const auto& q : sequences)
        {
            SCOPED_TRACE (testing::Message() << m.name << ": " << q.what);
            std::vector<EqSettings> settings;
            for (int done = 0; done < n; done += block)
            {
                auto s = flatSettings();
                s.bands[0] = done < start                    ? q.first
                             : done < start + q.secondLength ? q.second
                                                             : q.third;
                settings.push_back (s);
            }
            const auto y = render (m, settings, x, {}, block);
            const double bound = 2.0 * inputPeak * largestMagnitude ({q.first, q.second, q.third});
            EXPECT_LT (peakAbs (y, start, n), bound);
        }
}

// Single changes of structure, each from a settled band: type to and from the cuts at every
// slope, slope steps, steep cuts near Nyquist, on/off and static <-> dynamic.
TEST (EqHandOver, SingleStructuralChangesStayWithinTheirCurves)
{
    struct Change
    {
        BandParams from, to;
    };
    std::vector<Change> changes;
    const auto bell = band (0, 1000.0f, 1.0f, -6.0f);
    static constexpr int slopes[] = {6, 12, 18, 24, 36, 48, 72, 96};
    for (int i = 0; i < 8; ++i)
    {
        const auto cut = band (i % 2 == 0 ? 4 : 3, 1000.0f, 0.707f, 0.0f, slopes[i]);
        changes.push_back ({bell, cut});
        changes.push_back ({cut, bell});
    }
    for (int i = 0; i + 1 < 8; ++i)
    {
        const auto lower = band (4, 200.0f, 0.707f, 0.0f, slopes[i]);
        const auto higher = band (4, 200.0f, 0.707f, 0.0f, slopes[i + 1]);
        changes.push_back ({lower, higher});
        changes.push_back ({higher, lower});
    }
    const auto lowCutTop = band (4, 20000.0f, 0.707f, 0.0f, 96);
    const auto highCutTop = band (3, 19000.0f, 0.707f, 0.0f, 96);
    const auto bellTop = band (0, 20000.0f, 18.0f, -24.0f);
    changes.push_back ({lowCutTop, highCutTop});
    changes.push_back ({highCutTop, lowCutTop});
    changes.push_back ({highCutTop, bellTop});
    changes.push_back ({bellTop, lowCutTop});
    changes.push_back ({lowCutTop, off (lowCutTop)});
    changes.push_back ({off (lowCutTop), lowCutTop});
    changes.push_back ({bell, off (bell)});
    changes.push_back ({off (bell), bell});
    const auto shelf = band (1, 150.0f, 0.707f, 6.0f);
    for (const auto& b : {bell, shelf, band (2, 8000.0f, 0.707f, -9.0f)})
    {
        changes.push_back ({b, dynamicBand (b, -12.0f)});
        changes.push_back ({dynamicBand (b, -12.0f), b});
    }
    changes.push_back ({dynamicBand (bell, 6.0f), band (4, 1000.0f, 0.707f, 0.0f, 48)});
    changes.push_back ({band (3, 300.0f, 0.707f, 0.0f, 96), dynamicBand (shelf, -12.0f)});

    // A settled band (its first block already plays the full curve), then the change, its
    // hold (at most 0.3 s for these) and its crossfade. Minimum runs Live's bands.
    const int block = 128, start = 4800, n = start + 19200;
    const auto x = gaussianNoise (n, 9, inputPeak);
    const auto key = gaussianNoise (n, 10, 0.5);
    for (const auto& m : everyMode)
        for (const auto& c : changes)
        {
            if (m.phase == 0 && m.quality != 0)
                continue;
            SCOPED_TRACE (testing::Message()
                          << m.name << ": type " << c.from.filterType << " slope "
                          << c.from.slopeDbPerOct << " f " << c.from.freqHz << " on "
                          << c.from.active << " dynamic " << c.from.dynamic << " -> type "
                          << c.to.filterType << " slope " << c.to.slopeDbPerOct << " f "
                          << c.to.freqHz << " on " << c.to.active << " dynamic " << c.to.dynamic);
            std::vector<EqSettings> settings;
            for (int done = 0; done < n; done += block)
            {
                auto s = flatSettings();
                s.bands[0] = done < start ? c.from : c.to;
                settings.push_back (s);
            }
            const auto y = render (m, settings, x, key, block);
            EXPECT_LT (peakAbs (y, 0, n), 2.0 * inputPeak * largestMagnitude ({c.from, c.to}));
        }
}

//==============================================================================
namespace
{
constexpr int randomSeconds = 10; // per seed: 30 s in all
constexpr int randomBlock = 512;
// A held outgoing filter plays for up to the long hold (2.5 s) and its crossfade: its curve is
// in effect that long after it was set.
constexpr int inEffect = (int) (fs * (0.1 + 2.5 + 0.03));

class EqHandOverRandom : public testing::TestWithParam<Mode>
{
};
} // namespace

// Every parameter changes every block, so structural changes keep arriving while earlier
// hand-overs run. The curves never boost (gains and ranges at most 0 dB, Q at most 0.707, only
// Bells dynamic), so the bound stays close to the input's peak, and any burst stands out.
TEST_P (EqHandOverRandom, EveryBlockStaysWithinItsCurves)
{
    const auto& m = GetParam();
    const int blocks = (int) (randomSeconds * fs / randomBlock);
    for (std::uint64_t seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE (seed);
        const auto settings = randomAutomation (seed, blocks, 0, 0, Curves::noBoost);
        const auto x = gaussianNoise (blocks * randomBlock + 8192, 100 + seed, inputPeak);
        const auto key = gaussianNoise (blocks * randomBlock + 8192, 200 + seed, 0.5);
        const auto bounds = curveBounds (settings, fs, randomBlock, inEffect, inputPeak);
        const auto y = render (m, settings, x, key, randomBlock, 8);
        int over = 0;
        for (int k = 0; k < blocks; ++k)
            if (peakAbs (y, k * randomBlock, (k + 1) * randomBlock) > 2.0 * bounds[(size_t) k])
                ++over;
        EXPECT_EQ (over, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryMode, EqHandOverRandom, testing::ValuesIn (everyMode), modeName);

namespace
{
class EqHandOverFollowsLive : public testing::TestWithParam<Mode>
{
};
} // namespace

// The same random sequence in every mode hands over alike: each block is within 6 dB of what
// Live plays. The curves may boost here (every range in full). Held for the comparison: the
// KickPocket stays on, so Linear runs its Natural fallback (a kernel holds a static curve of
// settings that change every block); the input and output gains stay at 0 dB (they act on
// whatever a path's delay line holds, 4224 samples early in Linear); band frequencies stay up
// to 10 kHz (above, the base-rate designs depart from the analog ones by design). The
// oversampled paths' control ticks act 36 or 44 samples earlier in the signal: Live's peak is
// taken over the block and 128 samples either side.
TEST_P (EqHandOverFollowsLive, EveryBlockWithin6DbOfLive)
{
    const auto& m = GetParam();
    const int blocks = (int) (randomSeconds * fs / randomBlock), margin = 128;
    auto settings = randomAutomation (7, blocks, 0, 0, Curves::anything);
    for (auto& s : settings)
    {
        s.kickPocket.enabled = true;
        s.inGainDb = s.outGainDb = 0.0f;
        for (auto& b : s.bands)
            b.freqHz =
                (float) (20.0 * std::pow (b.freqHz / 20.0, std::log (500.0) / std::log (1000.0)));
    }
    const auto x = gaussianNoise (blocks * randomBlock + 8192, 300, inputPeak);
    const auto key = gaussianNoise (blocks * randomBlock + 8192, 301, 0.5);
    const auto live = render (everyMode[0], settings, x, key, randomBlock, 4);
    const auto y = render (m, settings, x, key, randomBlock, 4);

    // Below -30 dB of the input's peak a few dB of design difference are no burst.
    const double floor = inputPeak * std::pow (10.0, -30.0 / 20.0);
    double worstAbove = -100.0, worstBelow = -100.0;
    int below = 0;
    for (int k = 1; k + 1 < blocks; ++k)
    {
        const int from = k * randomBlock, to = from + randomBlock;
        const double here = std::max (floor, peakAbs (y, from, to));
        const double hereWide = std::max (floor, peakAbs (y, from - margin, to + margin));
        const double liveHere = std::max (floor, peakAbs (live, from, to));
        const double liveWide = std::max (floor, peakAbs (live, from - margin, to + margin));
        worstAbove = std::max (worstAbove, 20.0 * std::log10 (here / liveWide));
        const double quieter = 20.0 * std::log10 (liveHere / hereWide);
        worstBelow = std::max (worstBelow, quieter);
        below += quieter > 6.0 ? 1 : 0;
    }
    EXPECT_LT (worstAbove, 6.0);
    // Quieter is no burst, and a few blocks are, where Live's hand-over clicks more than the
    // oversampled one; a path that lost a band would be quieter throughout.
    EXPECT_LT (below, blocks / 100);
    EXPECT_LT (worstBelow, 20.0);
}

INSTANTIATE_TEST_SUITE_P (EveryOtherMode, EqHandOverFollowsLive,
                          testing::Values (everyMode[2], everyMode[3], everyMode[4], everyMode[5]),
                          modeName);
