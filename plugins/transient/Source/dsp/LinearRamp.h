#pragma once

namespace ovt
{

/** A value that moves in a straight line to its target over a fixed number of samples. */
struct LinearRamp
{
    double current = 0.0;
    double start = 0.0;
    double target = 0.0;
    int steps = 1;
    int position = 1;

    bool atRest() const noexcept { return position >= steps; }
    int remaining() const noexcept { return position >= steps ? 0 : steps - position; }

    void snapTo (double value) noexcept
    {
        current = start = target = value;
        position = steps;
    }

    void moveTo (double newTarget) noexcept
    {
        start = current;
        target = newTarget;
        position = 0;
    }

    /** One sample on; false when the ramp was already at rest. */
    bool advance() noexcept
    {
        if (position >= steps)
            return false;
        ++position;
        current = position >= steps ? target
                                    : start + (target - start) * (double) position / (double) steps;
        return true;
    }
};

} // namespace ovt
