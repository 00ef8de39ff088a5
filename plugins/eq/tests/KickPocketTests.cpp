#include "KickPocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

using oveq::KickPocket;
using oveq::KickPocketSettings;

namespace
{
using std::numbers::pi;

using Channels = std::vector<std::vector<float>>;

Channels sines (int n, double f, double fs, double amp0, double amp1, int start = 0)
{
    Channels c (2, std::vector<float> ((size_t) n, 0.0f));
    for (int i = start; i < n; ++i)
    {
        const double s = std::sin (2.0 * pi * f * i / fs);
        c[0][(size_t) i] = (float) (amp0 * s);
        c[1][(size_t) i] = (float) (amp1 * s);
    }
    return c;
}

// Decaying, falling-pitch bursts, one every `spacing` samples.
Channels kicks (int n, double fs, int spacing)
{
    Channels c (2, std::vector<float> ((size_t) n, 0.0f));
    for (int i = 0; i < n; ++i)
    {
        const double t = (i % spacing) / fs;
        const double phase = 2.0 * pi * (50.0 * t + 60.0 * 0.03 * (1.0 - std::exp (-t / 0.03)));
        const double v = 0.8 * std::exp (-t / 0.08) * std::sin (phase);
        c[0][(size_t) i] = (float) v;
        c[1][(size_t) i] = (float) (0.7 * v);
    }
    return c;
}

KickPocketSettings on (float freq = 70.0f, float q = 1.0f)
{
    KickPocketSettings s;
    s.enabled = true;
    s.freqHz = freq;
    s.q = q;
    return s;
}

struct Outputs
{
    Channels main, listen, delta;
    std::vector<float> duck; // published ducking after each block
};

// Runs `main` through the engine step in blocks; key null means no sidechain.
Outputs run (KickPocket& kp, Channels main, const Channels* key, int block,
             bool auditionBuffers = false)
{
    const int n = (int) main[0].size();
    Outputs o;
    o.listen = Channels (2, std::vector<float> ((size_t) n, -9.0f));
    o.delta = o.listen;
    for (int start = 0; start < n; start += block)
    {
        const int len = std::min (block, n - start);
        float* m[2] = { main[0].data() + start, main[1].data() + start };
        const float* k[2] = { nullptr, nullptr };
        if (key != nullptr)
            for (int ch = 0; ch < 2; ++ch)
                k[ch] = (*key)[(size_t) ch].data() + start;
        float* l[2] = { o.listen[0].data() + start, o.listen[1].data() + start };
        float* d[2] = { o.delta[0].data() + start, o.delta[1].data() + start };
        kp.render (m, 2, key != nullptr ? k : nullptr, key != nullptr ? 2 : 0, len,
                   auditionBuffers, l, d);
        o.duck.push_back (kp.getDuckingDb());
    }
    o.main = std::move (main);
    return o;
}

double peak (const std::vector<float>& v, size_t from)
{
    double p = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        p = std::max (p, (double) std::abs (v[i]));
    return p;
}

double db (double ratio) { return 20.0 * std::log10 (ratio); }

// Gain in dB of out against in, per sample, where the input is far from a zero crossing.
// With the bass at the KickPocket frequency the band output equals the input in steady state,
// so y = gain * x holds sample by sample.
std::vector<std::pair<int, double>> gainTrace (const std::vector<float>& in,
                                               const std::vector<float>& out, int from, float minIn)
{
    std::vector<std::pair<int, double>> trace;
    for (size_t i = (size_t) from; i < in.size(); ++i)
        if (std::abs (in[i]) > minIn)
            trace.emplace_back ((int) i, db ((double) out[i] / (double) in[i]));
    return trace;
}
} // namespace

//==============================================================================
TEST (KickPocketSanitise, ReplacesNonFiniteAndClamps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float low, high, fallback;
        float KickPocketSettings::*field;
    };
    const Case cases[] = {
        { 30.0f, 180.0f, 70.0f, &KickPocketSettings::freqHz },
        { 0.4f, 4.0f, 1.0f, &KickPocketSettings::q },
        { -12.0f, 0.0f, -4.0f, &KickPocketSettings::depthDb },
        { -60.0f, 0.0f, -24.0f, &KickPocketSettings::thresholdDb },
        { 0.1f, 30.0f, 3.0f, &KickPocketSettings::attackMs },
        { 20.0f, 500.0f, 120.0f, &KickPocketSettings::recoveryMs },
        { 0.0f, 12.0f, 6.0f, &KickPocketSettings::kneeDb },
    };
    for (const auto& c : cases)
    {
        KickPocketSettings s;
        s.*c.field = -1.0e6f;
        EXPECT_EQ (oveq::sanitise (s).*c.field, c.low);
        s.*c.field = 1.0e6f;
        EXPECT_EQ (oveq::sanitise (s).*c.field, c.high);
        for (float bad : { nan, inf, -inf })
        {
            s.*c.field = bad;
            EXPECT_EQ (oveq::sanitise (s).*c.field, c.fallback);
        }
    }

    for (int a : { -1, 0, 1, 2, 3 })
    {
        KickPocketSettings s;
        s.audition = a;
        EXPECT_EQ (oveq::sanitise (s).audition, a >= 0 && a <= 2 ? a : 0);
    }
}

