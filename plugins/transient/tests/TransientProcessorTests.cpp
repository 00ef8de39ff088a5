#include "TransientTestProcessor.h"
#include "TransientTestSignals.h"

#include <ov_juce_test_main.h>

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

using namespace ovt;
using namespace ovt::testing;
using Frame = CaptureHistory::Frame;

namespace
{
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    /** A host's transport: it tells its tempo, playing or not. */
    void set (bool playing, std::optional<juce::int64> time)
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        if (time)
            info.setTimeInSamples (*time);
        position = info;
    }

    /** A clock and no transport, as JUCE's Standalone player gives: sample count, seconds and
        host time only. */
    void setClock (juce::int64 time)
    {
        PositionInfo info;
        info.setTimeInSamples (time);
        info.setTimeInSeconds ((double) time / 48000.0);
        info.setHostTimeNs ((juce::uint64) time * 20833u);
        position = info;
    }

    juce::Optional<PositionInfo> position;
};

/** A prepared processor and what it left in its capture. */
struct Rig
{
    explicit Rig (int channels = 2, double rate = 48000.0, int block = 512)
    {
        if (channels == 1)
        {
            BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (p->setBusesLayout (mono));
        }
        p->prepareToPlay (rate, block);
    }

    using BusesLayout = juce::AudioProcessor::BusesLayout;

    /** Processes `signal` (copied into every channel) in blocks; returns the output. */
    juce::AudioBuffer<float> process (const std::vector<float>& signal, int block = 512)
    {
        const int channels = p->getTotalNumOutputChannels();
        juce::AudioBuffer<float> all (channels, (int) signal.size());
        for (int ch = 0; ch < channels; ++ch)
            all.copyFrom (ch, 0, signal.data(), (int) signal.size());
        juce::MidiBuffer midi;
        for (int at = 0; at < (int) signal.size(); at += block)
        {
            const int n = std::min (block, (int) signal.size() - at);
            juce::AudioBuffer<float> view (all.getArrayOfWritePointers(), channels, at, n);
            p->processBlock (view, midi);
        }
        return all;
    }

    std::vector<Frame> frames()
    {
        std::vector<Frame> f (CaptureHistory::frameCapacity);
        f.resize (p->capture.readFrames (f.data(), f.size()));
        return f;
    }

    std::vector<float> row (int r, std::uint64_t from, std::uint64_t count)
    {
        std::vector<float> out ((size_t) count, -999.0f);
        const auto span = p->capture.readSamples (r, from, out.data(), count);
        EXPECT_EQ (span.start, from);
        EXPECT_EQ (span.end, from + count);
        return out;
    }

    std::unique_ptr<TransientProcessor> p = makeProcessor();
};
} // namespace

