// The audio frame around the engine: chunking, channels, gain ramps, the dry path of the bypass
// crossfade, the Studio/Live latency, peaks and the analysis queue. Where a test needs the
// engine to be a plain delay it sets the mix to 0, where the engine's output is its input
// delayed by the latency.

#include "SaturatorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace ovsat::testing;

namespace
{
juce::AudioBuffer<float> noise (int channels, int samples, juce::int64 seed = 7)
{
    juce::AudioBuffer<float> audio (channels, samples);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.5f);
    return audio;
}

juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> audio (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), value, samples);
    return audio;
}

// Processes `audio` in place in host blocks of `blockSize`; `beforeBlock` runs ahead of each
// block with the index of its first sample.
void run (OrvaneSaturatorProcessor& p, juce::AudioBuffer<float>& audio, int blockSize,
          const std::function<void (int)>& beforeBlock = {})
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        if (beforeBlock)
            beforeBlock (start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                        start, std::min (blockSize, audio.getNumSamples() - start));
        p.processBlock (block, midi);
    }
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

float gain (float db)
{
    return std::pow (10.0f, 0.05f * db);
}

// The tape transport's room for its largest wow (1.1 x 0.008 / (2 pi 0.55) s) and flutter
// (0.003 / (2 pi 6.5) s) excursions, plus 4 samples for its interpolator.
int tapeDelay (double rate)
{
    const double pi = 3.14159265358979323846;
    return (int) std::ceil (rate * 1.1 * 0.008 / (2.0 * pi * 0.55) +
                            rate * 0.003 / (2.0 * pi * 6.5)) +
           4;
}

// A processor whose engine passes its input through, delayed by the latency.
std::unique_ptr<OrvaneSaturatorProcessor> makePlainDelay()
{
    auto p = makeProcessor();
    setPlain (*p, "mix", 0);
    return p;
}
} // namespace

// A host block longer than the prepared size runs as chunks that give exactly what separate
// calls give, through gain ramps and bypass crossfades; a prepared size of 0 means chunks of 1.
TEST (SaturatorFrame, LongHostBlocksEqualSeparateCalls)
{
    struct Case
    {
        int prepared, hostBlock, callBlock;
    };
    for (const auto& c : {Case{64, 128, 64}, Case{100, 300, 100}, Case{0, 16, 1}})
    {
        SCOPED_TRACE (c.prepared);
        const auto automate = [&c] (OrvaneSaturatorProcessor& p, int start)
        {
            // Changes land only where a host block starts, so both runs see them together.
            if (start % c.hostBlock != 0)
                return;
            const int k = start / c.hostBlock;
            setPlain (p, "inputGain", (float) (k % 5) * 1.5f - 3.0f);
            setPlain (p, "outputGain", (float) (k % 3) * -2.0f);
            setPlain (p, "bypass", (k / 7) % 2 == 1 ? 1.0f : 0.0f);
        };

        auto a = makeProcessor(), b = makeProcessor();
        a->prepareToPlay (48000.0, c.prepared);
        b->prepareToPlay (48000.0, c.prepared);
        auto one = noise (2, 60 * c.hostBlock), two = one;
        run (*a, one, c.hostBlock, [&] (int s) { automate (*a, s); });
        run (*b, two, c.callBlock, [&] (int s) { automate (*b, s); });

        int differences = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < one.getNumSamples(); ++i)
                differences += !sameBits (one.getSample (ch, i), two.getSample (ch, i));
        EXPECT_EQ (differences, 0);
        EXPECT_GT (one.getMagnitude (0, one.getNumSamples() / 2, one.getNumSamples() / 2), 0.1f);
    }
}

// Only the first two channels are processed; outputs without an input are cleared.
TEST (SaturatorFrame, ExtraChannelsAndSurplusOutputs)
{
    auto p = makePlainDelay();
    p->prepareToPlay (48000.0, 256);
    const int latency = p->getLatencySamples();
    const auto input = noise (3, 1024);
    auto audio = input;
    run (*p, audio, 256);
    for (int i = 0; i < 1024; ++i)
    {
        ASSERT_TRUE (sameBits (audio.getSample (2, i), input.getSample (2, i))) << i;
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (audio.getSample (ch, i),
                       i < latency ? 0.0f : input.getSample (ch, i - latency))
                << ch << " " << i;
    }

    // One input, two outputs: the second output is silence, not the host's leftovers.
    struct AnyLayout : OrvaneSaturatorProcessor
    {
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    };
    AnyLayout wide;
    setPlain (wide, "mix", 0);
    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (wide.setBusesLayout (monoToStereo));
    wide.prepareToPlay (48000.0, 256);
    auto mono = noise (2, 1024);
    const auto monoInput = mono;
    run (wide, mono, 256);
    EXPECT_EQ (mono.getMagnitude (1, 0, 1024), 0.0f);
    EXPECT_EQ (mono.getSample (0, 1000), monoInput.getSample (0, 1000 - latency));
}

