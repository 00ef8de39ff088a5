// Linear phase at Premium comes out at its reported latency whenever the designer's work
// arrives: at every block of the lead-in to the Natural fallback (settings changed, or a dynamic
// band switched on, while a kernel plays) and of the hand-over back to a kernel (its pre-delay
// and crossfade), with and without a dynamic band. The designer runs on the test's thread after
// the block the case chooses. Each render is checked against one whose designer serves every
// request at once: window by window the two line up at lag 0 (a late render shows at its lag),
// and once every transition is over they null.

#include "EqAutomation.h"
#include "EqPacedDesigner.h"

#include "dsp/EqEngine.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace oveq;
using namespace oveq::test;

namespace
{
constexpr int alignBlock = 256;

EqSettings alignCurve (bool dynamic, bool second, int character)
{
    EqSettings s = flatSettings (1, 2);
    s.character = character;
    s.bands[0] = band (1, 100.0f, 0.707f, second ? -3.0f : 3.0f);
    s.bands[1] = band (0, 1000.0f, 1.0f, -4.0f);
    s.bands[2] = band (0, second ? 2500.0f : 3000.0f, 1.5f, 4.0f);
    s.bands[3] = band (2, 10000.0f, 0.707f, -2.0f);
    if (dynamic)
    {
        s.bands[1].dynamic = true;
        s.bands[1].thresholdDb = -30.0f;
        s.bands[1].rangeDb = -6.0f;
    }
    return s;
}

/** Block b plays settingsAt (b); the designer serves all that is asked after the blocks for which
    serveAfter (b) holds (-1: also before the first). */
template <typename SettingsAt, typename ServeAfter>
std::vector<float> renderLinearCase (double rate, const std::vector<float>& x,
                                     SettingsAt settingsAt, ServeAfter serveAfter)
{
    EqEngine e;
    e.prepare (rate, alignBlock);
    std::vector<float> y = x;
    const int n = (int) y.size();
    for (int b = 0, done = 0; done < n; ++b, done += alignBlock)
    {
        e.applySettings (settingsAt (b));
        if (serveAfter (b - 1))
            while (runDesignJob (e))
            {
            }
        float* ch[1] = {y.data() + done};
        e.process (ch, 1, nullptr, 0, std::min (alignBlock, n - done));
    }
    return y;
}

/** The lag within +-maxLag at which a best matches ref over [from, from + length). */
int alignmentLag (const std::vector<float>& a, const std::vector<float>& ref, int from, int length,
                  int maxLag = 250)
{
    int best = 0;
    double bestCorrelation = -2.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double c = 0.0, ea = 0.0, er = 0.0;
        for (int i = from; i < from + length; ++i)
        {
            const double u = a[(size_t) i], v = ref[(size_t) (i - lag)];
            c += u * v;
            ea += u * u;
            er += v * v;
        }
        const double r = c / std::sqrt (ea * er + 1.0e-300);
        if (r > bestCorrelation)
        {
            bestCorrelation = r;
            best = lag;
        }
    }
    return best;
}

/** x delayed by latency samples, at x's length. */
std::vector<float> delayedBy (const std::vector<float>& x, int latency)
{
    std::vector<float> delayed (x.size(), 0.0f);
    std::copy_n (x.begin(), (int) x.size() - latency, delayed.begin() + latency);
    return delayed;
}

/** The RMS of y - ref over that of ref, from sample from on. */
double residualFrom (const std::vector<float>& y, const std::vector<float>& ref, int from)
{
    double diff = 0.0, level = 0.0;
    for (int i = from; i < (int) y.size(); ++i)
    {
        const double d = (double) y[(size_t) i] - ref[(size_t) i];
        diff += d * d;
        level += (double) ref[(size_t) i] * ref[(size_t) i];
    }
    return std::sqrt (diff / level);
}

/** Window by window from the latency on, the render lines up with the input delayed by the
    latency (the curves are gentle, so the direct sound dominates) and with the reference, at lag
    0; from settledFrom on it nulls against the reference. */
