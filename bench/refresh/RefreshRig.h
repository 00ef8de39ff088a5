#pragma once

// One editor refreshing for a stretch of simulated time: its processor is fed a fixed signal in
// blocks of 512 at 48 kHz, the editor tree's timers tick at their own rates, and what they mark
// dirty is painted at a 60 Hz vertical blank the way JUCE's Linux window paints (PeerHost). The
// CPU time of the ticks and the paints is counted, the audio's is not.

#include <ov_test_repaints.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

std::unique_ptr<juce::AudioProcessor> makeEqProcessor();
std::unique_ptr<juce::AudioProcessor> makeSaturatorProcessor();
std::unique_ptr<juce::AudioProcessor> makeCompressorProcessor();
std::unique_ptr<juce::AudioProcessor> makeDrumgateProcessor();
std::unique_ptr<juce::AudioProcessor> makeDistortionProcessor();
std::unique_ptr<juce::AudioProcessor> makeTransientProcessor();

namespace ovbench
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double vblankHz = 60.0;

/** A fixed, music-like stereo signal: a kick every half second, a hat every eighth, a sustained
    two-note chord and a little noise, the same on every run. */
class Signal
{
public:
    void fill (juce::AudioBuffer<float>& buffer, int numSamples);

private:
    juce::int64 position = 0;
    juce::uint32 noise = 12345u;
};

/** What one stretch of refresh cost. */
struct Stretch
{
    double cpuSeconds = 0.0;
    int ticks = 0;
    int paints = 0;
    juce::int64 paintedPixels = 0;
};

/** The component that refreshes, its processor when it has one, and the simulated clock. */
class Rig
{
public:
    /** An editor built by the processor on the desktop stand-in. */
    explicit Rig (std::unique_ptr<juce::AudioProcessor> processor);
    /** Any component (the plain reference), without audio. */
    explicit Rig (std::unique_ptr<juce::Component> content);
    ~Rig();

    /** Runs the clock on for this long; the returned cost counts the ticks and paints only. */
    Stretch run (double seconds);

    juce::Component& content() { return *component; }

private:
    void feedUntil (double seconds);

    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::Component> component;
    std::unique_ptr<ov::testing::PeerHost> host;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    Signal signal;
    double now = 0.0, nextVblank = 0.0;
    juce::int64 samplesFed = 0;

    ov::testing::TimerSchedule timers;
};

/** The plain reference: an opaque face of the given size that repaints one meter-sized rectangle
    on every tick of a 30 Hz timer. */
std::unique_ptr<juce::Component> makeReferenceFace (int width, int height);

/** Sets the shared glow preference, as the settings panel's ENABLE NEON does. */
void setNeon (bool on);
} // namespace ovbench
