#!/usr/bin/env python3
"""Prints the polynomial coefficients of the shapers' exponential and logarithm
(Source/dsp/Pair.h), highest degree first: Chebyshev fits in 50-digit arithmetic (mpmath).

  exp:   e^r = 1 + 2r / (2 - c),  c = r - r^2 R(r^2),  |r| <= ln2 / 2;  R of degree 4
  log1p: ln(1 + t) = 2s + 2s z Q(z),  s = t / (2 + t),  z = s^2 <= 1/9;  Q of degree 9

Run: python3 plugins/distortion/tools/fit_vector_math.py"""

import mpmath as mp

mp.mp.dps = 50


def exp_rest(t):
    if t == 0:
        return mp.mpf(1) / 6
    r = mp.sqrt(t)
    c = 2 - 2 * r / (mp.e ** r - 1)
    return (r - c) / t


def log_rest(z):
    if z == 0:
        return mp.mpf(1) / 3
    s = mp.sqrt(z)
    return (mp.atanh(s) / s - 1) / z


for name, f, top, terms in (("exp R", exp_rest, (mp.log(2) / 2) ** 2, 5),
                             ("log1p Q", log_rest, mp.mpf(1) / 9, 10)):
    coefficients, error = mp.chebyfit(f, [0, top], terms, error=True)
    print(name, "max error", mp.nstr(error, 3))
    print("   ", ", ".join(mp.nstr(c, 21) for c in coefficients))