// A record laid out differently (as the parameter snapshot may be) maps field by field.
TEST (KickPocketSanitise, RecordsWithTheSameFieldsMapByName)
{
    struct Snapshot
    {
        std::int32_t audition = 7;
        bool internalKey = true, bypass = true, enabled = true;
        float kneeDb = 40.0f, recoveryMs = 250.0f, attackMs = 0.0f, thresholdDb = -3.0f;
        float depthDb = -2.0f, q = 2.5f, freqHz = std::numeric_limits<float>::quiet_NaN();
        int extra = 42;
    };
    const Snapshot in;
    const auto s = oveq::toKickPocketSettings (in);
    EXPECT_TRUE (s.enabled && s.bypass && s.internalKey);
    EXPECT_EQ (s.audition, 7);
    EXPECT_EQ (s.recoveryMs, 250.0f);
    EXPECT_EQ (s.q, 2.5f);

    const Snapshot out = oveq::sanitiseKickPocketRecord (in);
    EXPECT_EQ (out.freqHz, 70.0f);
    EXPECT_EQ (out.kneeDb, 12.0f);
    EXPECT_EQ (out.attackMs, 0.1f);
    EXPECT_EQ (out.thresholdDb, -3.0f);
    EXPECT_EQ (out.depthDb, -2.0f);
    EXPECT_EQ (out.audition, 0);
    EXPECT_EQ (out.extra, 42);
    EXPECT_TRUE (out.enabled && out.bypass && out.internalKey);

    const Snapshot viaSanitise = oveq::sanitise (in);
    EXPECT_EQ (viaSanitise.freqHz, 70.0f);
    EXPECT_EQ (viaSanitise.kneeDb, 12.0f);
    EXPECT_EQ (viaSanitise.audition, 0);
    EXPECT_EQ (viaSanitise.extra, 42);
}

TEST (KickPocketSizes, RingAndWindowFollowTheRate)
{
    struct Case
    {
        double fs;
        float freq;
        double usedRate;
        int capacity, window;
    };
    const Case cases[] = {
        { 48000.0, 70.0f, 48000.0, 1602, 686 },
        { 44100.0, 70.0f, 44100.0, 1472, 630 },
        { 48000.0, 30.0f, 48000.0, 1602, 1600 },
        { 1000.0, 180.0f, 8000.0, 269, 45 },
        { std::numeric_limits<double>::quiet_NaN(), 70.0f, 48000.0, 1602, 686 },
        { 1.0e6, 180.0f, 384000.0, 12802, 2134 },
    };
    for (const auto& c : cases)
    {
        KickPocket kp;
        kp.prepare (c.fs, 64);
        kp.setSettings (on (c.freq));
        Channels main = sines (16, 70.0, 48000.0, 0.1, 0.1);
        run (kp, main, nullptr, 16);
        EXPECT_EQ (kp.getSampleRate(), c.usedRate);
        EXPECT_EQ (kp.getRingCapacity(), c.capacity);
        EXPECT_EQ (kp.getWindowSamples(), c.window);
    }
}

//==============================================================================
// Steady key tone at the KickPocket frequency: the ducking of a bass tone at that frequency
// settles at amount * depth, with amount rising linearly through the knee.
TEST (KickPocketLaw, SteadyGainReductionFollowsKneeAndDepth)
{
    struct Case
    {
        double fs;
        float freq, q, depth, knee, threshold;
        double keyDb, expectedDb;
    };
    const Case cases[] = {
        { 48000.0, 70.0f, 1.0f, -4.0f, 6.0f, -24.0f, -27.0, 0.0 },
        { 48000.0, 70.0f, 1.0f, -4.0f, 6.0f, -24.0f, -25.5, -1.0 },
        { 48000.0, 70.0f, 1.0f, -4.0f, 6.0f, -24.0f, -24.0, -2.0 },
        { 48000.0, 70.0f, 1.0f, -4.0f, 6.0f, -24.0f, -21.0, -4.0 },
        { 48000.0, 70.0f, 1.0f, -4.0f, 6.0f, -24.0f, -12.0, -4.0 },
        { 48000.0, 120.0f, 2.0f, -12.0f, 12.0f, -30.0f, -30.0, -6.0 },
        { 48000.0, 120.0f, 2.0f, -12.0f, 12.0f, -30.0f, -27.0, -9.0 },
        { 44100.0, 40.0f, 0.5f, -6.0f, 4.0f, -40.0f, -41.0, -1.5 },
        { 48000.0, 90.0f, 1.0f, -8.0f, 0.0f, -20.0f, -19.0, -8.0 },
        { 48000.0, 90.0f, 1.0f, -8.0f, 0.0f, -20.0f, -21.0, 0.0 },
        { 192000.0, 180.0f, 4.0f, -3.0f, 6.0f, -10.0f, -9.0, -2.0 },
        { 48000.0, 70.0f, 1.0f, 0.0f, 6.0f, -24.0f, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fs " << c.fs << " f " << c.freq << " key " << c.keyDb
                                         << " knee " << c.knee);
        KickPocket kp;
        kp.prepare (c.fs, 512);
        auto s = on (c.freq, c.q);
        s.depthDb = c.depth;
        s.kneeDb = c.knee;
        s.thresholdDb = c.threshold;
        kp.setSettings (s);

        const int n = (int) c.fs;
        const double a = std::pow (10.0, c.keyDb / 20.0);
        // The louder key channel decides.
        const Channels key = sines (n, c.freq, c.fs, a * 0.5, a);
        const Channels bass = sines (n, c.freq, c.fs, 0.5, -0.3);
        const auto out = run (kp, bass, &key, 512);

        const size_t from = (size_t) n * 3 / 4;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (db (peak (out.main[(size_t) ch], from) / peak (bass[(size_t) ch], from)),
                         c.expectedDb, 0.01);
        EXPECT_NEAR (out.duck.back(), c.expectedDb, 0.01);
    }
}

