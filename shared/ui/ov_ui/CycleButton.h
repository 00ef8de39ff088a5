#pragma once

// A small button that shows a parameter's name and current choice: a click steps to the next
// choice, a right-click, the arrow zone or Down opens the list as a menu.

#include "ov_ui/HoverNote.h"

#include <functional>
#include <memory>
#include <vector>

namespace ov::ui
{

class CycleButton : public juce::Component, private juce::Timer
{
public:
    struct Choice
    {
        juce::String label;
        juce::String description; // hover-note text; empty: no card
        bool enabled = true;
        juce::String section;   // menu section header, inserted where it changes
        juce::String menuLabel; // menu text when non-empty
    };

    CycleButton (juce::String name, std::vector<Choice> choices);
    ~CycleButton() override;

    /** Called with the index the user picked. The button never selects by itself: the owner
        writes its parameter and calls setSelectedIndex. */
    std::function<void (int)> onChange;

    std::vector<Choice> choices;

    void setSelectedIndex (int index);
    int getSelectedIndex() const { return selectedIndex; }

    /** While locked nothing can be picked and the hover card shows the note (when non-empty). */
    void setLocked (bool shouldBeLocked, juce::String note);
    bool isLocked() const { return locked; }

    void selectNext();
    void showMenu();
    juce::PopupMenu buildMenu() const;

    /** What the menu's result callback does with a result (0: dismissed). */
    void handleMenuResult (int result);

    /** The hover card, once shown; null before. */
    HoverNoteCard* getCard() const { return card.get(); }

    /** Shows the hover card now (what the 2 s rest does). */
    void showCard() { timerCallback(); }

    juce::String getHoverText() const;

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void timerCallback() override;
    void updateTitle();
    void updateHoverNote();
    void hideCard();
    juce::String currentLabel() const;

    juce::String name;
    int selectedIndex = 0;
    bool locked = false;
    bool hovered = false;
    juce::String lockedNote;
    std::unique_ptr<HoverNoteCard> card;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CycleButton)
};

} // namespace ov::ui
