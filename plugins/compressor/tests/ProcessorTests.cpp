#include "ProcessorTestSupport.h"
#include "dsp/CompressorSteps.h"

#include <ov_juce_test_main.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

using namespace ovc::testing;
namespace ids = ovc::ids;

namespace
{
constexpr int kLatency = 32;

// Output sample i against input sample i - 32 times a gain, channel by channel.
void expectDelayedTimes (const juce::AudioBuffer<float>& input,
                         const juce::AudioBuffer<float>& output, int from, int to, float gain,
                         float tolerance)
{
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
        {
            const float expected =
                (i >= kLatency ? input.getSample (ch, i - kLatency) : 0.0f) * gain;
            ASSERT_NEAR (output.getSample (ch, i), expected,
                         tolerance * std::abs (expected) + 1.0e-9f)
                << "channel " << ch << " sample " << i;
        }
}

// Counts gestures and on which thread they come.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool) override
    {
        ++gestures;
        if (!juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread;
    }

    juce::AudioProcessorParameter& parameter;
    std::atomic<int> gestures{0}, offMessageThread{0};
};

} // namespace

//==============================================================================
TEST (CompressorProcessor, HostFacingBasics)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), "Orvane Compressor");
    EXPECT_EQ (p->getBypassParameter(), p->parameters.getParameter (ids::bypass));
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi() || p->producesMidi() || p->isMidiEffect());
    EXPECT_FALSE (p->supportsDoublePrecisionProcessing());
    EXPECT_EQ (p->getNumPrograms(), 1);

    // The wrapper allocates and frees the processor with plain new and delete; the language's
    // aligned new must honour the cache-line members.
    EXPECT_GE (alignof (OrvaneCompressorProcessor), 64u);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p.get()) % 64, 0u);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (&p->getLevelRing()) % 64, 0u);

    for (double rate : {44100.0, 96000.0, 4000.0, 0.0, std::numeric_limits<double>::quiet_NaN()})
    {
        p->prepareToPlay (rate, 256);
        EXPECT_EQ (p->getLatencySamples(), kLatency) << rate;
    }
}

TEST (CompressorProcessor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        {"mono", Set::mono(), Set::mono(), true},
        {"stereo", Set::stereo(), Set::stereo(), true},
        {"mono to stereo", Set::mono(), Set::stereo(), false},
        {"stereo to mono", Set::stereo(), Set::mono(), false},
        {"disabled", Set::disabled(), Set::disabled(), false},
        {"disabled input", Set::disabled(), Set::stereo(), false},
        {"5.1", Set::create5point1(), Set::create5point1(), false},
    };
    auto p = makeProcessor();
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

//==============================================================================
// Audio frame

// Bypassed by the parameter from the start, or by the host's bypassed render after the crossfade:
// the input delayed like the wet path, without either gain, whatever the character does.
TEST (CompressorFrame, FullyBypassedIsTheDelayedInputWithoutGains)
{
    for (bool hostBypass : {false, true})
    {
        SCOPED_TRACE (hostBypass ? "host bypass" : "bypass parameter");
        auto p = makeProcessor();
        setPlain (*p, ids::charMode, 2);
        setPlain (*p, ids::threshold, -40);
        setPlain (*p, ids::inputGain, 6);
        setPlain (*p, ids::outputGain, -3);
        setPlain (*p, ids::mix, 50);
        if (!hostBypass)
            setPlain (*p, ids::bypass, 1);
        p->prepareToPlay (48000.0, 512);

        const auto input = noise (2, 8192, 0.5f);
        auto audio = input;
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, 512);
            if (hostBypass)
                p->processBlockBypassed (view, midi);
            else
                p->processBlock (view, midi);
        }
        // The host's bypass crossfades over 960 samples first.
        expectDelayedTimes (input, audio, hostBypass ? 960 : 0, audio.getNumSamples(), 1.0f, 0.0f);
    }
}

