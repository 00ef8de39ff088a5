/*
 * A button that steps through a list of choices or offers them in a menu, with an explanatory note
 * after a long hover. Clicks, keys, menu results and accessibility actions only report the wanted
 * index through onChange; the shown selection moves when the owner answers with setSelectedIndex.
 * That method and setLocked also refresh a note that is already open. The note is a card placed in
 * the top-level component, so it has to be taken out of there when the pointer leaves, the mouse
 * is pressed or the button is destroyed.
 */
#include "ov_ui/CycleButton.h"
#include "ov_ui/LookAndFeel.h"
#include "ov_ui/Menus.h"

#include <cmath>

namespace ov::ui
{

CycleButton::CycleButton (juce::String nameToUse, std::vector<Choice> choicesToUse)
    : choices (std::move (choicesToUse))
    , name (std::move (nameToUse))
{
    setWantsKeyboardFocus (true);
    setTitle (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    updateTitle();
}

// The card is a child of the top-level component, not of this button, so it is detached there
// before it is destroyed.
CycleButton::~CycleButton()
{
    stopTimer();
    hideCard();
    card.reset();
}

juce::String CycleButton::currentLabel() const
{
    return juce::isPositiveAndBelow (selectedIndex, (int) choices.size())
               ? choices[(size_t) selectedIndex].label
               : juce::String();
}

// Does not call onChange, so an owner may call it from its onChange handler without a loop. An
// index outside the list is ignored, but a choice that is not enabled can be set from here.
void CycleButton::setSelectedIndex (int index)
{
    if (!juce::isPositiveAndBelow (index, (int) choices.size()) || index == selectedIndex)
        return;
    selectedIndex = index;
    updateTitle();
    updateHoverNote();
    repaint();
}

void CycleButton::setLocked (bool shouldBeLocked, juce::String note)
{
    if (shouldBeLocked == locked && note == lockedNote)
        return;
    locked = shouldBeLocked;
    lockedNote = std::move (note);
    updateHoverNote();
    repaint();
}

// Looks for the next enabled choice and wraps at the end: with four choices, 2 selected and 3
// disabled, it tries 3, then 0, and reports 0. If no other choice is enabled it reports nothing.
void CycleButton::selectNext()
{
    if (locked || choices.empty())
        return;
    const int n = (int) choices.size();
    for (int k = 1; k <= n; ++k)
    {
        const int i = (selectedIndex + k) % n;
        if (i != selectedIndex && choices[(size_t) i].enabled)
        {
            if (onChange)
                onChange (i);
            return;
        }
    }
}

juce::PopupMenu CycleButton::buildMenu() const
{
    juce::PopupMenu menu;
    for (size_t i = 0; i < choices.size(); ++i)
    {
        const auto& c = choices[i];
        // A header appears where the section differs from the previous choice, so choices of one
        // section must stand together or their header is repeated.
        if (c.section.isNotEmpty() && (i == 0 || c.section != choices[i - 1].section))
            menu.addSectionHeader (c.section);
        // A disabled button offers nothing from its menu either.
        menu.addItem ((int) i + 1, c.menuLabel.isNotEmpty() ? c.menuLabel : c.label,
                      c.enabled && !locked && isEnabled(), (int) i == selectedIndex);
    }
    return menu;
}

// Item ids are the index plus 1, because a menu returns 0 when it is dismissed. The state is
// tested again since it may have changed while the menu was open. Picking the current choice is
// reported too, unlike in selectNext.
void CycleButton::handleMenuResult (int result)
{
    if (result == 0 || locked || !isEnabled())
        return;
    const int index = result - 1;
    if (!juce::isPositiveAndBelow (index, (int) choices.size()) || !choices[(size_t) index].enabled)
        return;
    if (onChange)
        onChange (index);
}

void CycleButton::showMenu()
{
    if (locked || !isEnabled())
        return;
    hideCard();
    showPopupMenu (buildMenu(), *this, juce::PopupMenu::Options().withMinimumWidth (getWidth()),
                   [this] (int result) { handleMenuResult (result); });
}

// The title stays the plain name; the description carries name and choice, and screen readers are
// told that the value changed.
void CycleButton::updateTitle()
{
    setDescription (name + ": " + currentLabel());
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

juce::String CycleButton::getHoverText() const
{
    // The lock's note takes precedence, but a lock without a note still shows the description of
    // the choice.
    if (locked && lockedNote.isNotEmpty())
        return lockedNote;
    return juce::isPositiveAndBelow (selectedIndex, (int) choices.size())
               ? choices[(size_t) selectedIndex].description
               : juce::String();
}

// Acts only on a visible card, so a change of selection never opens one. Calling timerCallback
// directly rebuilds text, size and position without the waiting time.
void CycleButton::updateHoverNote()
{
    if (card == nullptr || !card->isVisible())
        return;
    if (getHoverText().isNotEmpty())
        timerCallback();
    else
        hideCard();
}

// Keeps the card object for the next hover; it may be called with no card or with one that is
// already detached.
void CycleButton::hideCard()
{
    if (card == nullptr)
        return;
    if (auto* parent = card->getParentComponent())
        parent->removeChildComponent (card.get());
    card->setVisible (false);
}

void CycleButton::timerCallback()
{
    // Makes the timer fire once per hover.
    stopTimer();
    const auto text = getHoverText();
    auto* top = getTopLevelComponent();
    // When the button is itself the top-level component there is no parent to hold the card.
    if (text.isEmpty() || top == this)
        return;

    if (card == nullptr)
        card = std::make_unique<HoverNoteCard>();

    const auto b = top->getLocalArea (this, getLocalBounds());
    HoverNote note;
    note.body = text;
    const auto layout = layoutHoverNote (note);

    // Aligns the note with the button's left edge, then keeps it inside the window: at 300 in a
    // width of 400, a note of 200 moves to 200. A note wider than the window starts at 0.
    const int cardX =
        b.getX() < 0 ? 0 : std::min (b.getX(), std::max (top->getWidth() - layout.width, 0));
    // Goes above when the note and its gap of 8 do not fit below: bottom 280 + 8 + 60 exceeds a
    // height of 300.
    const bool above = b.getBottom() + 8 + layout.height > top->getHeight();

    card->note = note;
    card->pointer.above = above;
    // The middle of the button measured from the note's left edge, so the pointer still aims at
    // the button after a shift: 80 / 2 + 300 - 200 = 140.
    card->pointer.x = (float) (b.getWidth() / 2 + b.getX() - cardX);
    card->layout = layout;
    // Adds a margin of 14 on each side, which the position below takes off again. Bottom - 6 + 14
    // gives the gap of 8 under the button, and the -22 gives the same gap above it.
    card->setSize (layout.width + 28, layout.height + 28);
    card->repaint();
    card->setTopLeftPosition (cardX - 14,
                              above ? b.getY() - layout.height - 22 : b.getBottom() - 6);

    top->addAndMakeVisible (card.get());
    card->toFront (false);
}

//==============================================================================
void CycleButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    startTimer (2000);
    repaint();
}

void CycleButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    stopTimer();
    hideCard();
    repaint();
}

void CycleButton::mouseDown (const juce::MouseEvent& e)
{
    // Any press cancels the note, even on a locked or disabled button, and the timer starts again
    // only when the pointer next enters.
    stopTimer();
    hideCard();

    // JUCE delivers clicks to disabled components: a disabled button ignores them all.
    if (!isEnabled())
        return;

    if (locked)
    {
        if (e.mods.isRightButtonDown())
            showMenu();
        return;
    }

    // The last 18 pixels, where the arrow is drawn, open the menu: from x = 102 in a width of 120.
    // The rest steps on.
    if (e.mods.isRightButtonDown() || e.x >= getWidth() - 18)
        showMenu();
    else
        selectNext();
}

bool CycleButton::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::spaceKey || code == juce::KeyPress::returnKey)
    {
        selectNext();
        // The key counts as handled even when a lock or a lack of enabled choices kept selectNext
        // from reporting anything.
        return true;
    }
    if (code == juce::KeyPress::downKey)
    {
        showMenu();
        return true;
    }
    return false;
}

