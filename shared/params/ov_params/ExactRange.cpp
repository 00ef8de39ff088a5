/*
 * Builds a JUCE range whose conversions are meant to give back the same float after a round trip.
 * Map does the curve in double, clamps the result, and searches nearby floats when rounding breaks
 * the way back. The default value is pinned to its normalised position, and the finished Map is
 * copied into the range's functions.
 */
#include "ExactRange.h"

#include <algorithm>
#include <cmath>

namespace ov::params
{
namespace
{
struct Map
{
    double lo, hi, skew;
    Mapping mapping;
    float start, end;
    float def = 0.0f, defNormalised = -1.0f; // a pair that maps onto each other

    double from (double x) const
    {
        switch (mapping)
        {
            case Mapping::linear:
                return lo + (hi - lo) * x;
            case Mapping::skewed:
                // The test keeps log away from 0. With 0 to 100 and skew 0.5, x = 0.5 gives 0.5
                // squared, so 25.
                return x > 0.0 ? lo + (hi - lo) * std::exp (std::log (x) / skew) : lo;
            case Mapping::logarithmic:
                // Needs lo and hi to be non-zero and of the same sign.
                return lo * std::pow (hi / lo, x);
        }
        return lo;
    }

    double to (double v) const
    {
        switch (mapping)
        {
            case Mapping::linear:
                return (v - lo) / (hi - lo);
            case Mapping::skewed:
                return std::pow (std::max (0.0, (v - lo) / (hi - lo)), skew);
            case Mapping::logarithmic:
                return std::log (v / lo) / std::log (hi / lo);
        }
        return 0.0;
    }

    float value (float x) const
    {
        if (x == defNormalised)
            return def;
        return std::clamp ((float) from (std::clamp ((double) x, 0.0, 1.0)), start, end);
    }

    float normalised (float v) const
    {
        if (std::isnan (v))
            return v;
        v = std::clamp (v, start, end);
        // A negative defNormalised means the pair is not set yet.
        if (v == def && defNormalised >= 0.0f)
            return defNormalised;

        const auto x = (float) std::clamp (to ((double) v), 0.0, 1.0);
        if (value (x) == v)
            return x;
        // Whenever v is a value of this range, a float that maps back to it lies within a step
        // or two of the nearest float to the exact inverse.
        float up = x, down = x;
        // Checks the closest floats first, four on each side.
        for (int i = 0; i < 4; ++i)
        {
            up = std::nextafter (up, 2.0f);
            down = std::nextafter (down, -1.0f);
            if (up <= 1.0f && value (up) == v)
                return up;
            if (down >= 0.0f && value (down) == v)
                return down;
        }
        // No neighbour maps back exactly, so the nearest inverse is used.
        return x;
    }
};
} // namespace

juce::NormalisableRange<float> exactRange (float start, float end, float defaultValue,
                                           Mapping mapping, float skew)
{
    Map map{start, end, skew, mapping, start, end};
    map.def = std::clamp (defaultValue, start, end);
    // Must come before the lambdas copy map, or they would lack the pair.
    map.defNormalised = map.normalised (map.def);

    juce::NormalisableRange<float> range (
        start, end, [map] (float, float, float x) { return map.value (x); },
        [map] (float, float, float v) { return map.normalised (v); },
        [start, end] (float, float, float v) { return juce::jlimit (start, end, v); });
    if (mapping == Mapping::skewed)
        range.skew = skew;
    return range;
}
} // namespace ov::params
