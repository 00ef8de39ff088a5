/*
 * Runs the complete processor on synthetic audio and checks its output and meters against
 * separately computed values, mostly bit for bit. The expected gains come from a bare engine at
 * default settings, or from PassByPassGate, which repeats the whole block loop for other settings.
 * Bypass is set before prepareToPlay where a test needs it from the first sample, since a later
 * change fades in. Audio is processed in place, so expectations are built from a copy of the
 * input.
 */
#include "GateTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;

// The gains a bare engine gives for the buffer's linked peaks, at the default settings.
std::vector<float> engineGains (const juce::AudioBuffer<float>& in, double rate = 48000.0)
{
    // A new engine with untouched parameters runs over the whole buffer in one call. The result is
    // valid only for a processor whose gate settings are still at their defaults and whose state
    // is equally fresh.
    ovdg::GateEngine engine;
    engine.prepare (rate);
    const int n = in.getNumSamples();
    std::vector<float> peaks ((size_t) n), gains ((size_t) n), envelopes ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        float p = 0.0f;
        for (int ch = 0; ch < in.getNumChannels(); ++ch)
            p = std::max (p, std::abs (in.getSample (ch, i)));
        peaks[(size_t) i] = p;
    }
    engine.process (peaks.data(), gains.data(), envelopes.data(), n);
    return gains;
}

// Stricter than ==, which treats 0.0f and -0.0f as equal and never matches a NaN with itself.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

// Fixes what the host learns about the plug-in: name, buses, bypass parameter, and no tail, MIDI
// or double precision. Latency is read after prepareToPlay, so preparing must not add any.
TEST (GateProcessor, Identity)
{
    TestGate p;
    EXPECT_EQ (p.getName(), "Orvane DrumGate");
    EXPECT_EQ (p.getParameters().size(), 9);
    EXPECT_EQ (p.getBypassParameter(), p.parameters.getParameter ("bypass"));
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi() || p.isMidiEffect());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getNumPrograms(), 1);
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

// A host that processes before preparing must not crash the gate: it runs as a fresh engine does.
TEST (GateProcessor, ProcessesBeforeAnyPrepare)
{
    // No prepareToPlay on purpose. Output above 0.1 shows that the gate opened, and the input
    // meter shows that the samples were measured.
    TestGate p;
    auto audio = bursts (2, 3000);
    p.run (audio, 1000);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_GT (audio.getMagnitude (ch, 0, 3000), 0.1f);
    EXPECT_GT (p.inputPeak.load(), 0.5f);
}

TEST (GateProcessor, BusLayouts)
{
    struct Case
    {
        Set in, out;
        bool ok;
    };
    // Only mono to mono and stereo to stereo pass. The 5.1 row shows that matching input and
    // output is not enough, and the disabled row that an empty layout is refused.
    const Case cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::stereo(), Set::mono(), false},
        {Set::mono(), Set::stereo(), false},
        {Set::disabled(), Set::disabled(), false},
        {Set::create5point1(), Set::create5point1(), false},
    };
    TestGate p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (c.in);
        l.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (l), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// Both channels take one gain from the louder of the two; a mono buffer is gated on its own.
TEST (GateProcessor, OneLinkedGainForMonoAndStereo)
{
    for (int channels : {1, 2})
    {
        SCOPED_TRACE (channels);
        TestGate p;
        p.prepareToPlay (48000.0, 512);
        const auto in = bursts (channels, 20000);
        const auto out = p.processed (in, 512);
        // Computed from the input rather than from the output, so the engine sees the same peaks
        // the processor should have linked.
        const auto gains = engineGains (in);
        ASSERT_EQ (out.getNumChannels(), channels);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_TRUE (
                    sameBits (out.getSample (ch, i), gains[(size_t) i] * in.getSample (ch, i)))
                    << "channel " << ch << " sample " << i;
        // Guards the test itself: the bursts must drive the gate both nearly shut and fully open,
        // or the comparison above would prove little.
        EXPECT_LT (*std::min_element (gains.begin(), gains.end()), 0.01f);
        EXPECT_EQ (*std::max_element (gains.begin(), gains.end()), 1.0f);
    }
}

