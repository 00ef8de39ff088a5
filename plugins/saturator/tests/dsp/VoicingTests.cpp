// The Tube and Tape voicing: each section against its analog prototype, and the sections the
// channel path plays for every flavour, also after a switch between the two characters.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace ovsat;
using namespace ovsat::test;

namespace
{
// Per flavour: Tube's 220 Hz low shelf, Tape's peaking filter, the low-pass of either, the row's
// gain compensation at 0 dB of drive and Tape's smoothing.
struct Voicing
{
    int character, flavour;
    double shelfDb, peakHz, peakDb, lowpassHz, compensationDb, smoothing;
};
const Voicing voicings[] = {
    {tube, subtle, 1.0, 0.0, 0.0, 14000.0, 1.20, 0.0},
    {tube, warm, 1.5, 0.0, 0.0, 12000.0, 2.38, 0.0},
    {tube, hot, 2.0, 0.0, 0.0, 10000.0, 2.73, 0.0},
    {tube, broken, 2.0, 0.0, 0.0, 7000.0, 4.24, 0.0},
    {tape, subtle, 0.0, 80.0, 1.5, 16000.0, -0.20, 0.35},
    {tape, warm, 0.0, 70.0, 2.0, 10000.0, -1.04, 0.35},
    {tape, hot, 0.0, 65.0, 2.5, 7500.0, -0.67, 0.35},
    {tape, broken, 0.0, 60.0, 3.0, 5500.0, 0.23, 0.2},
};
constexpr double tubeLowpassQ = 1.414 / 2.0; // alpha = sin(w) / 1.414
constexpr double tapeLowpassQ = 1.2 / 2.0;   // alpha = sin(w) / 1.2
constexpr double tapePeakQ = 1.0;            // alpha = sin(w) / 2
// 32 kHz puts Tape Subtle's 16 kHz low-pass above 0.45 fs.
const double rates[] = {32000.0, 44100.0, 48000.0, 96000.0};
constexpr int factor = 4; // every character runs at 4x when asked for it

double sq (double x)
{
    return x * x;
}

// Every RBJ section is its analog prototype through the bilinear transform prewarped at f0:
// the digital frequency f lands on W = tan(pi f / fs) / tan(pi f0 / fs).
double warped (double f, double f0, double fs)
{
    return std::tan (pi * f / fs) / std::tan (pi * f0 / fs);
}

// Low shelf of slope 1 (1/Q^2 = 2): H(s) = A (s^2 + sqrt(2A) s + A) / (A s^2 + sqrt(2A) s + 1).
double lowShelfMagnitude (double W, double gainDb)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    return A * std::sqrt ((sq (A - W * W) + 2.0 * A * W * W) /
                          (sq (1.0 - A * W * W) + 2.0 * A * W * W));
}

// Peaking filter: H(s) = (s^2 + (A/Q) s + 1) / (s^2 + s / (A Q) + 1).
double peakMagnitude (double W, double gainDb, double Q)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    return std::sqrt ((sq (1.0 - W * W) + sq (A * W / Q)) / (sq (1.0 - W * W) + sq (W / (A * Q))));
}

// Low-pass: H(s) = 1 / (s^2 + s/Q + 1).
double lowpassMagnitude (double W, double Q)
{
    return 1.0 / std::sqrt (sq (1.0 - W * W) + sq (W / Q));
}

double sectionMagnitude (const BiquadCoeffs& c, double f, double fs)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * f / fs);
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1));
}

double lowpassCorner (const Voicing& v, double fs)
{
    return std::min (v.lowpassHz, 0.45 * fs);
}

// What the voicing cascade should do at f: shelf and low-pass for Tube, peak and low-pass for Tape.
double voicingMagnitude (const Voicing& v, double f, double fs)
{
    const double lowpass = lowpassCorner (v, fs);
    if (v.character == tube)
        return lowShelfMagnitude (warped (f, 220.0, fs), v.shelfDb) *
               lowpassMagnitude (warped (f, lowpass, fs), tubeLowpassQ);
    return peakMagnitude (warped (f, v.peakHz, fs), v.peakDb, tapePeakQ) *
           lowpassMagnitude (warped (f, lowpass, fs), tapeLowpassQ);
}
} // namespace

