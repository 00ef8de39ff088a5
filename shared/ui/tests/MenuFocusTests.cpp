// A menu's result in a real window: what it focuses keeps the keyboard, although the window gets
// the window system's focus back (and JUCE hands the keyboard to the opener) only after the menu
// has closed; nothing runs once the opener is gone.

#include "KeyboardHelpers.h"
#include "ov_ui/Menus.h"

#include <memory>

namespace
{
using namespace ov::ui::test;

const juce::Colour backdropColour (0xff203038);

struct Backdrop : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (backdropColour); }
};

struct MenuWindowFixture
{
    MenuWindowFixture()
    {
        window.setSize (300, 200);
        opener = std::make_unique<juce::TextButton> ("Open");
        opener->setBounds (10, 10, 100, 30);
        window.addAndMakeVisible (*opener);
        field.setBounds (10, 60, 200, 30);
        window.addAndMakeVisible (field);
    }

    ov::ui::OrvaneLookAndFeel lookAndFeel;
    Backdrop window;
    std::unique_ptr<juce::TextButton> opener;
    juce::TextEditor field;
    int results = 0;

    void openMenu()
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Ask for a name");
        ov::ui::showPopupMenu (menu, *opener, juce::PopupMenu::Options(),
                               [this] (int result)
                               {
                                   results += result;
                                   field.grabKeyboardFocus();
                               });
    }
};

TEST (MenuFocus, WhatTheResultFocusesKeepsTheKeyboard)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    MenuWindowFixture f;
    f.window.setLookAndFeel (&f.lookAndFeel);
    ASSERT_TRUE (ov::testing::showInWindow (f.window, backdropColour));
    ASSERT_TRUE (ov::testing::focusWindow (f.window));
    f.opener->grabKeyboardFocus();
    ASSERT_TRUE (f.opener->hasKeyboardFocus (false));

    ASSERT_TRUE (openMenuAndChoose (
        f.window, [&] { f.openMenu(); }, "Ask for a name", [&] { return f.results == 1; }));
    settleFocus (f.window);
    EXPECT_EQ (f.results, 1);
    EXPECT_TRUE (f.field.hasKeyboardFocus (false)) << focusOwner();
    f.window.setLookAndFeel (nullptr);
}

TEST (MenuFocus, NothingRunsOnceTheOpenerIsGone)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    MenuWindowFixture f;
    f.window.setLookAndFeel (&f.lookAndFeel);
    ASSERT_TRUE (ov::testing::showInWindow (f.window, backdropColour));
    ASSERT_TRUE (ov::testing::focusWindow (f.window));
    f.opener->grabKeyboardFocus();
    HeldMenuResults held; // the bound must not run it before the opener goes

    // The item is chosen while the window has lost the keyboard to the menu; the opener goes
    // before the keyboard comes back.
    const bool chosen = ov::testing::withMenu (
        f.window, "the menu",
        [&]
        {
            f.openMenu();
            juce::Component::SafePointer<juce::Component> menu (findMenuWindow());
            if (menu == nullptr)
                return false;
            auto* item = menuItemCalled (*menu, "Ask for a name");
            if (item == nullptr)
                return true;
            f.window.getPeer()->handleFocusLoss();
            item->getAccessibilityHandler()->getActions().invoke (
                juce::AccessibilityActionType::press);
            return true;
        });
    ASSERT_TRUE (chosen);
    ov::testing::pumpUntil ([] { return findMenuWindow() == nullptr; });
    deliverQueued();
    f.opener.reset();
    held.release();
    f.window.getPeer()->handleFocusGain();
    ov::testing::pumpMessages (100);
    EXPECT_EQ (f.results, 0);
    f.window.setLookAndFeel (nullptr);
}

// The window system never gives the window its focus back (a host that keeps the keyboard): the
// result runs once the wait's bound is up, and the keys typed while it waited reach what it
// focused, in order and once each, before those typed after it.
TEST (MenuFocus, TheResultRunsWhenTheFocusNeverComesBack)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    MenuWindowFixture f;
    f.window.setLookAndFeel (&f.lookAndFeel);
    ASSERT_TRUE (ov::testing::showInWindow (f.window, backdropColour));
    ASSERT_TRUE (ov::testing::focusWindow (f.window));
    f.opener->grabKeyboardFocus();
    HeldMenuResults held;

    ASSERT_TRUE (chooseWithFocusHeldBack (
        f.window, [&] { f.openMenu(); }, "Ask for a name"));
    typeText (f.window, "ab");
    ov::testing::pumpMessages (100);
    EXPECT_EQ (f.results, 0) << "the result did not wait";
    held.release();
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return f.results == 1; })) << "it never ran";
    EXPECT_TRUE (f.field.hasKeyboardFocus (false)) << focusOwner();
    typeText (f.window, "cd");
    EXPECT_EQ (f.field.getText(), "abcd");
    EXPECT_EQ (f.results, 1);
    f.window.setLookAndFeel (nullptr);
}

// The item clicked with the mouse and the name typed at once, through the window system, on a
// busy machine: every key reaches the field the result focuses, once, in order, whenever it
// comes (with the click, before the result ran, after).
TEST (MenuFocus, KeysTypedWithTheClickReachWhatTheResultFocuses)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    MenuWindowFixture f;
    f.window.setLookAndFeel (&f.lookAndFeel);
    ASSERT_TRUE (ov::testing::showInWindow (f.window, backdropColour));
    expectNamesTypedWithTheClickArrive (
        f.window,
        [&]
        {
            f.opener->grabKeyboardFocus();
            f.openMenu();
        },
        "Ask for a name", 14, [] (int i) { return "Name " + juce::String (i + 1) + " typed"; },
        false, [&] { return f.field.getText(); }, [&] { f.field.clear(); });
    ov::testing::parkPointer();
    f.window.setLookAndFeel (nullptr);
}

// JUCE brings the open menu to the front and asks it to take the focus when the window it
// blocks gets the focus back with no component to hand the keyboard to. The menu's window takes
// no keys of its own (they come through the window it blocks): the system's focus stays where
// it was, so keys typed then still reach the menu, and after a choice the opener.
TEST (MenuFocus, TheMenuWindowNeverTakesTheSystemFocus)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    MenuWindowFixture f;
    f.window.setLookAndFeel (&f.lookAndFeel);
    ASSERT_TRUE (ov::testing::showInWindow (f.window, backdropColour));
    bool checked = false;
    ov::testing::withMenu (
        f.window, "the menu's focus",
        [&]
        {
            f.opener->grabKeyboardFocus();
            f.openMenu();
            juce::Component::SafePointer<juce::Component> menu (findMenuWindow());
            ov::testing::pumpMessages (100);
            if (menu == nullptr || menu->getPeer() == nullptr)
                return false;
            juce::ModalComponentManager::getInstance()->bringModalComponentsToFront (true);
            ov::testing::pumpMessages (100);
            if (menu == nullptr)
                return false;
            EXPECT_FALSE (menu->getPeer()->isFocused());
            EXPECT_TRUE (f.window.getPeer()->isFocused());
            checked = true;
            juce::PopupMenu::dismissAllActiveMenus();
            return true;
        });
    EXPECT_TRUE (checked) << "the menu never stayed open";
    ov::testing::pumpUntil ([] { return findMenuWindow() == nullptr; });
    deliverQueued();
    f.window.setLookAndFeel (nullptr);
}
} // namespace
