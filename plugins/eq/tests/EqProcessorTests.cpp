#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <ov_juce_test_main.h>
#include <ov_test_processor.h>

#include <chrono>
#include <limits>
#include <random>
#include <thread>
#include <utility>

namespace
{
using Set = juce::AudioChannelSet;

void setPlain (OrvaneEQAudioProcessor& p, const char* id, float v)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

void setMode (OrvaneEQAudioProcessor& p, int phase, int quality)
{
    p.phaseMode = phase;
    p.quality = quality;
}

// Runs `in` (channels x samples) through the processor in host blocks of `block` samples.
juce::AudioBuffer<float> run (OrvaneEQAudioProcessor& p, const juce::AudioBuffer<float>& in,
                              int block)
{
    juce::AudioBuffer<float> out (in);
    juce::MidiBuffer midi;
    for (int done = 0; done < out.getNumSamples(); done += block)
    {
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), done,
                                       std::min (block, out.getNumSamples() - done));
        p.processBlock (view, midi);
    }
    return out;
}

juce::AudioBuffer<float> noise (int channels, int n, unsigned seed)
{
    juce::AudioBuffer<float> b (channels, n);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-0.7f, 0.7f);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, d (rng));
    return b;
}

void configureBands (OrvaneEQAudioProcessor& p)
{
    setPlain (p, "b1On", 1);
    setPlain (p, "b1Gain", 7);
    setPlain (p, "b1Freq", 300);
    setPlain (p, "b2On", 1);
    setPlain (p, "b2Type", 3); // Low Cut
    setPlain (p, "b2Freq", 60);
    setPlain (p, "b3On", 1);
    setPlain (p, "b3Type", 2);
    setPlain (p, "b3Dyn", 1);
    setPlain (p, "b3Freq", 6000);
    setPlain (p, "inGainDb", -3);
}
} // namespace

TEST (EqProcessor, Identity)
{
    OrvaneEQAudioProcessor p;
    EXPECT_EQ (p.getName(), "Orvane EQ");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getParameters().size(), 113);
    EXPECT_EQ (p.getBypassParameter(), p.parameters.getParameter ("eqBypass"));
    EXPECT_EQ (p.getBusCount (true), 2);
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi() || p.isMidiEffect());
}

TEST (EqProcessor, BusLayouts)
{
    struct Case
    {
        Set in, key, out;
        bool ok;
    };
    const Case cases[] = {
        {Set::stereo(), Set::disabled(), Set::stereo(), true},
        {Set::stereo(), Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::disabled(), Set::mono(), true},
        {Set::mono(), Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), Set::mono(), true},
        {Set::stereo(), Set::disabled(), Set::mono(), false},
        {Set::create5point1(), Set::disabled(), Set::create5point1(), false},
        {Set::stereo(), Set::create5point1(), Set::stereo(), false},
        {Set::mono(), Set::disabled(), Set::stereo(), false},
    };
    OrvaneEQAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (c.in);
        l.inputBuses.add (c.key);
        l.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (l), c.ok)
            << c.in.getDescription() << " / " << c.key.getDescription() << " / "
            << c.out.getDescription();
    }
}

TEST (EqProcessor, UnpreparedAndDoublePrecisionPassThrough)
{
    OrvaneEQAudioProcessor p;
    configureBands (p);
    const auto in = noise (2, 300, 1);
    const auto out = run (p, in, 300);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));

    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<double> d (2, 64);
    d.clear();
    d.setSample (0, 3, 0.25);
    juce::MidiBuffer midi;
    p.processBlock (d, midi);
    EXPECT_EQ (d.getSample (0, 3), 0.25);
    p.releaseResources();
}

// The host aligns tracks by the reported latency; the real delay must equal it, also at rates
// outside the engine's working range (the engine clamps them, the report must too).
TEST (EqProcessor, LatencyByImpulseForEveryModeAndRate)
{
    for (double fs : {44100.0, 48000.0, 96000.0, 4000.0, 768000.0})
        for (int phase = 0; phase < 3; ++phase)
            for (int quality = 0; quality < 3; ++quality)
            {
                // Only Linear's latency depends on the rate.
                if ((fs < 8000.0 || fs > 384000.0) && (phase != 1 || quality != 2))
                    continue;
                SCOPED_TRACE (testing::Message()
                              << fs << " phase " << phase << " quality " << quality);
                OrvaneEQAudioProcessor p;
                setMode (p, phase, quality);
                p.prepareToPlay (fs, 512);
                const int reported = p.getLatencySamples();
                juce::AudioBuffer<float> in (2, reported + 3000);
                in.clear();
                in.setSample (0, 200, 1.0f);
                in.setSample (1, 200, 1.0f);
                const auto out = run (p, in, 512);
                int peak = 0;
                for (int i = 0; i < out.getNumSamples(); ++i)
                    if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, peak)))
                        peak = i;
                EXPECT_EQ (peak - 200, reported);
                EXPECT_EQ (reported, oveq::latencyFor (oveq::effectivePhaseMode (phase, quality),
                                                       quality, fs));
                p.releaseResources();
            }
}