// Each voicing section's response against its prototype over the whole band, at every rate,
// with the flavour rows' frequencies, gains and Q; the low-pass corner stays below 0.45 fs.
TEST (Voicing, SectionsFollowTheirPrototypes)
{
    for (const auto& v : voicings)
    {
        if (v.character == tube)
        {
            EXPECT_EQ (tubeRow (v.flavour).shelfDb, v.shelfDb) << v.flavour;
            EXPECT_EQ (tubeRow (v.flavour).lowpassHz, v.lowpassHz) << v.flavour;
        }
        else
        {
            EXPECT_EQ (tapeRow (v.flavour).peakHz, v.peakHz) << v.flavour;
            EXPECT_EQ (tapeRow (v.flavour).peakDb, v.peakDb) << v.flavour;
            EXPECT_EQ (tapeRow (v.flavour).lowpassHz, v.lowpassHz) << v.flavour;
            EXPECT_EQ (tapeRow (v.flavour).smoothing, v.smoothing) << v.flavour;
        }
        for (double fs : rates)
        {
            const double lowpass = lowpassCorner (v, fs);
            for (double f = 10.0; f < 0.49 * fs; f *= 1.15)
            {
                const auto where = ::testing::Message()
                                   << v.character << " " << v.flavour << " " << fs << " " << f;
                if (v.character == tube)
                {
                    EXPECT_NEAR (
                        db (sectionMagnitude (designShelf (fs, 220.0, v.shelfDb, false), f, fs)),
                        db (lowShelfMagnitude (warped (f, 220.0, fs), v.shelfDb)), 1e-9)
                        << where;
                    EXPECT_NEAR (db (sectionMagnitude (designLowpass (fs, lowpass, 1.414), f, fs)),
                                 db (lowpassMagnitude (warped (f, lowpass, fs), tubeLowpassQ)),
                                 1e-9)
                        << where;
                }
                else
                {
                    EXPECT_NEAR (db (sectionMagnitude (designPeak (fs, v.peakHz, v.peakDb), f, fs)),
                                 db (peakMagnitude (warped (f, v.peakHz, fs), v.peakDb, tapePeakQ)),
                                 1e-9)
                        << where;
                    EXPECT_NEAR (db (sectionMagnitude (designLowpass (fs, lowpass, 1.2), f, fs)),
                                 db (lowpassMagnitude (warped (f, lowpass, fs), tapeLowpassQ)),
                                 1e-9)
                        << where;
                }
            }
        }
    }
    // At f0 the prototypes give the textbook points: half the shelf's gain, the full peak, Q.
    EXPECT_NEAR (db (lowShelfMagnitude (1.0, 2.0)), 1.0, 1e-12);
    EXPECT_NEAR (db (peakMagnitude (1.0, 2.5, tapePeakQ)), 2.5, 1e-12);
    EXPECT_NEAR (lowpassMagnitude (1.0, tapeLowpassQ), tapeLowpassQ, 1e-12);
}

namespace
{
// Gain of the channel path for a small tone at f: Live (no tape transport), drive 0 dB (the
// whole band driven, nothing of the low band set aside), the same factor for every character.
// With `from` set, the engine first plays that character and is switched on the way. Tape
// Broken's first dropout comes 0.7 s in, after the reading.
double pathGain (int character, int flavour, int from, double f, double fs)
{
    SaturationEngine e;
    auto s = settingsFor (from >= 0 ? from : character, flavour, factor, true);
    e.setSettings (s);
    e.prepare (fs, 512);
    const int lead = from >= 0 ? (int) (0.05 * fs) : 0;
    // 0.1 s for the switch's fades and the sections to settle, then 0.2 s: whole periods of
    // every multiple of 5 Hz.
    const int settle = (int) (0.1 * fs), n = (int) (0.2 * fs);
    const double amplitude = 1e-4;
    s.character = character;
    const auto in = sine (lead + settle + n, f, fs, amplitude);
    const auto out = render (e, {in}, 512,
                             [&] (int offset)
                             {
                                 if (offset >= lead)
                                     e.setSettings (s);
                             });
    EXPECT_EQ (e.appliedCharacter(), character);
    return std::abs (toneAt (out[0], lead + settle, n, f, fs)) / amplitude;
}
} // namespace

// The voicing the channel path plays, measured against Modern Hot, whose curve has slope 2.5
// at 0 and no memory: the ratio of the two paths leaves the voicing, the rows' compensation
// gains and the small-signal slope of each curve. Tube rests with slope k; Tape's play operator
// stays put inside its backlash, so it is the 1.1 / tanh 2.2 slope of its tanh behind the
// smoothing one-pole s / (1 - (1 - s) z^-1) at the oversampled rate, while the emphasis shelves
// cancel. A switch from Tube to Tape must drop the 220 Hz shelf for the peaking filter and move
// the low-pass to the Tape row's corner, and back the other way. The 1e-4 tone stirs Tube's
// envelopes, whose bias and sag move the slope by under 0.002 dB.
TEST (Voicing, ChannelPathPlaysTheCharactersSections)
{
    const double modernHotSlope = 2.5, modernHotCompensationDb = -5.77;
    const double tubeSlope = 1.2612922518665521, tapeSlope = 1.1 / std::tanh (2.2);
    std::map<std::pair<double, double>, double> reference;
    for (double fs : rates)
        for (const auto& v : voicings)
        {
            std::vector<double> freqs = {
                30.0,   140.0,   220.0,   500.0,       1000.0,           3000.0,
                5500.0, 14000.0, 18000.0, v.lowpassHz, v.lowpassHz / 2.0};
            if (v.character == tape)
                freqs.insert (freqs.end(), {v.peakHz, 2.0 * v.peakHz});
            for (double f : freqs)
            {
                if (f > 0.42 * fs)
                    continue;
                auto& base = reference[{fs, f}];
                if (base == 0.0)
                    base = pathGain (modern, hot, -1, f, fs);

                double slope = tubeSlope;
                if (v.character == tape)
                {
                    const auto z1 = std::polar (1.0, -2.0 * pi * f / (factor * fs));
                    slope = tapeSlope * std::abs (v.smoothing / (1.0 - (1.0 - v.smoothing) * z1));
                }
                const double expected = db (voicingMagnitude (v, f, fs)) +
                                        db (slope / modernHotSlope) + v.compensationDb -
                                        modernHotCompensationDb;
                const int other = v.character == tube ? tape : tube;
                for (int from : {-1, other})
                {
                    const double measured =
                        db (pathGain (v.character, v.flavour, from, f, fs) / base);
                    EXPECT_NEAR (measured, expected, 0.01)
                        << v.character << " " << v.flavour << " from " << from << " at " << fs
                        << " Hz, " << f << " Hz";
                }
            }
        }
}
