#pragma once

// Seeded random automation of the engine's settings, and the bound its output must keep: the
// input's peak times the largest static magnitude of the curves in effect, computed from the
// band design functions.

#include "EqTestSignals.h"

#include "design/BandDesign.h"
#include "design/CharacterStage.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace oveq::test
{

/** SplitMix64: the same numbers on every platform and standard library. */
struct Rng
{
    std::uint64_t state;
    explicit Rng (std::uint64_t seed)
        : state (seed)
    {
    }

    std::uint64_t next() noexcept
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() noexcept { return (double) (next() >> 11) * 0x1.0p-53; }
    double between (double lo, double hi) noexcept { return lo + (hi - lo) * uniform(); }
    double logBetween (double lo, double hi) noexcept { return lo * std::pow (hi / lo, uniform()); }
    int below (int n) noexcept { return std::min (n - 1, (int) (uniform() * n)); }
    bool chance (double p) noexcept { return uniform() < p; }
};

/** Gaussian white noise whose peak is `peak` (drawn at peak / 4.5 rms, the rare larger samples
    clipped). A filter no louder than 1 anywhere keeps it below its input's peak within a dB or
    so; uniform noise would not do: a steep filter turns it Gaussian, twice its crest factor. */
inline std::vector<float> gaussianNoise (int n, std::uint64_t seed, double peak = 0.25)
{
    Rng r (seed);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
    {
        const double u1 = std::max (r.uniform(), 1.0e-300), u2 = r.uniform();
        const double g = std::sqrt (-2.0 * std::log (u1)) * std::cos (2.0 * pi * u2);
        v = (float) std::clamp (g * peak / 4.5, -peak, peak);
    }
    return x;
}

/** How the automation draws the band values. */
enum class Curves
{
    anything, // every range in full
    noBoost   // every gain and range at or below 0 dB, Q at most 0.707, only Bells dynamic:
              // no curve rises above 0 dB
};

/** One block's settings with every parameter drawn afresh (phase and quality fixed). */
inline EqSettings randomSettings (Rng& r, int phase, int quality, Curves curves)
{
    static constexpr int slopes[] = {6, 12, 18, 24, 36, 48, 72, 96};
    const bool boosts = curves == Curves::anything;
    EqSettings s = flatSettings (phase, quality);
    for (auto& b : s.bands)
    {
        b.active = r.chance (0.5);
        b.filterType = r.below (6);
        b.freqHz = (float) r.logBetween (20.0, 20000.0);
        b.q = (float) r.logBetween (0.1, boosts ? 18.0 : 0.707);
        b.gainDb = (float) r.between (-24.0, boosts ? 24.0 : 0.0);
        b.slopeDbPerOct = slopes[r.below (8)];
        // A dynamic shelf's state-variable filter overshoots 0 dB even when it cuts.
        b.dynamic = r.chance (0.5) && (boosts || b.filterType == 0);
        b.thresholdDb = (float) r.between (-60.0, 0.0);
        b.rangeDb = (float) r.between (-24.0, boosts ? 24.0 : 0.0);
        b.attackMs = (float) r.logBetween (0.1, 500.0);
        b.releaseMs = (float) r.logBetween (5.0, 2000.0);
        b.externalKey = r.chance (0.5) ? 1 : 0;
    }
    auto& k = s.kickPocket;
    k.enabled = r.chance (0.5);
    k.freqHz = (float) r.logBetween (30.0, 200.0);
    k.q = (float) r.logBetween (0.3, 4.0);
    k.depthDb = (float) r.between (-12.0, 0.0);
    k.thresholdDb = (float) r.between (-60.0, 0.0);
    k.attackMs = (float) r.logBetween (0.1, 50.0);
    k.recoveryMs = (float) r.logBetween (10.0, 500.0);
    k.kneeDb = (float) r.between (0.0, 12.0);
    k.bypass = r.chance (0.2);
    k.internalKey = r.chance (0.5);
    s.inGainDb = (float) r.between (-6.0, boosts ? 6.0 : 0.0);
    s.outGainDb = (float) r.between (-6.0, boosts ? 6.0 : 0.0);
    s.character = r.below (5);
    return s;
}

inline std::vector<EqSettings> randomAutomation (std::uint64_t seed, int blocks, int phase,
                                                 int quality, Curves curves)
{
    Rng r (seed);
    std::vector<EqSettings> out;
    out.reserve ((size_t) blocks);
    for (int i = 0; i < blocks; ++i)
        out.push_back (randomSettings (r, phase, quality, curves));
    return out;
}

//==============================================================================
namespace curve
{
/** Log-spaced probe frequencies from 10 Hz up to Nyquist. */
inline std::vector<double> probeFrequencies (double fs, int count = 120)
{
    std::vector<double> f ((size_t) count);
    for (int i = 0; i < count; ++i)
        f[(size_t) i] = 10.0 * std::pow (0.5 * fs / 10.0, i / (count - 1.0));
    return f;
}

/** |H|^2 of a static band, raised into out: the larger of its base-rate design and its analog
    prototype (the oversampled and linear-phase paths follow the latter). */
inline void staticBandMagnitude (const BandParams& b, double fs, const std::vector<double>& freqs,
                                 std::vector<double>& out)
{
    const int type = b.filterType;
    const bool cut = type == 3 || type == 4;
    if (type == 5 || (cut && b.slopeDbPerOct != 12))
        return; // notches and Butterworth cuts never exceed 1
    const double gain = type <= 2 ? b.gainDb : 0.0;
    BiquadCascade digital;
    if (cut)
        digital = designCut (type, b.freqHz, fs, b.q, b.slopeDbPerOct);
    else
    {
        digital.count = 1;
        digital.sections[0] = designBiquad (type, b.freqHz, fs, b.q, gain);
    }
    const auto analog = makeAnalogBand (type, b.freqHz, b.q, gain, b.slopeDbPerOct);
    for (size_t i = 0; i < freqs.size(); ++i)
    {
        const double f = freqs[i];
        const double a = f < 0.5 * fs ? std::norm (analog.evaluate (f)) : 0.0;
        out[i] = std::max ({out[i], std::norm (digital.evaluate (f, fs)), a});
    }
}

/** |H|^2 of a dynamic band's state-variable filter at a total gain of gainDb, raised into out:
    y = x + (G - 1) part, with part the normalised band-pass (Bell), the low-pass (Low Shelf)
    or the high-pass (High Shelf) of s^2 + s / Q + 1; analog, and warped as the trapezoidal
    filter at fs warps it. */
inline void dynamicBandMagnitude (int type, double f0, double q, double gainDb, double fs,
                                  const std::vector<double>& freqs, std::vector<double>& out)
{
    using C = std::complex<double>;
    const double g = std::pow (10.0, gainDb / 20.0);
    const double k = 1.0 / std::max (0.001, q);
    const double w0 = std::tan (pi * std::min (f0, 0.499 * fs) / fs);
    for (size_t i = 0; i < freqs.size(); ++i)
        for (int warped = 0; warped < 2; ++warped)
        {
            const double f = freqs[i];
            if (!warped && f >= 0.5 * fs)
                continue;
            const double w = warped ? std::tan (pi * std::min (f, 0.4999 * fs) / fs) / w0 : f / f0;
            const C s (0.0, w);
            const C den = s * s + k * s + 1.0;
            const C part = type == 0 ? k * s / den : (type == 1 ? 1.0 / den : s * s / den);
            out[i] = std::max (out[i], std::norm (1.0 + (g - 1.0) * part));
        }
}

/** The band's squared magnitude at every probe frequency raised into out (1 while it is off). */
inline void bandMagnitude (const BandParams& b, double fs, const std::vector<double>& freqs,
                           std::vector<double>& out)
{
    if (!b.active)
        return;
    if (b.dynamic && b.filterType <= 2)
    {
        // The dynamic gain moves between 0 and the range, on top of the static gain.
        for (double dyn : {0.0, (double) b.rangeDb})
            dynamicBandMagnitude (b.filterType, b.freqHz, b.q, b.gainDb + dyn, fs, freqs, out);
        return;
    }
    staticBandMagnitude (b, fs, freqs, out);
}

/** A character's largest tilt magnitude, its trim, and its harmonic generator's coefficients:
    g (v) = 4 (odd y^3 + even y^2) with y = u / sqrt (1 + 4 u^2), u = v / 4. */
struct CharacterBound
{
    double tilt = 1.0, trim = 1.0, odd = 0.0, even = 0.0;

    /** The most the harmonic path adds for stage input samples up to v (interpolation may
        overshoot a little; its DC blocker may double it). */
    double harmonicAllowance (double v) const noexcept
    {
        const double u = 1.25 * v / 4.0, y = u / std::sqrt (1.0 + 4.0 * u * u);
        return 2.0 * trim * 4.0 * (std::abs (odd) * y * y * y + std::abs (even) * y * y);
    }
};

inline std::array<CharacterBound, 5> characterBounds (double fs)
{
    std::array<CharacterBound, 5> out{};
    const auto freqs = probeFrequencies (fs);
    CharacterStage stage;
    stage.prepare (fs);
    for (int c = 1; c < 5; ++c)
    {
        const auto analog = makeCharacterTiltAnalog (c);
        const auto digital = makeCharacterTiltDigital (c, fs);
        double m = 1.0;
        for (double f : freqs)
        {
            m = std::max (m, std::abs (digital.evaluate (f, fs)));
            if (analog.count > 0 && f < 0.5 * fs)
                m = std::max (m, std::abs (analog.evaluate (f)) * analog.gain);
        }
        stage.configure (c, CharacterStage::baseRate, 0, digital, fs);
        out[(size_t) c] = {m, std::pow (10.0, characterTrimDb (c) / 20.0), stage.getOddCoef(),
                           stage.getEvenCoef()};
    }
    return out;
}

/** Running maximum of v over [k - window, k] for every k (van Herk / Gil-Werman). */
inline std::vector<float> windowMax (const std::vector<float>& v, int window)
{
    const int n = (int) v.size(), w = window + 1;
    std::vector<float> prefix (v), suffix (v), out ((size_t) n);
    for (int i = 1; i < n; ++i)
        if (i % w != 0)
            prefix[(size_t) i] = std::max (prefix[(size_t) i], prefix[(size_t) i - 1]);
    for (int i = n - 2; i >= 0; --i)
        if ((i + 1) % w != 0)
            suffix[(size_t) i] = std::max (suffix[(size_t) i], suffix[(size_t) i + 1]);
    for (int k = 0; k < n; ++k)
        out[(size_t) k] = k < window ? prefix[(size_t) k]
                                     : std::max (suffix[(size_t) (k - window)], prefix[(size_t) k]);
    return out;
}
} // namespace curve

/** For each block of `block` samples played with settings[k]: the largest output peak that the
    input's peak allows, given every curve in effect during that block and the `window` samples
    before it. Each band contributes its largest magnitude over that time at each probe
    frequency: its settings of each block, the structure of the block before (a change of type,
    slope or dynamics plays both), and its smoothed values in between (frequency, Q and gain
    glide with a 10 ms one-pole). The bands multiply; the input and output gains and the
    character scale the result. */
inline std::vector<double> curveBounds (const std::vector<EqSettings>& settings, double fs,
                                        int block, int window, double inputPeak)
{
    const auto freqs = curve::probeFrequencies (fs);
    const int nf = (int) freqs.size(), nb = (int) settings.size();
    const int windowBlocks = (window + block - 1) / block;
    const double step = std::pow (std::exp (-1.0 / (fs * 0.01)), 0.5 * block);

    // Per band and frequency, the largest squared magnitude in each block.
    std::vector<std::vector<float>> env ((size_t) (8 * nf), std::vector<float> ((size_t) nb));
    std::vector<double> m ((size_t) nf);
    for (int b = 0; b < 8; ++b)
    {
        BandParams glide = settings.empty() ? BandParams{} : settings[0].bands[b];
        for (int k = 0; k < nb; ++k)
        {
            const auto& now = settings[(size_t) k].bands[b];
            const auto& before = settings[(size_t) std::max (0, k - 1)].bands[b];
            std::fill (m.begin(), m.end(), 1.0);
            // The glide's start, middle and end, in this block's and the last one's structure.
            for (int p = 0; p < 3; ++p)
            {
                for (const auto* shape : {&now, &before})
                {
                    BandParams c = *shape;
                    c.active = now.active || before.active;
                    c.freqHz = glide.freqHz;
                    c.q = glide.q;
                    c.gainDb = glide.gainDb;
                    c.rangeDb = std::max (now.rangeDb, before.rangeDb);
                    curve::bandMagnitude (c, fs, freqs, m);
                }
                if (p == 2)
                    break;
                glide.freqHz = (float) (now.freqHz + (glide.freqHz - now.freqHz) * step);
                glide.q = (float) (now.q + (glide.q - now.q) * step);
                glide.gainDb = (float) (now.gainDb + (glide.gainDb - now.gainDb) * step);
            }
            for (int i = 0; i < nf; ++i)
                env[(size_t) (b * nf + i)][(size_t) k] = (float) m[(size_t) i];
        }
    }
    for (auto& e : env)
        e = curve::windowMax (e, windowBlocks);

    const auto characters = curve::characterBounds (fs);
    std::vector<float> in ((size_t) nb), out ((size_t) nb), tilt ((size_t) nb), trim ((size_t) nb),
        odd ((size_t) nb), even ((size_t) nb);
    for (int k = 0; k < nb; ++k)
    {
        const auto& s = settings[(size_t) k];
        const auto& c = characters[(size_t) s.character];
        in[(size_t) k] = (float) std::pow (10.0, s.inGainDb / 20.0);
        out[(size_t) k] = (float) std::pow (10.0, s.outGainDb / 20.0);
        tilt[(size_t) k] = (float) c.tilt;
        trim[(size_t) k] = (float) c.trim;
        odd[(size_t) k] = (float) std::abs (c.odd);
        even[(size_t) k] = (float) std::abs (c.even);
    }
    for (auto* v : {&in, &out, &tilt, &trim, &odd, &even})
        *v = curve::windowMax (*v, windowBlocks);

    std::vector<double> bounds ((size_t) nb);
    for (int k = 0; k < nb; ++k)
    {
        double curveMax = 1.0; // squared until here
        for (int i = 0; i < nf; ++i)
        {
            double product = 1.0;
            for (int b = 0; b < 8; ++b)
                product *= env[(size_t) (b * nf + i)][(size_t) k];
            curveMax = std::max (curveMax, product);
        }
        curveMax = std::sqrt (curveMax);
        const auto j = (size_t) k;
        const double stageIn = inputPeak * in[j] * curveMax * tilt[j];
        const curve::CharacterBound c{tilt[j], trim[j], odd[j], even[j]};
        bounds[j] = out[j] * (stageIn * trim[j] + c.harmonicAllowance (stageIn));
    }
    return bounds;
}

} // namespace oveq::test