TEST (EqProcessor, BypassGivesBackTheInputExactly)
{
    for (int quality : {0, 2})
    {
        OrvaneEQAudioProcessor p;
        configureBands (p);
        setPlain (p, "eqBypass", 1);
        setMode (p, 0, quality);
        p.prepareToPlay (48000.0, 256);
        const int latency = p.getLatencySamples();
        const auto in = noise (2, 5000, 2);
        const auto out = run (p, in, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = latency; i < 5000; ++i)
                ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i - latency)) << ch << " " << i;
        p.releaseResources();
    }
}

TEST (EqProcessor, NonFiniteInputGivesFiniteOutput)
{
    OrvaneEQAudioProcessor p;
    configureBands (p);
    setMode (p, 0, 1);
    p.prepareToPlay (48000.0, 512);
    auto in = noise (2, 4096, 3);
    for (int i = 5; i < 4096; i += 301)
    {
        in.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        in.setSample (1, i + 1, -std::numeric_limits<float>::infinity());
    }
    const auto out = run (p, in, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << ch << " " << i;
    p.releaseResources();
}

// Host block sizes (and blocks longer than prepared, processed in chunks) must not change the
// output.
TEST (EqProcessor, OutputIndependentOfHostBlockSize)
{
    const auto in = noise (2, 12000, 4);
    struct Case
    {
        int prepared, block;
    };
    const Case cases[] = {{4096, 4096}, {4096, 1},   {4096, 7},
                          {4096, 64},   {4096, 512}, {512, 3 * 512 + 1}};
    juce::AudioBuffer<float> reference;
    for (const auto& c : cases)
    {
        OrvaneEQAudioProcessor p;
        configureBands (p);
        setMode (p, 0, 1);
        p.prepareToPlay (48000.0, c.prepared);
        const auto out = run (p, in, c.block);
        p.releaseResources();
        if (reference.getNumSamples() == 0)
        {
            reference = out;
            continue;
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i))
                    << "block " << c.block << " at " << i;
    }
}

// The first block after prepareToPlay already plays the full curve and gains: its impulse
// response equals the one heard after a second of silence, not a glide from the defaults.
TEST (EqProcessor, FirstBlockAlreadyHasTheFullCurve)
{
    for (auto [phase, quality] : {std::pair{0, 0}, std::pair{0, 1}})
    {
        SCOPED_TRACE (testing::Message() << "phase " << phase << " quality " << quality);
        juce::AudioBuffer<float> impulse (2, 4096);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);

        OrvaneEQAudioProcessor first, settled;
        for (auto* p : {&first, &settled})
        {
            configureBands (*p);
            setPlain (*p, "outGainDb", 4);
            setMode (*p, phase, quality);
            p->prepareToPlay (48000.0, 512);
        }
        const auto a = run (first, impulse, 512);
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        run (settled, silence, 512);
        const auto b = run (settled, impulse, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < impulse.getNumSamples(); ++i)
                ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1e-6) << ch << " " << i;
        first.releaseResources();
        settled.releaseResources();
    }
}

TEST (EqProcessor, StateRoundTripIsByteIdentical)
{
    juce::MemoryBlock first, second;
    {
        OrvaneEQAudioProcessor p;
        configureBands (p);
        setPlain (p, "kpDepthDb", -7.5f);
        setPlain (p, "scHpfHz", 123.0f);
        setMode (p, 2, 1);
        p.getStateInformation (first);
    }
    OrvaneEQAudioProcessor q;
    q.setStateInformation (first.getData(), (int) first.getSize());
    q.getStateInformation (second);
    EXPECT_GT (first.getSize(), 100u);
    EXPECT_TRUE (first == second) << juce::AudioProcessor::getXmlFromBinary (first.getData(),
                                                                             (int) first.getSize())
                                         ->toString()
                                  << "\n----\n"
                                  << juce::AudioProcessor::getXmlFromBinary (second.getData(),
                                                                             (int) second.getSize())
                                         ->toString();
    EXPECT_NEAR (q.parameters.getRawParameterValue ("b2Freq")->load(), 60.0f, 1e-3f);
}