// Runs with bypass off and on, because the dry path must clean the samples too. Finite samples
// have to come through with their bits unchanged.
TEST (GateProcessor, NonFiniteSamplesComeOutAsZero)
{
    for (bool bypassed : {false, true})
    {
        SCOPED_TRACE (bypassed);
        TestGate p;
        p.set ("bypass", bypassed ? 1.0f : 0.0f);
        p.set ("range", 0.0f); // unity gain: what comes out is what the gate saw
        p.prepareToPlay (48000.0, 512);
        auto audio = bursts (2, 4096);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        // The channel is i % 2, so 10, 700 and 3000 land on the left and 701 on the right. The
        // other channel stays finite at that sample and must not be zeroed along with it.
        const std::pair<int, float> bad[] = {{10, nan}, {700, inf}, {701, -inf}, {3000, -nan}};
        for (auto [i, v] : bad)
            audio.setSample (i % 2, i, v);
        // Copied after the bad values are written, so the loop below can tell from it which
        // samples should become zero.
        const auto in = audio;
        p.run (audio, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
            {
                const float x = in.getSample (ch, i);
                ASSERT_TRUE (sameBits (audio.getSample (ch, i), std::isfinite (x) ? x : 0.0f))
                    << ch << " " << i;
            }
    }
}

// The crossfade is linear over 10 ms each way; bypassed from prepare it is dry at once.
TEST (GateProcessor, BypassCrossfadesLinearlyOver10ms)
{
    const double rate = 48000.0;
    // 10 ms at 48 kHz: 48000 * 0.01 = 480 samples.
    const int fade = 480;
    TestGate p;
    p.set ("range", 0.0f);
    p.set ("ioGainDb", -6.0f); // the processed path differs from the dry one by a known gain
    const float g = (float) std::pow (10.0, -6.0 / 20.0);
    p.prepareToPlay (rate, 512);

    // Stays between 0.25 and 0.256, never near zero, so the dry and processed paths differ clearly
    // at every sample of the fade.
    const auto in = render (2, rate, 0.1, [] (int i) { return 0.25f + 0.001f * (float) (i % 7); });
    // Expects a fade that begins at the first sample of the buffer. The mix moves before it is
    // used: sample 0 has 1/480, sample 239 has 0.5 and sample 479 reaches 1. Fading back to the
    // processed path uses one minus that.
    auto check = [&] (const juce::AudioBuffer<float>& out, bool towardsDry)
    {
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            const float dry = in.getSample (0, i), processed = dry * g;
            const float mix = std::min (1.0f, (float) (i + 1) / (float) fade);
            const float wet = towardsDry ? mix : 1.0f - mix;
            const float expected = processed + (dry - processed) * wet;
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_NEAR (out.getSample (ch, i), expected, 2.0e-6f) << i;
            // Past the fade the output must equal one path exactly, with no blend left over.
            // Starting at 481 leaves one sample of room for a ramp whose rounded steps arrive
            // late.
            if (i > fade)
            {
                ASSERT_EQ (out.getSample (0, i), towardsDry ? dry : processed) << i;
            }
        }
    };

    auto out = p.processed (in, 512);
    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), in.getSample (0, i) * g);
    // These runs continue on the same instance, so order matters: each fade starts from the end
    // the previous run settled on. Blocks of 100 spread the first fade over five blocks.
    p.set ("bypass", 1.0f);
    check (p.processed (in, 100), true);
    p.set ("bypass", 0.0f);
    check (p.processed (in, 512), false);

    // Bypass is set before prepareToPlay here, so the first sample must already be dry, with no
    // fade.
    TestGate bypassed;
    bypassed.set ("bypass", 1.0f);
    bypassed.prepareToPlay (rate, 512);
    out = bypassed.processed (in, 512);
    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (1, i), in.getSample (1, i)) << i;
}

