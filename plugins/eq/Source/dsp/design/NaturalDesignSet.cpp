/*
 * Reduces a band's settings to the fields that shape its design, so that requests differing only
 * in an ignored setting give equal records, and resets one entry of a set, skipping a band index
 * outside its range.
 */
#include "NaturalDesignSet.h"

namespace oveq
{

NaturalDesignSpec naturalSpecForBand (int type, int slope, double freqHz, double q, double gainDb,
                                      double designRate) noexcept
{
    const bool cut = type == highCutType || type == lowCutType;
    NaturalDesignSpec s;
    s.type = type;
    s.slopeDbPerOct = cut ? slope : 12;
    s.freqHz = freqHz;
    s.q = cut && slope != 12 ? 0.0 : q; // the user's Q matters for a cut only at 12 dB/oct
    s.gainDb = cut || type == notchType ? 0.0 : gainDb;
    s.sampleRate = designRate;
    s.valid = true;
    return s;
}

void clearNaturalDesign (NaturalDesignSet& set, int band) noexcept
{
    if (band < 0 || band >= NaturalDesignSet::numBands)
        return;
    set.designs[band] = NaturalDesignSpec{};
}

} // namespace oveq
