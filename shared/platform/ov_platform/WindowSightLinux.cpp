#include "ov_platform/WindowSight.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace ov::platform
{
// The X server tells a client that asks (VisibilityChangeMask) when a window becomes covered
// whole and when it shows again, but nothing when it stops being viewable (minimised, another
// desktop, an unmapped parent): that is asked as a round trip, ten times a second while it shows.
// Its return comes as a visibility event too, which wakes the message thread at once; the
// question is asked twice a second while it does not show only in case the answer and an event
// that came before it were taken in the wrong order. The requests go on a connection of our own, so JUCE's
// event handling never sees them; libX11 is loaded as JUCE loads it, nothing is linked.
struct WindowSight::State
{
    ::Window window = 0;
    std::function<void()> onSeenAgain;
    bool viewable = true, covered = false;
    juce::uint32 askedAt = 0;
    bool asked = false;

    bool seen() const { return viewable && !covered; }
};

namespace
{
// Milliseconds between two questions while the window shows, and while it does not.
constexpr juce::uint32 askEveryWhileSeen = 100, askEveryWhileHidden = 500;

class Connection
{
public:
    static Connection& get()
    {
        static Connection connection;
        return connection;
    }

    bool add (WindowSight::State& s)
    {
        if (!open())
            return false;
        selectInput (display, s.window, VisibilityChangeMask | StructureNotifyMask);
        sights.push_back (&s);
        if (sights.size() == 1)
            juce::LinuxEventLoop::registerFdCallback (connectionNumber (display),
                                                      [this] (int) { drain(); });
        return true;
    }

    void remove (WindowSight::State& s)
    {
        const auto before = sights.size();
        sights.erase (std::remove (sights.begin(), sights.end(), &s), sights.end());
        // The window keeps our selection while it lives (it may be gone already): events for it
        // are passed over until the connection closes.
        if (display == nullptr || sights.size() == before || !sights.empty())
            return;
        // Nothing of ours stays behind a plug-in that may be unloaded next.
        juce::LinuxEventLoop::unregisterFdCallback (connectionNumber (display));
        closeDisplay (display);
        display = nullptr;
        const auto current = setErrorHandler (previousErrorHandler);
        if (current != &Connection::onError)
            setErrorHandler (current); // another handler came after ours: it stays
    }

    /** Whether the window is viewable, as a round trip; true when the server cannot say. */
    bool askViewable (const WindowSight::State& s)
    {
        XWindowAttributes attributes{};
        const bool known = getWindowAttributes (display, s.window, &attributes) != 0;
        return !known || attributes.map_state == IsViewable;
    }

    /** Takes every event that arrived; a window seen again is told once all are in. */
    void drain()
    {
        // A window seen again runs its refresh, which asks again: that call takes nothing.
        if (display == nullptr || draining)
            return;
        const juce::ScopedValueSetter<bool> inDrain (draining, true);
        std::vector<WindowSight::State*> wasHidden;
        for (auto* s : sights)
            if (!s->seen())
                wasHidden.push_back (s);
        while (pending (display) > 0)
        {
            XEvent event{};
            nextEvent (display, &event);
            for (auto* s : sights)
            {
                if (event.xany.window != s->window)
                    continue;
                if (event.type == VisibilityNotify)
                {
                    // Sent only while the window is viewable.
                    s->viewable = true;
                    s->covered = event.xvisibility.state == VisibilityFullyObscured;
                }
                else if (event.type == UnmapNotify || event.type == DestroyNotify)
                {
                    s->viewable = false;
                }
            }
        }
        for (auto* s : wasHidden)
            if (std::find (sights.begin(), sights.end(), s) != sights.end() && s->seen() &&
                s->onSeenAgain)
                s->onSeenAgain();
    }

private:
    Connection() = default;

    bool open()
    {
        if (display != nullptr)
            return true;
        if (library.getNativeHandle() == nullptr &&
            (!library.open ("libX11.so.6") || !bind (openDisplay, "XOpenDisplay") ||
             !bind (closeDisplay, "XCloseDisplay") || !bind (selectInput, "XSelectInput") ||
             !bind (pending, "XPending") || !bind (nextEvent, "XNextEvent") ||
             !bind (getWindowAttributes, "XGetWindowAttributes") ||
             !bind (connectionNumber, "XConnectionNumber") ||
             !bind (setErrorHandler, "XSetErrorHandler")))
        {
            library.close();
            return false;
        }
        display = openDisplay (nullptr);
        if (display == nullptr)
            return false;
        // A window can go at any time (a host closes its window around an editor): the errors
        // our requests then get are ours to ignore, where Xlib's own handler would end the
        // process. Other connections' errors go where they went.
        previousErrorHandler = setErrorHandler (&Connection::onError);
        return true;
    }

    static int onError (Display* d, XErrorEvent* e)
    {
        auto& c = get();
        if (d == c.display)
            return 0;
        return c.previousErrorHandler != nullptr ? c.previousErrorHandler (d, e) : 0;
    }

    template <typename Function>
    bool bind (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (library.getFunction (name));
        return function != nullptr;
    }

    juce::DynamicLibrary library;
    Display* display = nullptr;
    bool draining = false;
    std::vector<WindowSight::State*> sights;
    // The library's own declarations give the types.
    decltype (&::XOpenDisplay) openDisplay = nullptr;
    decltype (&::XCloseDisplay) closeDisplay = nullptr;
    decltype (&::XSelectInput) selectInput = nullptr;
    decltype (&::XPending) pending = nullptr;
    decltype (&::XNextEvent) nextEvent = nullptr;
    decltype (&::XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype (&::XConnectionNumber) connectionNumber = nullptr;
    decltype (&::XSetErrorHandler) setErrorHandler = nullptr;
    XErrorHandler previousErrorHandler = nullptr;
};
} // namespace

WindowSight::WindowSight (void* nativeWindow, std::function<void()> onSeenAgain)
    : state (std::make_unique<State>())
{
    state->window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (nativeWindow);
    state->onSeenAgain = std::move (onSeenAgain);
    if (state->window == 0 || !Connection::get().add (*state))
        state->window = 0;
}

WindowSight::~WindowSight()
{
    if (state->window != 0)
        Connection::get().remove (*state);
}

bool WindowSight::canBeSeen()
{
    if (state->window == 0)
        return true;
    // Events arrive through the connection's own callback; between questions this costs nothing.
    auto& connection = Connection::get();
    const auto now = juce::Time::getMillisecondCounter();
    if (!state->asked ||
        now - state->askedAt >= (state->viewable ? askEveryWhileSeen : askEveryWhileHidden))
    {
        state->viewable = connection.askViewable (*state);
        state->askedAt = now;
        state->asked = true;
        connection.drain(); // events that came in with the answer
    }
    return state->seen();
}
} // namespace ov::platform