// With mix 0 the wet path is replaced by the dry copy: input x input gain x output gain, 32
// samples late, at every character and quality.
TEST (CompressorFrame, MixZeroIsTheDelayedInputTimesBothGains)
{
    for (int character = 0; character < 5; ++character)
        for (int quality = 0; quality < 3; ++quality)
        {
            SCOPED_TRACE ("character " + std::to_string (character) + " quality " +
                          std::to_string (quality));
            auto p = makeProcessor();
            setPlain (*p, ids::charMode, (float) character);
            setPlain (*p, ids::colour, 100);
            setPlain (*p, ids::threshold, -40);
            setPlain (*p, ids::mix, 0);
            setPlain (*p, ids::inputGain, 6);
            setPlain (*p, ids::outputGain, -2.5f);
            p->quality = quality;
            p->prepareToPlay (48000.0, 512);

            const auto input = noise (2, 4096);
            auto audio = input;
            processInBlocks (*p, audio, 512);
            expectDelayedTimes (input, audio, 0, audio.getNumSamples(), dbToGain (3.5), 2.0e-6f);
        }
}

// Gains moved between blocks, back to 0 dB too: with mix 0 each block is the delayed input times
// that block's two gains, and at 0 dB both exactly the delayed input (a gain whose unity test
// lagged its value would scale it, or skip a gain that is not 1).
TEST (CompressorFrame, GainsMovedBetweenBlocksApplyFromTheirBlock)
{
    struct Step
    {
        float inputDb, outputDb;
    };
    const Step steps[] = {{6, -2.5f}, {0, -2.5f}, {0, 0}, {6, 0}, {0, 0}, {-3, 4}, {0, 0}};
    auto p = makeProcessor();
    setPlain (*p, ids::mix, 0);
    p->prepareToPlay (48000.0, 256);
    const int block = 256;
    const auto input = noise (2, block * (int) std::size (steps));
    auto audio = input;
    juce::MidiBuffer midi;
    for (size_t k = 0; k < std::size (steps); ++k)
    {
        setPlain (*p, ids::inputGain, steps[k].inputDb);
        setPlain (*p, ids::outputGain, steps[k].outputDb);
        const int start = (int) k * block;
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, block);
        p->processBlock (view, midi);
        const bool unity = steps[k].inputDb == 0 && steps[k].outputDb == 0;
        SCOPED_TRACE (k);
        expectDelayedTimes (input, audio, start, start + block,
                            dbToGain (steps[k].inputDb + steps[k].outputDb),
                            unity ? 0.0f : 2.0e-6f);
    }
}

// The crossfade between the processed and the delayed input: after k samples x = k / (0.02 fs)
// of the way, out = (1 - x) wet + x dry, and from the ramp's last sample on exactly its end. With
// mix 0 the wet path is the dry one times both gains, so every sample of the ramp is known.
TEST (CompressorFrame, BypassCrossfadeTakesTwentyMillisecondsAtTheGivenRate)
{
    struct Case
    {
        double rate;
        int length;
    };
    for (const auto c : {Case{48000.0, 960}, Case{4000.0, 80}, Case{44100.0, 882}})
    {
        SCOPED_TRACE (c.rate);
        auto p = makeProcessor();
        setPlain (*p, ids::mix, 0);
        setPlain (*p, ids::inputGain, 6);
        setPlain (*p, ids::outputGain, 3);
        p->prepareToPlay (c.rate, 512);
        const double g = dbToGain (6) * dbToGain (3);

        constexpr int on = 1024, off = 3072, total = 5120;
        const auto input = noise (2, total);
        auto audio = input;
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += 512)
        {
            if (start == on || start == off)
                setPlain (*p, ids::bypass, start == on ? 1.0f : 0.0f);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, 512);
            p->processBlock (view, midi);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = kLatency; i < total; ++i)
            {
                double x = 0.0;
                if (i >= off)
                    x = std::max (0.0, 1.0 - (i - off + 1.0) / c.length);
                else if (i >= on)
                    x = std::min (1.0, (i - on + 1.0) / c.length);
                const float dry = input.getSample (ch, i - kLatency);
                const float got = audio.getSample (ch, i);
                if (x == 1.0)
                    ASSERT_EQ (got, dry) << "channel " << ch << " sample " << i;
                else
                    ASSERT_NEAR (got, ((1.0 - x) * g + x) * dry, 1.0e-4 * std::abs (dry))
                        << "channel " << ch << " sample " << i;
            }
    }
}

