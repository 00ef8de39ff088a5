#include "EqTestSignals.h"

#include "design/BandDesign.h"
#include "dsp/EqEngine.h"

#include <gtest/gtest.h>

using namespace oveq;
using namespace oveq::test;

namespace
{
BandParams band (int type, float freq, float q, float gain, int slope = 12)
{
    BandParams b;
    b.active = true;
    b.filterType = type;
    b.freqHz = freq;
    b.q = q;
    b.gainDb = gain;
    b.slopeDbPerOct = slope;
    return b;
}

// Worst deviation in dB of the engine's impulse response from the analog prototype over
// 20 Hz .. 18 kHz (points where the prototype is above -30 dB), after the designer has served
// the request and its refined design has taken over.
double worstErrorDb (const BandParams& b, int phase, int quality, double fs)
{
    EqEngine e;
    e.prepare (fs, 512);
    auto s = flatSettings (phase, quality);
    s.bands[0] = b;

    // Settle: post the request, let the designer answer, let the crossfade to the refined
    // design finish.
    std::vector<float> warm[1] = { std::vector<float> (512, 0.0f) };
    runEngine (e, s, warm, 1, 512);
    while (runDesignJob (e))
    {
    }
    std::vector<float> settle[1] = { std::vector<float> ((size_t) fs / 4, 0.0f) };
    runEngine (e, s, settle, 1, 512);

    constexpr int order = 15, length = 1 << order;
    const int latency = latencyFor (phase, quality, fs);
    std::vector<float> ch[1] = { std::vector<float> ((size_t) (length + latency), 0.0f) };
    ch[0][0] = 1.0f;
    runEngine (e, s, ch, 1, 512);
    // The whole response from the impulse on: the interpolation filters ring before their
    // centre as much as after it.
    const auto mag = magnitudeSpectrum (ch[0], order);
    const auto prototype = makeAnalogBand (b.filterType, b.freqHz, b.q, b.gainDb, b.slopeDbPerOct);

    double worst = 0.0;
    for (int p = 0; p < 60; ++p)
    {
        const double fProbe = 20.0 * std::pow (18000.0 / 20.0, p / 59.0);
        const int bin = (int) std::lround (fProbe * length / fs);
        const double f = bin * fs / length;
        const double expected = 20.0 * std::log10 (std::abs (prototype.evaluate (f)));
        if (expected < -30.0)
            continue;
        const double err = std::abs (20.0 * std::log10 (mag[(size_t) bin]) - expected);
        worst = std::max (worst, err);
    }
    return worst;
}
} // namespace

// Natural follows the analog prototype up to the top of the audio band; the base-rate
// (bilinear) design visibly does not near Nyquist. The bounds sit inside the design rule's
// sweep tolerances (0.75 dB Standard, 0.4 dB Premium), interpolation filters included.
TEST (EqNatural, FollowsAnalogPrototype)
{
    struct Case
    {
        BandParams b;
        double minimumPhaseAtLeastDb; // how far the base-rate design is off
    };
    const Case cases[] = {
        { band (0, 10000.0f, 2.0f, 12.0f), 1.0 },
        { band (0, 6000.0f, 1.0f, -9.0f), 0.5 },
        { band (2, 8000.0f, 0.707f, 6.0f), 0.3 },
        { band (3, 12000.0f, 0.707f, 0.0f, 12), 1.0 },
    };
    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.b.filterType << " f " << c.b.freqHz);
        const double standard = worstErrorDb (c.b, 2, 1, fs);
        const double premium = worstErrorDb (c.b, 2, 2, fs);
        const double minimum = worstErrorDb (c.b, 0, 1, fs);
        EXPECT_LT (standard, 0.5);
        EXPECT_LT (premium, 0.25);
        EXPECT_GT (minimum, c.minimumPhaseAtLeastDb);
    }
}

// Requests posted faster than the designer serves them collapse into the newest one.
TEST (EqNatural, DesignerServesTheNewestRequest)
{
    EqEngine e;
    e.prepare (48000.0, 64);
    auto s = flatSettings (2, 2);
    s.bands[0] = band (0, 1000.0f, 1.0f, 3.0f);
    for (int i = 0; i < 10; ++i)
    {
        s.bands[0].gainDb = (float) i;
        e.applySettings (s);
    }
    EXPECT_EQ (e.getRequestsSent(), 10);
    EXPECT_TRUE (runDesignJob (e));
    EXPECT_FALSE (runDesignJob (e));
    EXPECT_EQ (e.getRequestsDone(), 10);
}
