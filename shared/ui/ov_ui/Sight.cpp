/*
 * Answers whether a component's refresh is worth doing, and runs that refresh when its window
 * comes back into sight. Both public functions go through one shared registry, which keeps a
 * record per window with its sight watcher, the components using it and those told no. A tick
 * asks: a hidden component is simply refused, while one on an unseen window is queued and, through
 * canBeSeenOrSlow, has its timer slowed. When the watcher reports the window seen, the queue is
 * emptied, rates are restored and running timers' callbacks are called. The state has no locks, so
 * calls belong on the message thread.
 */
#include "ov_ui/Sight.h"

#include <ov_platform/WindowSight.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ov::ui
{
namespace
{
/** One WindowSight per window, shared by every component that asks about it, and dropped with
    the last of them (a plug-in's editor closed leaves no connection or callback behind). */
class Sights : private juce::ComponentListener
{
public:
    static Sights& get()
    {
        static Sights sights;
        return sights;
    }

    // Three answers rather than two, because only windowUnseen queues the component and slows its
    // timer; hidden gets neither, as no visibility change is listened for here.
    enum class Answer
    {
        seen,
        hidden, // the component or a parent
        windowUnseen
    };

    Answer ask (juce::Component& c)
    {
        auto* peer = c.getPeer();
        if (peer == nullptr)
            return Answer::seen;
        for (const juce::Component* p = &c; p != nullptr; p = p->getParentComponent())
            if (!p->isVisible())
                return Answer::hidden;
        auto& window = windowFor (c, *peer);
        if (window.sight->canBeSeen())
            return Answer::seen;
        // A component asks at every tick, so it is queued once however often it is refused.
        if (std::find (window.waiting.begin(), window.waiting.end(), &c) == window.waiting.end())
            window.waiting.emplace_back (&c);
        return Answer::windowUnseen;
    }

    bool canBeSeenOrSlow (juce::Component& c, juce::Timer& timer, int unseenIntervalMs)
    {
        const auto answer = ask (c);
        if (answer == Answer::windowUnseen)
        {
            // At its own rate: the first tick out of sight, or its owner set it again since.
            const int own = timer.getTimerInterval();
            // With an own interval of 40 ms and an unseen one of 250, the first refused tick
            // records 40 and sets 250. At the next, 250 < 250 fails, so the recorded 40 is not
            // overwritten by the slow rate.
            if (timer.isTimerRunning() && own < unseenIntervalMs)
            {
                forgetSlowed (c);
                slowed.push_back ({&c, &timer, own, unseenIntervalMs});
                timer.startTimer (unseenIntervalMs);
            }
        }
        else
        {
            // Reached for hidden as well as seen, so a timer slowed earlier gets its own rate back
            // in both cases.
            restoreRate (c);
        }
        return answer == Answer::seen;
    }

private:
    struct Window
    {
        juce::ComponentPeer* peer = nullptr;
        void* handle = nullptr;
        std::unique_ptr<ov::platform::WindowSight> sight;
        std::vector<juce::Component*> users;
        // Safe pointers, since a callback run for one waiting component may delete another.
        std::vector<juce::Component::SafePointer<juce::Component>> waiting;
    };

    Window& windowFor (juce::Component& c, juce::ComponentPeer& peer)
    {
        // A window whose peer went (or whose address a new peer took) is dropped.
        dropWhere ([] (const Window& w)
                   {
                       // Validity comes first: the stored peer may already be deleted, and must
                       // not be dereferenced then.
                       return !juce::ComponentPeer::isValidPeer (w.peer) ||
                              w.peer->getNativeHandle() != w.handle;
                   });
        auto* handle = peer.getNativeHandle();
        auto found = std::find_if (windows.begin(), windows.end(),
                                   [&] (const std::unique_ptr<Window>& w)
                                   { return w->peer == &peer && w->handle == handle; });
        Window* window = found != windows.end() ? found->get() : nullptr;
        if (window == nullptr)
        {
            auto made = std::make_unique<Window>();
            window = made.get();
            window->peer = &peer;
            window->handle = handle;
            // The callback captures the record's address, which stays the same when the vector
            // grows because the record is held by unique_ptr.
            window->sight = std::make_unique<ov::platform::WindowSight> (
                handle, [this, window] { seenAgain (window); });
            windows.push_back (std::move (made));
        }
        if (std::find (window->users.begin(), window->users.end(), &c) == window->users.end())
        {
            // It may have moved from another window.
            for (auto& w : windows)
                w->users.erase (std::remove (w->users.begin(), w->users.end(), &c), w->users.end());
            window->users.push_back (&c);
            dropWhere ([] (const Window& w) { return w.users.empty(); });
            c.removeComponentListener (this);
            c.addComponentListener (this);
        }
        return *window;
    }

    void seenAgain (Window* window)
    {
        // Compares addresses only, so a record already dropped is never read through this pointer.
        if (std::none_of (windows.begin(), windows.end(),
                          [window] (const std::unique_ptr<Window>& w) { return w.get() == window; }))
            return;
        // Taken out of the record before the loop, as a callback that asks again may add to the
        // window's waiting list.
        const auto waiting = std::move (window->waiting);
        window->waiting.clear();
        // The window and its sight, whose callback this is, stay while the refreshes run.
        const juce::ScopedValueSetter<bool> keep (refreshing, true);
        for (const auto& c : waiting)
        {
            auto* component = c.getComponent();
            if (component == nullptr)
                continue;
            // Fetched before restoreRate, which erases the entry holding it. A component that was
            // never slowed is refreshed only if it is itself a juce::Timer.
            auto* timer = slowedTimerOf (*component);
            if (timer != nullptr)
                restoreRate (*component);
            else
                timer = dynamic_cast<juce::Timer*> (component);
            if (timer != nullptr && timer->isTimerRunning())
                timer->timerCallback();
        }
    }

    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        forgetSlowed (c);
        for (auto& w : windows)
            w->users.erase (std::remove (w->users.begin(), w->users.end(), &c), w->users.end());
        dropWhere ([] (const Window& w) { return w.users.empty(); });
    }

    template <typename Predicate>
    void dropWhere (Predicate&& drop)
    {
        // Erasing a record destroys its sight, which may be the one calling. Records left here can
        // go at a later call, as the conditions are tested afresh each time.
        if (refreshing)
            return;
        windows.erase (std::remove_if (windows.begin(), windows.end(),
                                       [&] (const std::unique_ptr<Window>& w) { return drop (*w); }),
                       windows.end());
    }

    /** A display's timer ticking slowly while its window is out of sight, and its own interval. */
    struct Slowed
    {
        juce::Component* component = nullptr;
        juce::Timer* timer = nullptr;
        int ownIntervalMs = 0, unseenIntervalMs = 0;
    };

    juce::Timer* slowedTimerOf (const juce::Component& c) const
    {
        for (const auto& s : slowed)
            if (s.component == &c)
                return s.timer;
        return nullptr;
    }

    void restoreRate (const juce::Component& c)
    {
        const auto found = std::find_if (slowed.begin(), slowed.end(),
                                         [&c] (const Slowed& s) { return s.component == &c; });
        if (found == slowed.end())
            return;
        // A timer its owner stopped or set to another rate meanwhile keeps what it was given.
        if (found->timer->isTimerRunning() &&
            found->timer->getTimerInterval() == found->unseenIntervalMs)
            found->timer->startTimer (found->ownIntervalMs);
        slowed.erase (found);
    }

    // Leaves the timer untouched: when the component is being deleted, a timer that is a member of
    // its derived class is already destroyed.
    void forgetSlowed (const juce::Component& c)
    {
        slowed.erase (std::remove_if (slowed.begin(), slowed.end(),
                                      [&c] (const Slowed& s) { return s.component == &c; }),
                      slowed.end());
    }

    std::vector<std::unique_ptr<Window>> windows;
    std::vector<Slowed> slowed;
    bool refreshing = false;
};
} // namespace

bool canBeSeen (juce::Component& c)
{
    return Sights::get().ask (c) == Sights::Answer::seen;
}

bool canBeSeenOrSlow (juce::Component& c, juce::Timer& timer, int unseenIntervalMs)
{
    return Sights::get().canBeSeenOrSlow (c, timer, unseenIntervalMs);
}
} // namespace ov::ui
