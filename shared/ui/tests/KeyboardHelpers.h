#pragma once

// Keys, clicks and menu choices as a user's arrive, for tests of where the keyboard goes in a real
// window (there must be a display).

#include "TestHelpers.h"

#include "ov_ui/Menus.h"

#include <ov_test_busy.h>
#include <ov_test_screen.h>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iterator>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

namespace ov::ui::test
{
/** Delivers what waits in the message queue (a bounded number of messages, so one that posts
    itself again cannot hold the test). */
inline void deliverQueued()
{
    for (int i = 0; i < 1000 && ov::testing::deliverOneMessage(); ++i)
    {
    }
}

/** What holds the keyboard, for failure messages. */
inline std::string focusOwner()
{
    auto* c = juce::Component::getCurrentlyFocusedComponent();
    if (c == nullptr)
        return "nothing";
    juce::String s = c->getTitle().isNotEmpty() ? c->getTitle() : c->getName();
    if (auto* b = dynamic_cast<juce::Button*> (c))
        s << " (button \"" << b->getButtonText() << "\")";
    s << " [" << typeid (*c).name() << "]";
    return s.toStdString();
}

/** A key pressed on the keyboard: the window hands it to the component that has the keyboard,
    which passes it on to its parents when it does not use it. */
inline void pressKey (juce::Component& window, const juce::KeyPress& key)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (key);
    deliverQueued();
}

inline void pressKey (juce::Component& window, int keyCode)
{
    pressKey (window, juce::KeyPress (keyCode));
}

/** Types the text key by key. */
inline void typeText (juce::Component& window, const juce::String& text)
{
    for (auto c : text)
        pressKey (window, juce::KeyPress ((int) c, juce::ModifierKeys(), c));
}

/** The mouse pressed and released over a point of the component (its centre by default), as the
    window system delivers it: the press takes the keyboard as a real one does. */
inline void clickAt (juce::Component& c, juce::Point<int> at)
{
    static juce::int64 time = juce::Time::currentTimeMillis();
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto p = peer->globalToLocal (c.localPointToGlobal (at).toFloat());
    // Far apart in time, so no two clicks make a double-click.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p,
                            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time += 1000);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time += 50);
    deliverQueued();
}

inline void click (juce::Component& c)
{
    clickAt (c, c.getLocalBounds().getCentre());
}

/** A drag with the left button from one point of the component to another. */
inline void dragBy (juce::Component& c, juce::Point<int> from, juce::Point<int> by)
{
    static juce::int64 time = juce::Time::currentTimeMillis() + 100000000;
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto start = c.localPointToGlobal (from).toFloat();
    const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
    for (int i = 0; i <= 4; ++i)
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (start + by.toFloat() * (float) i / 4.0f), held,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time += 1000);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            peer->globalToLocal (start + by.toFloat()), juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time += 50);
    deliverQueued();
}

/** The item of the open menu with this text, or null. */
inline juce::Component* menuItemCalled (juce::Component& menu, const juce::String& text)
{
    for (auto* child : menu.getChildren())
    {
        if (auto* handler = child->getAccessibilityHandler();
            handler != nullptr && handler->getTitle() == text)
            return child;
        if (auto* inner = menuItemCalled (*child, text))
            return inner;
    }
    return nullptr;
}

/** Opens a menu with `open`, clicks the item as a user does and runs the message loop until
    `done()` holds, with the window system's focus leaving the window at the press (a host or a
    window manager can take it while a menu is open), so JUCE takes the keyboard from the
    editor's window (and remembers who had it); once the menu has closed and the window has asked
    for the focus back, the window system's focus-in makes JUCE hand the keyboard back to that
    component. The test plays JUCE's two answers itself, in that order: the loss at the press,
    the hand-back right after the menu's result was delivered. Tries again
    through ov::testing::withMenu when the window manager closed the menu early; false when no
    attempt got through or the menu has no such item. */
inline bool openMenuAndChoose (juce::Component& window, const std::function<void()>& open,
                               const juce::String& text, const std::function<bool()>& done)
{
    juce::Component::SafePointer<juce::Component> menu;
    const bool chosen = ov::testing::withMenu (
        window, text,
        [&]
        {
            open();
            menu = findMenuWindow();
            if (menu == nullptr)
                return false;
            ov::testing::pumpMessages (50);
            if (menu == nullptr)
                return false;
            auto* item = menuItemCalled (*menu, text);
            if (item == nullptr || item->getAccessibilityHandler() == nullptr)
                return true; // nothing to try again
            window.getPeer()->handleFocusLoss();
            item->getAccessibilityHandler()->getActions().invoke (
                juce::AccessibilityActionType::press);
            return true;
        });
    if (!chosen)
        return false;
    ov::testing::pumpUntil ([] { return findMenuWindow() == nullptr; });
    deliverQueued();
    window.getPeer()->handleFocusGain();
    ov::testing::pumpUntil (done);
    return done();
}