// A plain component is not repainted on focus changes; the ring must come and go.
void CycleButton::focusGained (FocusChangeType)
{
    repaint();
}

void CycleButton::focusLost (FocusChangeType)
{
    repaint();
}

void CycleButton::paint (juce::Graphics& g)
{
    // These colours serve when the look-and-feel is of another class.
    juce::Colour fill (0xff1b2120), outline (0xff343c39), valueText (0xfff2f0e9),
        nameText (0xffb1b7b3), accent (0xff73ded5), ring (0xff3ac8bd);
    if (auto* lf = dynamic_cast<OrvaneLookAndFeel*> (&getLookAndFeel()))
    {
        fill = lf->panelColour;
        outline = lf->outlineColour;
        valueText = lf->textColour;
        nameText = lf->mutedTextColour;
        accent = lf->accentBrightColour;
        ring = lf->accentColour;
    }

    const float a = (locked || !isEnabled()) ? 0.45f : 1.0f;
    // The same focus ring as the kit's buttons, in the room the face leaves inside the bounds.
    const auto r = faceArea (*this);
    g.setColour (fill.withMultipliedAlpha (a));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour ((hovered && !locked ? accent : outline).withMultipliedAlpha (a));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
    drawFocusRing (g, *this, r, ring, 8.0f);

    const int x = 0, y = 0, h = getHeight();
    // Takes 8 off at each side and 12 for the arrow. A width of 120 leaves 92 for text, of which
    // the name gets at most 46, so a long name cannot push out the value.
    const int iw = std::max (getWidth() - 16, 0);
    const int cw = std::min (iw, 12);
    const int tw = iw - cw;

    const auto nameFont = monoFont (9.5f).withExtraKerningFactor (0.12f);
    const auto upper = name.toUpperCase();
    const int nameW =
        std::min ((int) std::ceil (nameFont.getStringWidthFloat (upper)) + 10, tw / 2);
    g.setFont (nameFont);
    g.setColour (nameText.withMultipliedAlpha (a));
    g.drawText (upper, juce::Rectangle<int> (x + 8, y, nameW, h), juce::Justification::centredLeft,
                false);

    g.setFont (sansFont (13.0f, true));
    g.setColour (valueText.withMultipliedAlpha (a));
    g.drawText (currentLabel(), juce::Rectangle<int> (x + 8 + nameW, y, tw - nameW, h),
                juce::Justification::centredLeft, true);

    const float cx = (float) (x + 8 + tw) + (float) cw / 2.0f;
    const float cy = (float) y + (float) h / 2.0f;
    juce::Path tri;
    tri.addTriangle (cx - 4.0f, cy - 2.0f, cx + 4.0f, cy - 2.0f, cx, cy + 3.0f);
    g.setColour ((locked ? nameText : accent).withMultipliedAlpha (a));
    g.fillPath (tri);
}

//==============================================================================
namespace
{
// Gives screen readers the label of the current choice, looked up at each request so it follows
// the selection. It is read-only, so the setter does nothing.
class ChoiceValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit ChoiceValue (CycleButton& b)
        : button (b)
    {
    }
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override
    {
        const int i = button.getSelectedIndex();
        return juce::isPositiveAndBelow (i, (int) button.choices.size())
                   ? button.choices[(size_t) i].label
                   : juce::String();
    }
    void setValueAsString (const juce::String&) override {}

private:
    CycleButton& button;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> CycleButton::createAccessibilityHandler()
{
    juce::AccessibilityActions actions;
    actions.addAction (juce::AccessibilityActionType::press,
                       [this]
                       {
                           // selectNext tests the lock but not the enabled state, so that check
                           // belongs here.
                           if (isEnabled())
                               selectNext();
                       });
    actions.addAction (juce::AccessibilityActionType::showMenu,
                       [this]
                       {
                           if (isEnabled())
                               showMenu();
                       });
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button, std::move (actions),
        juce::AccessibilityHandler::Interfaces{std::make_unique<ChoiceValue> (*this)});
}

} // namespace ov::ui
