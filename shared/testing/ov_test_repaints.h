#pragma once

// What a component tree marks dirty, and painting it the way JUCE 7's Linux window does, without
// a native window: a top-level host whose peer only records. Used by the tests (a tick with
// nothing new marks nothing dirty) and by the editor refresh benchmark. Message thread only.
//
// JUCE's Linux peer clips every repaint to the window, adds it to one RectangleList (overlaps
// merged away) and, on its next vertical-blank tick, clears those rectangles in its image (not
// for an opaque window) and paints the component into them through a LowLevelGraphicsSoftwareRenderer clipped to the list.
// Opaque components stop the paint from reaching what lies below them (Component's own clipping).

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace ov::testing
{

/** A peer with no window: it records what is marked dirty, as the Linux peer collects it. */
class RecordingPeer : public juce::ComponentPeer
{
public:
    RecordingPeer (juce::Component& c, int peerStyle)
        : juce::ComponentPeer (c, peerStyle)
    {
    }

    juce::RectangleList<int> dirty;

    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;

    void repaint (const juce::Rectangle<int>& area) override
    {
        dirty.add (area.getIntersection (bounds.withZeroOrigin()));
    }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& b, bool) override { bounds = b; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override
    {
        return p + bounds.getPosition().toFloat();
    }
    juce::Point<float> globalToLocal (juce::Point<float> p) override
    {
        return p - bounds.getPosition().toFloat();
    }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override
    {
        return bounds.withZeroOrigin().contains (p);
    }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return true; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {"Software Renderer"}; }

private:
    juce::Rectangle<int> bounds;
};

/** A top-level window stand-in around one component (an editor): it puts the component on the
    desktop through a RecordingPeer, so the component is showing and its repaints reach the peer. */
class PeerHost : public juce::Component
{
public:
    explicit PeerHost (juce::Component& content)
        : inner (content)
    {
        setOpaque (content.isOpaque());
        setBounds (content.getLocalBounds());
        addAndMakeVisible (content);
        content.setTopLeftPosition (0, 0);
        setVisible (true);
        addToDesktop (0);
        takeDirty();
    }

    ~PeerHost() override
    {
        removeFromDesktop();
        removeChildComponent (&inner);
    }

    void resized() override { inner.setBounds (getLocalBounds()); }

    RecordingPeer& recorder() const { return *static_cast<RecordingPeer*> (getPeer()); }

    /** What was marked dirty since the last call, in window coordinates. */
    juce::RectangleList<int> takeDirty()
    {
        auto d = recorder().dirty;
        recorder().dirty.clear();
        return d;
    }

    /** Paints what is dirty as the Linux peer does, into its own image; returns the area painted
        (the dirty rectangles), which is then clean. */
    juce::RectangleList<int> paintDirty()
    {
        const auto region = takeDirty();
        const auto total = region.getBounds();
        if (total.isEmpty())
            return region;
        if (image.getWidth() < total.getWidth() || image.getHeight() < total.getHeight())
            image = juce::Image (juce::Image::ARGB, total.getWidth(), total.getHeight(), false,
                                 juce::SoftwareImageType());
        auto adjusted = region;
        adjusted.offsetAll (-total.getX(), -total.getY());
        if (!isOpaque()) // as the build's patched JUCE does (cmake/juce-opaque-repaint-linux.patch)
            for (auto& r : region)
                image.clear (r - total.getPosition());
        juce::LowLevelGraphicsSoftwareRenderer context (image, -total.getPosition(), adjusted);
        recorder().handlePaint (context);
        return region;
    }

    juce::Component& inner;
    juce::Image image;

private:
    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override
    {
        return new RecordingPeer (*this, styleFlags);
    }
};

/** Area of a rectangle list, in pixels. */
inline juce::int64 areaOf (const juce::RectangleList<int>& region)
{
    juce::int64 a = 0;
    for (auto& r : region)
        a += (juce::int64) r.getWidth() * r.getHeight();
    return a;
}

/** The running component timers in the tree, the tooltip window's excepted (it only follows the
    mouse). */
inline std::vector<juce::Component::SafePointer<juce::Component>>
runningTimers (juce::Component& root)
{
    std::vector<juce::Component::SafePointer<juce::Component>> found;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* t = dynamic_cast<juce::Timer*> (&c))
            if (t->isTimerRunning() && dynamic_cast<juce::TooltipWindow*> (&c) == nullptr)
                found.emplace_back (&c);
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (root);
    return found;
}

/** The running component timers of a tree on a simulated clock, each due at its own interval;
    timers started or stopped since the last look are followed. */
class TimerSchedule
{
public:
    /** The timer due first (taking in the tree as it is now), or nullptr; `at` receives when. */
    juce::Timer* earliest (juce::Component& root, double now, double& at)
    {
        for (auto& c : runningTimers (root))
            if (std::none_of (due.begin(), due.end(), [&c] (const Due& d) { return d.timer == c; }))
                due.push_back ({c, now + timerOf (c)->getTimerInterval() / 1000.0});
        due.erase (std::remove_if (due.begin(), due.end(),
                                   [] (const Due& d)
                                   {
                                       auto* t = timerOf (d.timer);
                                       return t == nullptr || !t->isTimerRunning();
                                   }),
                   due.end());
        next = nullptr;
        for (auto& d : due)
            if (next == nullptr || d.at < next->at)
                next = &d;
        if (next == nullptr)
            return nullptr;
        at = next->at;
        return timerOf (next->timer);
    }

    /** The timer `earliest` gave is taken: it is next due one interval on. */
    void taken()
    {
        if (next != nullptr)
            next->at += std::max (1, timerOf (next->timer)->getTimerInterval()) / 1000.0;
    }

private:
    struct Due
    {
        juce::Component::SafePointer<juce::Component> timer;
        double at;
    };

    static juce::Timer* timerOf (const juce::Component::SafePointer<juce::Component>& c)
    {
        return dynamic_cast<juce::Timer*> (c.getComponent());
    }

    std::vector<Due> due;
    Due* next = nullptr;
};

/** Calls every running component timer in the tree once; returns how many ran. */
inline int tickTimers (juce::Component& root)
{
    int n = 0;
    for (auto& c : runningTimers (root))
        if (auto* t = dynamic_cast<juce::Timer*> (c.getComponent());
            t != nullptr && t->isTimerRunning())
        {
            t->timerCallback();
            ++n;
        }
    return n;
}

} // namespace ov::testing