//==============================================================================
// A stream break is what the graph sees as a new stream number. Each block is 512 samples (16
// whole frames), so a block's last frame tells the stream it played in.
TEST (TransientProcessor, TransportTable)
{
    struct Block
    {
        bool hasPlayHead = true, hasPosition = true;
        bool playing = false;
        std::optional<juce::int64> time;
        bool expectBreak = false;
        int expectState = 0;
        bool clockOnly = false;
    };
    const auto at = [] (bool playing, std::optional<juce::int64> time, bool brk)
    { return Block{true, true, playing, time, brk, playing ? 1 : 0}; };
    // No transport, whatever the clock does: no state, no breaks.
    const auto clock = [] (juce::int64 time)
    { return Block{true, true, false, time, false, -1, true}; };
    struct Row
    {
        const char* name;
        std::vector<Block> blocks;
        bool playedBeforePrepare = false;
    };
    const Row rows[] = {
        {"no play head",
         {{false, false, false, {}, false, -1}, {false, false, true, {}, false, -1}}},
        {"no position", {{true, false, false, {}, false, -1}, {true, false, true, {}, false, -1}}},
        {"no time", {at (false, {}, false), at (true, {}, false), at (false, {}, false)}},
        {"first block after prepare, playing", {at (true, 96000, false), at (true, 96512, false)}},
        {"first block after prepare, stopped after playing",
         {at (false, 96000, false), at (false, 96000, false)},
         true},
        {"stopped to playing", {at (false, 0, false), at (true, 0, true), at (true, 512, false)}},
        {"playing to stopped",
         {at (true, 0, false), at (true, 512, false), at (false, 1024, true)}},
        {"seek back while playing",
         {at (true, 5000, false), at (true, 5512, false), at (true, 100, true)}},
        {"jump beyond 8 blocks",
         {at (true, 0, false), at (true, 512, false), at (true, 512 + 4097, true)}},
        {"jump of exactly 8 blocks",
         {at (true, 0, false), at (true, 512, false), at (true, 512 + 4096, false)}},
        {"small step forward",
         {at (true, 0, false), at (true, 512, false), at (true, 2048, false)}},
        {"moves while stopped",
         {at (false, 0, false), at (false, 100000, false), at (false, 5, false)}},
        {"a clock without a transport (the Standalone)",
         {clock (0), clock (512), clock (1024), clock (100000), clock (5)}},
        {"a clock, then a transport that plays",
         {clock (0), clock (512), at (true, 1024, false), at (true, 1536, false)}},
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        Rig rig;
        FakePlayHead head;
        if (r.playedBeforePrepare)
        {
            head.set (true, 0);
            rig.p->setPlayHead (&head);
            rig.process (std::vector<float> (512, 0.1f));
            rig.p->prepareToPlay (48000.0, 512);
        }
        rig.frames();
        std::uint32_t stream = 0;
        bool first = true;
        for (const auto& b : r.blocks)
        {
            if (b.clockOnly)
                head.setClock (*b.time);
            else if (b.hasPosition)
                head.set (b.playing, b.time);
            else
                head.position = {};
            rig.p->setPlayHead (b.hasPlayHead ? &head : nullptr);
            rig.process (std::vector<float> (512, 0.1f));
            const auto frames = rig.frames();
            ASSERT_EQ (frames.size(), 16u);
            if (first)
            {
                // Only the prepare's own break opens the first block.
                EXPECT_FALSE (b.expectBreak);
                EXPECT_EQ (frames.front().flags & CaptureHistory::FlagStreamStart,
                           (std::uint32_t) CaptureHistory::FlagStreamStart);
            }
            else
            {
                EXPECT_EQ (frames.back().streamNumber, stream + (b.expectBreak ? 1u : 0u));
            }
            EXPECT_EQ (frames.front().streamNumber, frames.back().streamNumber);
            stream = frames.back().streamNumber;
            first = false;
            EXPECT_EQ (rig.p->transportState.load(), b.expectState);
        }
        rig.p->setPlayHead (nullptr);
    }
}

//==============================================================================
// Bypass fades over 20 ms; fully bypassed, the engine does not run and the audio is untouched;
// leaving it resets the engine, so what follows is what a fresh engine that heard the same input
// just before would make of it.
TEST (TransientProcessor, BypassRegimes)
{
    const double fs = 48000.0;
    const auto take = drumTake (fs, (int) fs);
    Rig rig;
    setPlain (*rig.p, "attack", 12.0f);
    setPlain (*rig.p, "sustain", -6.0f);
    rig.process (take);

    // Switching on: 960 samples of fade, then untouched audio and an idle engine.
    setPlain (*rig.p, "bypass", 1.0f);
    const auto processedBefore = rig.p->getEngine().processedSamples();
    const auto out = rig.process (take);
    const auto processedDuring = rig.p->getEngine().processedSamples() - processedBefore;
    EXPECT_GE (processedDuring, 960u);
    EXPECT_LE (processedDuring, 1024u); // the fade's sub-block, then nothing
    for (int i = 960; i < (int) take.size(); ++i)
    {
        ASSERT_EQ (out.getSample (0, i), take[(size_t) i]) << i;
        ASSERT_EQ (out.getSample (1, i), take[(size_t) i]) << i;
    }

    // Switching off: a fresh processor that starts bypassed and is switched off at the same
    // point hears the same.
    Rig fresh;
    setPlain (*fresh.p, "attack", 12.0f);
    setPlain (*fresh.p, "sustain", -6.0f);
    setPlain (*fresh.p, "bypass", 1.0f);
    fresh.p->prepareToPlay (fs, 512);
    fresh.process (take);
    setPlain (*rig.p, "bypass", 0.0f);
    setPlain (*fresh.p, "bypass", 0.0f);
    const auto back = rig.process (take);
    const auto reference = fresh.process (take);
    bool shaped = false;
    for (int i = 0; i < (int) take.size(); ++i)
    {
        ASSERT_EQ (back.getSample (0, i), reference.getSample (0, i)) << i;
        shaped |= back.getSample (0, i) != take[(size_t) i];
    }
    EXPECT_TRUE (shaped);
}