// With the ducking settled at G, the signal sees the bell (s^2 + G k s + 1) / (s^2 + k s + 1)
// at the pre-warped frequency ratio: G at the centre, towards 1 away from it, never above 1.
TEST (KickPocketLaw, SettledDuckingIsABellCutOfTheSetQ)
{
    const double fs = 48000.0, depth = -6.0, gain = std::pow (10.0, depth / 20.0);
    struct Case
    {
        double f0, q, f;
    };
    const Case cases[] = {
        { 70.0, 1.0, 20.0 },  { 70.0, 1.0, 35.0 },   { 70.0, 1.0, 70.0 },  { 70.0, 1.0, 140.0 },
        { 70.0, 1.0, 1000.0 }, { 120.0, 4.0, 100.0 }, { 120.0, 4.0, 130.0 }, { 40.0, 0.4, 160.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "f0 " << c.f0 << " q " << c.q << " f " << c.f);
        KickPocket kp;
        kp.prepare (fs, 512);
        auto s = on ((float) c.f0, (float) c.q);
        s.depthDb = (float) depth;
        s.kneeDb = 0.0f;
        kp.setSettings (s);
        const Channels key = sines ((int) fs, c.f0, fs, 1.0, 1.0);
        const Channels bass = sines ((int) fs, c.f, fs, 0.5, 0.25);
        const auto out = run (kp, bass, &key, 512);

        const double w = std::tan (pi * c.f / fs) / std::tan (pi * c.f0 / fs), k = 1.0 / c.q;
        const double re = 1.0 - w * w;
        const double expected = std::sqrt ((re * re + gain * gain * k * k * w * w) / (re * re + k * k * w * w));
        EXPECT_NEAR (out.duck.back(), depth, 1.0e-3);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (db (peak (out.main[(size_t) ch], 24000) / peak (bass[(size_t) ch], 24000)),
                         db (expected), 0.01);
    }
}

// The key is the bass itself when keyed Internal, with no sidechain at all.
TEST (KickPocketLaw, InternalKeyDucksByTheSignalLevel)
{
    const double fs = 48000.0;
    const std::pair<double, double> cases[] = { { -27.0, 0.0 }, { -24.0, -2.0 }, { -21.0, -4.0 }, { -6.0, -4.0 } };
    for (const auto& [levelDb, expectedDb] : cases)
    {
        KickPocket kp;
        kp.prepare (fs, 256);
        auto s = on();
        s.internalKey = true;
        kp.setSettings (s);
        const double a = std::pow (10.0, levelDb / 20.0);
        const Channels bass = sines ((int) fs, 70.0, fs, a, a);
        const auto out = run (kp, bass, nullptr, 256);
        EXPECT_NEAR (db (peak (out.main[0], 36000) / peak (bass[0], 36000)), expectedDb, 0.01)
            << levelDb;
        EXPECT_FALSE (kp.isKeyMissing());
    }
}

// Keyed Internal, the key filter and the ducking filter see the same samples: one pass may serve
// both, and the result must equal a sidechain that carries a copy of the signal, in blocks that
// do and do not line up with the control ticks, with the smoothing moving and standing still.
TEST (KickPocketLaw, InternalKeyEqualsTheSignalAsSidechain)
{
    const double fs = 48000.0;
    const int n = 30000;
    Channels music = kicks (n, fs, 7000);
    const Channels bass = sines (n, 65.0, fs, 0.2, 0.3);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < (size_t) n; ++i)
            music[ch][i] += bass[ch][i];
    // the second half follows a change of frequency and depth, so the smoothing moves again
    Channels halves[2];
    for (size_t ch = 0; ch < 2; ++ch)
    {
        halves[0].emplace_back (music[ch].begin(), music[ch].begin() + n / 2);
        halves[1].emplace_back (music[ch].begin() + n / 2, music[ch].end());
    }
    for (int block : {512, 37})
    {
        Outputs out[2][2];
        for (int internal = 0; internal < 2; ++internal)
        {
            KickPocket kp;
            kp.prepare (fs, 512);
            auto s = on (75.0f, 1.3f);
            s.internalKey = internal == 1;
            s.thresholdDb = -30.0f;
            for (int half = 0; half < 2; ++half)
            {
                kp.setSettings (s);
                out[internal][half] =
                    run (kp, halves[half], internal == 1 ? nullptr : &halves[half], block);
                s.freqHz = 90.0f;
                s.depthDb = -8.0f;
            }
        }
        for (int half = 0; half < 2; ++half)
        {
            const auto& duck = out[1][half].duck;
            EXPECT_LT (*std::min_element (duck.begin(), duck.end()), -1.0f) << block;
            EXPECT_EQ (out[0][half].main, out[1][half].main) << block << " " << half;
            EXPECT_EQ (out[0][half].duck, out[1][half].duck) << block << " " << half;
        }
    }
}