// Bypassed with trims, the plug-in gives back its input delayed by exactly the latency it
// reports (non-finite samples as silence) at every rate, in Studio and in Live.
TEST (SaturatorFrame, BypassWithTrimsIsTheDelayedInput)
{
    struct Case
    {
        double rate;
        bool live;
        int latency;
    };
    const Case cases[] = {{44100.0, false, 248}, {48000.0, false, 258}, {96000.0, false, 384},
                          {44100.0, true, 32},   {48000.0, true, 32},   {96000.0, true, 32}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + (c.live ? " Live" : " Studio"));
        auto p = makeProcessor();
        setPlain (*p, "inputGain", 6);
        setPlain (*p, "outputGain", -3);
        setPlain (*p, "bypass", 1);
        p->setLiveMode (c.live);
        p->prepareToPlay (c.rate, 512);
        ASSERT_EQ (p->getLatencySamples(), c.latency);
        EXPECT_EQ (p->reportedLatency.load(), c.latency);
        EXPECT_EQ (p->latencyFor (false), tapeDelay (c.rate) + 128);

        auto input = noise (2, 8192);
        input.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
        input.setSample (1, 3000, std::numeric_limits<float>::infinity());
        auto audio = input;
        run (*p, audio, 333);

        int faults = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                float expected = i < c.latency ? 0.0f : input.getSample (ch, i - c.latency);
                if (!std::isfinite (expected))
                    expected = 0.0f;
                faults += !sameBits (audio.getSample (ch, i), expected);
            }
        EXPECT_EQ (faults, 0);
    }
}

// A bypass toggle is a 10 ms one-pole crossfade, met at the output where the engine's own mix
// meets it (the engine delay E late). With the input gain G on a constant input v the output is
// v (G + (1 - G) m), m the bypass mix: 1 - c^(k+1) k samples after switching on, c^(k+1) after
// switching off, c = exp(-1/(0.01 fs)).
TEST (SaturatorFrame, BypassToggleFollowsTheOnePole)
{
    for (bool live : {false, true})
    {
        SCOPED_TRACE (live ? "Live" : "Studio");
        auto p = makePlainDelay();
        setPlain (*p, "inputGain", 6);
        p->setLiveMode (live);
        p->prepareToPlay (48000.0, 256);
        const int e = live ? 0 : tapeDelay (48000.0);
        const int l = p->getLatencySamples();
        const double c = std::exp (-1.0 / 480.0);
        const double g = gain (6);
        const float v = 0.5f;

        const int on = 4096, off = on + 16384, total = off + 8192;
        auto audio = constant (2, total, v);
        run (*p, audio, 256,
             [&] (int start)
             {
                 if (start == on || start == off)
                     setPlain (*p, "bypass", start == on ? 1.0f : 0.0f);
             });

        int faults = 0;
        for (int j = l; j < total; ++j)
        {
            const int k = j - e; // the bypass-mix sample this output meets
            double m = 0.0;
            if (k >= off)
                m = std::pow (c, k - off + 1);
            else if (k >= on)
                m = 1.0 - std::pow (c, k - on + 1);
            const double expected = v * (g + (1.0 - g) * m);
            faults += std::abs (audio.getSample (0, j) - expected) > 2.0e-6;
        }
        EXPECT_EQ (faults, 0);
        // Not a step: the first sample after the switch has moved by one pole step only.
        EXPECT_NEAR (audio.getSample (1, on + e), v * (g + (1.0 - g) * (1.0 - c)), 2.0e-6);
    }
}

