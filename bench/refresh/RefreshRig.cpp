/*
 * Measures what refreshing a component costs, on a simulated clock. run() steps from event to
 * event, either a timer tick or a vertical blank, feeds the processor its audio up to that moment,
 * then adds the thread CPU time of the tick or paint. The clock, the next blank and the audio
 * position carry over between calls, so successive stretches form one timeline. The reference face
 * gives the same loop a component without a processor.
 */
#include "RefreshRig.h"

#include <ov_ui/Appearance.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace ovbench
{
namespace
{
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

// Counts this thread only: work that fn hands to another thread is left out.
template <typename Fn>
double cpuOf (Fn&& fn)
{
    const double start = threadCpuSeconds();
    fn();
    return threadCpuSeconds() - start;
}

class ReferenceFace : public juce::Component, public juce::Timer
{
public:
    ReferenceFace (int width, int height)
    {
        setOpaque (true);
        setSize (width, height);
        startTimerHz (30);
    }

    void timerCallback() override
    {
        // Goes 0, 0.37, 0.74, 0.11 and so on, so the bar changes height at each tick.
        level = std::fmod (level + 0.37f, 1.0f);
        repaint (meter);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff121716));
        g.setColour (juce::Colour (0xff080b0a));
        g.fillRect (meter);
        g.setColour (juce::Colour (0xff3ac8bd));
        // At level 0.37, (int) (0.63 * 180) = 113 pixels are trimmed from the top and the lowest
        // 67 are filled.
        g.fillRect (meter.withTrimmedTop ((int) ((1.0f - level) * (float) meter.getHeight())));
    }

private:
    juce::Rectangle<int> meter{40, 40, 18, 180};
    float level = 0.0f;
};
} // namespace

//==============================================================================
void Signal::fill (juce::AudioBuffer<float>& buffer, int numSamples)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    // The position runs on across calls, so the signal has no seam between blocks.
    for (int i = 0; i < numSamples; ++i, ++position)
    {
        const double t = (double) position / sampleRate;
        const double beat = std::fmod (t, 0.5), eighth = std::fmod (t, 0.125);
        // The sweep starts at 110 Hz and falls toward 50 Hz while the level decays; beat restarts
        // at 0, so each kick begins at a zero of the sine.
        const double kick = 0.7 * std::exp (-beat / 0.12) *
                            std::sin (twoPi * (50.0 + 60.0 * std::exp (-beat / 0.02)) * beat);
        // The unsigned product wraps modulo 2^32 by design; the upper 24 bits are then scaled to
        // -1 up to just below 1.
        noise = noise * 1664525u + 1013904223u;
        const double white = (double) (noise >> 8) / (double) (1u << 24) * 2.0 - 1.0;
        const double hat = 0.18 * std::exp (-eighth / 0.015) * white;
        const double chord = 0.08 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 329.63 * t));
        const float left = (float) (kick + hat + chord + 0.01 * white);
        const float right = (float) (kick + 0.8 * hat + chord - 0.01 * white);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, ch % 2 == 0 ? left : right);
    }
}

//==============================================================================
Rig::Rig (std::unique_ptr<juce::AudioProcessor> p)
    : processor (std::move (p))
{
    // Comes before the channel counts are read below, since enabling buses can change them.
    processor->enableAllBuses();
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    // processBlock() works in place, so the one buffer must hold the larger of the input and
    // output counts.
    buffer.setSize (
        std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()),
        blockSize);
    component.reset (processor->createEditorIfNeeded());
    host = std::make_unique<ov::testing::PeerHost> (*component);
}

// The processor stays null here, which feedUntil() and the destructor both check for.
Rig::Rig (std::unique_ptr<juce::Component> content)
    : component (std::move (content))
{
    host = std::make_unique<ov::testing::PeerHost> (*component);
}

Rig::~Rig()
{
    // The host was built on a reference to the component, so it goes first; the editor in turn
    // goes before the processor it belongs to.
    host.reset();
    // As a wrapper closes an editor: the processor is told first.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (component.get()))
        processor->editorBeingDeleted (editor);
    component.reset();
    if (processor != nullptr)
        processor->releaseResources();
}

void Rig::feedUntil (double seconds)
{
    if (processor == nullptr)
        return;
    // Feeds whole blocks only: up to the blank at 1/60 s (800 samples) one block of 512 fits, and
    // the other 288 samples wait for a later call.
    while ((double) (samplesFed + blockSize) / sampleRate <= seconds)
    {
        signal.fill (buffer, blockSize);
        processor->processBlock (buffer, midi);
        // Drops events the processor may have written, which would otherwise be its input in the
        // next block.
        midi.clear();
        samplesFed += blockSize;
    }
}

Stretch Rig::run (double seconds)
{
    Stretch cost;
    const double end = now + seconds;
    for (;;)
    {
        // Timers started or stopped since the last event are taken in as they are now.
        double due = end;
        auto* next = timers.earliest (*host, now, due);
        const double at = next != nullptr ? std::min (due, nextVblank) : nextVblank;
        // An event due exactly at the end is left for the next run(), so it is not counted twice.
        if (at >= end)
            break;
        now = at;
        feedUntil (now);

        // On a tie the timer goes first, so what it marks dirty can be painted by the blank of the
        // same instant.
        if (next != nullptr && due <= nextVblank)
        {
            timers.taken();
            cost.cpuSeconds += cpuOf ([next] { next->timerCallback(); });
            ++cost.ticks;
        }
        else
        {
            nextVblank += 1.0 / vblankHz;
            juce::RectangleList<int> painted;
            // The time is counted even when nothing was dirty; only paints and paintedPixels need
            // a painted area.
            cost.cpuSeconds += cpuOf ([&] { painted = host->paintDirty(); });
            if (!painted.isEmpty())
            {
                ++cost.paints;
                cost.paintedPixels += ov::testing::areaOf (painted);
            }
        }
    }
    // No event may fall on the end itself, so the clock and the audio are brought up to it here.
    now = end;
    feedUntil (now);
    return cost;
}

std::unique_ptr<juce::Component> makeReferenceFace (int width, int height)
{
    return std::make_unique<ReferenceFace> (width, height);
}

void setNeon (bool on)
{
    ov::ui::appearance::Prefs::getShared()->setNeon (on);
}
} // namespace ovbench