// Keyed from the sidechain with none connected, or switched off: the signal passes untouched.
TEST (KickPocketLaw, NoKeyOrDisabledLeavesSignalUntouched)
{
    const double fs = 48000.0;
    const Channels bass = sines (24000, 70.0, fs, 0.9, 0.9);
    const Channels loudKey = sines (24000, 70.0, fs, 1.0, 1.0);
    struct Case
    {
        bool enabled;
        const Channels* key;
        bool keyMissing;
    };
    for (const auto& c : { Case { true, nullptr, true }, Case { false, &loudKey, true } })
    {
        KickPocket kp;
        kp.prepare (fs, 512);
        auto s = on();
        s.enabled = c.enabled;
        kp.setSettings (s);
        const auto out = run (kp, bass, c.key, 512);
        EXPECT_EQ (out.main, bass);
        EXPECT_EQ (out.duck.back(), 0.0f);
        EXPECT_EQ (kp.isKeyMissing(), c.keyMissing);
    }
}

//==============================================================================
// Once the target jumps, the measured ducking approaches it as a one-pole of the set time:
// (g(n_b) - target) / (g(n_a) - target) = exp(-(n_b - n_a) / (fs * tau)).
TEST (KickPocketTimes, AttackAndRecoveryMatchTheirTimeConstants)
{
    enum Release
    {
        attack,
        keySilent,
        keyRemoved
    };
    struct Case
    {
        double fs;
        Release kind;
        float ms;
    };
    const Case cases[] = {
        { 48000.0, attack, 0.1f },     { 48000.0, attack, 3.0f },      { 48000.0, attack, 30.0f },
        { 96000.0, attack, 3.0f },     { 48000.0, keySilent, 20.0f },  { 48000.0, keySilent, 120.0f },
        { 48000.0, keySilent, 500.0f }, { 44100.0, keySilent, 120.0f }, { 48000.0, keyRemoved, 120.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fs " << c.fs << " kind " << c.kind << " ms " << c.ms);
        const double fs = c.fs, f = 70.0, depth = -10.0;
        KickPocket kp;
        kp.prepare (fs, 64);
        auto s = on ((float) f);
        s.depthDb = (float) depth;
        s.kneeDb = 0.0f;
        // A loud key far above the threshold makes the target a clean step.
        s.thresholdDb = c.kind == attack ? -60.0f : -6.0f;
        if (c.kind == attack)
            s.attackMs = c.ms;
        else
            s.recoveryMs = c.ms;
        kp.setSettings (s);

        const double period = fs / f;
        int change = (int) std::lround ((std::round (0.5 * fs / period) + 0.25) * period);
        if (c.kind == keyRemoved)
            change -= change % 64; // the key goes away at a block boundary
        const int n = change + (int) (fs * c.ms * 0.001 * 4.0) + (int) fs / 10;
        const Channels bass = sines (n, f, fs, 0.5, 0.5);
        Channels key = sines (n, f, fs, 1.0, 1.0, c.kind == attack ? change : 0);
        if (c.kind != attack)
            for (auto& ch : key)
                std::fill (ch.begin() + change, ch.end(), 0.0f);

        Channels main = bass;
        for (int start = 0; start < n; start += 64)
        {
            const int len = std::min (64, n - start);
            float* m[2] = { main[0].data() + start, main[1].data() + start };
            const float* k[2] = { key[0].data() + start, key[1].data() + start };
            const bool withKey = c.kind != keyRemoved || start + len <= change;
            kp.render (m, 2, withKey ? k : nullptr, withKey ? 2 : 0, len, false, nullptr, nullptr);
        }

        const double target = c.kind == attack ? depth : 0.0;
        const double start = c.kind == attack ? 0.0 : depth;
        const auto trace = gainTrace (bass[0], main[0], change - 64, 0.25f);
        ASSERT_NEAR (trace.front().second, start, 1.0e-4);
        // First measured points past 60 % and past 10 % of the way left.
        auto remaining = [&] (double g) { return (g - target) / (start - target); };
        auto a = std::find_if (trace.begin(), trace.end(), [&] (auto& p) { return remaining (p.second) < 0.6; });
        auto b = std::find_if (a, trace.end(), [&] (auto& p) { return remaining (p.second) < 0.1; });
        ASSERT_TRUE (b != trace.end());
        ASSERT_GT (b->first - a->first, 4);
        const double tau = (b->first - a->first) / (fs * std::log (remaining (a->second) / remaining (b->second)));
        EXPECT_NEAR (tau * 1000.0, c.ms, c.ms * 0.003);
    }
}

// A synthetic kick on the sidechain over a bass tone at the KickPocket frequency: while the
// kick is loud the measured cut reaches the full depth, and once it has died away below the knee
// the cut fades as a one-pole of the recovery time.
TEST (KickPocketTimes, SyntheticKickDucksByTheDepthAndRecovers)
{
    struct Case
    {
        float depth, knee, threshold, recoveryMs;
    };
    const Case cases[] = {
        { -4.0f, 6.0f, -24.0f, 120.0f },
        { -8.0f, 0.0f, -30.0f, 60.0f },
        { -12.0f, 12.0f, -20.0f, 250.0f },
    };
    const double fs = 48000.0;
    // The kick starts once the bass has settled in the band filter, so out / in is the gain.
    const int n = (int) fs, start = n / 10;
    Channels key (2, std::vector<float> ((size_t) n, 0.0f));
    const Channels kick = kicks (n - start, fs, n);
    for (size_t ch = 0; ch < 2; ++ch)
        std::copy (kick[ch].begin(), kick[ch].end(), key[ch].begin() + start);
    const Channels bass = sines (n, 70.0, fs, 0.5, 0.5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "depth " << c.depth << " recovery " << c.recoveryMs);
        KickPocket kp;
        kp.prepare (fs, 256);
        auto s = on();
        s.depthDb = c.depth;
        s.kneeDb = c.knee;
        s.thresholdDb = c.threshold;
        s.recoveryMs = c.recoveryMs;
        kp.setSettings (s);
        const auto out = run (kp, bass, &key, 256);

        const auto onset = gainTrace (bass[0], out.main[0], 0, 0.25f);
        const auto deepest = std::min_element (onset.begin(), onset.end(),
                                               [] (auto& a, auto& b) { return a.second < b.second; });
        EXPECT_NEAR (deepest->second, c.depth, 0.02);

        // 0.45 s into the kick it is some 50 dB down: the target is 0.
        const auto tail = gainTrace (bass[0], out.main[0], start + (int) (fs * 0.45), 0.25f);
        const auto a = tail.front();
        auto b = std::find_if (tail.begin(), tail.end(), [&] (auto& p) { return p.second > 0.1 * a.second; });
        if (b == tail.end())
            --b;
        ASSERT_GT (a.second / b->second, 2.7);
        const double tau = (b->first - a.first) / (fs * std::log (a.second / b->second));
        EXPECT_NEAR (tau * 1000.0, c.recoveryMs, c.recoveryMs * 0.003);
    }
}

