// Changes of band structure (type, cut slope, on/off, static <-> dynamic) hand over from one
// filter to the next. No hand-over may burst: the output stays within 6 dB of the input's peak
// times the largest static magnitude of the curves in effect, in every phase and quality mode,
// however the changes pile up.

#include "EqAutomation.h"
#include "EqPacedDesigner.h"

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

//==============================================================================
// Linear phase under automation plays the newest settings, or its Natural fallback once the
// lead-in has passed, never for longer a kernel of settings since replaced. The processor's
// designer thread serves every fourth block, as a real one a little behind the blocks would, and
// in step with them, so each run is the same.
TEST (EqLinearAutomation, NarrowBellAutomatedPlaysNaturalAfterTheLeadIn)
{
    struct Sequence
    {
        const char* what;
        float freq;
        bool designs; // whether a kernel of the bell passes the design's accuracy check
    };
    const Sequence sequences[] = {
        {"60 Hz: no kernel of the bell can be built", 60.0f, false},
        {"600 Hz: the newest kernel takes over once the automation stops", 600.0f, true},
    };
    constexpr int block = 512, serveEvery = 4, window = 4800; // 100 ms
    const int staticEnd = (int) (1.5 * fs) / block;
    const int automationEnd = staticEnd + (int) (4.0 * fs) / block;
    const int blocks = automationEnd + (int) (3.0 * fs) / block, n = blocks * block;
    const int linearLatency = latencyFor (1, 2, fs), naturalLatency = latencyFor (2, 2, fs);
    const auto x = gaussianNoise (n + linearLatency, 21, inputPeak);

    // Nearly everything removed, so that a kernel kept from it shows.
    auto silent = flatSettings();
    silent.bands[0] = band (3, 20.0f, 0.707f, 0.0f, 96);
    silent.bands[1] = band (4, 20000.0f, 0.707f, 0.0f, 96);
    for (const auto& q : sequences)
    {
        SCOPED_TRACE (q.what);
        const auto settingsAt = [&] (int b, int phase)
        {
            auto s = silent;
            s.phaseMode = phase;
            s.quality = 2;
            if (b >= staticEnd)
            {
                s.bands[0].active = s.bands[1].active = false;
                const bool up = b < automationEnd ? b % 2 == 1 : false;
                s.bands[2] = band (0, q.freq * (up ? 61.0f / 60.0f : 1.0f), 18.0f, 12.0f);
            }
            return s;
        };

        EqEngine linear, natural;
        linear.prepare (fs, block);
        natural.prepare (fs, block);
        PacedDesigner designer (linear);
        std::vector<float> y[2] = {x, x};
        bool fallbackBefore = true;
        for (int b = 0; b * block < n + linearLatency; ++b)
        {
            const int len = std::min (block, n + linearLatency - b * block);
            float* l[1] = {y[0].data() + b * block};
            float* m[1] = {y[1].data() + b * block};
            linear.applySettings (settingsAt (b, 1));
            linear.process (l, 1, nullptr, 0, len);
            natural.applySettings (settingsAt (b, 2));
            natural.process (m, 1, nullptr, 0, len);
            if (b % serveEvery == 0)
            {
                designer.serve();
                while (runDesignJob (natural))
                {
                }
            }
            if (b == staticEnd - 1)
                fallbackBefore = linear.getPublishedFallback();
        }
        ASSERT_FALSE (fallbackBefore) << "the still curve's kernel took over";
        EXPECT_EQ (linear.getPublishedFallback(), !q.designs);
        EXPECT_EQ (linear.hasDesignFailed(), !q.designs);

        // From the end of the lead-in (and its crossfade) on, every 100 ms within 6 dB of
        // Natural, while the automation runs and after it.
        const int leadIn =
            std::max ({linearLeadIn (silent, fs), linearLeadIn (settingsAt (staticEnd, 1), fs),
                       linearLeadIn (settingsAt (staticEnd + 1, 1), fs)});
        const int from = staticEnd * block + leadIn + (int) std::lround (fs * 0.02) + block;
        double worst = 0.0;
        int worstAt = 0;
        for (int i = from; i + window <= n; i += window)
        {
            const double a = rmsOver (y[0], i + linearLatency, i + linearLatency + window);
            const double c = rmsOver (y[1], i + naturalLatency, i + naturalLatency + window);
            const double db =
                std::abs (20.0 * std::log10 (std::max (a, 1e-9) / std::max (c, 1e-9)));
            if (db > worst)
            {
                worst = db;
                worstAt = i;
            }
        }
        EXPECT_LT (worst, 6.0) << "at " << worstAt / fs << " s";
    }
}