// A gain change ramps geometrically over 512 samples at 48 kHz, the last sample exactly at the
// new gain; input and output changes made together meet the same audio, so opposite ones cancel.
TEST (SaturatorFrame, GainRampsAreGeometricAndMeetAtTheOutput)
{
    auto p = makePlainDelay();
    const int n = 512;
    p->prepareToPlay (48000.0, n);
    const int l = p->getLatencySamples();

    const int first = 4 * n, second = 12 * n, total = 20 * n;
    auto audio = constant (1, total, 1.0f);
    run (*p, audio, n,
         [&] (int start)
         {
             if (start == first)
                 setPlain (*p, "inputGain", 6);
             if (start == second)
             {
                 setPlain (*p, "inputGain", 12);
                 setPlain (*p, "outputGain", -6);
             }
         });

    // The gains the parameters hold (on their 0.1 dB grid).
    const auto snapped = [&p] (float db)
    {
        auto& in = param (*p, "inputGain");
        return in.convertFrom0to1 (in.convertTo0to1 (db));
    };
    const double a0 = 1.0, g1 = gain (snapped (6));
    int faults = 0;
    for (int i = 0; i < n; ++i)
    {
        const double expected = a0 * std::pow (g1 / a0, (double) (i + 1) / n);
        faults += std::abs (audio.getSample (0, first + l + i) - expected) > 1.0e-6 * expected;
    }
    EXPECT_EQ (faults, 0);
    EXPECT_EQ (audio.getSample (0, first + l + n - 1), (float) g1);
    EXPECT_EQ (audio.getSample (0, first + l - 1), 1.0f);

    // +6 dB more in and -6 dB out at once: the product stays, so does the output.
    float lowest = 10.0f, highest = 0.0f;
    for (int j = first + l + n; j < total; ++j)
    {
        lowest = std::min (lowest, audio.getSample (0, j));
        highest = std::max (highest, audio.getSample (0, j));
    }
    EXPECT_NEAR (lowest, g1, 2.0e-6 * g1);
    EXPECT_NEAR (highest, g1, 2.0e-6 * g1);
}

// A gain glide lasts 512/48000 s whatever the host's block size: at blocks of 1, 32 and 4096
// it follows a0 (g/a0)^((k+1)/N) over N = round(fs 512/48000) samples and then holds, for the
// input gain and for the output gain.
TEST (SaturatorFrame, GainGlideLengthDoesNotDependOnBlockSize)
{
    struct Case
    {
        double rate;
        int block;
    };
    for (const auto& c :
         {Case{48000.0, 1}, Case{48000.0, 32}, Case{48000.0, 4096}, Case{44100.0, 32}})
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.block));
        auto p = makePlainDelay();
        p->prepareToPlay (c.rate, c.block);
        const int l = p->getLatencySamples();
        const int glide = (int) std::lround (c.rate * 512.0 / 48000.0);

        const int first = 4096, second = 3 * 4096, total = 5 * 4096;
        auto audio = constant (1, total, 1.0f);
        run (*p, audio, c.block,
             [&] (int start)
             {
                 if (start == first)
                     setPlain (*p, "inputGain", 6);
                 if (start == second)
                     setPlain (*p, "outputGain", -6);
             });

        const auto snapped = [&p] (float db)
        {
            auto& in = param (*p, "inputGain");
            return in.convertFrom0to1 (in.convertTo0to1 (db));
        };
        const double gIn = gain (snapped (6)), gOut = gain (snapped (-6));
        // Each glide: unity before it, the geometric run, then the new gain exactly.
        const auto faultsOf = [&] (int at, double before, double to)
        {
            int faults = 0;
            for (int k = -16; k < glide + 256; ++k)
            {
                const double expected =
                    k < 0
                        ? before
                        : (k < glide - 1 ? before * std::pow (to / before, (k + 1.0) / glide) : to);
                faults += std::abs (audio.getSample (0, at + l + k) - expected) > 1.0e-6 * expected;
            }
            return faults;
        };
        EXPECT_EQ (faultsOf (first, 1.0, gIn), 0);
        EXPECT_EQ (audio.getSample (0, first + l + glide - 1), (float) gIn);
        EXPECT_EQ (faultsOf (second, gIn, gIn * gOut), 0);
    }
}

// Switching Studio/Live while prepared reports the new latency at once. The dry path restarts
// with the engine, so nothing from before the switch comes out late: with a positive input
// before and a negative one after, the only positive output after the switch is the engine's
// fade-out of the old input (at most 5 ms, at its start); then the new input, delayed by the
// new latency.
TEST (SaturatorFrame, LiveSwitchChangesLatencyWithoutStaleDry)
{
    auto p = makeProcessor();
    setPlain (*p, "inputGain", -6);
    setPlain (*p, "outputGain", 4);
    setPlain (*p, "bypass", 1);
    p->setLiveMode (true);
    p->prepareToPlay (48000.0, 512);
    const int fade = 240;

    for (bool live : {false, true})
    {
        SCOPED_TRACE (live ? "to Live" : "to Studio");
        auto before = constant (2, 8192, 0.5f);
        run (*p, before, 512);

        p->setLiveMode (live);
        const int latency = live ? 32 : 258;
        EXPECT_EQ (p->getLatencySamples(), latency);
        EXPECT_EQ (p->reportedLatency.load(), latency);

        auto after = constant (2, 8192, -0.25f);
        run (*p, after, 512);
        int positive = 0, lastPositive = -1;
        for (int i = 0; i < after.getNumSamples(); ++i)
            if (after.getSample (0, i) > 0.0f)
            {
                ++positive;
                lastPositive = i;
            }
        EXPECT_LE (positive, fade);
        EXPECT_EQ (lastPositive, positive - 1) << "positive output after the old input had ended";
        for (int i = 4096; i < after.getNumSamples(); ++i)
            ASSERT_EQ (after.getSample (1, i), -0.25f) << i;
    }
}