// Once the target is 0, the ducking recovers as d <- c * d with c = exp(-1/(fs * recovery)),
// snaps to exactly 0 at the first step that would rise above -1e-4 dB (not earlier, not later),
// and the signal then passes bit for bit.
TEST (KickPocketTimes, RecoverySnapsToExactUnity)
{
    const double fs = 48000.0, c = std::exp (-1.0 / (fs * 0.02));
    KickPocket kp;
    kp.prepare (fs, 128);
    auto s = on();
    s.recoveryMs = 20.0f;
    kp.setSettings (s);
    const int n = (int) fs, keyOff = n / 4;
    Channels key = sines (n, 70.0, fs, 1.0, 1.0);
    for (auto& ch : key)
        std::fill (ch.begin() + keyOff, ch.end(), 0.0f);
    const Channels bass = sines (n, 70.0, fs, 0.5, 0.5);
    const auto out = run (kp, bass, &key, 1);

    EXPECT_LT (*std::min_element (out.duck.begin(), out.duck.begin() + keyOff), -3.9f);
    // 60 ms after the key stops its band has rung down and left the window: the target is 0.
    int snapped = -1;
    for (size_t i = (size_t) (keyOff + (int) (fs * 0.06)); i < out.duck.size(); ++i)
    {
        const double prev = out.duck[i - 1], next = out.duck[i];
        ASSERT_LE (next, 0.0f) << i;
        if (prev == 0.0)
        {
            ASSERT_EQ (next, 0.0f) << i;
            continue;
        }
        // The read-out is a float: allow its rounding around the snap level.
        const double expected = c * prev;
        if (next == 0.0f)
        {
            ASSERT_GT (expected, -1.0e-4 * (1.0 + 1.0e-5)) << i;
            snapped = (int) i;
        }
        else
        {
            ASSERT_LT (expected, -1.0e-4 * (1.0 - 1.0e-5)) << i;
            ASSERT_NEAR (next, expected, 1.0e-6 * std::abs (expected)) << i;
        }
    }
    ASSERT_GT (snapped, 0);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (std::equal (out.main[(size_t) ch].begin() + snapped, out.main[(size_t) ch].end(),
                                 bass[(size_t) ch].begin() + snapped));
}

// A settings change glides with the 10 ms parameter smoothing: with a fast attack the measured
// ducking follows the smoothed depth, a one-pole of exp(-1/(fs*0.01)).
TEST (KickPocketTimes, DepthChangeGlidesWithTenMilliseconds)
{
    const double fs = 48000.0, f = 70.0;
    KickPocket kp;
    kp.prepare (fs, 16);
    auto s = on ((float) f);
    s.attackMs = 0.1f;
    kp.setSettings (s);
    const int change = 16 * 1500, n = change + (int) fs / 10;
    const Channels key = sines (n, f, fs, 1.0, 1.0);
    const Channels bass = sines (n, f, fs, 0.5, 0.5);
    Channels main = bass;
    for (int start = 0; start < n; start += 16)
    {
        if (start == change)
        {
            s.depthDb = -10.0f;
            kp.setSettings (s);
        }
        float* m[2] = { main[0].data() + start, main[1].data() + start };
        const float* k[2] = { key[0].data() + start, key[1].data() + start };
        kp.render (m, 2, k, 2, 16, false, nullptr, nullptr);
    }
    const auto trace = gainTrace (bass[0], main[0], change - 64, 0.25f);
    ASSERT_NEAR (trace.front().second, -4.0, 1.0e-4);
    auto remaining = [] (double g) { return (g + 10.0) / 6.0; };
    auto a = std::find_if (trace.begin(), trace.end(), [&] (auto& p) { return remaining (p.second) < 0.6; });
    auto b = std::find_if (a, trace.end(), [&] (auto& p) { return remaining (p.second) < 0.1; });
    ASSERT_TRUE (b != trace.end());
    const double tau = (b->first - a->first) / (fs * std::log (remaining (a->second) / remaining (b->second)));
    EXPECT_NEAR (tau * 1000.0, 10.0, 0.1);
}