// The I/O gain comes after the gate and outside the detector: at 0 dB the gate's output is
// untouched bit for bit, otherwise it is scaled by the gain of this block, without a ramp.
TEST (GateProcessor, IoGainScalesTheGateOutputOnly)
{
    const auto in = bursts (2, 12288);
    // Computed once from the untouched input. If the I/O gain reached the detector, the gains
    // after a change of setting would drift away from these.
    const auto gains = engineGains (in);
    TestGate p;
    p.prepareToPlay (48000.0, 512);
    auto audio = in;
    juce::MidiBuffer midi;
    // The six settings repeat over 24 blocks of 512, which covers all 12288 samples. Steps such as
    // 6 to -24 dB fall on a block boundary, where a ramp would show at once.
    const float settings[] = {0.0f, 6.0f, -24.0f, 0.0f, 13.5f, 0.0f};
    for (int block = 0; block < 24; ++block)
    {
        const float db = settings[block % 6];
        p.set ("ioGainDb", db);
        const float g = db == 0.0f ? 1.0f : (float) std::pow (10.0, db / 20.0);
        // A view on the buffer's own memory, so processBlock writes its result straight into
        // audio.
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, block * 512, 512);
        p.processBlock (view, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = block * 512; i < (block + 1) * 512; ++i)
            {
                const float gated = gains[(size_t) i] * in.getSample (ch, i);
                // At 0 dB the expectation skips the multiplication, and otherwise the gain
                // multiplies the gated sample last, because another order could round differently.
                ASSERT_TRUE (sameBits (audio.getSample (ch, i), db == 0.0f ? gated : gated * g))
                    << db << " dB, sample " << i;
            }
    }
}

// The output does not depend on how the host cuts the blocks, bypass changes included.
TEST (GateProcessor, BlockSplitInvariance)
{
    const auto in = bursts (2, 14000);
    auto render = [&in] (int block)
    {
        TestGate p;
        p.prepareToPlay (48000.0, 4096);
        auto out = in;
        juce::MidiBuffer midi;
        for (int done = 0; done < out.getNumSamples(); done += block)
        {
            // Bypass flips at 3500, 7000 and 10500. The block sizes 1, 7, 500 and 3500 all divide
            // 3500, so every run flips on the same samples; a size that does not would move the
            // flip and break the comparison.
            p.set ("bypass", (done / 3500) % 2 == 1 ? 1.0f : 0.0f);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, done,
                                           std::min (block, out.getNumSamples() - done));
            p.processBlock (view, midi);
        }
        return out;
    };
    const auto reference = render (3500);
    for (int block : {1, 7, 500})
    {
        const auto out = render (block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_TRUE (sameBits (out.getSample (ch, i), reference.getSample (ch, i)))
                    << "blocks of " << block << ", channel " << ch << " sample " << i;
    }
}

// Meters only rise until the editor takes them; bypass changes what comes out, not what the
// gate sees.
TEST (GateProcessor, MetersRiseUntilTakenAndKeepMovingWhenBypassed)
{
    for (bool bypassed : {false, true})
    {
        SCOPED_TRACE (bypassed);
        TestGate p;
        p.set ("bypass", bypassed ? 1.0f : 0.0f);
        p.set ("ioGainDb", -12.0f);
        p.prepareToPlay (48000.0, 512);

        // One peak of -0.8 at sample 100 over a floor of 0.05. The negative sign checks that the
        // meters take magnitudes. The floor is about -26 dB, above the -30 dB threshold, so the
        // gate is open before the peak arrives.
        auto loud = render (2, 48000.0, 0.02, [] (int i) { return i == 100 ? -0.8f : 0.05f; });
        p.run (loud, 512);
        // Far below the peak, so a meter that followed the latest block instead of holding its
        // maximum would fail the checks below.
        const auto quiet = render (2, 48000.0, 0.1, [] (int) { return 0.001f; });
        p.processed (quiet, 512);

        const float g = (float) std::pow (10.0, -12.0 / 20.0);
        // exchange reads the meter and sets it to zero in one step, which is how a reader takes a
        // value. Output depends on bypass: 0.8 when dry, otherwise 0.8 * 0.251, about 0.2. Input
        // and detector read the same either way.
        EXPECT_EQ (p.inputPeak.exchange (0.0f), 0.8f);
        EXPECT_EQ (p.detectorPeak.exchange (0.0f), 0.8f);
        EXPECT_EQ (p.outputPeak.exchange (0.0f), bypassed ? 0.8f : 0.8f * g);
        EXPECT_TRUE (p.gateActive.exchange (false));

        // Taken: the next blocks start from zero, and a block of no samples changes nothing.
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        p.processBlock (empty, midi);
        EXPECT_EQ (p.inputPeak.load(), 0.0f);
        EXPECT_FALSE (p.gateActive.load());
        p.processed (quiet, 512);
        EXPECT_EQ (p.inputPeak.load(), 0.001f);
        // A bound instead of equality, because the detector follows an envelope that may still sit
        // slightly above the 0.001 signal.
        EXPECT_LT (p.detectorPeak.load(), 0.0011f);
        EXPECT_FALSE (p.gateActive.load()) << "-60 dB never opens a -30 dB gate";
    }
}