/** openMenuAndChoose with the window system's answer left to the test: the menu's window takes
    the focus at the press, and the hand-back comes only when the test calls the returned
    function (never, when the test does not). False when no attempt got through or the menu has
    no such item. */
inline bool chooseWithFocusHeldBack (juce::Component& window, const std::function<void()>& open,
                                     const juce::String& text)
{
    juce::Component::SafePointer<juce::Component> menu;
    bool pressed = false;
    const bool chosen = ov::testing::withMenu (
        window, text,
        [&]
        {
            open();
            menu = findMenuWindow();
            if (menu == nullptr)
                return false;
            ov::testing::pumpMessages (50);
            if (menu == nullptr)
                return false;
            auto* item = menuItemCalled (*menu, text);
            if (item == nullptr || item->getAccessibilityHandler() == nullptr)
                return true;
            window.getPeer()->handleFocusLoss();
            item->getAccessibilityHandler()->getActions().invoke (
                juce::AccessibilityActionType::press);
            pressed = true;
            return true;
        });
    if (!chosen || !pressed)
        return false;
    ov::testing::pumpUntil ([] { return findMenuWindow() == nullptr; });
    deliverQueued();
    return true;
}

/** Opens a menu with `open` and clicks its item with the mouse through the window system, as a
    user does: the pointer rests on the item until the menu highlights it, then the press and
    release go with `withClick` typed right behind them in one go (ov::testing::clickAndType);
    `afterPause` follows once the message loop has run `pauseMs` more (ov::testing::typeKeys),
    or with a negative pause as soon as JUCE has taken the click and closed the menu on the
    choice, before the result is delivered.
    Nothing here plays JUCE's part: the window system's focus goes where JUCE sends it. Tries
    again through ov::testing::withMenu when the window manager closed the menu early; false
    when no attempt got through or the menu has no such item. */
inline bool clickMenuItemAndType (juce::Component& window, const std::function<void()>& open,
                                  const juce::String& text, const juce::String& withClick,
                                  int pauseMs, const juce::String& afterPause)
{
    bool clicked = false;
    const bool chosen = ov::testing::withMenu (
        window, text,
        [&]
        {
            open();
            // A click that opens it is the window system's to deliver.
            ov::testing::pumpUntil ([] { return findMenuWindow() != nullptr; }, 2000);
            juce::Component::SafePointer<juce::Component> menu (findMenuWindow());
            if (menu == nullptr)
                return false;
            auto* item = menuItemCalled (*menu, text);
            if (item == nullptr || item->getAccessibilityHandler() == nullptr)
                return true; // nothing to try again
            juce::Component::SafePointer<juce::Component> safeItem (item);
            juce::Point<int> at;
            const bool highlighted = ov::testing::pumpUntil (
                [&]
                {
                    if (safeItem == nullptr)
                        return true;
                    at = ov::testing::shownArea (*safeItem).getCentre();
                    ov::testing::movePointer (at);
                    return safeItem->getAccessibilityHandler()->hasFocus (false);
                });
            // A menu ignores a release in its first quarter second.
            ov::testing::pumpMessages (300);
            if (safeItem == nullptr || !highlighted)
                return false;
            ov::testing::clickAndType (at, withClick);
            clicked = true;
            if (pauseMs < 0)
                ov::testing::pumpUntilBetweenMessages (
                    [&] { return menu == nullptr || !menu->isCurrentlyModal (false); });
            return true;
        });
    if (!chosen || !clicked)
        return false;
    if (pauseMs > 0)
        ov::testing::pumpMessages (pauseMs);
    ov::testing::typeKeys (afterPause);
    return true;
}

/** A user who types a name right after choosing a menu item, many times over on a machine with
    no idle time (every core busy with ordinary work): each try clicks the item with
    clickMenuItemAndType, all of nameFor (i) (then Return, when `withReturn`) typed in one go
    with the click in some tries, and in the others its first half so and the rest as soon as
    JUCE has taken the click, or after a pause of up to 0.6 s. Expects `got()` to be the name
    once the keys are in (the field's text, the preset saved); `tidy()` then readies the next try
    (closes what a lost Return left open). Each try must get through to the click (the menu stays
    open in one of withMenu's attempts). */