// A key quiet for one second clears the presence flag; one loud sample sets it again.
TEST (EqProcessor, KeyPresenceDetector)
{
    OrvaneEQAudioProcessor p;
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (Set::stereo());
    l.inputBuses.add (Set::stereo());
    l.outputBuses.add (Set::stereo());
    ASSERT_TRUE (p.setBusesLayout (l));
    p.prepareToPlay (48000.0, 480);

    juce::AudioBuffer<float> buf (4, 480);
    juce::MidiBuffer midi;
    const auto block = [&] (float keyLevel)
    {
        buf.clear();
        for (int ch = 2; ch < 4; ++ch)
            juce::FloatVectorOperations::fill (buf.getWritePointer (ch), keyLevel, 480);
        p.processBlock (buf, midi);
    };
    block (0.5f);
    EXPECT_TRUE (p.keySignalPresent.load());
    for (int i = 0; i < 99; ++i)
        block (1.0e-5f);
    EXPECT_TRUE (p.keySignalPresent.load()); // 99 x 480 samples < 1 s
    block (1.0e-5f);
    EXPECT_FALSE (p.keySignalPresent.load());
    buf.clear();
    buf.setSample (3, 200, 2.0e-5f);
    p.processBlock (buf, midi);
    EXPECT_TRUE (p.keySignalPresent.load());
    p.releaseResources();
}

namespace
{
// Dynamic gain (dB) of band 1 keyed from the sidechain by a tone, averaged over the last 20
// blocks of one second; `hpfHz` 0 leaves the key high-pass off. The detector follows the key's
// peak (0.1 ms attack, 2 s release) and -60..-36 dB maps 1:1 onto 0..-24 dB of gain.
double keyedGainDb (float hpfHz, double keyHz, double keyAmp, int nanAt = -1, float hpfFrom = 0.0f)
{
    OrvaneEQAudioProcessor p;
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (Set::stereo());
    l.inputBuses.add (Set::stereo());
    l.outputBuses.add (Set::stereo());
    EXPECT_TRUE (p.setBusesLayout (l));
    for (auto [id, v] :
         {std::pair{"b1On", 1.0f}, std::pair{"b1Dyn", 1.0f}, std::pair{"b1Key", 2.0f},
          std::pair{"b1Thresh", -60.0f}, std::pair{"b1Range", -24.0f}, std::pair{"b1Attack", 0.1f},
          std::pair{"b1Release", 2000.0f}, std::pair{"scHpfOn", hpfHz > 0.0f ? 1.0f : 0.0f}})
        setPlain (p, id, v);
    const double fs = 48000.0;
    const int block = 480, blocks = 100;
    p.prepareToPlay (fs, block);
    juce::AudioBuffer<float> buf (4, block);
    juce::MidiBuffer midi;
    double sum = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        if (hpfHz > 0.0f)
            setPlain (p, "scHpfHz", hpfFrom > 0.0f && b < 5 ? hpfFrom : hpfHz);
        buf.clear();
        for (int i = 0; i < block; ++i)
        {
            const int n = b * block + i;
            // After a corner change the key starts late: the change's own transient would stay
            // in the slow detector.
            const bool quiet = hpfFrom > 0.0f && b < 10;
            const auto k =
                quiet ? 0.0f
                      : (float) (keyAmp *
                                 std::sin (2.0 * juce::MathConstants<double>::pi * keyHz * n / fs));
            buf.setSample (2, i, n == nanAt ? std::numeric_limits<float>::quiet_NaN() : k);
            buf.setSample (3, i, k);
        }
        p.processBlock (buf, midi);
        if (b >= blocks - 20)
            sum += p.engine.getBandDynamicGainDb (0);
    }
    return sum / 20.0;
}
} // namespace

// The key high-pass (second-order Butterworth by the bilinear transform) takes
// |H| = 1 / sqrt (1 + (tan (pi fc / fs) / tan (pi f / fs))^4) off a key tone: a band keyed
// through it reads the gain of one keyed without it by the tone scaled by |H|. A corner
// change takes effect, and a NaN in the key leaves no lasting trace.
TEST (EqProcessor, KeyHighPassFiltersTheKey)
{
    struct Case
    {
        float hpfHz, hpfFrom;
        double keyHz;
        int nanAt;
    };
    const Case cases[] = {{200.0f, 0.0f, 140.0, -1},
                          {120.0f, 0.0f, 100.0, -1},
                          {30.0f, 0.0f, 45.0, -1},
                          {120.0f, 80.0f, 100.0, -1}, // 80 Hz, then 120 Hz from the fifth block
                          {80.0f, 0.0f, 120.0, 1000}};
    const double fs = 48000.0, amp = 0.005; // -46 dB
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hpfHz << " Hz, key " << c.keyHz << " Hz");
        const double r = std::tan (juce::MathConstants<double>::pi * c.hpfHz / fs) /
                         std::tan (juce::MathConstants<double>::pi * c.keyHz / fs);
        const double h = 1.0 / std::sqrt (1.0 + r * r * r * r);
        const double filtered = keyedGainDb (c.hpfHz, c.keyHz, amp, c.nanAt, c.hpfFrom);
        const double reference = keyedGainDb (0.0f, c.keyHz, amp * h);
        EXPECT_TRUE (std::isfinite (filtered));
        EXPECT_NEAR (filtered, reference, 0.1);
        EXPECT_LT (filtered, -1.0); // inside the detector's linear range
        EXPECT_GT (filtered, -23.0);
    }
}

