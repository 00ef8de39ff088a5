#pragma once

// Block loops of the character stage on stereo-interleaved doubles (x[2 t + channel]): the
// oversampler's polyphase filters and the harmonic curve. Each has a portable SSE2 version and
// one for AVX2 and FMA, chosen by the caller (wide).

namespace oveq::character
{

// out[t] = sum over j < taps of c[j] x[t - j] for t from 0 to n - 1 (added to out when
// accumulate). x points at time 0 and holds taps - 1 samples before it.
void fir (const double* x, const double* c, int taps, double* out, int n, bool accumulate,
          bool wide) noexcept;

// v[i] = g (v[i]) for count doubles, g the soft-saturated polynomial of CharacterStage::harmonic;
// a non-finite result becomes 0.
void harmonic (double* v, int count, double oddCoef, double evenCoef, bool wide) noexcept;

} // namespace oveq::character
