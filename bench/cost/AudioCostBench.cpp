// Each plug-in's processBlock at the settings of its cases (the *Cases.cpp files), 48 kHz stereo
// in blocks of 512, timed by the calling thread's CPU clock: one line per case, its name and the
// median over the batches in ns per sample per channel. Plain C++ (no Google Benchmark), so the
// Windows build has it too: scripts/windows-cost-ratio.sh runs it in both builds in turns and
// prints the Windows / Linux ratio per case.
// Usage: ov_audio_cost_bench [--batches=N] [--only=<part of a case's name>] [--list]

#include "../BiquadReference.h"
#include "CostCase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int blocksPerBatch = 64;
constexpr int firstSecond = (int) rate / block + 1;

std::vector<float> drumTrack()
{
    const auto floor = ovbench::noise (2, 96000);
    const int period = 12000;
    const float decay = (float) std::exp (-1.0 / (48000.0 * 0.04));
    std::vector<float> x (floor.size());
    float env = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        env = (i % period == 0) ? 1.6f : env * decay;
        x[i] = floor[i] * (env + 0.004f);
    }
    return x;
}

/** Feeds a processor blocks of the source, in place, as a host does. */
class Player
{
public:
    Player (juce::AudioProcessor& p, const std::vector<float>& input)
        : processor (p)
        , source (input)
    {
    }

    void play()
    {
        const auto span = source.size() - (std::size_t) block;
        buffer.copyFrom (0, 0, source.data() + offset, block);
        buffer.copyFrom (1, 0, source.data() + (offset + span / 2) % span, block);
        offset = (offset + (std::size_t) block) % span;
        processor.processBlock (buffer, midi);
    }

private:
    juce::AudioProcessor& processor;
    const std::vector<float>& source;
    juce::AudioBuffer<float> buffer{2, block};
    juce::MidiBuffer midi;
    std::size_t offset = 0;
};

/** The case's median batch in ns per sample per channel; negative when it never got ready. */
double measure (const ovcost::CostCase& c, const std::vector<float>& source, int batches)
{
    auto processor = c.make();
    processor->setPlayConfigDetails (2, 2, rate, block);
    processor->prepareToPlay (rate, block);
    Player player (*processor, source);

    // Past the first second (smoothing, fades, first designs); a case that waits for another
    // thread's work gives it time between blocks, then plays another second.
    for (int i = 0; i < firstSecond; ++i)
        player.play();
    if (c.ready)
    {
        int waited = 0;
        for (; !c.ready (*processor) && waited < 4000; ++waited)
        {
            juce::Thread::sleep (5);
            player.play();
        }
        if (!c.ready (*processor))
            return -1.0;
        for (int i = 0; i < firstSecond; ++i)
            player.play();
    }

    std::vector<double> perSample;
    for (int b = 0; b < batches; ++b)
    {
        const double t0 = ovcost::threadCpuNs();
        for (int i = 0; i < blocksPerBatch; ++i)
            player.play();
        perSample.push_back ((ovcost::threadCpuNs() - t0) / (blocksPerBatch * block * 2.0));
    }
    processor->releaseResources();
    std::sort (perSample.begin(), perSample.end());
    return perSample[perSample.size() / 2];
}
} // namespace

void ovcost::setPlain (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ranged && ranged->paramID == id)
        {
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
            return;
        }
    std::fprintf (stderr, "no parameter %s\n", id.toRawUTF8());
    std::exit (2);
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    int batches = 15;
    juce::String only;
    bool list = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg.startsWith ("--batches="))
            batches = std::max (1, arg.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        else if (arg.startsWith ("--only="))
            only = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (arg == "--list")
            list = true;
        else
        {
            std::fprintf (stderr, "usage: %s [--batches=N] [--only=<text>] [--list]\n", argv[0]);
            return 2;
        }
    }

    std::vector<ovcost::CostCase> cases;
    for (auto part : {ovcost::eqCases, ovcost::saturatorCases, ovcost::drumGateCases,
                      ovcost::distortionCases, ovcost::transientCases, ovcost::compressorCases})
        for (auto& c : part())
            if (only.isEmpty() || juce::String (c.name).contains (only))
                cases.push_back (std::move (c));

    const auto noise = ovbench::noise (1, 512 * 64);
    const auto drums = drumTrack();
    std::printf ("# %s; %d batches of %d blocks of %d, ns per sample per channel\n",
                 ovcost::threadClockName(), batches, blocksPerBatch, block);
    int failed = 0;
    for (const auto& c : cases)
    {
        if (list)
        {
            std::printf ("%s\n", c.name.c_str());
            continue;
        }
        const double ns = measure (c, c.drums ? drums : noise, batches);
        if (ns < 0.0)
        {
            std::fprintf (stderr, "%s: never played what it is about\n", c.name.c_str());
            ++failed;
            continue;
        }
        std::printf ("%s\t%.4f\n", c.name.c_str(), ns);
        std::fflush (stdout);
    }
    return failed == 0 ? 0 : 1;
}
