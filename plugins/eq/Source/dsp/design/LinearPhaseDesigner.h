#pragma once

// Designs the linear-phase kernel of the whole static curve: the zero-phase target spectrum
// from the analog prototypes and the analog tilt, an inverse FFT, a raised-cosine taper at
// both ends, exact symmetry, and a measurement of the result against the target.

#include "BandDesign.h"
#include "PartitionedConvolver.h"
#include "StopCheck.h"

#include <vector>

namespace oveq
{

struct LinearDesignReport
{
    bool ok = true;
    double maxErrorDb = 0.0;
    double error10kDb = 0.0;
    double error16kDb = 0.0;
    double asymmetry = 0.0;
    bool stopped = false; // the stop check ended the design; nothing was published
};

class LinearPhaseDesigner
{
public:
    static constexpr int maxBands = 8;

    // M = ceil (fs * 4096 / 48000) in integer arithmetic.
    static int halfLengthFor (double sampleRate) noexcept;

    // Sizes every buffer for the rate (allocates: prepare time, designer stopped).
    void prepare (double sampleRate);

    // Designs from the bands that are active and not dynamic, with the analog tilt (no
    // sections: no tilt) times tiltGain. On success fills out (partitions; the caller sets
    // the sequence); on failure out is untouched. stop is checked between the FFT passes.
    template <typename Band>
    LinearDesignReport design (const Band* bands, int numBands, const AnalogSections& tilt,
                               double tiltGain, KernelSpectra& out, StopCheck stop = {}) noexcept
    {
        numPrototypes = numNotches = 0;
        for (int i = 0; i < numBands && numPrototypes < maxBands; ++i)
        {
            const auto& b = bands[i];
            if (!b.active || b.dynamic)
                continue;
            prototypes[numPrototypes++] =
                makeAnalogBand ((int) b.filterType, (double) b.freqHz, (double) b.q,
                                (double) b.gainDb, (int) b.slopeDbPerOct);
            if (b.filterType == notchType)
                notchFreqs[numNotches++] = (double) b.freqHz;
        }
        return designFromPrototypes (tilt, tiltGain, out, stop);
    }

    // The kernel's exact response against the target at one frequency, in dB (0 above the
    // measured range or where the target is below -40 dB).
    double errorAt (double freqHz) const noexcept;

    // Target magnitude of the last design at f.
    double target (double freqHz) const noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getHalfLength() const noexcept { return halfLength; }
    int getLength() const noexcept { return length; }
    int getFftSize() const noexcept { return fftSize; }
    int getPartitions() const noexcept
    {
        return (length + KernelSpectra::blockSize - 1) / KernelSpectra::blockSize;
    }
    const std::vector<double>& getKernel() const noexcept { return kernel; }

private:
    LinearDesignReport designFromPrototypes (const AnalogSections& tilt, double tiltGain,
                                             KernelSpectra& out, StopCheck stop) noexcept;

    double sampleRate = 48000.0;
    int halfLength = 4096;
    int length = 8193;
    int fftSize = 32768;
    std::vector<double> specRe, specIm;
    std::vector<double> kernel;

    AnalogSections prototypes[maxBands];
    int numPrototypes = 0;
    double notchFreqs[maxBands] = {};
    int numNotches = 0;
    AnalogSections tiltSections;
    double tiltFactor = 1.0;
};

} // namespace oveq