namespace
{
// The block loop in separate passes, as the processor once ran it: sanitise, linked peaks, the
// engine over the chunk, then the crossfade or the gain, then each meter's maximum.
struct PassByPassGate
{
    ovdg::GateEngine engine;
    // The mix runs from 0, fully processed, to 1, fully dry, and is kept between blocks so that a
    // fade can cross them. The initial step of 1 would switch within a single sample until prepare
    // sets the real one.
    float bypassMix = 0.0f, bypassStep = 1.0f;
    float inputMax = 0.0f, outputMax = 0.0f, detectorMax = 0.0f;
    bool active = false;

    // At 48 kHz the step is 1/480. The lower bound of 1 keeps the division valid for a zero rate
    // and gives a step of 1. Setting the mix straight to its end means there is no fade at the
    // start.
    void prepare (double rate, bool bypassed)
    {
        engine.prepare (rate);
        bypassStep = (float) (1.0 / std::max (1.0, rate * 0.01));
        bypassMix = bypassed ? 1.0f : 0.0f;
    }

    // Works in place on n samples. l is required and r is null for mono; target is the mix to move
    // towards, 1 for bypassed and 0 for processed.
    void process (float* l, float* r, int n, float ioGain, float target)
    {
        // Maxima cover one block only, which matches the test taking the processor's meters after
        // every block.
        inputMax = outputMax = detectorMax = 0.0f;
        active = false;
        const auto sanitise = [n] (float* x)
        {
            for (int i = 0; i < n; ++i)
                if (!std::isfinite (x[i]))
                    x[i] = 0.0f;
        };
        // Must come before the peaks are measured, so that a NaN or infinity reaches neither the
        // engine nor the meters.
        sanitise (l);
        if (r != nullptr)
            sanitise (r);
        std::vector<float> peaks ((size_t) n), gains ((size_t) n), envelopes ((size_t) n);
        // Kept in its own array because the samples are overwritten below, while the input meter
        // still needs their values from before the gain.
        for (int i = 0; i < n; ++i)
            peaks[(size_t) i] = std::max (std::abs (l[i]), r != nullptr ? std::abs (r[i]) : 0.0f);
        active = engine.process (peaks.data(), gains.data(), envelopes.data(), n);

        for (int i = 0; i < n; ++i)
        {
            // The mix steps before the sample uses it, once per sample for both channels. min and
            // max stop it exactly on the target, so the comparison becomes false and the fade
            // ends.
            if (bypassMix != target)
                bypassMix = target > bypassMix ? std::min (bypassMix + bypassStep, target)
                                               : std::max (bypassMix - bypassStep, target);
            for (float* x : {l, r})
            {
                if (x == nullptr)
                    continue;
                const float dry = x[i];
                // Gate gain first, I/O gain second: float multiplication rounds after each step,
                // so another grouping could change the last bit.
                const float processed = (gains[(size_t) i] * dry) * ioGain;
                // The two ends bypass the blend, since processed + (dry - processed) * 1 may round
                // to something other than dry.
                x[i] = bypassMix >= 1.0f  ? dry
                       : bypassMix > 0.0f ? processed + (dry - processed) * bypassMix
                                          : processed;
            }
        }
        for (int i = 0; i < n; ++i)
        {
            inputMax = std::max (inputMax, peaks[(size_t) i]);
            detectorMax = std::max (detectorMax, envelopes[(size_t) i]);
            // Read after the loop above, so this measures what leaves the plug-in, with gain and
            // bypass applied.
            outputMax = std::max (outputMax, std::abs (l[i]));
            if (r != nullptr)
                outputMax = std::max (outputMax, std::abs (r[i]));
        }
    }
};
} // namespace