void expectAligned (const std::vector<float>& y, const std::vector<float>& ref,
                    const std::vector<float>& x, int latency, int settledFrom,
                    const std::string& what)
{
    constexpr int window = 4096;
    const auto delayed = delayedBy (x, latency);
    for (int from = latency + 400; from + window + 400 <= (int) y.size(); from += window)
    {
        const int lag = alignmentLag (y, delayed, from, window);
        ASSERT_EQ (lag, 0) << what << ": late by " << lag << " at sample " << from;
        if (from % (2 * window) == 0)
        {
            ASSERT_EQ (alignmentLag (y, ref, from, window), 0) << what << " at sample " << from;
        }
    }
    ASSERT_LT (settledFrom + 4096, (int) y.size()) << what;
    EXPECT_LT (residualFrom (y, ref, settledFrom), 1.0e-3) << what << ": no null once settled";
}
} // namespace

// The fallback plays until the kernel comes; it arrives at each block before and during the
// hand-over (15 ms unchanged, then the 20 ms crossfade), and also when a newer request lands
// during the hand-over. With a dynamic band the designer's work is the fallback's refined
// sections; then the dynamics go, and the kernel of the static curve arrives at each block of
// the hand-over that follows.
TEST (EqLinearAlignment, KernelArrivingAtEachBlockOfTheHandOver)
{
    for (const double rate : {48000.0, 44100.0})
    {
        const int latency = latencyFor (1, 2, rate);
        const int handOverBlocks =
            (int) std::lround (rate * 0.035) / alignBlock + 3; // pre-delay + crossfade, and slack
        const int n = (int) (2.5 * rate);
        const auto x = gaussianNoise (n, 11, 0.25);
        const int settled = n - (int) rate / 2;
        for (const bool dynamicFirst : {false, true})
            for (const int character : {0, 3})
            {
                if (character != 0 && rate != 48000.0)
                    continue;
                const auto first = alignCurve (dynamicFirst, false, character);
                const auto staticCurve = alignCurve (false, false, character);
                const auto newer = alignCurve (false, true, character);
                // Dynamics (if any) until block 40, then the static curve; the designer is held
                // until then (the fallback plays well past the latency).
                const int staticFrom = 40;
                const auto curveAt = [&] (int b) { return b < staticFrom ? first : staticCurve; };
                const auto ref = renderLinearCase (rate, x, curveAt, [] (int) { return true; });
                for (int k = 0; k <= handOverBlocks + 2; ++k)
                {
                    const int arrival = staticFrom + k;
                    const auto y = renderLinearCase (rate, x, curveAt,
                                                     [&] (int b)
                                                     { return b == arrival || b >= arrival + 60; });
                    expectAligned (y, ref, x, latency, settled,
                                   "rate " + std::to_string ((int) rate) + " dynamic first " +
                                       std::to_string (dynamicFirst) + " character " +
                                       std::to_string (character) + ", kernel after block " +
                                       std::to_string (arrival));
                }

                // A newer curve during the hand-over: its kernel comes at each block after it.
                const int changeAt = staticFrom + 3;
                const auto changingAt = [&] (int b)
                { return b < staticFrom ? first : (b < changeAt ? staticCurve : newer); };
                const auto refNewer =
                    renderLinearCase (rate, x, changingAt, [] (int) { return true; });
                for (int m = 0; m <= handOverBlocks; m += 2)
                {
                    const auto y = renderLinearCase (
                        rate, x, changingAt,
                        [&] (int b)
                        { return b == staticFrom || b == changeAt + m || b >= changeAt + m + 60; });
                    expectAligned (y, refNewer, x, latency, settled,
                                   "rate " + std::to_string ((int) rate) + " dynamic first " +
                                       std::to_string (dynamicFirst) +
                                       ", newer kernel after block " +
                                       std::to_string (changeAt + m));
                }
            }
    }
}