namespace
{
/** One step of an ordering: settings applied (posting their request), the designer serving
    every request so far, or blocks played with the settings last applied. */
struct Step
{
    enum What
    {
        set,
        serve,
        play,
        check // whether the fallback plays
    } what;
    char settings = 0; // for set
    int blocks = 0;    // for play; for check, 1 when the fallback must play
};

Step setTo (char c)
{
    return {Step::set, c, 0};
}
Step played (int blocks)
{
    return {Step::play, 0, blocks};
}
constexpr Step served{Step::serve};
constexpr Step inFallback{Step::check, 0, 1};
} // namespace

// Orderings of requests, designs and blocks in Linear at Premium. Each starts on the settled
// kernel of a curve that removes nearly everything (Q), so that a kernel of settings since
// replaced shows as silence, and ends on audible settings. Whatever the order, once the lead-in
// (and its crossfade) has passed, the newest settings play: their kernel or the Natural
// fallback; and once the newest request is designed, convolution plays only with its kernel.
// A takeover back to Linear that the newest settings overtake is called off before its
// crossfade, and turned round at once after it.
TEST (EqLinearAutomation, NoOrderingEndsOnAStaleKernel)
{
    constexpr int block = 512, window = 4800;
    const auto curve = [] (char c)
    {
        auto s = flatSettings (1, 2);
        if (c == 'Q' || c == 'q' || c == 'd')
        {
            s.bands[0] = band (3, c == 'q' ? 21.0f : 20.0f, 0.707f, 0.0f, 96);
            s.bands[1] = band (4, 20000.0f, 0.707f, 0.0f, 96);
        }
        if (c == 'd' || c == 'L' || c == 'l' || (c >= '0' && c <= '4'))
            s.bands[2] = band (0, c == 'l' ? 1100.0f : 1000.0f, 1.0f, 6.0f);
        if (c == 'd')
        {
            s.bands[2].dynamic = true; // Q with a dynamic band, whose dynamics never act
            s.bands[2].thresholdDb = 0.0f;
        }
        if (c >= '0' && c <= '4') // L in each character
            s.character = c - '0';
        if (c == 'F' || c == 'f') // no kernel of it passes the design's accuracy check
            s.bands[2] = band (0, c == 'f' ? 61.0f : 60.0f, 18.0f, 12.0f);
        return s;
    };
    struct Ordering
    {
        const char* what;
        std::vector<Step> steps;
        bool staysLinear = false; // the fallback never plays
        bool tail = true;         // false: the steps themselves outlast the lead-in
    };
    const int linearLatency = latencyFor (1, 2, fs), naturalLatency = latencyFor (2, 2, fs);
    const int fade = (int) std::lround (fs * 0.02);
    // Requests alternating between two failing designs until the lead-in, its crossfade and the
    // output delay have passed, and a window more.
    std::vector<Step> failingThroughTheLeadIn;
    const int failingBlocks =
        (std::max (linearLeadIn (curve ('Q'), fs), linearLeadIn (curve ('F'), fs)) + fade +
         linearLatency + window) /
        block;
    for (int i = 0; i < failingBlocks / 2 + 2; ++i)
        for (char c : {'F', 'f'})
            for (const auto& s : {setTo (c), played (1), served})
                failingThroughTheLeadIn.push_back (s);
    // A new character every block, none of them designed in time.
    std::vector<Step> characterEveryBlock;
    const int characterBlocks =
        (std::max (linearLeadIn (curve ('Q'), fs), linearLeadIn (curve ('0'), fs)) +
         (int) std::lround (fs * 0.035) + fade + linearLatency + window) /
            block +
        2;
    for (int i = 0; i < characterBlocks; ++i)
        for (const auto& s : {setTo ((char) ('0' + (i + 1) % 5)), played (1)})
            characterEveryBlock.push_back (s);
    const std::vector<Step> intoFallback = {setTo ('d'), served, played (45), inFallback};
    auto withFallback = [&] (std::vector<Step> then)
    {
        then.insert (then.begin(), intoFallback.begin(), intoFallback.end());
        return then;
    };
    const Ordering orderings[] = {
        {"a failed design for the newest request", {setTo ('F'), served}},
        {"a failed design, then a request not yet designed",
         {setTo ('F'), served, played (2), setTo ('f')}},
        {"failed designs, a request every block through the lead-in", failingThroughTheLeadIn,
         false, false},
        {"a kernel arriving for settings already replaced", {setTo ('q'), served, setTo ('L')}},
        {"the newest kernel arriving during the lead-in", {setTo ('L'), played (3), served}, true},
        {"a kernel of replaced settings arriving during the lead-in",
         {setTo ('L'), played (2), setTo ('q'), served, setTo ('l')}},
        {"the newest kernel, then a request not yet designed",
         {setTo ('q'), played (2), served, played (2), setTo ('L')}},
        {"dynamics on, then off before the newest is designed",
         {setTo ('d'), played (3), setTo ('L')}},
        {"a new character every block, none designed in time", characterEveryBlock, false, false},
        {"a request during the takeover's pre-delay",
         withFallback ({setTo ('q'), served, played (1), setTo ('L'), played (1), inFallback,
                        played (1), inFallback, played (1), inFallback})},
        {"a request during the takeover's crossfade",
         withFallback ({setTo ('q'), served, played (2), setTo ('L'), played (4), inFallback})},
    };

    const auto x = gaussianNoise (600 * block, 31, inputPeak);
    for (const auto& o : orderings)
    {
        SCOPED_TRACE (o.what);
        EqEngine e, reference;
        e.prepare (fs, block);
        reference.prepare (fs, block);
        PacedDesigner designer (e);
        std::vector<float> y, yRef;
        bool fellBack = false;
        EqSettings now = curve ('Q');
        char last = 'Q';
        int leadIn = linearLeadIn (now, fs);
        for (const auto& s : o.steps)
            if (s.what == Step::set)
            {
                last = s.settings;
                leadIn = std::max (leadIn, linearLeadIn (curve (last), fs));
            }
        const bool designs = last != 'F' && last != 'f';
        auto natural = curve (last);
        natural.phaseMode = 2;

        const auto play = [&] (int blocks)
        {
            for (int b = 0; b < blocks; ++b)
            {
                const auto at = (long) y.size();
                y.insert (y.end(), x.begin() + at, x.begin() + at + block);
                yRef.insert (yRef.end(), x.begin() + at, x.begin() + at + block);
                float* m[1] = {y.data() + at};
                float* r[1] = {yRef.data() + at};
                e.applySettings (now);
                e.process (m, 1, nullptr, 0, block);
                fellBack = fellBack || e.getPublishedFallback();
                reference.applySettings (natural);
                reference.process (r, 1, nullptr, 0, block);
                while (runDesignJob (reference))
                {
                }
            }
        };
        // Within 6 dB of Natural over the last 100 ms (a kernel of Q leaves next to nothing).
        const auto expectNewestPlays = [&] (const char* when)
        {
            const int end = (int) y.size();
            const double a = rmsOver (y, end - window, end);
            const double r = rmsOver (yRef, end - window - linearLatency + naturalLatency,
                                      end - linearLatency + naturalLatency);
            EXPECT_NEAR (20.0 * std::log10 (std::max (a, 1e-9) / r), 0.0, 6.0) << when;
        };

        for (int b = 0; b < 8; ++b)
        {
            play (1);
            designer.serve();
        }
        ASSERT_FALSE (e.getPublishedFallback()) << "the kernel of Q plays";
        fellBack = false;

        for (const auto& s : o.steps)
        {
            if (s.what == Step::set)
            {
                now = curve (s.settings);
                e.applySettings (now);
            }
            else if (s.what == Step::serve)
                designer.serve();
            else if (s.what == Step::play)
                play (s.blocks);
            else
                ASSERT_EQ (e.getPublishedFallback(), s.blocks == 1) << "fallback at this step";
        }
        // Through the lead-in and its crossfade, then the output delay.
        if (o.tail)
            play ((leadIn + fade + linearLatency) / block + 2);
        expectNewestPlays ("after the lead-in");
        if (o.staysLinear)
        {
            EXPECT_FALSE (fellBack);
        }

        for (int b = 0; b < 8; ++b)
        {
            designer.serve();
            play (1);
        }
        play (linearLatency / block + 2);
        expectNewestPlays ("once the newest request is designed");
        EXPECT_EQ (e.getPublishedFallback(), !designs);
    }
}