// The one pass per sample gives what the separate passes gave, bit for bit, output and meters of
// every block: odd block sizes, bypass fading both ways and held, I/O gain, mono and stereo,
// non-finite input.
TEST (GateProcessor, OnePassMatchesThePassByPassLoop)
{
    struct Case
    {
        int channels, block;
        float ioGainDb;
        bool startBypassed;
    };
    // Block sizes go from a single sample to 4099, longer than a whole fade of 480, and mostly do
    // not divide the 24000 samples, so a shorter last block occurs too.
    const Case cases[] = {{2, 1, 0.0f, false},   {2, 33, -7.5f, true},   {1, 7, 3.0f, false},
                          {2, 257, 0.0f, false}, {1, 1000, -2.0f, true}, {2, 4099, 6.0f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, blocks of " << c.block);
        auto audio = bursts (c.channels, 24000, 11);
        // Placed before the copy is made, so both sides receive the same bad samples. In mono both
        // land on channel 0.
        audio.setSample (0, 1234, std::numeric_limits<float>::quiet_NaN());
        audio.setSample (c.channels - 1, 5000, -std::numeric_limits<float>::infinity());

        TestGate p;
        p.set ("threshold", -40.0f);
        p.set ("hold", 3.0f);
        p.set ("release", 15.0f);
        p.set ("ioGainDb", c.ioGainDb);
        p.set ("bypass", c.startBypassed ? 1.0f : 0.0f);
        p.prepareToPlay (48000.0, c.block);
        PassByPassGate reference;
        // Values are read back from the processor rather than repeated as literals, so the
        // reference engine gets them as the parameters hold them.
        auto& settings = reference.engine.params;
        settings.threshold = p.get ("threshold");
        settings.hysteresis = p.get ("hysteresis");
        settings.attack = p.get ("attack");
        settings.hold = p.get ("hold");
        settings.release = p.get ("release");
        settings.range = p.get ("range");
        settings.rangeInf = p.get ("rangeInf") >= 0.5f;
        reference.prepare (48000.0, c.startBypassed);
        const float ioDb = p.get ("ioGainDb");
        const float ioGain = ioDb == 0.0f ? 1.0f : (float) std::pow (10.0, ioDb / 20.0);

        auto expected = audio;
        juce::MidiBuffer midi;
        for (int done = 0, k = 0; done < audio.getNumSamples(); done += c.block, ++k)
        {
            // Bypass switches every 2500 samples, so fades start and end inside blocks.
            const bool bypassed = ((done / 2500) % 2 == 1) != c.startBypassed;
            p.set ("bypass", bypassed ? 1.0f : 0.0f);
            const int n = std::min (c.block, audio.getNumSamples() - done);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), c.channels, done, n);
            p.processBlock (view, midi);
            reference.process (expected.getWritePointer (0, done),
                               c.channels == 2 ? expected.getWritePointer (1, done) : nullptr, n,
                               ioGain, bypassed ? 1.0f : 0.0f);

            // Taking each meter resets it, so every block is compared alone and k names the first
            // block that differs.
            ASSERT_TRUE (sameBits (p.inputPeak.exchange (0.0f), reference.inputMax)) << k;
            ASSERT_TRUE (sameBits (p.outputPeak.exchange (0.0f), reference.outputMax)) << k;
            ASSERT_TRUE (sameBits (p.detectorPeak.exchange (0.0f), reference.detectorMax)) << k;
            ASSERT_EQ (p.gateActive.exchange (false), reference.active) << k;
        }
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_TRUE (sameBits (audio.getSample (ch, i), expected.getSample (ch, i)))
                    << "channel " << ch << " sample " << i;
    }
}
