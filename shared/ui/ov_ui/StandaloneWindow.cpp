#include "ov_ui/StandaloneWindow.h"

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace ov::ui
{

//==============================================================================
#if JUCE_LINUX || JUCE_BSD
// The window manager reads WM_NORMAL_HINTS. libX11 is loaded the way JUCE loads it, so a plug-in
// module needs no X library to load (a host's scan may run without a display).
class FixedStandaloneWindow::SizeHints
{
public:
    ~SizeHints()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    /** Minimum and maximum size = this size, in physical pixels. */
    void hold (void* nativeWindow, juce::Point<int> size)
    {
        if (!open())
            return;
        const auto w = (::Window) (juce::pointer_sized_uint) nativeWindow;
        auto* hints = allocSizeHints();
        if (hints == nullptr)
            return;
        long supplied = 0;
        if (getNormalHints (display, w, hints, &supplied) == 0)
            hints->flags = 0;
        const bool held = (hints->flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize) &&
                          hints->min_width == size.x && hints->max_width == size.x &&
                          hints->min_height == size.y && hints->max_height == size.y;
        if (!held)
        {
            hints->flags |= PMinSize | PMaxSize;
            hints->min_width = hints->max_width = size.x;
            hints->min_height = hints->max_height = size.y;
            setNormalHints (display, w, hints);
            sync (display, 0);
        }
        xfree (hints);
    }

private:
    bool open()
    {
        if (display != nullptr)
            return true;
        if (tried)
            return false;
        tried = true;
        if (!library.open ("libX11.so.6") || !bind (openDisplay, "XOpenDisplay") ||
            !bind (closeDisplay, "XCloseDisplay") || !bind (allocSizeHints, "XAllocSizeHints") ||
            !bind (getNormalHints, "XGetWMNormalHints") ||
            !bind (setNormalHints, "XSetWMNormalHints") || !bind (sync, "XSync") ||
            !bind (xfree, "XFree"))
            return false;
        display = openDisplay (nullptr);
        return display != nullptr;
    }

    template <typename Function>
    bool bind (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (library.getFunction (name));
        return function != nullptr;
    }

    juce::DynamicLibrary library;
    bool tried = false;
    Display* display = nullptr;
    // The library's own declarations give the types; nothing is linked.
    decltype (&::XOpenDisplay) openDisplay = nullptr;
    decltype (&::XCloseDisplay) closeDisplay = nullptr;
    decltype (&::XAllocSizeHints) allocSizeHints = nullptr;
    decltype (&::XGetWMNormalHints) getNormalHints = nullptr;
    decltype (&::XSetWMNormalHints) setNormalHints = nullptr;
    decltype (&::XSync) sync = nullptr;
    decltype (&::XFree) xfree = nullptr;
};
#else
// Elsewhere a window that is not resizable already refuses the window manager.
class FixedStandaloneWindow::SizeHints
{
public:
    void hold (void*, juce::Point<int>) {}
};
#endif

//==============================================================================
FixedStandaloneWindow::FixedStandaloneWindow (juce::AudioProcessorEditor& e)
    : editor (e)
{
    if (editor.processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        editor.addComponentListener (this);
}

FixedStandaloneWindow::~FixedStandaloneWindow()
{
    stopTimer();
    cancelPendingUpdate();
    editor.removeComponentListener (this);
    if (auto* w = window.getComponent())
        w->removeComponentListener (this);
}

void FixedStandaloneWindow::componentParentHierarchyChanged (juce::Component&)
{
    findWindow();
    triggerAsyncUpdate();
}

void FixedStandaloneWindow::componentMovedOrResized (juce::Component& c, bool, bool)
{
    // A change of the window's bounds by JUCE rewrote its size hints; by the window manager, it
    // gave the window another size.
    if (&c == &editor)
        return;
    if (const auto size = heldSize();
        !size.isOrigin() && c.getWidth() == size.x && c.getHeight() == size.y)
        lastHeldBounds = c.getBounds();
    triggerAsyncUpdate();
}

void FixedStandaloneWindow::componentVisibilityChanged (juce::Component& c)
{
    if (&c != &editor)
        triggerAsyncUpdate();
}

void FixedStandaloneWindow::handleAsyncUpdate()
{
    if (auto* w = window.getComponent(); w != nullptr && w->isResizable())
        w->setResizable (false, false);
    holdSize();
}

void FixedStandaloneWindow::timerCallback()
{
    // JUCE also rewrites the hints without a change of bounds (at a window's first paint), which
    // nothing reports.
    holdSize();
}

void FixedStandaloneWindow::componentBeingDeleted (juce::Component& c)
{
    c.removeComponentListener (this);
}

void FixedStandaloneWindow::findWindow()
{
    auto* top = dynamic_cast<juce::ResizableWindow*> (editor.getTopLevelComponent());
    if (top == window.getComponent())
        return;
    if (auto* old = window.getComponent())
        old->removeComponentListener (this);
    window = top;
    if (top == nullptr)
    {
        stopTimer();
        return;
    }

    // The editor's size, as its constructor set it, is the only one it takes from now on.
    if (fixedBounds.isEmpty())
    {
        fixedBounds = editor.getBounds();
        editor.setResizeLimits (fixedBounds.getWidth(), fixedBounds.getHeight(),
                                fixedBounds.getWidth(), fixedBounds.getHeight());
    }
    // Not made fixed here: the editor is found while the window takes it as its content, before
    // the window has taken its size, and setResizable() lays the content out in the window's
    // bounds of the moment; JUCE's wrapper would then place the window by that size (its centre
    // or a saved position held on the screen), not by the one it takes right after.
    top->addComponentListener (this);
    startTimer (250);
}

juce::Point<int> FixedStandaloneWindow::heldSize() const
{
    auto* w = window.getComponent();
    if (w == nullptr || fixedBounds.isEmpty() || editor.getParentComponent() == nullptr)
        return {};
    // The window around the editor at its own size (below the wrapper's notice, when one shows).
    const auto content = juce::Rectangle<int> (0, 0, editor.getX() + fixedBounds.getWidth(),
                                               editor.getY() + fixedBounds.getHeight());
    const auto outer = w->getContentComponentBorder().addedTo (content);
    return {outer.getWidth(), outer.getHeight()};
}

void FixedStandaloneWindow::holdSize()
{
    auto* w = window.getComponent();
    auto* peer = w != nullptr ? w->getPeer() : nullptr;
    const auto size = heldSize();
    if (peer == nullptr || size.isOrigin())
        return;
    if (w->getWidth() != size.x || w->getHeight() != size.y)
    {
        // Back where the window last had its size. JUCE reads the window's bounds back from the
        // window system when it reports a change, and that can answer before the window manager
        // has carried out JUCE's own move and resize (the window then reads as just made: at
        // the screen's corner); resized where it reads, the window would stay in the corner.
        if (!lastHeldBounds.isEmpty())
            w->setBounds (lastHeldBounds.withSize (size.x, size.y));
        else
            w->setSize (size.x, size.y);
        return; // comes back here once it has
    }
    const auto outer = w->getBounds();
    // JUCE's own requests about the window go through its connection to the X server, and may
    // still wait there. A question that connection must wait for the answer to (is the window
    // minimised?) sends them, and the server carries them out first: the hints set here come
    // after JUCE's.
#if JUCE_LINUX || JUCE_BSD
    juce::ignoreUnused (peer->isMinimised());
#endif
    const auto scale = peer->getPlatformScaleFactor();
    if (sizeHints == nullptr)
        sizeHints = std::make_unique<SizeHints>();
    sizeHints->hold (peer->getNativeHandle(), {juce::roundToInt (outer.getWidth() * scale),
                                               juce::roundToInt (outer.getHeight() * scale)});
}

} // namespace ov::ui
