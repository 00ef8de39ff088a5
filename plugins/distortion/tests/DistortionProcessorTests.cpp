#include "TestDistortion.h"

#include <gtest/gtest.h>
#include <ov_test_processor.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

namespace
{
using namespace ovx;
using ovx::testing::setPlain;

/** A processor prepared as a host would: bus layout, rate and block size, then prepareToPlay. */
struct Prepared
{
    DistortionProcessor p;

    explicit Prepared (double rate = 48000.0, int block = 512, int channels = 2,
                       std::initializer_list<std::pair<const char*, float>> settings = {})
    {
        for (auto [id, value] : settings)
            setPlain (p.parameters, id, value);
        p.setPlayConfigDetails (channels, channels, rate, block);
        p.prepareToPlay (rate, block);
    }

    /** Processes the buffer in place in host blocks of `block` samples. */
    void run (juce::AudioBuffer<float>& audio, int block, int from = 0, int to = -1)
    {
        juce::MidiBuffer midi;
        const int end = to < 0 ? audio.getNumSamples() : to;
        for (int i = from; i < end; i += block)
        {
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                           i, std::min (block, end - i));
            p.processBlock (view, midi);
        }
    }
};

juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed = 3)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, d (rng));
    return b;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

//==============================================================================
TEST (DistortionProcessor, IdentityBusesAndLatencyAtEveryRate)
{
    DistortionProcessor p;
    EXPECT_EQ (p.getName(), "Orvane Distortion");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getBypassParameter(), p.parameters.getParameter ("bypass"));
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);

    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (
        p.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));

    // 96 samples whatever the mode, quality, rate and block size, every time it is prepared.
    for (int quality : {0, 2})
        for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
            for (int block : {16, 512, 4096})
            {
                Prepared host (rate, block, 2,
                               {{"quality", (float) quality}, {"mode", 3.0f}, {"mix", 0.0f}});
                EXPECT_EQ (host.p.getLatencySamples(), 96);
                host.p.prepareToPlay (rate, block);
                EXPECT_EQ (host.p.getLatencySamples(), 96);
                EXPECT_EQ (host.p.displayState->sampleRate.load(), rate);

                // An impulse on the dry path comes back exactly that late.
                juce::AudioBuffer<float> audio (2, 600);
                audio.clear();
                audio.setSample (0, 100, 1.0f);
                audio.setSample (1, 100, -0.5f);
                host.run (audio, block);
                for (int i = 0; i < 600; ++i)
                {
                    ASSERT_EQ (audio.getSample (0, i), i == 196 ? 1.0f : 0.0f)
                        << rate << " sample " << i;
                    ASSERT_EQ (audio.getSample (1, i), i == 196 ? -0.5f : 0.0f)
                        << rate << " sample " << i;
                }
            }
}

// Bypass fades to the input delayed by the latency over 20 ms, and back; the engine runs on
// underneath, so both directions join what an engine that never stopped plays.
TEST (DistortionProcessor, BypassCrossfadesToTheDelayedInput)
{
    const auto input = noise (2, 8192);
    Prepared bypassed (48000.0, 512, 2, {{"mode", 1.0f}}),
        reference (48000.0, 512, 2, {{"mode", 1.0f}});
    auto audio = input, wet = input;
    reference.run (wet, 512);

    bypassed.run (audio, 512, 0, 1024);
    setPlain (bypassed.p.parameters, "bypass", 1.0f);
    bypassed.run (audio, 512, 1024, 4096);
    EXPECT_EQ (bypassed.p.getLatencySamples(), 96);
    setPlain (bypassed.p.parameters, "bypass", 0.0f);
    bypassed.run (audio, 512, 4096, 8192);

    const int fade = 960;
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 1024; ++i)
            ASSERT_TRUE (sameBits (audio.getSample (c, i), wet.getSample (c, i))) << i;
        for (int k = 0; k < 3072; ++k)
        {
            const int i = 1024 + k;
            const float dry = input.getSample (c, i - 96), w = wet.getSample (c, i);
            if (k > fade)
                ASSERT_TRUE (sameBits (audio.getSample (c, i), dry)) << "bypassed sample " << i;
            else
            {
                const double mix = std::min (1.0, (k + 1) / (double) fade);
                ASSERT_NEAR (audio.getSample (c, i), w + (dry - w) * mix, 1e-6)
                    << "fading in, sample " << i;
            }
        }
        for (int k = 0; k < 4096; ++k)
        {
            const int i = 4096 + k;
            const float dry = input.getSample (c, i - 96), w = wet.getSample (c, i);
            if (k > fade)
                ASSERT_TRUE (sameBits (audio.getSample (c, i), w))
                    << "processed again, sample " << i;
            else
                ASSERT_NEAR (audio.getSample (c, i),
                             dry + (w - dry) * std::min (1.0, (k + 1) / (double) fade), 1e-6)
                    << i;
        }
    }
}