// Leaving a full bypass in the middle of a note: reset to silence, the sounding note rose in
// the detector like a new hit and swelled by the attack boost over the fade. The gain applied
// after the resume (output over input, sample by sample) must stay within 0.5 dB of what a
// processor that was never bypassed applies through the same fade (or of unity), the graph marks
// no attack before the real hit, and that hit, also one that comes during the fade, still takes
// the boost.
TEST (TransientProcessor, ResumeFromBypassMidNoteMakesNoFalseHit)
{
    const double fs = 48000.0;
    const int resume = (int) (0.15 * fs);
    const double fadeSamples = 0.02 * fs;
    struct Case
    {
        const char* name;
        float sustainDb;
        bool decaying;
        double hitMs; // after the resume
    };
    for (const auto& c :
         {Case{"decaying", 0.0f, true, 60.0}, Case{"decaying, sustain up", 12.0f, true, 60.0},
          Case{"decaying, hit in the fade", 0.0f, true, 5.0}, Case{"sustained", 0.0f, false, 60.0},
          Case{"sustained, sustain up", 12.0f, false, 60.0}})
    {
        SCOPED_TRACE (c.name);
        const int hit = resume + (int) (c.hitMs * 0.001 * fs);
        const int length = hit + (int) (0.1 * fs);
        std::vector<float> note ((size_t) length, 0.0f);
        if (c.decaying)
        {
            addHit (note, fs, 0, 0.4, 110.0, 400.0);
            addHit (note, fs, 0, 0.2, 220.0, 250.0);
        }
        else
        {
            // A chord that swells in over 5 ms and holds.
            for (int i = 0; i < length; ++i)
                note[(size_t) i] = (float) (std::min (1.0, i / (0.005 * fs)) *
                                            (0.3 * std::sin (2.0 * pi * 110.0 * i / fs) +
                                             0.2 * std::sin (2.0 * pi * 164.8 * i / fs)));
        }
        addHit (note, fs, hit, 0.9, 180.0, 40.0);

        Rig steady, resumed;
        for (auto* p : {steady.p.get(), resumed.p.get()})
        {
            setPlain (*p, "attack", 18.0f);
            setPlain (*p, "sustain", c.sustainDb);
        }
        setPlain (*resumed.p, "bypass", 1.0f);
        resumed.p->prepareToPlay (fs, 512);

        const auto reference = steady.process (note);
        const std::vector<float> before (note.begin(), note.begin() + resume);
        const std::vector<float> after (note.begin() + resume, note.end());
        resumed.process (before);
        const auto resumedAt = (std::int64_t) resumed.p->capture.position();
        setPlain (*resumed.p, "bypass", 0.0f);
        const auto out = resumed.process (after);

        // The applied gain, where the input is far enough from a zero crossing to tell it; the
        // never-bypassed one as the fade blends it with the input.
        const auto gainDb = [&] (int i)
        {
            const double in = note[(size_t) i];
            return std::abs (in) > 1.0e-3 ? 20.0 * std::log10 (out.getSample (0, i - resume) / in)
                                          : std::nan ("");
        };
        const auto expectedDb = [&] (int i)
        {
            const double in = note[(size_t) i];
            const double h = std::max (0.0, 1.0 - (i - resume + 1) / fadeSamples);
            return std::abs (in) > 1.0e-3
                       ? 20.0 * std::log10 (h + (1.0 - h) * reference.getSample (0, i) / in)
                       : std::nan ("");
        };
        int measured = 0;
        for (int i = resume; i < hit; ++i)
        {
            const double g = gainDb (i), e = expectedDb (i);
            if (std::isnan (g) || std::isnan (e))
                continue;
            ++measured;
            ASSERT_LE (g, std::max (e, 0.0) + 0.5) << (i - resume) << " samples after the resume";
            ASSERT_GE (g, std::min (e, 0.0) - 0.5) << (i - resume) << " samples after the resume";
        }
        EXPECT_GT (measured, (hit - resume) / 2);

        double peak = -100.0, expectedPeak = -100.0;
        for (int i = hit; i < hit + (int) (0.03 * fs); ++i)
        {
            if (const double g = gainDb (i); !std::isnan (g))
                peak = std::max (peak, g);
            if (const double e = expectedDb (i); !std::isnan (e))
                expectedPeak = std::max (expectedPeak, e);
        }
        EXPECT_GT (expectedPeak, 6.0);
        EXPECT_GT (peak, expectedPeak - 1.0);

        std::vector<std::int64_t> attacks;
        for (const auto& f : resumed.frames())
            if ((f.flags & CaptureHistory::FlagAttack) != 0 && f.attackSample >= resumedAt)
                attacks.push_back (f.attackSample - resumedAt);
        ASSERT_EQ (attacks.size(), 1u);
        EXPECT_GE (attacks[0], hit - resume);
        EXPECT_LT (attacks[0], hit - resume + (int) (0.005 * fs));
    }
}