// What is not a number never leaves through the dry path either (mix, bypass, its crossfade):
// bypassed, such a sample comes out as silence and every other one as it went in.
TEST (CompressorFrame, NonFiniteInputNeverReachesTheOutput)
{
    struct Case
    {
        const char* name;
        float mix;
        bool bypass, rampInBlock;
    };
    const Case cases[] = {
        {"mix 0", 0, false, false},
        {"mix 50", 50, false, false},
        {"bypassed", 100, true, false},
        {"bypass ramp", 100, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeProcessor();
        setPlain (*p, ids::mix, c.mix);
        if (c.bypass && !c.rampInBlock)
            setPlain (*p, ids::bypass, 1);
        p->prepareToPlay (48000.0, 512);
        if (c.rampInBlock)
            setPlain (*p, ids::bypass, 1);

        auto input = noise (2, 4096);
        const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
        for (int k = 0; k < 3; ++k)
            input.setSample (k % 2, 300 + 700 * k, bad[k]);
        auto audio = input;
        processInBlocks (*p, audio, 512);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << ch << " " << i;
                if (c.bypass && !c.rampInBlock && i >= kLatency)
                {
                    const float x = input.getSample (ch, i - kLatency);
                    ASSERT_EQ (audio.getSample (ch, i), std::isfinite (x) ? x : 0.0f) << i;
                }
            }
    }
}

// A host block longer than the prepared maximum is cut into prepared-size pieces.
TEST (CompressorFrame, LongHostBlockEqualsEightPreparedBlocks)
{
    const auto render = [] (int hostBlock)
    {
        auto p = makeProcessor();
        setPlain (*p, ids::charMode, 2);
        setPlain (*p, ids::colour, 80);
        setPlain (*p, ids::threshold, -30);
        setPlain (*p, ids::mix, 70);
        setPlain (*p, ids::inputGain, 2);
        p->quality = 1;
        p->prepareToPlay (48000.0, 512);
        auto audio = noise (2, 3 * 4096, 0.5f);
        processInBlocks (*p, audio, hostBlock);
        return audio;
    };
    const auto whole = render (4096);
    const auto pieces = render (512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < whole.getNumSamples(); ++i)
            ASSERT_EQ (whole.getSample (ch, i), pieces.getSample (ch, i)) << ch << " " << i;
}

TEST (CompressorFrame, InputLevelAndTransport)
{
    auto p = makeProcessor();
    setPlain (*p, ids::inputGain, 3);
    p->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();
    processInBlocks (*p, audio, 512);
    EXPECT_EQ (p->inputLevelDb.load(), -120.0f);
    EXPECT_FALSE (p->transportActive.load()); // no play head, real time

    audio.clear();
    audio.setSample (1, 100, -0.5f); // the peak of either channel, before the gain
    processInBlocks (*p, audio, 512);
    EXPECT_NEAR (p->inputLevelDb.load(), 20.0 * std::log10 (0.5) + 3.0, 1.0e-4);

    p->setNonRealtime (true);
    audio.clear();
    processInBlocks (*p, audio, 512);
    EXPECT_TRUE (p->transportActive.load());
}

//==============================================================================
// Settings hand-off

// While an update is open the audio keeps the settings it had, however many parameters change;
// after the publication it runs on them all. A parameter that moves after the publication (host
// automation right after a restore) is heard in the very next block.
TEST (CompressorHandOff, BlocksKeepTheOldSettingsUntilTheUpdateIsPublished)
{
    auto p = makeProcessor();
    setPlain (*p, ids::mix, 0); // the output is the delayed input times both gains
    p->prepareToPlay (48000.0, 512);
    // A constant input: with mix 0 each block's output is that block's gains times the input.
    const auto run = [&p]
    {
        juce::AudioBuffer<float> audio (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 0.25f, 512);
        processInBlocks (*p, audio, 512);
        const float gain = audio.getSample (0, 511) / 0.25f;
        for (int i = 0; i < 512; ++i)
            if (audio.getSample (1, i) != audio.getSample (0, 511))
                return std::numeric_limits<float>::quiet_NaN();
        return gain;
    };
    run(); // the first 32 samples of the first block are the delay's silence
    EXPECT_NEAR (run(), 1.0f, 1.0e-5f);

    {
        auto update = p->beginSettingsUpdate();
        EXPECT_EQ (p->changeCounter.load() % 2, 1);
        setPlain (*p, ids::inputGain, 6);
        setPlain (*p, ids::outputGain, 4);
        setPlain (*p, ids::threshold, -33);
        EXPECT_NEAR (run(), 1.0f, 1.0e-5f);
        EXPECT_FLOAT_EQ (p->getEngine().getSettings().thresholdDb, -18.0f);
        p->publishSettings (update);
    }
    EXPECT_EQ (p->changeCounter.load() % 2, 0);

    EXPECT_NEAR (run(), dbToGain (10), 1.0e-4f);
    EXPECT_FLOAT_EQ (p->getEngine().getSettings().thresholdDb, -33.0f);

    {
        auto update = p->beginSettingsUpdate();
        setPlain (*p, ids::outputGain, 1);
    }
    setPlain (*p, ids::outputGain, -4);
    EXPECT_NEAR (run(), dbToGain (2), 1.0e-4f);
}