// A kernel plays; then new settings arrive, static or with a dynamic band, and the lead-in to
// the fallback starts (the newest settings' kernel may still end it before its crossfade). The
// designer's answer arrives at each block of the lead-in and of its crossfade.
TEST (EqLinearAlignment, DesignArrivingAtEachBlockOfTheLeadIn)
{
    const double rate = 48000.0;
    const int latency = latencyFor (1, 2, rate);
    const int n = (int) (2.5 * rate);
    const auto x = gaussianNoise (n, 12, 0.25);
    const int settled = n - (int) rate / 2;
    const int changeAt = 30;
    for (const bool dynamicNext : {false, true})
    {
        const auto first = alignCurve (false, false, 0);
        const auto next = alignCurve (dynamicNext, true, 0);
        const auto curveAt = [&] (int b) { return b < changeAt ? first : next; };
        const int leadInBlocks = (std::max (linearLeadIn (first, rate), linearLeadIn (next, rate)) +
                                  (int) std::lround (rate * 0.02)) /
                                     alignBlock +
                                 3;
        const auto ref = renderLinearCase (rate, x, curveAt, [] (int) { return true; });
        for (int m = 0; m <= leadInBlocks; ++m)
        {
            const auto y = renderLinearCase (
                rate, x, curveAt,
                [&] (int b) { return b == -1 || b == changeAt + m || b >= changeAt + m + 60; });
            expectAligned (y, ref, x, latency, settled,
                           std::string (dynamicNext ? "dynamic" : "static") +
                               " settings, design after block " + std::to_string (changeAt + m));
        }
    }
}

// A host's first blocks may play other settings than the ones it ends on (a state restored while
// playing, parameters arriving one by one, another mode or character first), and the designer
// answers whenever it gets time. Seeded random starts of that kind, each ending on Linear with a
// dynamic band and the designer's answer at a random block: once settled, every render lines up
// with the input delayed by the latency and nulls against a render with the end settings
// throughout.
TEST (EqLinearAlignment, RandomStartsEndAtTheLatency)
{
    const int n = 2 * 48000 + 24000;
    for (int c = 0; c < 24; ++c)
    {
        Rng r (0x5eed0000u + (std::uint64_t) c);
        const double rate = r.chance (0.5) ? 48000.0 : 44100.0;
        const int latency = latencyFor (1, 2, rate);
        const auto x = gaussianNoise (n, 20 + (std::uint64_t) c, 0.25);
        const auto last = alignCurve (true, false, r.chance (0.5) ? 0 : 1 + r.below (4));

        std::vector<EqSettings> start ((size_t) r.below (12), last);
        char caseText[24];
        std::snprintf (caseText, sizeof caseText, "case %d, starts", c);
        std::string what = caseText;
        for (auto& s : start)
        {
            static constexpr int phases[] = {0, 1, 2, 1, 2, 0}, qualities[] = {0, 2, 2, 1, 1, 2};
            const int m = r.below (6);
            s.phaseMode = phases[m];
            s.quality = qualities[m];
            for (auto& b : s.bands)
                if (r.chance (0.3))
                    b = BandParams{};
            if (r.chance (0.4))
                s.bands[1].dynamic = !s.bands[1].dynamic;
            if (r.chance (0.3))
                s.character = r.below (5);
            char step[32];
            std::snprintf (step, sizeof step, " %d/%d/%d%s", s.phaseMode, s.quality, s.character,
                           s.bands[1].dynamic ? "d" : "");
            what += step;
        }
        const int served = (int) start.size() + r.below ((int) (rate / alignBlock));
        std::vector<bool> serveAfter ((size_t) (n / alignBlock + 2), false);
        const double early = r.uniform() * 0.5;
        for (int b = 0; b < served; ++b)
            serveAfter[(size_t) (b + 1)] = r.chance (early);
        serveAfter[(size_t) (served + 1)] = true;
        char servedText[40];
        std::snprintf (servedText, sizeof servedText, ", served at block %d", served);
        what += servedText;

        const auto settingsAt = [&] (int b)
        { return b < (int) start.size() ? start[(size_t) b] : last; };
        const auto y =
            renderLinearCase (rate, x, settingsAt,
                              [&] (int b) { return serveAfter[(size_t) (b + 1)] || b > served; });
        const auto ref = renderLinearCase (
            rate, x, [&] (int) { return last; }, [] (int) { return true; });

        const auto delayed = delayedBy (x, latency);
        const int settled = n - (int) rate / 2;
        for (int from = settled; from + 4096 <= n; from += 4096)
        {
            ASSERT_EQ (alignmentLag (y, delayed, from, 4096), 0) << what << ": at sample " << from;
        }
        EXPECT_LT (residualFrom (y, ref, settled), 1.0e-3) << what << ": no null once settled";
    }
}