TEST (TransientProcessor, EachBypassSwitchStartsAStreamAndCountsAsASetting)
{
    Rig rig;
    const std::vector<float> block (512, 0.1f);
    rig.process (block);
    auto frames = rig.frames();
    const auto stream = frames.back().streamNumber;
    const auto settings = frames.back().settingsCounter;

    for (int k = 1; k <= 4; ++k)
    {
        setPlain (*rig.p, "bypass", k % 2 == 1 ? 1.0f : 0.0f);
        rig.process (block);
        frames = rig.frames();
        EXPECT_EQ (frames.front().flags & CaptureHistory::FlagStreamStart,
                   (std::uint32_t) CaptureHistory::FlagStreamStart);
        EXPECT_EQ (frames.back().streamNumber, stream + (std::uint32_t) k);
        EXPECT_EQ (frames.back().settingsCounter, settings + (std::uint32_t) k);
    }
    // A parameter change counts as a setting, not as a stream break.
    setPlain (*rig.p, "attack", 3.0f);
    rig.process (block);
    frames = rig.frames();
    EXPECT_EQ (frames.back().streamNumber, stream + 4u);
    EXPECT_EQ (frames.back().settingsCounter, settings + 5u);
}

// Mix 0 and output +6 dB make the engine's gain exactly +6 dB on every sample; halfway through
// the fade the graph shows 20 log10 (0.5 + 0.5 * 10^(6/20)) and the audio is halfway too.
TEST (TransientProcessor, DisplayedGainFollowsTheBypassFade)
{
    Rig rig;
    setPlain (*rig.p, "mix", 0.0f);
    setPlain (*rig.p, "output", 6.0f);
    const std::vector<float> steady (2048, 0.25f);
    rig.process (steady);
    const std::uint64_t start = rig.p->capture.position();

    setPlain (*rig.p, "bypass", 1.0f);
    const auto out = rig.process (steady);
    const auto gain = rig.row (CaptureHistory::rowGainDb, start - 16, 1200);
    const auto output = rig.row (CaptureHistory::rowOutputLeft, start, 1200);

    const double wet = std::pow (10.0, 6.0 / 20.0);
    EXPECT_FLOAT_EQ (gain[0], 6.0f); // before the switch
    for (int j = 0; j < 1100; ++j)
    {
        const double h = std::min (1.0, (j + 1) / 960.0);
        const double expectedDb = 20.0 * std::log10 (h + (1.0 - h) * wet);
        ASSERT_NEAR (gain[(size_t) j + 16], expectedDb, 1e-4) << j;
        ASSERT_NEAR (output[(size_t) j], 0.25 * (wet + (1.0 - wet) * h), 1e-6) << j;
        ASSERT_EQ (output[(size_t) j], out.getSample (0, j));
    }
    EXPECT_NEAR (gain[479 + 16], 20.0 * std::log10 (0.5 + 0.5 * wet), 1e-4);
    EXPECT_EQ (gain[1100], 0.0f);
}

TEST (TransientProcessor, MonoFillsBothRowsWithTheLeftChannel)
{
    Rig rig (1);
    setPlain (*rig.p, "attack", 9.0f);
    const auto take = drumTake (48000.0, 20000);
    const auto out = rig.process (take, 333);
    ASSERT_EQ (out.getNumChannels(), 1);
    const auto inL = rig.row (0, 0, 20000), inR = rig.row (1, 0, 20000);
    const auto outL = rig.row (2, 0, 20000), outR = rig.row (3, 0, 20000);
    for (size_t i = 0; i < take.size(); ++i)
    {
        ASSERT_EQ (inL[i], take[i]);
        ASSERT_EQ (inR[i], take[i]);
        ASSERT_EQ (outL[i], out.getSample (0, (int) i));
        ASSERT_EQ (outR[i], outL[i]);
    }
    for (const auto& f : rig.frames())
    {
        ASSERT_EQ (f.channelCount, 1);
        ASSERT_EQ (f.minInR, f.minInL);
        ASSERT_EQ (f.maxOutR, f.maxOutL);
    }
}