// A Studio/Live switch while a tone plays, made by a state restore between two blocks, is a dip
// and a smooth return: no sample-to-sample jump beyond what the tone and the two raised-cosine
// fades make (the largest second difference against the steady tone's), and the tone comes back
// to its full level.
TEST (SaturatorFrame, LiveSwitchByStateRestoreDipsAndReturnsSmoothly)
{
    constexpr double fs = 48000.0;
    constexpr int block = 512, switchAt = 16 * block, length = switchAt + 8 * block;
    juce::AudioBuffer<float> tone (2, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi *
                                                            150.0 * i / fs));

    // The largest |y[i+1] - 2 y[i] + y[i-1]| over [from, to).
    const auto roughness = [] (const juce::AudioBuffer<float>& y, int from, int to)
    {
        float worst = 0.0f;
        for (int i = std::max (1, from); i < to - 1; ++i)
            worst = std::max (worst, std::abs (y.getSample (0, i + 1) - 2.0f * y.getSample (0, i) +
                                               y.getSample (0, i - 1)));
        return worst;
    };

    for (bool toLive : {true, false})
    {
        SCOPED_TRACE (toLive ? "Studio to Live" : "Live to Studio");
        auto p = makeProcessor();
        setPlain (*p, "character", 0); // Modern
        setPlain (*p, "flavor", 1);    // Warm
        setPlain (*p, "drive", 6);
        p->setLiveMode (!toLive);
        p->prepareToPlay (fs, block);

        auto audio = tone;
        run (*p, audio, block,
             [&] (int start)
             {
                 if (start != switchAt)
                     return;
                 auto xml = stateXml (saveState (*p));
                 xml->setAttribute ("liveMode", toLive ? 1 : 0);
                 restore (*p, *xml);
             });
        ASSERT_EQ (p->liveMode.load(), toLive);

        const float steady = roughness (audio, switchAt - 4 * block, switchAt);
        const float peak = audio.getMagnitude (0, switchAt - 4 * block, 4 * block);
        ASSERT_GT (steady, 0.0f);
        EXPECT_LT (roughness (audio, switchAt, length), 2.0f * steady);
        // Fade out, the new path's latency, fade in: all within 1000 samples; then the tone again.
        EXPECT_GT (audio.getMagnitude (0, switchAt + 1000, length - switchAt - 1000), 0.9f * peak);
    }
}

// The meters see the highest sample of every block since their last read, then start again.
TEST (SaturatorFrame, PeaksHoldUntilRead)
{
    auto p = makePlainDelay();
    setPlain (*p, "inputGain", 3);
    p->prepareToPlay (48000.0, 256);

    float outputMax = 0.0f;
    for (float level : {0.3f, 0.7f, 0.2f})
    {
        auto audio = constant (2, 256, 0.0f);
        audio.setSample (1, 100, -level);
        run (*p, audio, 256);
        outputMax = std::max (outputMax, audio.getMagnitude (0, 256));
    }
    // Push the loudest sample through the latency.
    auto tail = constant (2, 512, 0.0f);
    run (*p, tail, 256);
    outputMax = std::max (outputMax, tail.getMagnitude (0, 512));

    EXPECT_EQ (p->inputPeak.exchange (0.0f), 0.7f);
    EXPECT_EQ (p->outputPeak.exchange (0.0f), outputMax);
    EXPECT_NEAR (outputMax, 0.7f * gain (3), 1.0e-6f);

    auto quiet = constant (2, 256, 0.1f);
    run (*p, quiet, 256);
    EXPECT_EQ (p->inputPeak.exchange (0.0f), 0.1f);
    EXPECT_EQ (p->inputPeak.load(), 0.0f);
}

