#pragma once

// Block loops of the character stage on stereo-interleaved doubles (x[2 t + channel]): the
// tilt, the oversampler's polyphase filters, the harmonic curve and the DC blocker. Each has a
// portable SSE2 version and one for AVX2 and FMA, chosen by the caller (wide).

#include "BandDesign.h"

namespace oveq::character
{

// The tilt's sections (count 0 to 2) on left and right, times its gain, into out. s1 and s2 hold
// the transposed direct form II states ([section][channel]); a state below 1e-30 becomes 0 at
// the end of the block, so silence settles to exact zeros.
void tilt (const BiquadSections& t, const float* left, const float* right, double* out, int n,
           double (*s1)[2], double (*s2)[2], bool wide) noexcept;

// y = x - x1 + r y1 in place, a non-finite x counting as 0. A channel whose last input was 0 and
// whose output decayed below 1e-30 restarts from exact zeros.
void dcBlock (double* v, int n, const double* r, double* x1, double* y1, bool wide) noexcept;

// out[t] = sum over j < taps of c[j] x[t - j] for t from 0 to n - 1 (added to out when
// accumulate). x points at time 0 and holds taps - 1 samples before it. symmetric: c[j] equals
// c[taps - 1 - j], and the sum pairs those samples before one multiply.
void fir (const double* x, const double* c, int taps, double* out, int n, bool accumulate,
          bool symmetric, bool wide) noexcept;

// v[i] = g (v[i]) for count doubles, g the soft-saturated polynomial of CharacterStage::harmonic;
// a non-finite result becomes 0.
void harmonic (double* v, int count, double oddCoef, double evenCoef, bool wide) noexcept;

} // namespace oveq::character
