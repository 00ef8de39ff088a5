#pragma once

// The designer on a thread of its own, paced by the test: it runs the designer's job
// (`runDesignJob`, as the processor's designer thread does) only inside serve(), which returns
// once every request posted so far is done. The designs thus land between the very calls the
// test chooses, however the two threads are scheduled, and no test waits on the clock. (The
// processor's own thread waits for a core on a loaded machine.)

#include "design/BandDesign.h"
#include "design/NaturalDesignSet.h"
#include "dsp/EqEngine.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace oveq::test
{

class PacedDesigner : private juce::Thread
{
public:
    explicit PacedDesigner (EqEngine& e)
        : juce::Thread ("paced designer")
        , engine (e)
    {
        startThread();
    }
    ~PacedDesigner() override
    {
        signalThreadShouldExit();
        go.signal();
        stopThread (-1);
    }

    /** Returns once the thread has done every request posted so far. */
    void serve()
    {
        if (engine.getRequestsDone() == engine.getRequestsSent())
            return;
        go.signal();
        // The clock ends only a wait that a hang would make endless.
        ASSERT_TRUE (done.wait (120000)) << "the designer hung";
        ASSERT_EQ (engine.getRequestsDone(), engine.getRequestsSent());
    }

private:
    void run() override
    {
        for (;;)
        {
            go.wait (-1);
            if (threadShouldExit())
                return;
            while (runDesignJob (engine))
            {
            }
            done.signal();
        }
    }

    EqEngine& engine;
    juce::WaitableEvent go, done;
};

/** Linear's lead-in to its Natural fallback for settings s, from the band values as set:
    N + max (88, 15 ms, the slowest band's settling at 4x) + 128. */
inline int linearLeadIn (const EqSettings& s, double fs)
{
    const int shortCap = (int) std::lround (fs * 0.3), longCap = (int) std::lround (fs * 2.5);
    int longest = std::max (88, (int) std::lround (fs * 0.015));
    for (const auto& band : s.bands)
    {
        const auto b = sanitiseBand (band);
        if (!b.active)
            continue;
        const int type = b.filterType, slope = b.slopeDbPerOct;
        const float q =
            s.character != 0 ? characterScaledQ (s.character, type, b.q, b.gainDb) : b.q;
        const auto cascade = designNatural (
            naturalSpecForBand (type, slope, b.freqHz, q, b.gainDb, 4.0 * fs), false, 2);
        const bool cutNot12 = (type == 3 || type == 4) && slope != 12;
        const int cap = !cutNot12 && q > 2.0f ? longCap : shortCap;
        const int d = decayLength (cascade, 60.0);
        longest = std::max (longest,
                            std::min (cap, d == std::numeric_limits<int>::max() ? d : (d + 3) / 4));
    }
    return linearHalfLength (fs) + longest + 128;
}

/** RMS over [from, to). */
inline double rmsOver (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return std::sqrt (sum / std::max (1, to - from));
}

} // namespace oveq::test