// Blocks longer than the prepared size run in sub-blocks with no seam; the latency is 0 at
// every rate, and an impulse comes out where it went in.
TEST (TransientProcessor, LatencyAndSubBlocks)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 0.0})
    {
        SCOPED_TRACE (rate);
        Rig rig (2, rate, 64);
        EXPECT_EQ (rig.p->getLatencySamples(), 0);
        std::vector<float> impulse (2000, 0.0f);
        impulse[700] = 0.5f;
        const auto out = rig.process (impulse, 2000);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (out.getSample (0, i), impulse[(size_t) i]) << i;
        // Frames carry the rate the engine runs at: a rate the host gave as 0 is 48 kHz.
        EXPECT_EQ (rig.frames().back().sampleRate, rate > 0.0 ? rate : 48000.0);
    }

    const auto take = drumTake (48000.0, 30000);
    Rig small (2, 48000.0, 64), large (2, 48000.0, 64);
    for (auto* r : {&small, &large})
    {
        setPlain (*r->p, "attack", 8.0f);
        setPlain (*r->p, "detectHpf", 120.0f);
    }
    const auto a = small.process (take, 50);
    const auto b = large.process (take, 3000); // each block in sub-blocks of 256
    for (int i = 0; i < (int) take.size(); ++i)
        ASSERT_EQ (a.getSample (1, i), b.getSample (1, i)) << i;
    EXPECT_EQ (small.p->capture.position(), large.p->capture.position());
}

// Values moved while stopped are in force from the first sample after the next prepare: the
// replayed take nulls against an instance that had them from the start, with no glide in
// from the values of the last run.
TEST (TransientProcessor, PrepareStartsAtTheCurrentValues)
{
    const auto take = drumTake (48000.0, 6000);
    const std::pair<const char*, float> moves[] = {
        {"attack", 12.0f}, {"sustain", -8.0f},    {"timing", 1.8f},     {"output", -9.0f},
        {"mix", 40.0f},    {"detectHpf", 150.0f}, {"gainSmooth", 12.0f}};
    // The last run played other values than the defaults a fresh instance starts from.
    Rig replayed, fresh;
    for (auto [id, value] : moves)
        setPlain (*replayed.p, id, param (*replayed.p, id).convertFrom0to1 (0.1f));
    replayed.process (take);
    for (auto [id, value] : moves)
    {
        setPlain (*replayed.p, id, value);
        setPlain (*fresh.p, id, value);
    }
    replayed.p->prepareToPlay (48000.0, 512);
    fresh.p->prepareToPlay (48000.0, 512);
    const auto a = replayed.process (take);
    const auto b = fresh.process (take);
    for (int i = 0; i < (int) take.size(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

TEST (TransientProcessor, CapturePositionsRunOnAcrossPrepares)
{
    Rig rig;
    rig.process (std::vector<float> (1000, 0.1f));
    rig.p->prepareToPlay (96000.0, 512);
    rig.process (std::vector<float> (64, 0.1f));
    const auto frames = rig.frames();
    // 31 whole frames, the 8 samples the prepare cut short, then two frames at the new rate.
    ASSERT_EQ (frames.size(), 34u);
    EXPECT_EQ (frames[31].startSample, 992u);
    EXPECT_EQ (frames[31].sampleCount, 8);
    EXPECT_EQ (frames[31].sampleRate, 48000.0);
    EXPECT_EQ (frames[32].startSample, 1000u);
    EXPECT_EQ (frames[32].streamStartSample, 1000u);
    EXPECT_EQ (frames[32].streamNumber, frames[31].streamNumber + 1);
    EXPECT_EQ (frames[32].sampleRate, 96000.0);
    EXPECT_EQ (frames[33].startSample, 1032u);
}

//==============================================================================
TEST (TransientProcessor, StateRoundTripAndUndoReset)
{
    auto first = makeProcessor();
    first->presetManager.ensureScanned();
    ASSERT_TRUE (
        first->presetManager.loadPreset (first->presetManager.library().indexOf ("Snare")));
    movePlain (*first, "sustain", 5.5f);
    setPlain (*first, "bypass", 1.0f);
    first->presetManager.checkEdited();
    const auto saved = saveState (*first);

    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getStringAttribute ("ovPresetName"), "Snare");
    EXPECT_EQ (xml->getStringAttribute ("ovPresetEdited"), "1");
    EXPECT_EQ (xml->getNumChildElements(), numParameters);
    EXPECT_EQ (xml->getChildByAttribute ("id", "sustain")->getDoubleAttribute ("value"), 5.5);

    auto second = makeProcessor();
    movePlain (*second, "attack", 2.0f);
    second->undoHistory.syncPending();
    ASSERT_EQ (second->undoHistory.undoStack.size(), 1u);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    second->undoHistory.syncPending();
    EXPECT_TRUE (second->undoHistory.undoStack.empty());
    EXPECT_TRUE (second->undoHistory.redoStack.empty());
    for (auto* id :
         {"attack", "sustain", "timing", "output", "mix", "detectHpf", "gainSmooth", "bypass"})
        EXPECT_EQ (plain (*second, id), plain (*first, id)) << id;
    EXPECT_EQ (second->presetManager.getCurrentPresetName(), "Snare");
    EXPECT_TRUE (second->presetManager.isEdited());
    EXPECT_EQ (saveState (*second), saved);
}

// The root tag is compared without regard to case: the state under "params" is this plug-in's
// own, and it saves under "PARAMS" again.
TEST (TransientProcessor, RootTagInAnotherCaseRestores)
{
    auto p = makeProcessor();
    const auto own = saveState (*p);
    auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setTagName ("params");
    xml->getChildByAttribute ("id", "attack")->setAttribute ("value", -9.0);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    p->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (p->parameters.getRawParameterValue ("attack")->load(), -9.0f);
    const auto saved = saveState (*p);
    EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize())
                   ->getTagName(),
               "PARAMS");
    EXPECT_EQ (ov::testing::juceAssertionCount(), 0);
}