// A guard that goes out of scope unpublished (an early return) publishes: the update closes, the
// writers' lock is free for another thread, and the snapshot belongs to the new counter.
TEST (CompressorHandOff, AnUpdateLeftUnpublishedClosesItself)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 512);
    {
        auto update = p->beginSettingsUpdate();
        setPlain (*p, ids::threshold, -40);
        setPlain (*p, ids::charMode, 4);
    }
    EXPECT_EQ (p->changeCounter.load(), 2);
    const auto snapshot = p->getPublishedSnapshot();
    EXPECT_EQ (snapshot.changeCounter, 2);
    ovc::PresetSnapshot now;
    p->snapshotPresetValues (now);
    ASSERT_EQ (snapshot.count, 24);
    ASSERT_EQ (now.count, 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ (snapshot.values[i], now.values[i]) << ovc::trackedPresetIds[(size_t) i];
    EXPECT_EQ (snapshot.values[0], 1.0f); // charMode Tube, normalised

    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();
    processInBlocks (*p, audio, 512);
    EXPECT_EQ (p->getEngine().getSettings().character, 4);

    // Another writer gets through at once (joined: a held lock would hang here, not pass).
    std::atomic<bool> done{false};
    std::thread other (
        [&]
        {
            auto update = p->beginSettingsUpdate();
            update.publish();
            done = true;
        });
    other.join();
    EXPECT_TRUE (done.load());
    EXPECT_EQ (p->changeCounter.load(), 4);
}

//==============================================================================
// Legacy character follower

// A host automating the legacy switches changes the sound in the same block; "charMode" follows
// on the next timer tick. A restore that sets them is not a move.
TEST (CompressorLegacy, LegacySwitchesTakeOverAtOnceAndCharModeFollows)
{
    struct Case
    {
        const char* name;
        float character, opto;
        int expected;
    };
    const Case cases[] = {
        {"opto on", 0, 1, ovc::kOpto},
        {"vintage", 1, 0, ovc::kFet},
        {"opto wins over vintage", 1, 1, ovc::kOpto},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeProcessor();
        setPlain (*p, ids::charMode, ovc::kVcaBus);
        p->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> audio (2, 256);
        audio.clear();
        processInBlocks (*p, audio, 256);
        ASSERT_EQ (p->getEngine().getSettings().character, ovc::kVcaBus);

        setPlain (*p, ids::character, c.character);
        setPlain (*p, ids::opto, c.opto);
        processInBlocks (*p, audio, 256);
        EXPECT_EQ (p->getEngine().getSettings().character, c.expected);
        EXPECT_EQ (plain (*p, ids::charMode), (float) ovc::kVcaBus);

        p->timerCallback();
        EXPECT_EQ (plain (*p, ids::charMode), (float) c.expected);
        processInBlocks (*p, audio, 256);
        EXPECT_EQ (p->getEngine().getSettings().character, c.expected);

        // The user picks another character afterwards: it holds.
        setPlain (*p, ids::charMode, ovc::kTube);
        processInBlocks (*p, audio, 256);
        EXPECT_EQ (p->getEngine().getSettings().character, ovc::kTube);
    }

    // A state whose legacy values differ from the instance's: its "charMode" holds.
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    audio.clear();
    processInBlocks (*p, audio, 256);
    auto xml = stateXml (saveState (*p));
    xml->getChildByAttribute ("id", ids::opto)->setAttribute ("value", 1);
    xml->getChildByAttribute ("id", ids::charMode)->setAttribute ("value", ovc::kVcaBus);
    restore (*p, *xml);
    processInBlocks (*p, audio, 256);
    processInBlocks (*p, audio, 256);
    EXPECT_EQ (p->getEngine().getSettings().character, ovc::kVcaBus);
    p->timerCallback();
    EXPECT_EQ (plain (*p, ids::charMode), (float) ovc::kVcaBus);
}

