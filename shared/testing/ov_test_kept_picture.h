#pragma once

// An editor refreshing in a window stand-in that keeps its picture, as a real window does: each
// paint goes into one window-sized image, and only where the editor marked it dirty. After a
// stretch of refresh the image is what a user's screen shows, to compare with the editor painted
// whole (an area a repaint missed stays stale) and with a picture from before a change.

#include "ov_test_pictures.h"
#include "ov_test_repaints.h"
#include "ov_test_screen.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ov::testing
{

class KeptPictureWindow
{
public:
    explicit KeptPictureWindow (juce::Component& content)
        : host (content)
        , picture (juce::Image::ARGB, std::max (1, content.getWidth()),
                   std::max (1, content.getHeight()), true, juce::SoftwareImageType())
    {
        host.repaint();
        paintDirty();
    }

    /** Paints what is dirty into the kept picture, as JUCE's Linux peer does; returns the area. */
    juce::RectangleList<int> paintDirty()
    {
        const auto region = host.takeDirty();
        if (region.isEmpty())
            return region;
        for (auto& r : region)
            picture.clear (r);
        juce::LowLevelGraphicsSoftwareRenderer context (picture, {}, region);
        host.recorder().handlePaint (context);
        return region;
    }

    /** The content painted whole, now, into a fresh image. */
    juce::Image paintedWhole()
    {
        juce::Image whole (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true,
                           juce::SoftwareImageType());
        juce::LowLevelGraphicsSoftwareRenderer context (whole, {}, whole.getBounds());
        host.recorder().handlePaint (context);
        return whole;
    }

    /** Plays the fixed signal of fillSignal through the processor (48 kHz, blocks of 512) while
        the tree's timers tick at their rates and what they mark dirty is painted at a 60 Hz
        vertical blank, for this many seconds; timers started or stopped meanwhile are followed.
        What the last ticks marked is painted at the end, as the next vertical blank would. Without
        a processor only the timers run. */
    void play (juce::AudioProcessor* processor, double seconds)
    {
        juce::AudioBuffer<float> buffer;
        if (processor != nullptr)
            buffer.setSize (std::max (processor->getTotalNumInputChannels(),
                                      processor->getTotalNumOutputChannels()),
                            512);
        juce::MidiBuffer midi;
        const double end = now + seconds;
        for (;;)
        {
            double due = end;
            auto* next = timers.earliest (host, now, due);
            const double at = next != nullptr ? std::min (due, nextVblank) : nextVblank;
            if (at >= end)
                break;
            now = at;
            while (processor != nullptr && (double) (fed + 512) / 48000.0 <= now)
            {
                if (silent)
                    buffer.clear();
                else
                    fillSignal (buffer, position, noise);
                processor->processBlock (buffer, midi);
                midi.clear();
                fed += 512;
            }
            if (next != nullptr && due <= nextVblank)
            {
                timers.taken();
                next->timerCallback();
            }
            else
            {
                nextVblank += 1.0 / 60.0;
                paintDirty();
            }
        }
        now = end;
        paintDirty();
    }

    /** From now on the processor is fed silence (true) or the fixed signal (false). */
    bool silent = false;

    PeerHost host;
    juce::Image picture;

private:
    TimerSchedule timers;
    double now = 0.0, nextVblank = 0.0;
    juce::int64 position = 0, fed = 0;
    juce::uint32 noise = 12345u;
};

/** Pixels of two pictures of one size that differ by more than the tolerance in a channel. The
    software renderer leaves a pixel on the edge of a clipped paint a shade (1/256) short of
    opaque, so a window repainted in parts differs from one painted whole by a level or two. */
inline int pixelsDiffering (const juce::Image& a, const juce::Image& b, int tolerance)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int d = std::max (
                {std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                 std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha())});
            n += d > tolerance ? 1 : 0;
        }
    return n;
}

/** Pixels of the editor as its real window shows it once settled (below the title bar) that
    differ from the editor painted whole by more than the tolerance: an area a repaint missed, or
    one the window system left unpainted, stays stale there. Saves both pictures as
    <name>-screen-stale and <name>-painted-whole when any differ; -1 when the screen shows
    nothing. */
inline int pixelsStaleOnScreen (const juce::Component& editor, const juce::Image& whole,
                                int tolerance, const juce::String& name)
{
    const auto shot = grabWindowWhenSettled (editor);
    if (!shot.isValid())
        return -1;
    const auto shown = shot.getClippedImage (
        editor.getLocalBounds() + juce::Point<int> (0, shot.getHeight() - editor.getHeight()));
    const int stale = pixelsDiffering (shown, whole, tolerance);
    if (stale != 0)
    {
        saveScreenshot (shown, name + "-screen-stale");
        saveScreenshot (whole, name + "-painted-whole");
    }
    return stale;
}

} // namespace ov::testing