// The input gain comes before the engine (its dry path too), the output gain after it; bypass
// passes the input as it came.
TEST (DistortionProcessor, GainsAroundTheEngineAndTheirRamps)
{
    const auto input = noise (2, 4096);
    const double in = std::pow (10.0, -6.0 / 20.0), out = std::pow (10.0, 3.5 / 20.0),
                 later = std::pow (10.0, -12.0 / 20.0);
    Prepared host (48000.0, 512, 2, {{"mix", 0.0f}, {"inputGain", -6.0f}, {"outputGain", 3.5f}});
    auto audio = input;
    host.run (audio, 512, 0, 2048);
    setPlain (host.p.parameters, "outputGain", -12.0f);
    host.run (audio, 512, 2048, 4096);
    for (int i = 96; i < 4096; ++i)
    {
        const double x = input.getSample (0, i - 96) * in;
        // A new target ramps linearly over 20 ms (960 steps) from where the gain stood.
        const double ramp = std::clamp ((i - 2047) / 960.0, 0.0, 1.0);
        const double g = i < 2048 ? out : out + (later - out) * ramp;
        // The framework's ramp adds a float step per sample.
        ASSERT_NEAR (audio.getSample (0, i), x * g, 1e-4 * std::abs (x * g) + 1e-7)
            << "sample " << i;
    }

    Prepared bypassed (48000.0, 512, 2,
                       {{"bypass", 1.0f}, {"inputGain", -24.0f}, {"outputGain", -24.0f}});
    audio = input;
    bypassed.run (audio, 512);
    for (int i = 96; i < 4096; ++i)
        ASSERT_EQ (audio.getSample (1, i), input.getSample (1, i - 96)) << "sample " << i;
}

// Gains of 10^(dB/20) down to -100 dB; from there on exactly 0, so a gain pulled all the way down
// gives silence instead of a denormal factor.
TEST (DistortionProcessor, GainForDbIsSilentFromMinus100)
{
    const float silent[] = {-100.0f, -100.01f, -120.0f, -1000.0f,
                            -std::numeric_limits<float>::infinity()};
    for (float dB : silent)
        EXPECT_EQ (gainForDb (dB), 0.0f) << dB << " dB";

    const float audible[] = {-99.9f, -60.0f, -24.0f, -6.0f, 0.0f, 3.5f, 24.0f};
    for (float dB : audible)
    {
        const double expected = std::pow (10.0, dB / 20.0);
        EXPECT_NEAR (gainForDb (dB), expected, 1e-6 * expected) << dB << " dB";
        EXPECT_TRUE (std::isnormal (gainForDb (dB))) << dB << " dB";
    }
    EXPECT_EQ (gainForDb (0.0f), 1.0f);
}