//==============================================================================
// Auto threshold through the processor

namespace
{
juce::AudioBuffer<float> sine (double rate, int samples, float peak, double hz = 1000.0)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (
                ch, i,
                peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return buffer;
}

std::unique_ptr<OrvaneCompressorProcessor> learningProcessor()
{
    auto p = makeProcessor();
    setPlain (*p, ids::knee, 0);
    setPlain (*p, ids::hpfOn, 0);
    p->prepareToPlay (48000.0, 512);
    setPlain (*p, ids::autoThreshold, 1);
    return p;
}
} // namespace

// 3 dB of reduction at 4:1 needs 4 dB over the threshold: a sine peaking at -10 dBFS learns -14.
TEST (CompressorLearn, ASineLearnsItsThresholdAndSwitchesLearningOff)
{
    auto p = learningProcessor();
    auto audio = sine (48000.0, 48000 * 11 / 2, dbToGain (-10));
    processInBlocks (*p, audio, 512);
    EXPECT_EQ (p->getLearner().getState(), ovc::LearnState::Captured);

    GestureCounter gestures (param (*p, ids::threshold));
    p->timerCallback();
    EXPECT_NEAR (plain (*p, ids::threshold), -14.0f, 0.05f);
    EXPECT_EQ (plain (*p, ids::autoThreshold), 0.0f);
    EXPECT_EQ (gestures.gestures.load(), 2); // one begin, one end
    EXPECT_EQ (p->getLearner().getState(), ovc::LearnState::Idle);

    // The learner's own threshold move is no user move: nothing is interrupted afterwards.
    processInBlocks (*p, audio, 512);
    p->timerCallback();
    EXPECT_NEAR (plain (*p, ids::threshold), -14.0f, 0.05f);
}

// A user who moves the threshold, or a settings update, ends the learn: "autoThreshold" goes
// off and the threshold is the user's. A restore on a host thread makes no gesture there; the
// switch-off waits for the message thread.
TEST (CompressorLearn, InterruptionsEndTheLearn)
{
    const auto capture = [] (OrvaneCompressorProcessor& p)
    {
        auto audio = sine (48000.0, 48000, dbToGain (-10));
        processInBlocks (p, audio, 512);
        ASSERT_EQ (p.getLearner().getState(), ovc::LearnState::Capturing);
    };

    {
        SCOPED_TRACE ("threshold moved by hand");
        auto p = learningProcessor();
        capture (*p);
        setPlain (*p, ids::threshold, -20);
        juce::AudioBuffer<float> audio (2, 512);
        audio.clear();
        processInBlocks (*p, audio, 512);
        EXPECT_EQ (p->getLearner().getState(), ovc::LearnState::Idle);
        p->timerCallback();
        EXPECT_EQ (plain (*p, ids::autoThreshold), 0.0f);
        EXPECT_EQ (plain (*p, ids::threshold), -20.0f);
        // Nothing restarts until the user asks again.
        processInBlocks (*p, audio, 512);
        EXPECT_EQ (p->getLearner().getState(), ovc::LearnState::Idle);
    }
    {
        SCOPED_TRACE ("settings update on the message thread");
        auto p = learningProcessor();
        capture (*p);
        auto update = p->beginSettingsUpdate();
        setPlain (*p, ids::ratio, 6);
        update.publish();
        EXPECT_EQ (plain (*p, ids::autoThreshold), 0.0f);
        EXPECT_EQ (plain (*p, ids::threshold), -18.0f);
    }
    {
        SCOPED_TRACE ("state restored on a host thread");
        auto p = learningProcessor();
        capture (*p);
        auto xml = stateXml (saveState (*p));
        xml->getChildByAttribute ("id", ids::autoThreshold)->setAttribute ("value", 1);
        const auto blob = blobOf (*xml);

        GestureCounter gestures (param (*p, ids::autoThreshold));
        std::thread host ([&] { restore (*p, blob); });
        host.join();
        EXPECT_EQ (gestures.gestures.load(), 0);
        EXPECT_EQ (plain (*p, ids::autoThreshold), 1.0f);

        p->timerCallback();
        EXPECT_EQ (plain (*p, ids::autoThreshold), 0.0f);
        EXPECT_EQ (gestures.gestures.load(), 2);
        EXPECT_EQ (gestures.offMessageThread.load(), 0);
    }
}
