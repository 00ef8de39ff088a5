#include "ov_ui/Keyboard.h"

#include <functional>

namespace ov::ui
{

namespace
{
class PassUpTraverser : public juce::KeyboardFocusTraverser
{
public:
    explicit PassUpTraverser (juce::Component& c)
        : container (&c)
    {
    }

    // JUCE asks this only when the component it was asked to focus cannot take the keyboard
    // itself; with no answer here it asks the component's parent next.
    juce::Component* getDefaultComponent (juce::Component* parent) override
    {
        auto* c = container.getComponent();
        if (parent != nullptr && c != nullptr && (parent == c || c->isParentOf (parent)))
            return nullptr;
        return juce::KeyboardFocusTraverser::getDefaultComponent (parent);
    }

private:
    juce::Component::SafePointer<juce::Component> container;
};
} // namespace

std::unique_ptr<juce::ComponentTraverser> passKeyboardUp (juce::Component& container)
{
    return std::make_unique<PassUpTraverser> (container);
}

// The keyboard can only be handed to a component that wants it (JUCE restores it to one, or
// passes it to the first one), and keys go to the window itself while nothing has it.
std::vector<juce::Component::SafePointer<juce::Component>>
keyReceiversOfWindow (juce::Component& inWindow, const juce::Component* except)
{
    std::vector<juce::Component::SafePointer<juce::Component>> found;
    auto* top = inWindow.getTopLevelComponent();
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (except != nullptr && (&c == except || except->isParentOf (&c)))
            return;
        if (&c == top || c.getWantsKeyboardFocus())
            found.emplace_back (&c);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (*top);
    return found;
}

//==============================================================================
KeyboardHome::~KeyboardHome()
{
    setHome (nullptr);
}

void KeyboardHome::setHome (juce::Component* newHome)
{
    if (newHome == home.getComponent())
        return;
    if (home == nullptr && newHome != nullptr)
        juce::Desktop::getInstance().addFocusChangeListener (this);
    else if (home != nullptr && newHome == nullptr)
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    home = newHome;
}

void KeyboardHome::globalFocusChanged (juce::Component* focused)
{
    // Nothing has the keyboard while the window has the system's focus: it was dropped, not
    // taken by another window.
    auto* h = home.getComponent();
    if (focused != nullptr || h == nullptr || !h->isShowing() || !h->getWantsKeyboardFocus())
        return;
    if (auto* peer = h->getPeer(); peer != nullptr && peer->isFocused())
        h->grabKeyboardFocus();
}

//==============================================================================
KeyboardClaim::~KeyboardClaim()
{
    release();
}

void KeyboardClaim::claim (juce::Component& newTarget, juce::Component& newScope)
{
    release();
    target = &newTarget;
    scope = &newScope;
    juce::Desktop::getInstance().addFocusChangeListener (this);
    listened = keyReceiversOfWindow (newTarget, &newScope);
    for (auto& c : listened)
        c->addKeyListener (this);
    takeBack();
}

void KeyboardClaim::release()
{
    if (target == nullptr && scope == nullptr)
        return;
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    stopListeningToKeys();
    target = nullptr;
    scope = nullptr;
}

bool KeyboardClaim::outsideScope (const juce::Component* c) const
{
    return c != nullptr && scope != nullptr && c != scope.getComponent() && !scope->isParentOf (c);
}

void KeyboardClaim::takeBack()
{
    if (target != nullptr && target->isShowing() && !target->hasKeyboardFocus (false))
        target->grabKeyboardFocus();
}

void KeyboardClaim::stopListeningToKeys()
{
    for (auto& c : listened)
        if (auto* component = c.getComponent())
            component->removeKeyListener (this);
    listened.clear();
}

void KeyboardClaim::globalFocusChanged (juce::Component* focused)
{
    if (target == nullptr || !target->isShowing())
        return;
    if (focused != nullptr && focused->getPeer() == target->getPeer() && outsideScope (focused))
        takeBack();
}

bool KeyboardClaim::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // Only a key that went to the wrong place: one the dialog left unused passes on as usual.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (delivering || target == nullptr || !target->isShowing() || !outsideScope (origin) ||
        (focused != nullptr && !outsideScope (focused)))
        return false;
    const juce::ScopedValueSetter<bool> guard (delivering, true);
    takeBack();
    if (auto* peer = target->getPeer(); peer != nullptr && target->hasKeyboardFocus (false))
    {
        peer->handleKeyPress (key);
        return true;
    }
    // The window system has not given the window its focus yet: the key goes to the claimed
    // component and its parents inside the dialog, as the window would deliver it.
    for (auto* c = target.getComponent(); c != nullptr; c = c->getParentComponent())
    {
        if (c->keyPressed (key))
            break;
        if (c == scope.getComponent())
            break;
    }
    return true;
}

} // namespace ov::ui