// A host block longer than the prepared size runs in sub-blocks that join without a seam: the
// output equals a render one sample at a time.
TEST (DistortionProcessor, LongBlocksHaveNoSeams)
{
    const std::initializer_list<std::pair<const char*, float>> settings = {
        {"mode", 1.0f},   {"tone", 30.0f},     {"mix", 70.0f},
        {"level", -1.0f}, {"inputGain", 3.0f}, {"outputGain", -2.0f}};
    const auto input = noise (2, 3000, 9);
    Prepared longBlocks (48000.0, 64, 2, settings), oneByOne (48000.0, 1, 2, settings);
    auto a = input, b = input;
    longBlocks.run (a, 3000);
    oneByOne.run (b, 1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3000; ++i)
            ASSERT_TRUE (sameBits (a.getSample (c, i), b.getSample (c, i)))
                << "channel " << c << " sample " << i;
}

// A mode or quality change takes effect whatever the host's block size: the processor hands the
// engine its settings every block, and blocks shorter than the change's pre-roll must not hold
// it off. Each case changes one setting at `at` (0: after prepareToPlay, before the first block)
// and must give, at every block size, the output of a render in blocks of 4096 with the same
// change at the same sample, and differ from a render without it.
TEST (DistortionProcessor, ModeAndQualityChangesTakeEffectAtAnyBlockSize)
{
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<const char*, float>> before;
        const char* id;
        float value;
        int at;
    };
    const Case cases[] = {
        {"PINK before the first block", {}, "mode", 3.0f, 0},
        {"RED while playing", {}, "mode", 1.0f, 1000},
        {"Ultra to Standard while playing", {{"mode", 1.0f}}, "quality", 0.0f, 1000},
    };
    constexpr int length = 3000; // past the 97-sample pre-roll and the 960-sample crossfade
    const auto input = noise (2, length, 4);

    const auto render = [&] (const Case& c, int block, bool change)
    {
        Prepared prepared (48000.0, block, 2, c.before);
        auto audio = input;
        prepared.run (audio, block, 0, c.at);
        if (change)
            setPlain (prepared.p.parameters, c.id, c.value);
        prepared.run (audio, block, c.at, length);
        return audio;
    };

    for (const auto& c : cases)
    {
        const auto reference = render (c, 4096, true);
        const auto unchanged = render (c, 4096, false);
        bool differs = false;
        for (int i = c.at; i < length && !differs; ++i)
            differs = !sameBits (reference.getSample (0, i), unchanged.getSample (0, i));
        ASSERT_TRUE (differs) << c.name << ": the change is not heard";

        for (int block : {1, 7, 32, 64, 96, 97, 512})
        {
            const auto audio = render (c, block, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    ASSERT_TRUE (sameBits (audio.getSample (ch, i), reference.getSample (ch, i)))
                        << c.name << ", blocks of " << block << ": channel " << ch << " sample "
                        << i;
        }
    }
}

// One channel: only it is processed and written, and the display records it alone; it sounds as
// the left channel of a stereo pair with the same signal on both sides.
TEST (DistortionProcessor, OneChannel)
{
    const auto input = noise (1, 2048, 5);
    Prepared mono (48000.0, 512, 1, {{"mode", 3.0f}}), stereo (48000.0, 512, 2, {{"mode", 3.0f}});
    auto m = input;
    mono.run (m, 512);
    juce::AudioBuffer<float> s (2, 2048);
    s.copyFrom (0, 0, input, 0, 0, 2048);
    s.copyFrom (1, 0, input, 0, 0, 2048);
    stereo.run (s, 512);
    for (int i = 0; i < 2048; ++i)
        ASSERT_TRUE (sameBits (m.getSample (0, i), s.getSample (0, i))) << i;

    std::vector<float> in (4096), out (4096);
    ASSERT_EQ (mono.p.readDisplaySamples (in.data(), out.data(), 4096), 2048);
    for (int i = 0; i < 2048; ++i)
    {
        ASSERT_EQ (in[(size_t) i], input.getSample (0, i));
        ASSERT_EQ (out[(size_t) i], m.getSample (0, i));
    }
}