// The analysis queue holds {gained mono input, final mono output} pairs of the same sample
// index; when it is full, the newest frames are dropped until the editor reads.
TEST (SaturatorFrame, AnalysisQueueFramesAndOverflow)
{
    auto p = makePlainDelay();
    setPlain (*p, "inputGain", 6);
    p->prepareToPlay (48000.0, 1000);
    const int l = p->getLatencySamples();

    const int total = 40000;
    juce::AudioBuffer<float> audio (2, total);
    for (int i = 0; i < total; ++i)
    {
        audio.setSample (0, i, (float) (i % 1000) / 2000.0f);
        audio.setSample (1, i, -(float) (i % 777) / 4000.0f);
    }
    const auto input = audio;
    run (*p, audio, 1000);

    auto& fifo = p->analysisFifo;
    const int kept = fifo.getTotalSize() - 1;
    ASSERT_EQ (fifo.getNumReady(), kept);

    int start1, size1, start2, size2;
    fifo.prepareToRead (kept, start1, size1, start2, size2);
    ASSERT_EQ (size1 + size2, kept);
    const float g = gain (plain (*p, "inputGain"));
    int faults = 0;
    for (int k = 0; k < kept; ++k)
    {
        const auto& frame =
            p->analysisBuffer[(size_t) (k < size1 ? start1 + k : start2 + k - size1)];
        const float in = (input.getSample (0, k) * g + input.getSample (1, k) * g) * 0.5f;
        faults += !sameBits (frame.input, in);
        faults +=
            !sameBits (frame.output, (audio.getSample (0, k) + audio.getSample (1, k)) * 0.5f);
    }
    fifo.finishedRead (size1 + size2);
    EXPECT_EQ (faults, 0);
    EXPECT_EQ (audio.getSample (0, l + 10), input.getSample (0, 10) * g);

    // Room again: the next block's frames are queued, none of the dropped ones.
    auto more = constant (2, 1000, 0.25f);
    run (*p, more, 1000);
    EXPECT_EQ (fifo.getNumReady(), 1000);
}

// What the editor reads does not depend on the host's block size either: the analysis frames
// (drained after every block, so none is dropped, across the queue's wrap) and the peaks taken
// every 875 samples are the same, bit for bit, as the audio, through gain ramps, bypass
// toggles and a Studio/Live switch, in stereo and mono. Each run is prepared for its block size.
TEST (SaturatorFrame, EditorValuesDoNotDependOnBlockSize)
{
    struct Played
    {
        juce::AudioBuffer<float> audio;
        std::vector<float> frames, peaks;
    };
    const int total = 36000, every = 875;
    const auto play = [&] (int channels, int block)
    {
        auto p = makeProcessor();
        setPlain (*p, "character", 4);
        setPlain (*p, "drive", 9);
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (p->setBusesLayout (mono));
        }
        p->prepareToPlay (48000.0, block);
        Played r{noise (channels, total), {}, {}};
        const auto read = [&]
        {
            auto& fifo = p->analysisFifo;
            int start1, size1, start2, size2;
            fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
            for (int k = 0; k < size1 + size2; ++k)
            {
                const auto& f =
                    p->analysisBuffer[(size_t) (k < size1 ? start1 + k : start2 + k - size1)];
                r.frames.push_back (f.input);
                r.frames.push_back (f.output);
            }
            fifo.finishedRead (size1 + size2);
        };
        run (*p, r.audio, block,
             [&] (int start)
             {
                 read();
                 if (start % every != 0)
                     return;
                 r.peaks.push_back (p->inputPeak.exchange (0.0f));
                 r.peaks.push_back (p->outputPeak.exchange (0.0f));
                 const int k = start / every;
                 setPlain (*p, "inputGain", (float) (k % 5) * 1.5f - 3.0f);
                 setPlain (*p, "outputGain", (float) (k % 3) * -2.0f);
                 setPlain (*p, "bypass", (k / 7) % 2 == 1 ? 1.0f : 0.0f);
                 p->setLiveMode (k >= 20 && k < 30);
             });
        read();
        return r;
    };
    const auto same = [] (const std::vector<float>& a, const std::vector<float>& b)
    { return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * 4) == 0; };

    for (int channels : {2, 1})
    {
        const auto reference = play (channels, every);
        ASSERT_EQ (reference.frames.size(), (size_t) (2 * total));
        for (int block : {1, 5, 7})
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, blocks of " << block);
            const auto r = play (channels, block);
            int differences = 0;
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < total; ++i)
                    differences +=
                        !sameBits (r.audio.getSample (ch, i), reference.audio.getSample (ch, i));
            EXPECT_EQ (differences, 0);
            EXPECT_TRUE (same (r.frames, reference.frames));
            EXPECT_TRUE (same (r.peaks, reference.peaks));
        }
    }
}
