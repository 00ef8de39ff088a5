/*
 * Computes one gain per sample from the louder channel's level and applies it to both channels in
 * place. Detector power is smoothed into an envelope, four followers chase its square root, and
 * their differences weigh the attack and sustain settings into decibels. Call prepare before
 * process, since it fits ramp lengths, Hilbert design and event timing to the rate. setParameters
 * then only sets targets, most of which process approaches one step per sample, and filter and
 * follower state carries over between blocks.
 */
#pragma once

// The transient engine's arithmetic written the plain way: one channel at a time, every setting
// read per sample, no special paths. Tests hold the engine against it; the benchmark times both.

#include "dsp/DetectorHighPass.h"
#include "dsp/HilbertPair.h"
#include "dsp/LinearRamp.h"
#include "dsp/TransientEngine.h"
#include "dsp/TransientEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ovt::testing
{

class ReferenceTransient
{
public:
    using Parameters = TransientEngine::Parameters;
    using SampleInfo = TransientEngine::SampleInfo;

    void prepare (double sampleRate)
    {
        fs = sampleRate;
        const int steps = std::max (1, (int) std::lround (0.02 * fs));
        for (auto& r : ramps)
            r.steps = steps;
        hilbert[0].design = hilbert[1].design = designHilbertPair (fs);
        // At 44.1 kHz the hold-off of 661.5 samples rounds up to 662, and the sustain run of 88.2
        // rounds to 88.
        events.attackHoldOff = (std::int64_t) std::ceil (0.015 * fs);
        events.sustainRunNeeded = std::max (1, (int) std::lround (0.002 * fs));
        snap = true;
        setParameters (settings);
    }

    void setParameters (const Parameters& p)
    {
        // Clamping alone would let NaN through, so any non-finite setting takes its default first;
        // infinity does too, rather than the range limit.
        const auto fin = [] (float v, float d) { return std::isfinite (v) ? v : d; };
        settings.attackDb = std::clamp (fin (p.attackDb, 0.0f), -18.0f, 18.0f);
        settings.sustainDb = std::clamp (fin (p.sustainDb, 0.0f), -12.0f, 12.0f);
        settings.timing = std::clamp (fin (p.timing, 1.0f), 0.5f, 2.0f);
        settings.outputDb = std::clamp (fin (p.outputDb, 0.0f), -24.0f, 12.0f);
        settings.mix = std::clamp (fin (p.mix, 1.0f), 0.0f, 1.0f);
        settings.gainSmoothMs = std::clamp (fin (p.gainSmoothMs, 5.0f), 2.0f, 15.0f);
        const float hz = p.detectHpfHz;
        settings.detectHpfHz = (std::isfinite (hz) && hz >= 20.0f) ? std::min (hz, 300.0f) : 0.0f;

        const bool on = settings.detectHpfHz >= 20.0f;
        const double targets[6] = {settings.attackDb, settings.sustainDb, settings.outputDb,
                                   settings.mix,      settings.timing,    on ? 1.0 : 0.0};
        for (int r = 0; r < 6; ++r)
        {
            // After prepare the ramps jump to their values. Later, only a changed target starts a
            // move, so repeating the same settings leaves a running ramp alone.
            if (snap)
                ramps[r].snapTo (targets[r]);
            else if (targets[r] != ramps[r].target)
                ramps[r].moveTo (targets[r]);
        }
        // The cutoff only follows a filter that is on; off, it stays where it was.
        const double cutoff = std::log2 ((double) settings.detectHpfHz);
        // With the filter off, cutoff is log2 (0), minus infinity, so it is used only when on is
        // true.
        if (snap)
            ramps[6].snapTo (on ? cutoff
                                : (ramps[6].current > 0.0 ? ramps[6].current : std::log2 (20.0)));
        else if (on && cutoff != ramps[6].target)
            ramps[6].moveTo (cutoff);
        snap = false;
    }

    // Accepts a null right for mono; infos must have room for n entries, and base is the stream
    // position of sample 0.
    void process (float* left, float* right, int n, SampleInfo* infos, std::uint64_t base)
    {
        for (int i = 0; i < n; ++i)
        {
            for (auto& r : ramps)
                r.advance();
            const double attack = ramps[0].current, sustain = ramps[1].current;
            const double outputDb = ramps[2].current, mix = ramps[3].current;
            const double timing = ramps[4].current, on = ramps[5].current;
            const auto hp = designDetectorHighPass (ramps[6].current, fs);

            const int channels = right != nullptr ? 2 : 1;
            double input[2] = {0.0, 0.0}, power = 0.0;
            for (int c = 0; c < channels; ++c)
            {
                const float s = c == 0 ? left[i] : right[i];
                input[c] = std::isfinite (s) ? s : 0.0;
                // The filter runs even while switched off, so its history is current when the
                // blend below fades it in.
                const double filtered = highPass[c].process (input[c], hp);
                double d = input[c];
                if (on == 1.0)
                    d = filtered;
                else if (on > 0.0)
                    d = input[c] + (filtered - input[c]) * on;
                // Taking the maximum rather than the sum makes identical channels read the same as
                // mono.
                power = std::max (power, hilbert[c].processPower (d));
            }

            const double envC = std::exp (-1.0 / (0.001 * fs));
            envelope = envC * envelope + (1.0 - envC) * power;
            if (envelope < 1.0e-30)
                envelope = 0.0;
            const double h = std::sqrt (envelope);

            for (int f = 0; f < 4; ++f)
            {
                const double ms = h > followers[f] ? TransientEngine::followerRiseMs[f]
                                                   : TransientEngine::followerFallMs[f];
                const double c = std::exp (-1.0 / (ms * timing * fs * 0.001));
                followers[f] = (1.0 - c) * h + c * followers[f];
                if (followers[f] < 1.0e-15)
                    followers[f] = 0.0;
            }
            // Followers at 1.0 and 0.7 give 0.3 / 0.6 = 0.5; the floor avoids 0 / 0 in silence.
            const double m = std::clamp (
                (followers[0] - followers[1]) / (std::max (followers[0], 1.0e-12) * 0.6), 0.0, 1.0);
            // Scaling by 1 - m gives the attack priority and keeps m + s at or below 1.
            const double s = (1.0 - m) * std::clamp ((followers[3] - followers[2]) /
                                                         (std::max (followers[3], 1.0e-12) * 0.6),
                                                     0.0, 1.0);
            double gate = 0.0;
            // The gate fades in between -140 and -120 dB: -130 dB gives x = 0.5 and gate 0.5. The
            // thresholds lie just outside those ends, where the clamp already yields 0 or 1.
            if (followers[3] > 1.0001e-6)
                gate = 1.0;
            else if (followers[3] >= 9.999e-8)
            {
                const double x =
                    std::clamp ((20.0 * std::log10 (followers[3]) + 140.0) / 20.0, 0.0, 1.0);
                gate = (3.0 - 2.0 * x) * x * x;
            }
            // With m 0.5, s 0.25, an open gate, attack 9 and sustain -8, this is 4.5 - 2 = 2.5 dB.
            const double q = std::clamp (gate * (m * attack + s * sustain), -18.0, 18.0);
            const double cg = std::exp (-1.0 / (settings.gainSmoothMs * fs * 0.001));
            gainDb = cg * gainDb + (1.0 - cg) * q;
            // Ending the decay at exactly zero lets the gain below become exactly 1.
            if (q == 0.0 && std::abs (gainDb) < 1.0e-12)
                gainDb = 0.0;

            double g = gainDb == 0.0 ? 1.0 : std::pow (10.0, gainDb / 20.0);
            double reported = gainDb;
            if (mix != 1.0)
            {
                // Mixing is linear, so g = 2 at mix 0.5 becomes 1.5, reported as about 3.52 dB.
                g = 1.0 + (g - 1.0) * mix;
                reported = 20.0 * std::log10 (g);
            }
            const double out = std::pow (10.0, outputDb / 20.0);
            left[i] = (float) (input[0] * g * out);
            if (right != nullptr)
                right[i] = (float) (input[1] * g * out);

            // Events see the detector values before the gain settings, so attack and sustain
            // amounts do not move them.
            const auto e = events.step (m, s, h, base + (std::uint64_t) i);
            infos[i] = {(float) (reported + outputDb),
                        (float) e.attackLevelDb,
                        (float) e.sustainLevelDb,
                        e.sustainSample,
                        e.attack,
                        e.sustainStart};
        }
    }

private:
    double fs = 48000.0;
    Parameters settings;
    LinearRamp ramps[7]; // attack, sustain, output, mix, timing, on-amount, log2 cutoff
    // Set by prepare and cleared by the next setParameters.
    bool snap = true;
    DetectorHighPassFilter highPass[2];
    HilbertFilter hilbert[2];
    double envelope = 0.0, followers[4]{}, gainDb = 0.0;
    TransientEventDetector events;
};

} // namespace ovt::testing
