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

// Keys typed once a menu has closed on a choice, before its result has run. The result comes a
// message later (and may wait for the window's focus, below), while the keys that come with the
// click or right behind it already reach the opener's window, where nothing wants them: the
// dialog the result shows is not there yet. Held from the moment the menu opens, they are handed
// to the window, in order, once the result has run, and so reach what it gave the keyboard (a
// dialog's name field). While the menu is open its keys go to it, never here.
class KeysAfterChoice : private juce::KeyListener
{
public:
    explicit KeysAfterChoice (juce::Component& opener)
        : window (opener.getTopLevelComponent())
        , receivers (keyReceiversOfWindow (opener))
    {
        for (auto& r : receivers)
            r->addKeyListener (this);
    }

    ~KeysAfterChoice() override { stopHolding(); }

    /** Ends the hold: the keys held go to the window as it got them, once each. */
    void deliver()
    {
        stopHolding();
        for (const auto& key : std::exchange (typed, {}))
            if (auto* peer = window != nullptr ? window->getPeer() : nullptr)
                peer->handleKeyPress (key);
    }

private:
    using juce::KeyListener::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
    {
        // A key the open menu left unused, passed on up from it: not one typed after the choice.
        if (origin != nullptr && origin->isCurrentlyBlockedByAnotherModalComponent())
            return false;
        typed.push_back (key);
        return true;
    }

    void stopHolding()
    {
        for (auto& r : std::exchange (receivers, {}))
            if (auto* component = r.getComponent())
                component->removeKeyListener (this);
    }

    juce::Component::SafePointer<juce::Component> window;
    std::vector<juce::Component::SafePointer<juce::Component>> receivers;
    std::vector<juce::KeyPress> typed;

    JUCE_DECLARE_NON_COPYABLE (KeysAfterChoice)
};

// The window system may have moved its focus off the window for the menu (a host's or a window
// manager's doing). The opener's window gets it back only once the window system answers a
// later request, and JUCE then hands the keyboard to the component that had it before the menu
// opened, over whatever the result has focused since (a dialog's name field). So a result that
// may show such a dialog waits for the focus first: ask for it, then run as soon as JUCE reports
// the keyboard back in the window. A window system that never answers (a host that keeps the
// keyboard) must not swallow the choice: after the bound the result runs anyway, and a dialog it
// shows claims the keyboard however late the answer comes (KeyboardClaim). Keys typed meanwhile
// stay held (KeysAfterChoice) until the result has run, so the bound decides only when the
// result runs. Deletes itself; nothing runs once the opener is gone.
class FocusWait : private juce::FocusChangeListener,
                  private juce::ComponentListener,
                  private juce::Timer
{
public:
    static void runWhenFocused (juce::Component& opener, std::function<void()> then,
                                std::shared_ptr<KeysAfterChoice> keys)
    {
        auto* peer = opener.getPeer();
        if (peer == nullptr || windowHasKeyboard (opener))
        {
            then();
            keys->deliver();
            return;
        }
        auto* wait = new FocusWait (opener, std::move (then), std::move (keys));
        // On some systems the answer comes at once, inside the request.
        peer->grabFocus();
        wait->check();
    }

private:
    FocusWait (juce::Component& c, std::function<void()> f, std::shared_ptr<KeysAfterChoice> k)
        : opener (&c)
        , then (std::move (f))
        , keys (std::move (k))
    {
        c.addComponentListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);
        startTimer (focusWaitTickMs);
    }

    ~FocusWait() override
    {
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
        auto held = std::move (keys);
        delete this;
        run();
        held->deliver();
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

    void componentBeingDeleted (juce::Component&) override { delete this; }

    juce::Component::SafePointer<juce::Component> opener;
    std::function<void()> then;
    std::shared_ptr<KeysAfterChoice> keys;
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
    auto keys = std::make_shared<KeysAfterChoice> (opener);
    // Only a window that had the keyboard before the menu opened gets it handed back later.
    const bool hadKeyboard = windowHasKeyboard (opener);
    menu.showMenuAsync (options,
                        [watch, keys, hadKeyboard, onResult = std::move (onResult)] (int result)
                        {
                            auto* target = watch->get();
                            if (target == nullptr)
                                return;
                            if (!onResult || result == 0 || !hadKeyboard)
                            {
                                if (onResult)
                                    onResult (result);
                                keys->deliver();
                                return;
                            }
                            FocusWait::runWhenFocused (
                                *target, [onResult, result] { onResult (result); }, keys);
                        });
}

} // namespace ov::ui