inline void expectNamesTypedWithTheClickArrive (
    juce::Component& window, const std::function<void()>& open, const juce::String& item, int tries,
    const std::function<juce::String (int)>& nameFor, bool withReturn,
    const std::function<juce::String()>& got, const std::function<void()>& tidy)
{
    const int pausesMs[] = {0, -1, 0, 20, -1, 150, 600}; // -1: once JUCE has taken the click
    const ov::testing::BusyCores busy;
    for (int i = 0; i < tries; ++i)
    {
        const auto name = nameFor (i);
        const int pause = pausesMs[i % (int) std::size (pausesMs)];
        const auto typed = name + (withReturn ? "\n" : "");
        const int split = i % (int) std::size (pausesMs) == 0 ? typed.length() : name.length() / 2;
        SCOPED_TRACE (
            "try " + std::to_string (i + 1) + ", " + name.toStdString() + ", " +
            std::to_string (split) + " keys with the click, the rest " +
            (pause < 0 ? "once JUCE took the click" : "after " + std::to_string (pause) + " ms"));
        ASSERT_TRUE (clickMenuItemAndType (window, open, item, typed.substring (0, split), pause,
                                           typed.substring (split)))
            << "the menu never stayed open";
        // The bound is one only a lost key reaches.
        ov::testing::pumpUntil ([&] { return got() == name; });
        EXPECT_EQ (got(), name);
        tidy();
    }
}

/** While it lives, a menu's result that waits for its window's focus back waits for it alone (as
    if the bound never came) until release(), which lets it run at the next tick of the wait, as
    the bound does. */
class HeldMenuResults
{
public:
    HeldMenuResults()
        : before (ov::ui::setFocusWaitTicks (std::numeric_limits<int>::max()))
    {
    }
    ~HeldMenuResults() { ov::ui::setFocusWaitTicks (before); }
    HeldMenuResults (const HeldMenuResults&) = delete;
    HeldMenuResults& operator= (const HeldMenuResults&) = delete;

    void release() { ov::ui::setFocusWaitTicks (0); }

private:
    int before;
};

/** Keys as the window gets them in one go from the window system, with nothing run between
    them (JUCE's queued messages wait until after the last). */