TEST (DistortionProcessor, DisplayFifoAndOutputPeak)
{
    // The FIFO does not depend on the sound: the cheapest setting (BLACK Standard at 96 kHz
    // runs without oversampling) keeps this quick under the sanitizers.
    const auto input = noise (2, 40000, 11);
    Prepared host (96000.0, 512, 2, {{"mode", 2.0f}, {"quality", 0.0f}});
    auto audio = input;
    host.run (audio, 1000, 0, 1000);

    std::vector<float> in (32768), out (32768);
    ASSERT_EQ (host.p.readDisplaySamples (in.data(), out.data(), 300), 300);
    ASSERT_EQ (host.p.readDisplaySamples (in.data() + 300, out.data() + 300, 32768), 700);
    EXPECT_EQ (host.p.readDisplaySamples (in.data(), out.data(), 32768), 0);
    float peak = 0.0f;
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_EQ (in[(size_t) i], (input.getSample (0, i) + input.getSample (1, i)) * 0.5f) << i;
        ASSERT_EQ (out[(size_t) i], (audio.getSample (0, i) + audio.getSample (1, i)) * 0.5f) << i;
        peak =
            std::max ({peak, std::abs (audio.getSample (0, i)), std::abs (audio.getSample (1, i))});
    }
    EXPECT_EQ (host.p.takeOutputPeak(), peak);
    EXPECT_EQ (host.p.takeOutputPeak(), 0.0f);

    // Unread, the FIFO keeps the oldest 32767 samples and drops the rest.
    host.run (audio, 1000, 1000, 40000);
    ASSERT_EQ (host.p.readDisplaySamples (in.data(), out.data(), 32768), 32767);
    for (int i = 0; i < 32767; ++i)
        ASSERT_EQ (in[(size_t) i],
                   (input.getSample (0, 1000 + i) + input.getSample (1, 1000 + i)) * 0.5f)
            << i;
    host.run (audio, 1000, 0, 1000);
    EXPECT_EQ (host.p.readDisplaySamples (in.data(), out.data(), 32768), 1000)
        << "room again once read";
}

// The audio thread writes the display while the editor's timer reads it: the reader sees the
// input in order, never a sample twice.
TEST (DistortionProcessor, DisplayFifoAcrossThreads)
{
    Prepared host (96000.0, 256, 2, {{"mode", 2.0f}, {"quality", 0.0f}});
    constexpr int blocks = 400, block = 256;
    std::atomic<bool> done{false};
    std::thread audioThread (
        [&]
        {
            juce::AudioBuffer<float> audio (2, block);
            juce::MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < block; ++i)
                    for (int c = 0; c < 2; ++c)
                        audio.setSample (c, i, (float) (b * block + i + 1) / 65536.0f);
                host.p.processBlock (audio, midi);
            }
            done = true;
        });

    std::vector<float> in (4096), out (4096);
    float last = 0.0f;
    int seen = 0;
    for (;;)
    {
        const bool finished = done.load();
        const int n = host.p.readDisplaySamples (in.data(), out.data(), 4096);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_GT (in[(size_t) i], last);
            last = in[(size_t) i];
        }
        seen += n;
        if (finished && n == 0)
            break;
        std::this_thread::yield();
    }
    audioThread.join();
    EXPECT_GT (seen, 0);
    EXPECT_LE (seen, blocks * block);
}
} // namespace

// A host may prepare on one thread while its audio thread still calls in. JUCE's wrappers call
// processBlock under the processor's callback lock; while prepareToPlay sets the engine up, that
// lock is taken, so no block of the host meets a half-prepared engine.
TEST (DistortionProcessor, NoHostBlockWhilePreparing)
{
    Prepared prepared;
    auto& p = prepared.p;
    int checked = 0;
    bool blockCouldRun = true;
    p.whilePreparing = [&]
    {
        ++checked;
        blockCouldRun = ov::testing::callbackLockFreeForAnotherThread (p);
    };
    p.prepareToPlay (44100.0, 1024);
    p.whilePreparing = nullptr;
    EXPECT_EQ (checked, 1);
    EXPECT_FALSE (blockCouldRun);
    EXPECT_EQ (p.getLatencySamples(), DistortionProcessor::latencySamples);
}