// Whatever is not this plug-in's own state changes nothing: values, preset and undo steps.
TEST (TransientProcessor, ForeignStatesAreIgnored)
{
    auto p = makeProcessor();
    movePlain (*p, "attack", 6.0f);
    p->undoHistory.syncPending();
    const auto before = saveState (*p);

    auto xml = juce::AudioProcessor::getXmlFromBinary (before.getData(), (int) before.getSize());
    ASSERT_NE (xml, nullptr);
    std::vector<juce::MemoryBlock> blobs;
    for (const char* root : {"PARAMSX", "PARAMETERS", "OVEQ"})
    {
        juce::XmlElement renamed (*xml);
        renamed.setTagName (root);
        renamed.getChildByAttribute ("id", "attack")->setAttribute ("value", -9.0);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (renamed, block);
        blobs.push_back (block);
    }
    blobs.push_back (juce::MemoryBlock ("garbage", 7));
    blobs.push_back (juce::MemoryBlock (before.getData(), before.getSize() / 2));
    blobs.push_back ({});

    for (const auto& blob : blobs)
    {
        p->setStateInformation (blob.getData(), (int) blob.getSize());
        p->undoHistory.syncPending();
        EXPECT_EQ (saveState (*p), before);
        EXPECT_EQ (p->undoHistory.undoStack.size(), 1u);
    }
    EXPECT_EQ (ov::testing::juceAssertionCount(), 0);
}

// The host may restore and save from its own thread while the audio thread plays.
TEST (TransientProcessor, StateOnAHostThreadWhileProcessing)
{
    Rig rig;
    auto& p = *rig.p;
    p.presetManager.ensureScanned();
    ASSERT_TRUE (p.presetManager.loadPreset (p.presetManager.library().indexOf ("Toms")));
    const auto toms = saveState (p);
    ASSERT_TRUE (p.presetManager.loadPreset (p.presetManager.library().indexOf ("Overheads")));
    const auto overheads = saveState (p);

    std::atomic<bool> stop{false};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int k = 0; !stop.load(); ++k)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, (float) std::sin (0.01 * (k * 256 + i)) * 0.3f);
                p.processBlock (buffer, midi);
            }
        });
    std::thread host (
        [&]
        {
            for (int k = 0; k < 200; ++k)
            {
                const auto& state = k % 2 == 0 ? toms : overheads;
                p.setStateInformation (state.getData(), (int) state.getSize());
                juce::MemoryBlock saved;
                p.getStateInformation (saved);
            }
        });
    host.join();
    stop.store (true);
    audio.join();

    runPendingMessages();
    p.undoHistory.syncPending();
    EXPECT_TRUE (p.undoHistory.undoStack.empty());
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Overheads");
    EXPECT_FLOAT_EQ (plain (p, "detectHpf"), 120.0f);
    EXPECT_EQ (saveState (p), overheads);
}