TEST (EqProcessor, TailLength)
{
    // Linear rings for its kernel's half length, ceil (4096 fs / 48000) samples.
    struct Case
    {
        int phase, quality;
        double fs, tail;
    };
    const Case cases[] = {{1, 2, 48000.0, 4096.0 / 48000.0}, {1, 2, 44100.0, 3764.0 / 44100.0},
                          {1, 2, 96000.0, 8192.0 / 96000.0}, {1, 1, 48000.0, 0.0},
                          {2, 2, 48000.0, 0.0},              {0, 2, 48000.0, 0.0}};
    for (const auto& c : cases)
    {
        OrvaneEQAudioProcessor p;
        setMode (p, c.phase, c.quality);
        p.prepareToPlay (c.fs, 256);
        EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), c.tail) << c.fs;
        p.releaseResources();
    }
}

TEST (EqProcessor, AnalysisRingAndOutputPeak)
{
    OrvaneEQAudioProcessor p;
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (Set::mono());
    l.inputBuses.add (Set::disabled());
    l.outputBuses.add (Set::mono());
    ASSERT_TRUE (p.setBusesLayout (l));
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buf (1, 256);
    for (int i = 0; i < 256; ++i)
        buf.setSample (0, i, (float) i / 512.0f);
    juce::MidiBuffer midi;
    p.processBlock (buf, midi);
    EXPECT_EQ (p.analysisWritten.load(), 256u);
    float copy[16];
    ASSERT_TRUE (p.readAnalysis (copy, 16));
    EXPECT_EQ (copy[15], 255.0f / 512.0f); // a mono layout writes the channel itself
    EXPECT_EQ (p.takeOutputPeak(), 255.0f / 512.0f);
    EXPECT_EQ (p.takeOutputPeak(), 0.0f);
    p.releaseResources();
}