// Peaks seen before the key went away must not duck the signal when the key comes back. The
// key stops 400 samples before it is lost: its band has rung down below the threshold, but the
// loud peaks are still inside the 686-sample window, so a ring kept over the loss would duck.
TEST (KickPocketTimes, KeyLossForgetsOldPeaks)
{
    const double fs = 48000.0;
    KickPocket kp;
    kp.prepare (fs, 400);
    auto s = on();
    s.thresholdDb = -6.0f;
    s.kneeDb = 0.0f;
    s.recoveryMs = 20.0f;
    kp.setSettings (s);
    Channels loud = sines (24400, 70.0, fs, 1.0, 1.0);
    for (auto& ch : loud)
        std::fill (ch.begin() + 24000, ch.end(), 0.0f);
    const Channels bass = sines (24400, 70.0, fs, 0.5, 0.5);
    EXPECT_LT (run (kp, bass, &loud, 400).duck.back(), -3.9f);
    EXPECT_FALSE (kp.isKeyMissing());

    const auto lost = run (kp, bass, nullptr, 400);
    EXPECT_EQ (lost.duck.back(), 0.0f);
    EXPECT_TRUE (kp.isKeyMissing());

    const Channels silentKey (2, std::vector<float> (24400, 0.0f));
    const auto back = run (kp, bass, &silentKey, 400);
    EXPECT_EQ (back.main, bass);
    EXPECT_FALSE (kp.isKeyMissing());
}

//==============================================================================
// Listen plays the key band signal: the normalised band-pass k s / (s^2 + k s + 1) at the
// pre-warped frequency ratio.
TEST (KickPocketAudition, ListenPlaysTheBandPassedKey)
{
    const double fs = 48000.0, f0 = 70.0, q = 1.0;
    for (double f : { 35.0, 70.0, 140.0, 280.0 })
    {
        KickPocket kp;
        kp.prepare (fs, 512);
        auto s = on ((float) f0, (float) q);
        s.internalKey = true;
        s.audition = 1;
        kp.setSettings (s);
        const Channels input = sines (48000, f, fs, 0.5, 0.25);
        const auto out = run (kp, input, nullptr, 512);

        const double w = std::tan (pi * f / fs) / std::tan (pi * f0 / fs), k = 1.0 / q;
        const double expected = k * w / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + k * k * w * w);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (db (peak (out.main[(size_t) ch], 24000) / peak (input[(size_t) ch], 24000)),
                         db (expected), 0.01)
                << f;
    }
}

// A mono key serves both signal channels: both are ducked alike and both listen outputs carry
// the one key band (read past the single key channel would be out of bounds).
TEST (KickPocketAudition, MonoKeyFeedsBothChannels)
{
    const double fs = 48000.0;
    const int n = 24000;
    KickPocket kp;
    kp.prepare (fs, n);
    kp.setSettings (on());
    const Channels key = sines (n, 70.0, fs, 1.0, 0.0);
    Channels main = sines (n, 70.0, fs, 0.5, 0.5);
    Channels listen (2, std::vector<float> ((size_t) n, -9.0f)), delta = listen;
    float* m[2] = { main[0].data(), main[1].data() };
    const float* k[1] = { key[0].data() };
    float* l[2] = { listen[0].data(), listen[1].data() };
    float* d[2] = { delta[0].data(), delta[1].data() };
    kp.process (m, 2, k, 1, n, l, d);
    EXPECT_FALSE (kp.isKeyMissing());
    EXPECT_NEAR (kp.getDuckingDb(), -4.0f, 1.0e-3);
    EXPECT_EQ (main[0], main[1]);
    EXPECT_EQ (listen[0], listen[1]);
    EXPECT_NEAR (peak (listen[1], (size_t) n / 2), 1.0, 1.0e-3);
}

// Delta is the removed part: with the ducking settled at G, (G - 1) * x at the centre.
TEST (KickPocketAudition, DeltaPlaysTheRemovedPart)
{
    const double fs = 48000.0;
    KickPocket kp;
    kp.prepare (fs, 512);
    auto s = on();
    s.depthDb = -6.0f;
    s.kneeDb = 0.0f;
    s.audition = 2;
    kp.setSettings (s);
    const Channels key = sines (48000, 70.0, fs, 1.0, 1.0);
    const Channels bass = sines (48000, 70.0, fs, 0.5, 0.5);
    const auto out = run (kp, bass, &key, 512);
    EXPECT_NEAR (peak (out.main[0], 24000), 0.5 * (1.0 - std::pow (10.0, -6.0 / 20.0)), 1.0e-4);
}