// The engine gets its settings only in blocks where a parameter moved; the audio is still what an
// engine handed them every block makes: ramps that start and end inside odd blocks, a bypass
// fading in and out (leaving it resets the engine, which hears the input just before, and the
// next block's settings snap), then more changes.
TEST (TransientProcessor, SettingsOnChangeMatchSettingsEveryBlock)
{
    const int total = 48000;
    const auto take = drumTake (48000.0, total);
    struct Change
    {
        int at;
        const char* id;
        float value;
    };
    const Change changes[] = {{6000, "attack", 9.0f},   {12000, "sustain", -6.0f},
                              {12000, "timing", 0.7f},  {20000, "bypass", 1.0f},
                              {27000, "bypass", 0.0f},  {27400, "output", -3.0f},
                              {33000, "mix", 60.0f},    {33000, "detectHpf", 120.0f},
                              {40000, "attack", -4.0f}, {40500, "gainSmooth", 9.0f}};
    for (const int block : {1, 37, 300, 1111})
    {
        SCOPED_TRACE (block);
        auto p = makeProcessor();
        p->prepareToPlay (48000.0, block);
        TransientEngine engine;
        engine.setParameters (p->currentParameters());
        engine.prepare (48000.0);
        double bypassMix = 0.0;
        const double bypassStep = 1.0 / (0.02 * 48000.0);
        bool resetPending = false;

        juce::AudioBuffer<float> audio (2, total), expected (2, total);
        for (int i = 0; i < total; ++i)
        {
            audio.setSample (0, i, take[(size_t) i]);
            audio.setSample (1, i, -0.5f * take[(size_t) (total - 1 - i)]);
        }
        expected.makeCopyOf (audio);
        const juce::AudioBuffer<float> input (audio);
        const int heard = (int) std::lround (TransientProcessor::resumeListenSeconds * 48000.0);
        std::vector<TransientEngine::SampleInfo> infos ((size_t) block);
        juce::MidiBuffer midi;
        for (int at = 0; at < total; at += block)
        {
            for (const auto& c : changes)
                if (c.at >= at && c.at < at + block)
                    setPlain (*p, c.id, c.value);
            const int n = std::min (block, total - at);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, at, n);
            p->processBlock (view, midi);

            // The frame as it was: settings every block, the bypass fade over the engine's output.
            engine.setParameters (p->currentParameters());
            const double target = plain (*p, "bypass") >= 0.5f ? 1.0 : 0.0;
            if (bypassMix == 1.0 && target == 1.0)
            {
                resetPending = true;
                continue;
            }
            if (resetPending)
            {
                // Reset, the engine first hears the input just before the resume.
                engine.reset();
                const int from = std::max (at - heard, 0);
                engine.listen (input.getReadPointer (0, from), input.getReadPointer (1, from),
                               at - from);
                resetPending = false;
            }
            float* out[2] = {expected.getWritePointer (0, at), expected.getWritePointer (1, at)};
            float dryCopy[2][1111];
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (out[ch], n, dryCopy[ch]);
            TransientEngine::SampleSink sink{infos.data(), 0, 0};
            engine.process (out[0], out[1], n, sink);
            // A fade that ends inside the block holds its end for the rest of it.
            const bool fading = bypassMix != target;
            for (int j = 0; j < n && fading; ++j)
            {
                bypassMix = target > bypassMix ? std::min (target, bypassMix + bypassStep)
                                               : std::max (target, bypassMix - bypassStep);
                const auto h = (float) bypassMix;
                for (int ch = 0; ch < 2; ++ch)
                    out[ch][j] = out[ch][j] + (dryCopy[ch][j] - out[ch][j]) * h;
            }
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (audio.getSample (ch, i)),
                           std::bit_cast<std::uint32_t> (expected.getSample (ch, i)))
                    << "channel " << ch << ", sample " << i;
    }
}