// The designer thread runs beside the audio thread from prepare to release; requests posted
// while it runs get served. (Also run under ThreadSanitizer.)
TEST (EqProcessor, DesignerServesRequestsWhileAudioRuns)
{
    for (auto [phase, quality] : {std::pair{2, 1}, std::pair{1, 2}})
    {
        OrvaneEQAudioProcessor p;
        setMode (p, phase, quality);
        p.prepareToPlay (48000.0, 128);
        juce::AudioBuffer<float> buf (2, 128);
        juce::MidiBuffer midi;
        for (int i = 0; i < 200; ++i)
        {
            setPlain (p, "b1On", 1);
            setPlain (p, "b1Gain", (float) (i % 12));
            buf.clear();
            p.processBlock (buf, midi);
        }
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (p.engine.getRequestsDone() != p.engine.getRequestsSent() &&
               juce::Time::getMillisecondCounter() < deadline)
        {
            buf.clear();
            p.processBlock (buf, midi); // the audio thread keeps taking what the designer publishes
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_GT (p.engine.getRequestsSent(), 1) << phase;
        EXPECT_EQ (p.engine.getRequestsDone(), p.engine.getRequestsSent()) << phase;
        p.releaseResources();
    }
}

// Stopping the designer (release, prepare again, destruction) must not have to kill it, even
// in the middle of a long linear-phase design. A kill only comes once the 4 s timeout is used up,
// and it is announced by an assertion in the framework's thread stop: the count of those proves
// no kill, however slowly a loaded machine runs the stop.
TEST (EqProcessor, DesignerStopsPromptlyDuringADesign)
{
    enum class Stop
    {
        prepare,
        release,
        destroy
    };
    for (auto stop : {Stop::prepare, Stop::release, Stop::destroy})
    {
        SCOPED_TRACE ((int) stop);
        auto p = std::make_unique<OrvaneEQAudioProcessor>();
        setMode (*p, 1, 2);
        p->prepareToPlay (384000.0, 256); // the largest kernel: the longest design
        juce::AudioBuffer<float> buf (2, 256);
        juce::MidiBuffer midi;
        setPlain (*p, "b1On", 1);
        setPlain (*p, "b1Gain", 5);
        buf.clear();
        p->processBlock (buf, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        EXPECT_NE (p->engine.getRequestsDone(), p->engine.getRequestsSent()) << "not designing";

        const int assertionsBefore = ov::testing::juceAssertionCount();
        if (stop == Stop::prepare)
            p->prepareToPlay (384000.0, 256);
        else if (stop == Stop::release)
            p->releaseResources();
        else
            p.reset();
        EXPECT_EQ (ov::testing::juceAssertionCount(), assertionsBefore)
            << "the designer was killed";
    }
}

// Offline, a block that needs a new design has it before it plays, so automation is rendered
// with its own curve.
TEST (EqProcessor, OfflineRenderWaitsForTheDesigner)
{
    OrvaneEQAudioProcessor p;
    setMode (p, 1, 2);
    p.setNonRealtime (true);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buf (2, 512);
    juce::MidiBuffer midi;
    setPlain (p, "b1On", 1);
    for (int i = 0; i < 20; ++i)
    {
        setPlain (p, "b1Gain", (float) i * 0.5f);
        buf.clear();
        p.processBlock (buf, midi);
        EXPECT_EQ (p.engine.getRequestsDone(), p.engine.getRequestsSent()) << i;
        EXPECT_TRUE (p.latencyLocked.load());
    }
    p.releaseResources();
}

// A render that goes offline while the designer thread is in the middle of a design finishes
// that job before it designs on its own thread, never beside it (ThreadSanitizer sees any
// overlap); while offline the designer thread leaves every request to the render, and takes them
// again once the render is back in real time.
TEST (EqProcessor, OfflineRenderTakesOverFromABusyDesigner)
{
    OrvaneEQAudioProcessor p;
    setMode (p, 1, 2);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buf (2, 512);
    juce::MidiBuffer midi;
    auto& designer = p.getDesignerThread();
    juce::WaitableEvent inDesign, go;
    std::atomic<bool> holding{true};
    std::atomic<int> designerChecks{0};
    designer.atStopCheck = [&]
    {
        designerChecks.fetch_add (1);
        if (holding.exchange (false))
        {
            inDesign.signal();
            go.wait (60000);
        }
    };

    setPlain (p, "b1On", 1);
    setPlain (p, "b1Gain", 4);
    buf.clear();
    p.processBlock (buf, midi);
    ASSERT_TRUE (inDesign.wait (60000)) << "the designer never started its design";

    p.setNonRealtime (true);
    go.signal(); // the designer's job goes on while the render asks for its own design
    for (int i = 0; i < 4; ++i)
    {
        if (i == 1)
            designerChecks = 0;
        setPlain (p, "b1Gain", -2.0f + (float) i);
        buf.clear();
        p.processBlock (buf, midi);
        EXPECT_EQ (p.engine.getRequestsDone(), p.engine.getRequestsSent()) << i;
    }
    EXPECT_EQ (designerChecks.load(), 0) << "the designer thread designed while offline";

    p.setNonRealtime (false);
    setPlain (p, "b1Gain", 6);
    p.processBlock (buf, midi);
    for (int i = 0; i < 6000 && p.engine.getRequestsDone() != p.engine.getRequestsSent(); ++i)
        juce::Thread::sleep (10);
    EXPECT_EQ (p.engine.getRequestsDone(), p.engine.getRequestsSent()) << "no design in real time";
    EXPECT_GT (designerChecks.load(), 0);
    p.releaseResources();
    designer.atStopCheck = nullptr;
}

// Offline, gain automation must be rendered with each value's own curve: the level of a tone at
// the band's centre follows the automated gain (an analog bell gives exactly its gain there)
// within the design tolerance (0.25 dB Linear, 0.4 dB Natural Premium). In real time the
// designer would lag the blocks and older curves would play.
TEST (EqProcessor, OfflineAutomationRendersEachCurve)
{
    const double fs = 48000.0, f = 1000.0, amp = 0.25;
    const int block = 512, segment = 8 * block, window = 1920; // 40 periods of the tone
    const float gains[] = {0.0f, 6.0f, -9.0f, 3.0f, 12.0f, -4.5f, 9.0f, -12.0f};
    const int segments = (int) std::size (gains);
    struct Case
    {
        int phase;
        double toleranceDb;
    };
    for (const auto& c : {Case{1, 0.25}, Case{2, 0.4}})
    {
        SCOPED_TRACE (c.phase);
        OrvaneEQAudioProcessor p;
        setMode (p, c.phase, 2);
        p.setNonRealtime (true);
        p.prepareToPlay (fs, block);
        setPlain (p, "b1On", 1);
        setPlain (p, "b1Freq", (float) f);

        juce::AudioBuffer<float> buf (2, block);
        juce::MidiBuffer midi;
        long sample = 0;
        for (int g = 0; g < segments; ++g)
        {
            setPlain (p, "b1Gain", gains[g]);
            double sum = 0.0;
            for (int b = 0; b < segment / block; ++b)
            {
                for (int i = 0; i < block; ++i, ++sample)
                    for (int ch = 0; ch < 2; ++ch)
                        buf.setSample (
                            ch, i,
                            (float) (amp * std::sin (2.0 * juce::MathConstants<double>::pi * f *
                                                     (double) sample / fs)));
                p.processBlock (buf, midi);
                // The last window of the segment, long after the new curve has taken over.
                for (int i = 0; i < block; ++i)
                    if (b * block + i >= segment - window)
                        sum += (double) buf.getSample (0, i) * buf.getSample (0, i);
            }
            if (g == 0)
                continue; // the convolution's history is still filling
            const double levelDb = 20.0 * std::log10 (std::sqrt (2.0 * sum / window) / amp);
            EXPECT_NEAR (levelDb, gains[g], c.toleranceDb) << "segment " << g;
        }
        p.releaseResources();
    }
}

// Every mode at every common rate: finite output while playing, and silence in fades to
// silence out (no denormal or unstable tail).
TEST (EqProcessor, SilenceAfterSignalAcrossRatesAndModes)
{
    struct Mode
    {
        int phase, quality;
    };
    const Mode modes[] = {{0, 0}, {0, 1}, {2, 1}, {2, 2}, {1, 2}};
    for (double fs : {44100.0, 96000.0, 192000.0})
        for (const auto& m : modes)
        {
            SCOPED_TRACE (testing::Message()
                          << fs << " phase " << m.phase << " quality " << m.quality);
            OrvaneEQAudioProcessor p;
            configureBands (p);
            setPlain (p, "eqCharacter", 3);
            setMode (p, m.phase, m.quality);
            p.prepareToPlay (fs, 1024);
            const auto loud = run (p, noise (2, (int) fs / 4, 9), 1024);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < loud.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (loud.getSample (ch, i)));

            juce::AudioBuffer<float> quiet (2, (int) fs);
            quiet.clear();
            const auto out = run (p, quiet, 1024);
            const int tailStart = out.getNumSamples() - 1024;
            EXPECT_LT (out.getMagnitude (tailStart, 1024), 1.0e-5f);
            p.releaseResources();
        }
}

// A host may prepare on one thread while its audio thread still calls in. JUCE's wrappers call
// processBlock under the processor's callback lock; while prepareToPlay sets the engine up, that
// lock is taken, so no block of the host meets a half-prepared engine.
TEST (EqProcessor, NoHostBlockWhilePreparing)
{
    OrvaneEQAudioProcessor p;
    setMode (p, 1, 2);
    p.prepareToPlay (48000.0, 512);
    int checked = 0;
    bool blockCouldRun = true;
    p.whilePreparing = [&]
    {
        ++checked;
        blockCouldRun = ov::testing::callbackLockFreeForAnotherThread (p);
    };
    p.prepareToPlay (44100.0, 256);
    p.whilePreparing = nullptr;
    EXPECT_EQ (checked, 1);
    EXPECT_FALSE (blockCouldRun);
    EXPECT_EQ (p.getLatencySamples(), oveq::latencyFor (1, 2, 44100.0));
    p.releaseResources();
}

// The phase and the quality change as one pair: a block that runs while a state restore or the
// editor is between storing the two runs the old pair or the new one, never the phase of one
// with the quality of the other (Minimum at Premium between Live and Linear at Premium, say).
// The block runs on the writer's own thread, between its two stores.
TEST (EqProcessor, ABlockNeverRunsAMixedPhaseAndQuality)
{
    struct Case
    {
        int fromPhase, fromQuality, toPhase, toQuality;
    };
    // Either order of the two stores leaves one of these pairs mixed in between.
    const Case cases[] = {{0, 0, 1, 2}, {1, 2, 0, 1}, {2, 1, 0, 2}};
    for (const bool restore : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message()
                          << (restore ? "state restore " : "editor ") << c.fromPhase << ","
                          << c.fromQuality << " to " << c.toPhase << "," << c.toQuality);
            juce::MemoryBlock target;
            {
                OrvaneEQAudioProcessor source;
                source.setPhaseAndQuality (c.toPhase, c.toQuality);
                source.getStateInformation (target);
            }
            OrvaneEQAudioProcessor p;
            p.setPhaseAndQuality (c.fromPhase, c.fromQuality);
            p.prepareToPlay (48000.0, 256);
            auto in = noise (2, 256, 5);
            run (p, in, 256);

            // The pair the engine runs, as the effective phase and the quality.
            const auto pairOf = [] (int phase, int q) {
                return std::pair{oveq::effectivePhaseMode (phase, q), q};
            };
            const auto running = [&p] {
                return std::pair{p.engine.getLastPhase(), p.engine.getLastQuality()};
            };
            const auto from = pairOf (c.fromPhase, c.fromQuality);
            const auto to = pairOf (c.toPhase, c.toQuality);
            ASSERT_EQ (running(), from);
            int blocks = 0;
            p.betweenModeStores = [&]
            {
                ++blocks;
                run (p, in, 256);
                const auto now = running();
                EXPECT_TRUE (now == from || now == to)
                    << "the block ran phase " << now.first << " at quality " << now.second;
                const int latency = p.engine.getCurrentLatency();
                EXPECT_TRUE (latency == oveq::latencyFor (from.first, from.second, 48000.0) ||
                             latency == oveq::latencyFor (to.first, to.second, 48000.0))
                    << "latency " << latency;
            };
            if (restore)
                p.setStateInformation (target.getData(), (int) target.getSize());
            else
                p.setPhaseAndQuality (c.toPhase, c.toQuality);
            p.betweenModeStores = nullptr;
            EXPECT_EQ (blocks, 1);
            // A restore plays on while the old state fades out (20 ms, under five blocks).
            for (int b = 0; b < (restore ? 5 : 1); ++b)
                run (p, in, 256);
            EXPECT_EQ (running(), to);
            p.releaseResources();
        }
}