// Seeds of random automation, every parameter drawn afresh each block, with the designer in
// random step with the blocks (done before a block, after it, or late): Linear is never more than
// 6 dB quieter than Live for longer than its lead-in (at most N + 0.3 s + 128 here, every Q being
// at most 0.707; then a stage crossfade it may wait for, and its own crossfade). Every three
// seconds the automation rests for half a second on a curve that removes nearly everything,
// whose kernel takes over; in the next 1.5 s the designer is held up (as a busy machine holds up
// a low-priority thread) and delivers nothing. The curves never boost, so a kernel of settings
// since replaced is often far quieter than the newest curve.
TEST (EqLinearAutomation, NeverQuieterThanLiveForLongerThanTheLeadIn)
{
    const int cycle = (int) (3.0 * fs) / randomBlock, rest = (int) (0.5 * fs) / randomBlock,
              stallEnd = (int) (2.0 * fs) / randomBlock;
    const int blocks = 2 * cycle, margin = 128;
    const int leadIn = linearHalfLength (fs) + (int) std::lround (fs * 0.3) + 128;
    const int longestAllowed =
        (leadIn + (int) std::lround (fs * 0.035) + (int) std::lround (fs * 0.02)) / randomBlock + 2;
    const double floor = inputPeak * std::pow (10.0, -30.0 / 20.0);
    auto silent = flatSettings();
    silent.bands[0] = band (3, 20.0f, 0.707f, 0.0f, 96);
    silent.bands[1] = band (4, 20000.0f, 0.707f, 0.0f, 96);
    for (const Mode m : {Mode{"Linear Standard", 1, 1}, Mode{"Linear Premium", 1, 2}})
        for (std::uint64_t seed : {1u, 2u})
        {
            SCOPED_TRACE (testing::Message() << m.name << ", seed " << seed);
            auto settings = randomAutomation (seed, blocks, 1, m.quality, Curves::noBoost);
            for (int b = 0; b < blocks; ++b)
                if (b % cycle < rest)
                {
                    settings[(size_t) b] = silent;
                    settings[(size_t) b].phaseMode = 1;
                    settings[(size_t) b].quality = m.quality;
                }

            const int latency = latencyFor (m.phase, m.quality, fs), n = blocks * randomBlock;
            const auto x = gaussianNoise (n + latency, 400 + seed, inputPeak);
            const auto key = gaussianNoise (n + latency, 500 + seed, 0.5);
            std::vector<float> y = x, live = x;
            EqEngine linear, reference;
            linear.prepare (fs, randomBlock);
            reference.prepare (fs, randomBlock);
            PacedDesigner designer (linear);
            Rng pacing (600 + seed);
            for (int b = 0, done = 0; done < n + latency; ++b, done += randomBlock)
            {
                const int len = std::min (randomBlock, n + latency - done);
                auto s = settings[(size_t) std::min (b, blocks - 1)];
                float* l[1] = {y.data() + done};
                float* r[1] = {live.data() + done};
                const float* k[1] = {key.data() + done};
                const bool stalled = b % cycle >= rest && b % cycle < stallEnd;
                const double when = stalled ? 1.0 : pacing.uniform();
                linear.applySettings (s);
                if (when < 0.25)
                    designer.serve(); // quicker than the host's block
                linear.process (l, 1, k, 1, len);
                if (when >= 0.25 && when < 0.6)
                    designer.serve(); // a block late; else later still
                s.phaseMode = s.quality = 0;
                reference.applySettings (s);
                reference.process (r, 1, k, 1, len);
            }
            y.erase (y.begin(), y.begin() + latency);

            // The longest run of blocks quieter than Live, in the automation (Live may hold the
            // curves of before a rest a while into it).
            int run = 0, longest = 0, longestEnd = 0;
            for (int b = 1; b + 1 < blocks; ++b)
            {
                if (b % cycle < rest)
                {
                    run = 0;
                    continue;
                }
                const int from = b * randomBlock, to = from + randomBlock;
                const double here = std::max (floor, peakAbs (y, from - margin, to + margin));
                const double liveHere = std::max (floor, peakAbs (live, from, to));
                // Where Live itself is near the floor, the block tells nothing either way.
                if (20.0 * std::log10 (liveHere / here) > 6.0)
                    ++run;
                else if (liveHere > 2.0 * floor)
                    run = 0;
                if (run > longest)
                {
                    longest = run;
                    longestEnd = b;
                }
            }
            EXPECT_LE (longest, longestAllowed) << "blocks, ending at block " << longestEnd;
        }
}
