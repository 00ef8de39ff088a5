#include "ov_ui/Menus.h"
#include "ov_ui/LookAndFeel.h"

#include <memory>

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
} // namespace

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
    menu.showMenuAsync (options,
                        [watch, onResult = std::move (onResult)] (int result)
                        {
                            if (watch->get() != nullptr && onResult)
                                onResult (result);
                        });
}

} // namespace ov::ui