// A host's reset (its setProcessing (false)) while the designer is at work on a new design, in
// every mode: the next blocks hear nothing of the audio before it, and the designs go on
// arriving (the designer runs on; it is never stopped from the audio thread).
TEST (EqProcessor, ResetWhileTheDesignerWorksForgetsTheAudio)
{
    for (const auto& [phase, quality] : {std::pair{1, 2}, std::pair{2, 2}, std::pair{2, 1},
                                        std::pair{0, 2}, std::pair{0, 0}})
    {
        SCOPED_TRACE (testing::Message() << "phase " << phase << " quality " << quality);
        OrvaneEQAudioProcessor p;
        setMode (p, phase, quality);
        configureBands (p);
        p.prepareToPlay (48000.0, 512);
        auto loud = noise (2, 8192, 7);
        run (p, loud, 512);
        setPlain (p, "b1Gain", 4); // a new design on its way
        run (p, loud, 512);
        p.reset();
        juce::AudioBuffer<float> silence (2, 16384);
        silence.clear();
        const auto out = run (p, silence, 512);
        EXPECT_LE (std::max (out.getMagnitude (0, 0, 16384), out.getMagnitude (1, 0, 16384)),
                   1.0e-6f);
        EXPECT_EQ (p.getLatencySamples(), oveq::latencyFor (phase, quality, 48000.0));
        for (int i = 0; i < 2000 && p.engine.getRequestsDone() != p.engine.getRequestsSent(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        EXPECT_EQ (p.engine.getRequestsDone(), p.engine.getRequestsSent());
        p.releaseResources();
    }
}

// A state restored from another thread while the audio plays sets the parameters one by one: a
// block that runs meanwhile plays the state before the restore whole (bands, gains, character
// and the pair), never the restored bands with the old gains or mode; the blocks after it play
// the old state whole while it fades out, then the restored one. The block runs on the restoring
// thread, after every parameter is set and between the two stores of the pair.
TEST (EqProcessor, ABlockDuringAStateRestorePlaysOneWholeState)
{
    juce::MemoryBlock target;
    {
        OrvaneEQAudioProcessor source;
        setPlain (source, "b1On", 1);
        setPlain (source, "b1Gain", 12);
        setPlain (source, "inGainDb", -9);
        setPlain (source, "outGainDb", 9);
        setPlain (source, "eqCharacter", 4);
        source.setPhaseAndQuality (2, 2);
        source.getStateInformation (target);
    }
    OrvaneEQAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    const auto in = noise (2, 256, 6);
    run (p, in, 256);
    const auto before = p.engine.getSettings();
    const auto sameAs = [&p] (const oveq::EqSettings& expected)
    {
        const auto& now = p.engine.getSettings();
        return now.bands[0].active == expected.bands[0].active &&
               now.bands[0].gainDb == expected.bands[0].gainDb &&
               now.inGainDb == expected.inGainDb && now.outGainDb == expected.outGainDb &&
               now.character == expected.character && now.phaseMode == expected.phaseMode &&
               now.quality == expected.quality;
    };

    int blocks = 0;
    p.betweenModeStores = [&]
    {
        ++blocks;
        run (p, in, 256);
        EXPECT_TRUE (sameAs (before)) << "the block took part of the restored state";
    };
    p.setStateInformation (target.getData(), (int) target.getSize());
    p.betweenModeStores = nullptr;
    EXPECT_EQ (blocks, 1);

    // The old state fades out whole (20 ms, under four blocks), then the restored one plays.
    for (int b = 0; b < 4; ++b)
    {
        run (p, in, 256);
        EXPECT_TRUE (sameAs (before)) << "block " << b << " took part of the restored state";
    }
    run (p, in, 256);
    const auto& after = p.engine.getSettings();
    EXPECT_TRUE (after.bands[0].active);
    EXPECT_EQ (after.bands[0].gainDb, 12.0f);
    EXPECT_EQ (after.inGainDb, -9.0f);
    EXPECT_EQ (after.outGainDb, 9.0f);
    EXPECT_EQ (after.character, 4);
    EXPECT_EQ (after.phaseMode, 2);
    EXPECT_EQ (after.quality, 2);
    p.releaseResources();
}

// A state restored while audio plays, between blocks: the old state plays on whole under a
// 20 ms raised-cosine fade-out, the rest of that block is silent, then the restored state plays
// as a fresh instance of it would from there, under a 20 ms fade-in. Null tests against the two
// states played apart, for restores that change the mode, the character and the gains at once
// (the engine's own glides and hand-overs between them went far over either).
TEST (EqProcessor, AStateRestoredWhilePlayingFadesBetweenTheTwoWholeStates)
{
    const auto stateOf =
        [] (float gainDb, float inDb, float outDb, int type, int character, int phase, int quality)
    {
        OrvaneEQAudioProcessor source;
        setPlain (source, "b1On", 1);
        setPlain (source, "b1Type", (float) type);
        setPlain (source, "b1Gain", gainDb);
        setPlain (source, "b1Freq", 800);
        setPlain (source, "inGainDb", inDb);
        setPlain (source, "outGainDb", outDb);
        setPlain (source, "eqCharacter", (float) character);
        source.setPhaseAndQuality (phase, quality);
        juce::MemoryBlock state;
        source.getStateInformation (state);
        return state;
    };
    struct Case
    {
        juce::MemoryBlock from, to;
        bool silentBefore; // then nothing plays to fade out: the restored state starts at once
    };
    const Case cases[] = {
        {stateOf (18, -24, -12, 0, 0, 0, 1), stateOf (-18, 24, 12, 3, 4, 0, 0), false},
        {stateOf (12, 12, -6, 0, 2, 0, 0), stateOf (6, -12, 6, 0, 0, 0, 1), false},
        {stateOf (12, 12, -6, 0, 2, 0, 0), stateOf (6, -12, 6, 0, 0, 0, 1), true},
    };
    constexpr int block = 256, fade = 960, restoredAt = 4 * block, length = 16 * block;
    auto in = noise (2, length, 11);
    const auto played = [&in] (const juce::MemoryBlock& state, int from)
    {
        OrvaneEQAudioProcessor p;
        p.setStateInformation (state.getData(), (int) state.getSize());
        p.prepareToPlay (48000.0, block);
        juce::AudioBuffer<float> part (2, length - from);
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, in, ch, from, length - from);
        auto out = run (p, part, block);
        p.releaseResources();
        return out;
    };
    const auto w = [] (int k)
    { return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * k / (double) fade); };
    for (const auto& c : cases)
    {
        for (int ch = 0; ch < 2; ++ch)
            if (c.silentBefore)
                in.clear (ch, 0, restoredAt);
        OrvaneEQAudioProcessor p;
        p.setStateInformation (c.from.getData(), (int) c.from.getSize());
        p.prepareToPlay (48000.0, block);
        juce::AudioBuffer<float> out (in);
        juce::MidiBuffer midi;
        for (int done = 0; done < length; done += block)
        {
            if (done == restoredAt)
                p.setStateInformation (c.to.getData(), (int) c.to.getSize());
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, done, block);
            p.processBlock (view, midi);
        }
        p.releaseResources();

        // The restored state starts at the first block after the fade-out ends.
        const int startsAt =
            c.silentBefore ? restoredAt : restoredAt + (fade + block - 1) / block * block;
        const auto oldState = played (c.from, 0), newState = played (c.to, startsAt);
        double worst = 0.0, scale = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                double expected = oldState.getSample (ch, i);
                if (i >= startsAt)
                    expected = newState.getSample (ch, i - startsAt) *
                               (c.silentBefore ? 1.0 : w (std::min (fade, i - startsAt + 1)));
                else if (i >= restoredAt)
                    expected *= w (std::max (0, fade - 1 - (i - restoredAt)));
                scale = std::max (scale, std::abs (expected));
                worst = std::max (worst, std::abs (out.getSample (ch, i) - expected));
            }
        EXPECT_LE (worst, 1.0e-5 * scale) << "silent before: " << c.silentBefore;
    }
}