// The three direct outputs and the engine's listen/delta buffers must agree sample for sample:
// off = x + delta, listen buffer = direct Listen, delta buffer = direct Delta.
TEST (KickPocketAudition, BuffersAgreeWithDirectAudition)
{
    const double fs = 48000.0;
    const Channels key = kicks (48000, fs, 12000);
    const Channels music = sines (48000, 55.0, fs, 0.4, 0.3);
    for (bool bypass : { false, true })
    {
        SCOPED_TRACE (bypass ? "bypassed" : "active");
        Outputs direct[3];
        for (int a = 0; a < 3; ++a)
        {
            KickPocket kp;
            kp.prepare (fs, 480);
            auto s = on();
            s.audition = a;
            s.bypass = bypass;
            kp.setSettings (s);
            direct[a] = run (kp, music, &key, 480);
        }
        KickPocket kp;
        kp.prepare (fs, 480);
        auto s = on();
        s.audition = 1; // ignored while the buffers take the audition
        s.bypass = bypass;
        kp.setSettings (s);
        const auto buffered = run (kp, music, &key, 480, true);

        EXPECT_EQ (buffered.main, direct[0].main);
        EXPECT_EQ (buffered.listen, direct[1].main);
        EXPECT_EQ (buffered.delta, direct[2].main);
        if (bypass)
        {
            EXPECT_EQ (direct[0].main, music);
            EXPECT_EQ (peak (direct[2].main[0], 0) + peak (direct[2].main[1], 0), 0.0);
            EXPECT_EQ (direct[0].duck.back(), 0.0f);
        }
        else
        {
            EXPECT_GT (peak (direct[2].main[0], 0), 0.05);
            for (size_t i = 0; i < music[0].size(); ++i)
                ASSERT_NEAR (direct[0].main[0][i], music[0][i] + direct[2].main[0][i], 1.0e-6) << i;
        }
        EXPECT_GT (peak (direct[1].main[1], 0), 0.1);
    }
}

// Bypass hides the ducking but the envelope keeps running underneath.
TEST (KickPocketAudition, BypassKeepsTheEnvelopeRunning)
{
    const double fs = 48000.0;
    KickPocket kp;
    kp.prepare (fs, 512);
    auto s = on();
    s.bypass = true;
    kp.setSettings (s);
    const Channels key = sines (24000, 70.0, fs, 1.0, 1.0);
    const Channels bass = sines (24000, 70.0, fs, 0.5, 0.5);
    EXPECT_EQ (run (kp, bass, &key, 512).duck.back(), 0.0f);
    s.bypass = false;
    kp.setSettings (s);
    const Channels one = sines (1, 70.0, fs, 0.5, 0.5);
    const Channels oneKey = sines (1, 70.0, fs, 1.0, 1.0);
    EXPECT_NEAR (run (kp, one, &oneKey, 1).duck.back(), -4.0f, 1.0e-3);
}

// Switched off while its audition still fades: the main channels stay untouched and only the
// listen and delta buffers are written.
TEST (KickPocketAudition, FadingAuditionWorksOnCopies)
{
    const double fs = 48000.0;
    KickPocket kp;
    kp.prepare (fs, 256);
    auto s = on();
    s.internalKey = true;
    kp.setSettings (s);
    const Channels bass = sines (9600, 70.0, fs, 0.5, 0.5);
    run (kp, bass, nullptr, 256);
    s.enabled = false;
    kp.setSettings (s);
    const auto out = run (kp, bass, nullptr, 1000, true); // chunks longer than prepared
    EXPECT_EQ (out.main, bass);
    EXPECT_GT (peak (out.listen[0], 0), 0.4);
    EXPECT_LT (peak (out.delta[1], 0), 0.5);
    EXPECT_GT (peak (out.delta[1], 0), 0.05);
    for (const auto& ch : out.listen)
        EXPECT_EQ (std::count (ch.begin(), ch.end(), -9.0f), 0);
}

// Switching on again starts from no ducking rather than from the old envelope.
TEST (KickPocketAudition, SwitchingOnClearsTheEnvelope)
{
    const double fs = 48000.0;
    KickPocket kp;
    kp.prepare (fs, 256);
    auto s = on();
    kp.setSettings (s);
    const Channels key = sines (9600, 70.0, fs, 1.0, 1.0);
    const Channels bass = sines (9600, 70.0, fs, 0.5, 0.5);
    EXPECT_LT (run (kp, bass, &key, 256).duck.back(), -3.9f);
    s.enabled = false;
    kp.setSettings (s);
    s.enabled = true;
    kp.setSettings (s);
    EXPECT_EQ (kp.getDuckingDb(), 0.0f);
    const Channels one = sines (1, 70.0, fs, 0.0, 0.0);
    EXPECT_GT (run (kp, one, &one, 1).duck.back(), -0.01f);
}

//==============================================================================
TEST (KickPocketRobustness, SilenceGivesSilenceWithoutDenormals)
{
    const double fs = 48000.0;
    for (bool internal : { false, true })
    {
        KickPocket kp;
        kp.prepare (fs, 512);
        auto s = on();
        s.internalKey = internal;
        kp.setSettings (s);
        const int n = (int) fs * 8;
        Channels input = sines (n, 70.0, fs, 0.8, 0.8);
        Channels key = kicks (n, fs, n);
        for (auto* c : { &input, &key })
            for (auto& ch : *c)
                std::fill (ch.begin() + (long) fs / 5, ch.end(), 0.0f);
        const auto out = run (kp, input, &key, 512);
        for (const auto& ch : out.main)
        {
            EXPECT_TRUE (std::all_of (ch.begin(), ch.end(),
                                      [] (float v) { return v == 0.0f || std::abs (v) >= FLT_MIN; }));
            EXPECT_TRUE (std::all_of (ch.end() - (long) fs, ch.end(), [] (float v) { return v == 0.0f; }));
        }
        EXPECT_EQ (out.duck.back(), 0.0f);

        KickPocket fresh;
        fresh.prepare (fs, 512);
        fresh.setSettings (s);
        const Channels zeros (2, std::vector<float> (4096, 0.0f));
        EXPECT_EQ (run (fresh, zeros, &zeros, 512).main, zeros);
    }
}