inline void typeInOneGo (juce::Component& window, const juce::String& text)
{
    for (auto c : text)
        window.getPeer()->handleKeyPress (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
}

/** Runs the message loop until the keyboard sits still: the window holds it and JUCE and the
    window system agree (a focus hand-over the window system still owes JUCE would move it). */
inline void settleFocus (const juce::Component& window)
{
    ov::testing::pumpUntil (
        [&]
        {
            auto* peer = window.getPeer();
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            return peer != nullptr && peer->isFocused() && focused != nullptr &&
                   focused->getPeer() == peer;
        });
    ov::testing::pumpMessages (100);
}

/** Every parameter's value, for telling whether a key changed anything. */
inline std::string parameterState (juce::AudioProcessor& processor)
{
    juce::String s;
    for (auto* parameter : processor.getParameters())
        s << parameter->getName (64) << "=" << juce::String (parameter->getValue(), 5) << ";";
    return s.toStdString();
}

/** An overlay opened and closed as a user does it. */
struct OverlayCase
{
    const char* name;
    std::function<void()> open, close;
    std::function<bool()> isOpen;
};

/** Opens and closes each overlay, then presses Return: the overlay is closed, the keyboard is
    on no button the user did not press last, and the state (parameters, preset) is unchanged. */
inline void expectReturnAfterClosingChangesNothing (juce::Component& window,
                                                    const std::vector<OverlayCase>& cases,
                                                    const std::function<std::string()>& state)
{
    for (const auto& c : cases)
    {
        c.open();
        settleFocus (window);
        EXPECT_TRUE (c.isOpen()) << c.name << ": did not open";
        c.close();
        settleFocus (window);
        EXPECT_FALSE (c.isOpen()) << c.name << ": did not close";
        const auto before = state();
        const auto owner = focusOwner();
        pressKey (window, juce::KeyPress::returnKey);
        ov::testing::pumpMessages (50);
        deliverQueued();
        EXPECT_EQ (state(), before) << c.name << ": Return went to " << owner;
        // Return may have opened something (the last pressed button again): closed for the next.
        if (c.isOpen())
        {
            pressKey (window, juce::KeyPress::escapeKey);
            settleFocus (window);
        }
    }
}

/** The overlays of an editor with the kit's header and preset box: settings and help, each
    closed with Escape and with a click outside its card, and the save dialog closed with
    Escape. */
template <typename Editor, typename PresetBox>
std::vector<OverlayCase> headerOverlayCases (Editor& e, PresetBox& box)
{
    const auto outside = [&e] { return juce::Point<int> (6, e.getHeight() - 6); };
    return {
        {"settings, Escape", [&e] { click (e.header.settingsButton); },
         [&e] { pressKey (e, juce::KeyPress::escapeKey); },
         [&e] { return e.settingsPanel.isVisible(); }},
        {"settings, click outside", [&e] { click (e.header.settingsButton); },
         [&e, outside] { clickAt (e.settingsPanel, outside()); },
         [&e] { return e.settingsPanel.isVisible(); }},
        {"help, Escape", [&e] { click (e.header.helpButton); },
         [&e] { pressKey (e, juce::KeyPress::escapeKey); },
         [&e] { return e.helpPanel.isVisible(); }},
        {"help, click outside", [&e] { click (e.header.helpButton); },
         [&e, outside] { clickAt (e.helpPanel, outside()); },
         [&e] { return e.helpPanel.isVisible(); }},
        {"save dialog, Escape", [&box] { box.startSave (false); },
         [&e] { pressKey (e, juce::KeyPress::escapeKey); },
         [&box] { return box.dialog.isVisible(); }},
    };
}

/** The I/O card opened with its button and closed with Escape. */
inline OverlayCase ioOverlayCase (juce::Component& e, juce::Button& ioButton, juce::Component& card)
{
    return {"I/O, Escape", [&ioButton] { click (ioButton); },
            [&e] { pressKey (e, juce::KeyPress::escapeKey); },
            [&card] { return card.isVisible(); }};
}

/** Undo with the mouse until nothing is left to undo, after `edits` edits made with `edit` (each
    one undo step at least): after each click, and once the button has greyed out, the keyboard is
    on no button and Return changes nothing (it once loaded the previous preset through the preset
    box's arrow). */
inline void expectReturnAfterUndoClicksChangesNothing (juce::Component& window,
                                                       juce::Button& undoButton, int edits,
                                                       const std::function<void (int)>& edit,
                                                       const std::function<std::string()>& state)
{
    for (int i = 0; i < edits; ++i)
        edit (i);
    settleFocus (window);
    ASSERT_TRUE (undoButton.isEnabled()) << "the edits left nothing to undo";
    int clicks = 0;
    for (; undoButton.isEnabled() && clicks < edits + 10; ++clicks)
    {
        SCOPED_TRACE ("undo " + std::to_string (clicks + 1));
        const auto before = state();
        click (undoButton);
        settleFocus (window);
        const auto undone = state();
        EXPECT_NE (undone, before) << "the click undid nothing";
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        EXPECT_EQ (dynamic_cast<juce::Button*> (focused), nullptr) << focusOwner();
        const auto owner = focusOwner();
        pressKey (window, juce::KeyPress::returnKey);
        ov::testing::pumpMessages (50);
        deliverQueued();
        EXPECT_EQ (state(), undone) << "Return went to " << owner;
    }
    EXPECT_GE (clicks, edits);
    EXPECT_FALSE (undoButton.isEnabled());
}

/** Opens the value box's text field, types the text and presses Return, as a user does after
    clicking the box. */
inline void typeIntoValueBox (juce::Component& window, juce::Label& box, const juce::String& text)
{
    settleFocus (window);
    box.showEditor();
    settleFocus (window);
    ASSERT_NE (box.getCurrentTextEditor(), nullptr);
    EXPECT_TRUE (box.getCurrentTextEditor()->hasKeyboardFocus (false)) << focusOwner();
    box.getCurrentTextEditor()->selectAll();
    typeText (window, text);
    pressKey (window, juce::KeyPress::returnKey);
    settleFocus (window);
    EXPECT_EQ (box.getCurrentTextEditor(), nullptr);
}

/** On the screen, only the value box that has the keyboard (if any) draws its outline in the
    accent colour: the middle of each box's top edge is checked. */
inline void expectOnlyFocusedBoxOutlined (juce::Component& window,
                                          const std::vector<juce::Label*>& boxes,
                                          juce::Colour accent)
{
    const auto shot = settledOnScreen (window);
    ASSERT_TRUE (shot.isValid());
    int outlined = 0;
    for (auto* box : boxes)
    {
        const auto at = window.getLocalPoint (box, juce::Point<int> (box->getWidth() / 2, 0));
        const bool accentEdge = near (shot.getPixelAt (at.x, at.y), accent, 24);
        outlined += accentEdge ? 1 : 0;
        EXPECT_EQ (accentEdge, box->hasKeyboardFocus (true))
            << box->getTitle() << " (keyboard on " << focusOwner() << ")";
    }
    EXPECT_LE (outlined, 1);
}
} // namespace ov::ui::test
