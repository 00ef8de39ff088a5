#pragma once

// An editor as a user sees it after a second of a fixed signal, and its comparison with a
// reference picture committed from the code before a change, for changes that must not change
// the look. References are kept at half size (each pixel the mean of a 2 x 2 block), which keeps
// them small and still shows a line or a glow that went missing.

#include "ov_test_repaints.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ov::testing
{

/** A fixed stereo signal: a kick every half second, a hat every eighth, a two-note chord. */
inline void fillSignal (juce::AudioBuffer<float>& buffer, juce::int64& position,
                        juce::uint32& noise)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
    {
        const double t = (double) position / 48000.0;
        const double beat = std::fmod (t, 0.5), eighth = std::fmod (t, 0.125);
        const double kick = 0.7 * std::exp (-beat / 0.12) *
                            std::sin (twoPi * (50.0 + 60.0 * std::exp (-beat / 0.02)) * beat);
        noise = noise * 1664525u + 1013904223u;
        const double white = (double) (noise >> 8) / (double) (1u << 24) * 2.0 - 1.0;
        const double hat = 0.18 * std::exp (-eighth / 0.015) * white;
        const double chord = 0.08 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 329.63 * t));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, (float) (kick + (ch % 2 == 0 ? hat : 0.8 * hat) + chord));
    }
}

/** Plays the signal through the processor (48 kHz, blocks of 512) while the editor tree's
    timers tick at their rates, for this many seconds of simulated time. */
inline void playAndTick (juce::AudioProcessor& processor, juce::Component& editor, double seconds)
{
    juce::AudioBuffer<float> buffer (
        std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
        512);
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    juce::uint32 noise = 12345u;
    struct Due
    {
        juce::Component::SafePointer<juce::Component> timer;
        double at;
    };
    std::vector<Due> due;
    for (auto& c : runningTimers (editor))
        due.push_back (
            {c, dynamic_cast<juce::Timer*> (c.getComponent())->getTimerInterval() / 1000.0});
    for (;;)
    {
        Due* next = nullptr;
        for (auto& d : due)
            if (d.timer != nullptr && (next == nullptr || d.at < next->at))
                next = &d;
        if (next == nullptr || next->at > seconds)
            break;
        while ((double) (position + 512) / 48000.0 <= next->at)
        {
            fillSignal (buffer, position, noise);
            processor.processBlock (buffer, midi);
        }
        auto* t = dynamic_cast<juce::Timer*> (next->timer.getComponent());
        next->at += std::max (1, t->getTimerInterval()) / 1000.0;
        if (t->isTimerRunning())
            t->timerCallback();
    }
}

/** Half the size, each pixel the mean of a 2 x 2 block (opaque). */
inline juce::Image halfSize (const juce::Image& image)
{
    juce::Image half (juce::Image::RGB, image.getWidth() / 2, image.getHeight() / 2, false);
    for (int y = 0; y < half.getHeight(); ++y)
        for (int x = 0; x < half.getWidth(); ++x)
        {
            int r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k)
            {
                const auto p = image.getPixelAt (2 * x + (k & 1), 2 * y + (k >> 1));
                r += p.getRed();
                g += p.getGreen();
                b += p.getBlue();
            }
            half.setPixelAt (x, y,
                             juce::Colour ((juce::uint8) ((r + 2) / 4), (juce::uint8) ((g + 2) / 4),
                                           (juce::uint8) ((b + 2) / 4)));
        }
    return half;
}

/** What comparePicture found. */
struct PictureDifference
{
    bool haveReference = false;
    int largest = 0;            // per channel, 0..255
    int pixelsOver = 0;         // pixels differing by more than the tolerance
    juce::Rectangle<int> where; // around them, in the picture's own pixels
};

/** Where a platform's reference pictures are: Windows keeps its own in <folder>/windows, since
    JUCE's MinGW build draws text through GDI (with other fonts where ours are missing). */
inline juce::File referencePictureFolder (const juce::File& folder)
{
#if JUCE_WINDOWS
    return folder.getChildFile ("windows");
#else
    return folder;
#endif
}

/** Compares the picture, at half size, with the reference <folder>/<name>.png (on Windows
    <folder>/windows/<name>.png), and writes
    <screenshots>/<name>_before_after.png with the reference and the picture side by side. With
    OV_WRITE_REFERENCE_PICTURES set in the environment it writes the reference instead. */
inline PictureDifference comparePicture (const juce::Image& picture, const juce::File& folder,
                                         const juce::String& name, const juce::File& screenshots,
                                         int tolerance)
{
    const auto half = halfSize (picture);
    const auto file = referencePictureFolder (folder).getChildFile (name + ".png");
    auto writePng = [] (const juce::Image& image, const juce::File& to)
    {
        to.getParentDirectory().createDirectory();
        to.deleteFile();
        juce::FileOutputStream out (to);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    };
    if (std::getenv ("OV_WRITE_REFERENCE_PICTURES") != nullptr)
        writePng (half, file);

    PictureDifference d;
    const auto before = juce::ImageFileFormat::loadFrom (file);
    if (!before.isValid() || before.getBounds() != half.getBounds())
        return d;
    d.haveReference = true;
    for (int y = 0; y < half.getHeight(); ++y)
        for (int x = 0; x < half.getWidth(); ++x)
        {
            const auto p = half.getPixelAt (x, y), q = before.getPixelAt (x, y);
            const int m = std::max ({std::abs (p.getRed() - q.getRed()),
                                     std::abs (p.getGreen() - q.getGreen()),
                                     std::abs (p.getBlue() - q.getBlue())});
            d.largest = std::max (d.largest, m);
            if (m > tolerance)
            {
                ++d.pixelsOver;
                const juce::Rectangle<int> at (2 * x, 2 * y, 2, 2);
                d.where = d.where.isEmpty() ? at : d.where.getUnion (at);
            }
        }

    juce::Image both (juce::Image::RGB, half.getWidth() * 2 + 8, half.getHeight(), true);
    {
        juce::Graphics g (both);
        g.fillAll (juce::Colours::white);
        g.drawImageAt (before, 0, 0);
        g.drawImageAt (half, half.getWidth() + 8, 0);
    }
    writePng (both, screenshots.getChildFile (name + "_before_after.png"));
    writePng (picture, screenshots.getChildFile (name + "_after.png"));
    return d;
}

} // namespace ov::testing
