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

    bool canBeSeen (juce::Component& c)
    {
        auto* peer = c.getPeer();
        if (peer == nullptr)
            return true;
        for (const juce::Component* p = &c; p != nullptr; p = p->getParentComponent())
            if (!p->isVisible())
                return false;
        auto& window = windowFor (c, *peer);
        if (window.sight->canBeSeen())
            return true;
        if (std::find (window.waiting.begin(), window.waiting.end(), &c) == window.waiting.end())
            window.waiting.emplace_back (&c);
        return false;
    }

private:
    struct Window
    {
        juce::ComponentPeer* peer = nullptr;
        void* handle = nullptr;
        std::unique_ptr<ov::platform::WindowSight> sight;
        std::vector<juce::Component*> users;
        std::vector<juce::Component::SafePointer<juce::Component>> waiting;
    };

    Window& windowFor (juce::Component& c, juce::ComponentPeer& peer)
    {
        // A window whose peer went (or whose address a new peer took) is dropped.
        dropWhere ([] (const Window& w)
                   {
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
        if (std::none_of (windows.begin(), windows.end(),
                          [window] (const std::unique_ptr<Window>& w) { return w.get() == window; }))
            return;
        const auto waiting = std::move (window->waiting);
        window->waiting.clear();
        // The window and its sight, whose callback this is, stay while the refreshes run.
        const juce::ScopedValueSetter<bool> keep (refreshing, true);
        for (const auto& c : waiting)
            if (auto* timer = dynamic_cast<juce::Timer*> (c.getComponent()))
                if (timer->isTimerRunning())
                    timer->timerCallback();
    }

    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        for (auto& w : windows)
            w->users.erase (std::remove (w->users.begin(), w->users.end(), &c), w->users.end());
        dropWhere ([] (const Window& w) { return w.users.empty(); });
    }

    template <typename Predicate>
    void dropWhere (Predicate&& drop)
    {
        if (refreshing)
            return;
        windows.erase (std::remove_if (windows.begin(), windows.end(),
                                       [&] (const std::unique_ptr<Window>& w) { return drop (*w); }),
                       windows.end());
    }

    std::vector<std::unique_ptr<Window>> windows;
    bool refreshing = false;
};
} // namespace

bool canBeSeen (juce::Component& c)
{
    return Sights::get().canBeSeen (c);
}
} // namespace ov::ui
