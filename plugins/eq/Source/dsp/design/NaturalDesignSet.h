#pragma once

// The refined Natural cascades for all eight bands of a design request, as the designer
// thread publishes them. Band records are taken by template so that any record with the
// engine's band fields (active, dynamic, filterType, freqHz, q, gainDb, slopeDbPerOct) works.

#include "NaturalDesign.h"

namespace oveq
{

struct NaturalDesignSet
{
    static constexpr int numBands = 8;

    int sequence = 0;
    NaturalDesignSpec designs[numBands];
    BiquadCascade cascades[numBands]; // a cleared entry keeps its older cascade
};

// The design record the designer uses for one static band at the design rate.
NaturalDesignSpec naturalSpecForBand (int type, int slopeDbPerOct, double freqHz, double q,
                                      double gainDb, double designRate) noexcept;

// Clears entry i: type 0, slope 12, every value 0, not valid.
void clearNaturalDesign (NaturalDesignSet& set, int band) noexcept;

// Fills set (not its sequence): inactive and dynamic bands are cleared, every other band is
// designed with refinement at designRate for the quality. Checks stop between bands and
// returns false when it stopped (the set is then incomplete: do not publish it).
template <typename Band>
bool designNaturalSet (const Band* bands, int numBands, double designRate, int quality,
                       NaturalDesignSet& set, StopCheck stop = {}) noexcept
{
    for (int i = 0; i < NaturalDesignSet::numBands; ++i)
    {
        if (stop())
            return false;
        const bool use = i < numBands && bands[i].active && !bands[i].dynamic;
        if (!use)
        {
            clearNaturalDesign (set, i);
            continue;
        }
        const auto& b = bands[i];
        set.designs[i] =
            naturalSpecForBand ((int) b.filterType, (int) b.slopeDbPerOct, (double) b.freqHz,
                                (double) b.q, (double) b.gainDb, designRate);
        set.cascades[i] = designNatural (set.designs[i], true, quality, stop);
    }
    return !stop();
}

} // namespace oveq
