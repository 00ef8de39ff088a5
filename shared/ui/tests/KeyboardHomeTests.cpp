// Where JUCE hands the keyboard when nobody chose: a click on a control that cannot take it, a
// control that holds it greying out or hiding. In a real window, as a user's clicks arrive.

#include "KeyboardHelpers.h"
#include "ov_ui/Keyboard.h"

namespace
{
using namespace ov::ui::test;

const juce::Colour homeColour (0xff183028);

// A row of controls in a container of its own, as the header holds the preset box's arrows
// and the undo buttons.
struct ControlRow : juce::Component
{
    ControlRow()
    {
        for (auto* b : {&first, &second})
            addAndMakeVisible (*b);
        plain.setWantsKeyboardFocus (false); // as Undo and Redo
        addAndMakeVisible (plain);
    }

    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return ov::ui::passKeyboardUp (*this);
    }

    void resized() override
    {
        first.setBounds (0, 0, 60, 30);
        second.setBounds (70, 0, 60, 30);
        plain.setBounds (140, 0, 60, 30);
    }

    juce::TextButton first{"<"}, second{">"}, plain{"Undo"};
};

// The editor: it wants the keyboard; its own controls sit in a panel.
struct Home : juce::Component
{
    Home()
    {
        setWantsKeyboardFocus (true);
        row.setBounds (10, 10, 200, 30);
        addAndMakeVisible (row);
        panel.setBounds (10, 60, 200, 40);
        addAndMakeVisible (panel);
        panel.addAndMakeVisible (chip);
        panel.addAndMakeVisible (otherChip);
        chip.setBounds (0, 0, 60, 30);
        otherChip.setBounds (70, 0, 60, 30);
        setSize (300, 140);
        keyboardHome.setHome (this);
    }

    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return ov::ui::passKeyboardUp (*this);
    }

    void paint (juce::Graphics& g) override { g.fillAll (homeColour); }

    ov::ui::KeyboardHome keyboardHome;
    ControlRow row;
    juce::Component panel; // an editor's own group, with no traverser of its own
    juce::TextButton chip{"+"}, otherChip{"-"};
};

TEST (KeyboardHome, NoControlGetsTheKeyboardUnasked)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    Home home;
    ov::testing::HostWindow window (home); // as a host's window holds an editor
    ASSERT_TRUE (ov::testing::showInWindow (window, homeColour));
    ASSERT_TRUE (ov::testing::focusWindow (window));
    settleFocus (window);

    // A click on the control that cannot take the keyboard: the editor takes it, not "<".
    click (home.row.plain);
    EXPECT_TRUE (home.hasKeyboardFocus (false)) << focusOwner();

    // A clicked control keeps it; greyed out or hidden, it goes to the editor, not its sibling.
    struct Case
    {
        const char* name;
        juce::Button& button;
        std::function<void (juce::Button&)> takeAway;
    };
    const Case cases[] = {
        {"arrow greyed", home.row.first, [] (juce::Button& b) { b.setEnabled (false); }},
        {"arrow hidden", home.row.first, [] (juce::Button& b) { b.setVisible (false); }},
        {"chip greyed", home.chip, [] (juce::Button& b) { b.setEnabled (false); }},
        {"chip hidden", home.chip, [] (juce::Button& b) { b.setVisible (false); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.button.setEnabled (true);
        c.button.setVisible (true);
        click (c.button);
        ASSERT_TRUE (c.button.hasKeyboardFocus (false)) << focusOwner();
        c.takeAway (c.button);
        settleFocus (window);
        EXPECT_TRUE (home.hasKeyboardFocus (false)) << focusOwner();
    }
    home.row.first.setEnabled (true);
    home.row.first.setVisible (true);
    home.chip.setEnabled (true);
    home.chip.setVisible (true);

    // Tab still walks the controls in order.
    home.grabKeyboardFocus();
    pressKey (window, juce::KeyPress::tabKey);
    EXPECT_TRUE (home.row.first.hasKeyboardFocus (false)) << focusOwner();
    pressKey (window, juce::KeyPress::tabKey);
    EXPECT_TRUE (home.row.second.hasKeyboardFocus (false)) << focusOwner();
}
} // namespace