// Splitting a block anywhere must not change a single sample, audition buffers included.
TEST (KickPocketRobustness, BlockSizeInvariance)
{
    const double fs = 48000.0;
    const int n = 3 * 4096 + 77;
    const Channels key = kicks (n, fs, 5000);
    const Channels music = sines (n, 61.0, fs, 0.4, 0.35);
    auto s = on (80.0f, 1.5f);
    s.kneeDb = 3.0f;
    s.thresholdDb = -30.0f;
    s.depthDb = -9.0f;
    s.attackMs = 1.0f;
    s.recoveryMs = 40.0f;
    Outputs reference;
    for (int block : { 4096, 1, 13, 512 })
    {
        KickPocket kp;
        kp.prepare (fs, 4096);
        kp.setSettings (s);
        auto out = run (kp, music, &key, block, true);
        if (block == 4096)
        {
            reference = std::move (out);
            EXPECT_LT (*std::min_element (reference.duck.begin(), reference.duck.end()), -1.0f);
            continue;
        }
        EXPECT_EQ (out.main, reference.main) << block;
        EXPECT_EQ (out.listen, reference.listen) << block;
        EXPECT_EQ (out.delta, reference.delta) << block;
    }
}

TEST (KickPocketRobustness, NonFiniteKeySamplesCountAsZero)
{
    const double fs = 48000.0;
    const int n = 24000;
    Channels key = kicks (n, fs, 6000);
    Channels zeroed = key;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int i = 100, j = 0; i < n; i += 997, ++j)
    {
        key[(size_t) (j % 2)][(size_t) i] = bad[j % 3];
        zeroed[(size_t) (j % 2)][(size_t) i] = 0.0f;
    }
    const Channels music = sines (n, 70.0, fs, 0.5, 0.5);
    Outputs out[2];
    for (int i = 0; i < 2; ++i)
    {
        KickPocket kp;
        kp.prepare (fs, 512);
        auto s = on();
        s.audition = 0;
        kp.setSettings (s);
        out[i] = run (kp, music, i == 0 ? &key : &zeroed, 512, true);
    }
    EXPECT_EQ (out[0].main, out[1].main);
    EXPECT_EQ (out[0].listen, out[1].listen);
    for (const auto& ch : out[0].main)
        EXPECT_TRUE (std::all_of (ch.begin(), ch.end(), [] (float v) { return std::isfinite (v); }));
    EXPECT_LT (*std::min_element (out[0].duck.begin(), out[0].duck.end()), -1.0f);
}

// A non-finite main sample passes through as received, but must not poison the ducking
// filter: every other output sample equals that of the same input with 0 in its place.
TEST (KickPocketRobustness, NonFiniteMainSampleLeavesTheRestIntact)
{
    const double fs = 48000.0;
    const int n = 24000;
    const Channels key = kicks (n, fs, 6000);
    Channels music = sines (n, 70.0, fs, 0.5, 0.4);
    Channels zeroed = music;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int i = 300, j = 0; i < n; i += 1999, ++j)
    {
        music[(size_t) (j % 2)][(size_t) i] = bad[j % 3];
        zeroed[(size_t) (j % 2)][(size_t) i] = 0.0f;
    }
    for (bool internal : { false, true })
    {
        SCOPED_TRACE (internal ? "internal key" : "sidechain key");
        Outputs out[2];
        for (int r = 0; r < 2; ++r)
        {
            KickPocket kp;
            kp.prepare (fs, 512);
            auto s = on();
            s.internalKey = internal;
            kp.setSettings (s);
            out[r] = run (kp, r == 0 ? music : zeroed, internal ? nullptr : &key, 512);
        }
        EXPECT_LT (*std::min_element (out[1].duck.begin(), out[1].duck.end()), -1.0f);
        EXPECT_EQ (out[0].duck, out[1].duck);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < (size_t) n; ++i)
            {
                if (std::isfinite (music[ch][i]))
                    ASSERT_EQ (out[0].main[ch][i], out[1].main[ch][i]) << ch << " " << i;
                else
                    ASSERT_FALSE (std::isfinite (out[0].main[ch][i])) << ch << " " << i;
            }
    }
}

// An engine may process before it is prepared: the unit must stay in its small default ring.
TEST (KickPocketRobustness, ProcessBeforePrepareIsSafe)
{
    KickPocket kp;
    kp.setSettings (on());
    Channels main = sines (2000, 70.0, 48000.0, 0.5, 0.5);
    const Channels key = kicks (2000, 48000.0, 700);
    float* m[2] = { main[0].data(), main[1].data() };
    const float* k[2] = { key[0].data(), key[1].data() };
    kp.process (m, 2, k, 2, 2000, nullptr, nullptr);
    for (const auto& ch : main)
        EXPECT_TRUE (std::all_of (ch.begin(), ch.end(), [] (float v) { return std::isfinite (v); }));
    EXPECT_LE (kp.getDuckingDb(), 0.0f);
}
