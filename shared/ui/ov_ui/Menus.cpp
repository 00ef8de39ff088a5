#include "ov_ui/Menus.h"
#include "ov_ui/Keyboard.h"
#include "ov_ui/LookAndFeel.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace ov::ui
{

namespace
{
// Lives until the menu's result arrives. An editor destroys its look-and-feel right after its
// components: a menu still open from one of them must drop that look-and-feel first.
class OpenerWatch : private juce::ComponentListener
{
public:
    explicit OpenerWatch (juce::Component& c)
        : opener (&c)
    {
        c.addComponentListener (this);
    }

    ~OpenerWatch() override
    {
        if (auto* c = opener.getComponent())
            c->removeComponentListener (this);
    }

    juce::Component* get() const { return opener.getComponent(); }

private:
    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        // Menus are one at a time: the open one is this opener's.
        juce::PopupMenu::dismissAllActiveMenus();
    }

    juce::Component::SafePointer<juce::Component> opener;
};

// A control may carry a look of its own for its face (a strip of chips, say); its menus still
// take the family's.
juce::LookAndFeel& menuLookOf (juce::Component& opener)
{
    for (auto* c = &opener; c != nullptr; c = c->getParentComponent())
        if (auto* kit = dynamic_cast<OrvaneLookAndFeel*> (&c->getLookAndFeel()))
            return *kit;
    return opener.getLookAndFeel();
}

// Whether JUCE has the keyboard somewhere in the component's window.
bool windowHasKeyboard (const juce::Component& c)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && c.getPeer() != nullptr && focused->getPeer() == c.getPeer();
}

int focusWaitTicks = 40;
constexpr int focusWaitTickMs = 10;

// A click on a menu item gives the menu's window the system's focus. The opener's window gets it
// back only once the window system answers a later request, and JUCE then hands the keyboard to
// the component that had it before the menu opened, over whatever the result has focused since
// (a dialog's name field). So a result that may show such a dialog waits for the focus first: ask
// for it, then run as soon as JUCE reports the keyboard back in the window. A window system that
// never answers (a host that keeps the keyboard) must not swallow the choice: after the bound the
// result runs anyway, and a dialog it shows claims the keyboard however late the answer comes
// (KeyboardClaim). Keys that reach the window meanwhile (the user typing the name before the
// dialog shows) are kept and then handed, in order, to whatever the result gave the keyboard, so
// the bound decides only when the result runs. Deletes itself; nothing runs once the opener is
// gone.
class FocusWait : private juce::FocusChangeListener,
                  private juce::ComponentListener,
                  private juce::KeyListener,
                  private juce::Timer
{
public:
    static void runWhenFocused (juce::Component& opener, std::function<void()> then)
    {
        auto* peer = opener.getPeer();
        if (peer == nullptr || windowHasKeyboard (opener))
        {
            then();
            return;
        }
        auto* wait = new FocusWait (opener, std::move (then));
        // On some systems the answer comes at once, inside the request.
        peer->grabFocus();
        wait->check();
    }

private:
    FocusWait (juce::Component& c, std::function<void()> f)
        : opener (&c)
        , then (std::move (f))
    {
        c.addComponentListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);
        receivers = keyReceiversOfWindow (c);
        for (auto& r : receivers)
            r->addKeyListener (this);
        startTimer (focusWaitTickMs);
    }

    ~FocusWait() override
    {
        for (auto& r : receivers)
            if (auto* component = r.getComponent())
                component->removeKeyListener (this);
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        if (opener != nullptr)
            opener->removeComponentListener (this);
    }

    void check()
    {
        if (opener == nullptr)
        {
            delete this;
            return;
        }
        if (windowHasKeyboard (*opener))
            finish();
    }

    void finish()
    {
        auto run = std::move (then);
        auto keys = std::move (typed);
        juce::Component::SafePointer<juce::Component> window (opener->getTopLevelComponent());
        delete this;
        run();
        for (const auto& key : keys)
            if (auto* peer = window != nullptr ? window->getPeer() : nullptr)
                peer->handleKeyPress (key);
    }

    void globalFocusChanged (juce::Component*) override { check(); }

    void timerCallback() override
    {
        if (++ticks < focusWaitTicks)
            return;
        if (opener == nullptr)
            delete this;
        else
            finish();
    }

    using juce::KeyListener::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        typed.push_back (key);
        return true;
    }
    void componentBeingDeleted (juce::Component&) override { delete this; }

    juce::Component::SafePointer<juce::Component> opener;
    std::function<void()> then;
    std::vector<juce::Component::SafePointer<juce::Component>> receivers;
    std::vector<juce::KeyPress> typed;
    int ticks = 0;
};
} // namespace

int setFocusWaitTicks (int ticks)
{
    return std::exchange (focusWaitTicks, std::max (0, ticks));
}

void showPopupMenu (juce::PopupMenu menu, juce::Component& opener, juce::PopupMenu::Options options,
                    std::function<void (int)> onResult)
{
    menu.setLookAndFeel (&menuLookOf (opener));
    if (options.getTargetComponent() == nullptr)
    {
        // withTargetComponent also makes the opener's bounds the target area: an area the caller
        // chose (a 1 x 1 area at the mouse) stays. Options start with an empty area at the mouse.
        const auto area = options.getTargetScreenArea();
        options = options.withTargetComponent (&opener);
        if (!area.isEmpty())
            options = options.withTargetScreenArea (area);
    }

    auto watch = std::make_shared<OpenerWatch> (opener);
    // Only a window that had the keyboard before the menu opened gets it handed back later.
    const bool hadKeyboard = windowHasKeyboard (opener);
    menu.showMenuAsync (options,
                        [watch, hadKeyboard, onResult = std::move (onResult)] (int result)
                        {
                            auto* target = watch->get();
                            if (target == nullptr || !onResult)
                                return;
                            if (result == 0 || !hadKeyboard)
                            {
                                onResult (result);
                                return;
                            }
                            FocusWait::runWhenFocused (*target,
                                                       [onResult, result] { onResult (result); });
                        });
}

} // namespace ov::ui
