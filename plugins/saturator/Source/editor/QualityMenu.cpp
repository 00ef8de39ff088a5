// The footer's quality button and its menu.

#include "editor/EditorText.h"
#include "editor/PluginEditor.h"

#include <ov_ui/Menus.h>

#include <algorithm>

using QualityMenu = OrvaneSaturatorEditor::QualityMenu;

QualityMenu::QualityMenu (ov::ui::OrvaneLookAndFeel& lf)
    : juce::Button ("Quality")
    , lookAndFeel (&lf)
{
    // The click fires on press, so clicked() opens the menu before the mouse button is released.
    setTriggeredOnMouseDown (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle ("Quality");
    setDescription ("Quality: " + ovsat::qualityMenuText (0));
}

void QualityMenu::setQuality (int newCurrent, int newMinimum)
{
    // Both indices are held to 0..2 separately, so current may lie below minimum: with current 0
    // and minimum 1 the menu shows its first entry ticked but disabled.
    current = std::clamp (newCurrent, 0, 2);
    minimum = std::clamp (newMinimum, 0, 2);
    setDescription ("Quality: " + ovsat::qualityMenuText (current));
    // The value interface reads the field current when asked, so that field must be set before
    // this event goes out.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    repaint();
}

juce::PopupMenu QualityMenu::buildMenu() const
{
    juce::PopupMenu menu;
    // Item ids are the index plus one because JUCE returns 0 for a dismissed menu. With minimum 1,
    // id 1 is greyed out while ids 2 and 3 can be chosen.
    for (int i = 0; i < 3; ++i)
        menu.addItem (i + 1, ovsat::qualityMenuText (i), i >= minimum, i == current);
    return menu;
}

void QualityMenu::showMenu()
{
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withMinimumWidth (getWidth())
                             .withParentComponent (getTopLevelComponent());
    // The result comes through a callback, and the button may be deleted before it runs; the
    // SafePointer then yields null and the result is dropped.
    ov::ui::showPopupMenu (buildMenu(), *this, options,
                           [safe = juce::Component::SafePointer<QualityMenu> (this)] (int result)
                           {
                               if (auto* menu = safe.getComponent())
                                   menu->handleMenuResult (result);
                           });
}

void QualityMenu::handleMenuResult (int result)
{
    // The minimum may have risen while the menu was open.
    const int index = result - 1;
    // Result 2 becomes index 1, which passes with minimum 1 and is refused with minimum 2.
    if (result == 0 || index < minimum || index > 2)
        return;
    // The field current stays as it is here; the button shows the new choice only once setQuality
    // is called with it.
    if (onSelect)
        onSelect (index);
}

bool QualityMenu::keyPressed (const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    const int code = key.getKeyCode();
    // Held with Shift, Ctrl or Alt, these keys go to the base class instead.
    if ((code == juce::KeyPress::spaceKey || code == juce::KeyPress::returnKey ||
         code == juce::KeyPress::downKey) &&
        !m.isShiftDown() && !m.isCtrlDown() && !m.isAltDown())
    {
        showMenu();
        return true;
    }
    return juce::Button::keyPressed (key);
}

void QualityMenu::clicked()
{
    showMenu();
}

std::unique_ptr<juce::AccessibilityHandler> QualityMenu::createAccessibilityHandler()
{
    // Read-only view of the choice for screen readers; a new quality can only be picked through
    // the menu.
    class Value : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit Value (QualityMenu& m)
            : menu (m)
        {
        }
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override
        {
            return ovsat::qualityMenuText (menu.current);
        }
        void setValueAsString (const juce::String&) override {}

    private:
        QualityMenu& menu;
    };

    // Accessibility actions call this directly rather than through a click, so the enabled state
    // is checked here.
    const auto open = [this]
    {
        if (isEnabled())
            showMenu();
    };
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::comboBox,
        juce::AccessibilityActions()
            .addAction (juce::AccessibilityActionType::press, open)
            .addAction (juce::AccessibilityActionType::showMenu, open),
        juce::AccessibilityHandler::Interfaces{std::make_unique<Value> (*this)});
}

void QualityMenu::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto& p = *ov::ui::activePalette;
    const auto bounds = getLocalBounds();
    const auto r = bounds.toFloat().reduced (0.5f);
    g.setColour (lookAndFeel != nullptr ? lookAndFeel->fieldColour : p.field);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (highlighted ? p.accentBright : p.outline);
    g.drawRoundedRectangle (r, 6.0f, hasKeyboardFocus (false) ? 1.6f : 1.0f);

    // The min calls keep narrow buttons from giving negative widths. At width 100 the insets leave
    // 80, the arrow takes 12, and caption and label share 68.
    auto inner = bounds.reduced (std::min (10, bounds.getWidth() / 2), 0);
    const auto arrow = inner.removeFromRight (std::min (12, inner.getWidth()));

    auto caption = ov::ui::monoFont (9.5f);
    caption.setExtraKerningFactor (0.12f);
    const int captionWidth =
        std::min ((int) std::ceil (caption.getStringWidthFloat ("QUALITY")) + 10, inner.getWidth());
    g.setColour (p.textMuted);
    g.setFont (caption);
    g.drawText ("QUALITY", inner.removeFromLeft (captionWidth), juce::Justification::centredLeft,
                false);

    g.setColour (p.text);
    g.setFont (ov::ui::sansFont (12.0f, true));
    // The label gets what the caption leaves and is shortened with an ellipsis if it doesn't fit.
    g.drawText (ovsat::qualityLabel (current), inner, juce::Justification::centredLeft, true);

    const auto c = arrow.toFloat().getCentre();
    juce::Path triangle;
    triangle.addTriangle (c.x - 4.0f, c.y - 2.0f, c.x + 4.0f, c.y - 2.0f, c.x, c.y + 3.0f);
    g.setColour (p.accentBright);
    g.fillPath (triangle);
}
