/*
 * Drives a CycleButton inside a parent component and records each index it offers through
 * onChange. The button only proposes: its shown choice moves when the owner calls
 * setSelectedIndex, so the tests check the offered and the selected index separately. Clicks, keys
 * and menu results obey the same limits, which are the lock, the enabled state and the choices
 * that are switched off. The later tests cover the hover card, which is added to the parent and
 * placed around the button, and the dimmed painting.
 */
#include "TestHelpers.h"
#include "ov_ui/CycleButton.h"

using namespace ov::ui;
using namespace ov::ui::test;

namespace
{
using Choice = CycleButton::Choice;

struct Fixture
{
    // onChange captures this, which stays valid because a Component member makes the fixture
    // impossible to copy.
    explicit Fixture (std::vector<Choice> choices)
        : button ("Mode", std::move (choices))
    {
        top.setSize (400, 300);
        top.addAndMakeVisible (button);
        button.setBounds (20, 20, 120, 28);
        button.onChange = [this] (int i) { picked.push_back (i); };
    }

    // Declared before the button so that it is destroyed after it. Its 400 by 300 size is also the
    // space the hover card must fit into.
    juce::Component top;
    CycleButton button;
    std::vector<int> picked;
};

// B is off unless asked for, so a step from A has to skip it and land on C.
std::vector<Choice> abc (bool bEnabled = false)
{
    return {{"A", "First", true, {}, {}},
            {"B", "Second", bEnabled, {}, {}},
            {"C", "Third", true, {}, {}}};
}

bool hasNoPick (const Fixture& f)
{
    return f.picked.empty();
}
} // namespace

TEST (CycleButton, ClickAndKeysOfferTheNextEnabledChoice)
{
    struct Case
    {
        std::vector<Choice> choices;
        int shown;
        std::vector<int> expected;
    };
    // From 0 the step passes the disabled 1 to reach 2, and from 2 it wraps round to 0. With a
    // single choice, no other enabled one or an empty list, nothing is offered.
    const Case cases[] = {
        {abc(), 0, {2}},
        {abc(), 2, {0}},
        {abc (true), 0, {1}},
        {{{"Only", "", true, {}, {}}}, 0, {}},
        {{{"A", "", true, {}, {}}, {"B", "", false, {}, {}}}, 0, {}},
        {{}, 0, {}},
    };
    for (const auto& c : cases)
    {
        const juce::KeyPress keys[] = {juce::KeyPress (juce::KeyPress::spaceKey),
                                       juce::KeyPress (juce::KeyPress::returnKey)};
        // Way 0 is a click, 1 the space key and 2 return. Each gets a new fixture because picked
        // accumulates. The keys are consumed even when there is nothing to offer.
        for (int way = 0; way < 3; ++way)
        {
            Fixture f (c.choices);
            f.button.setSelectedIndex (c.shown);
            if (way == 0)
                f.button.mouseDown (mouseEvent (f.button, 10, 10));
            else
                EXPECT_TRUE (f.button.keyPressed (keys[way - 1]));
            EXPECT_EQ (f.picked, c.expected) << "shown " << c.shown << " way " << way;
            EXPECT_EQ (f.button.getSelectedIndex(), c.shown); // the owner selects, not the button
        }
    }
}

TEST (CycleButton, ModifiedKeysAreNotConsumedAndLockedKeysAre)
{
    Fixture f (abc());
    // The wheel is not a way to pick: it scrolls whatever holds the button.
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 1.0f;
    f.button.mouseWheelMove (mouseEvent (f.button, 10, 10), wheel);
    EXPECT_FALSE (f.button.keyPressed (
        juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (f.button.keyPressed (
        juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (f.button.keyPressed (juce::KeyPress ('x')));
    EXPECT_TRUE (hasNoPick (f));

    f.button.setLocked (true, "Stop the transport first");
    // While locked, these keys still return true, so they do not fall through to the parent, but
    // they pick nothing.
    EXPECT_TRUE (f.button.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (f.button.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    f.button.mouseDown (mouseEvent (f.button, 10, 10));
    f.button.mouseDown (mouseEvent (f.button, 10, 10, rightButton)); // opens no menu while locked
    EXPECT_TRUE (hasNoPick (f));

    f.button.setLocked (false, {});
    f.button.mouseDown (mouseEvent (f.button, 10, 10));
    // The click after unlocking is the only pick of the whole test, so nothing was stored up while
    // locked.
    EXPECT_EQ (f.picked, std::vector<int>{2});
}

// A disabled button must not let the user change its parameter in any way.
TEST (CycleButton, DisabledButtonIgnoresEveryClickAndItsMenu)
{
    Fixture f (abc());
    f.button.setEnabled (false);
    f.button.mouseDown (mouseEvent (f.button, 10, 10));
    f.button.mouseDown (mouseEvent (f.button, 10, 10, rightButton));
    f.button.mouseDown (mouseEvent (f.button, 115, 10));
    // Result 3 is choice C, which is enabled, so only the button's own state can stop it. This is
    // what arrives when the button is disabled while its menu is open.
    f.button.handleMenuResult (3);
    EXPECT_TRUE (hasNoPick (f));

    const auto menu = f.button.buildMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    // The menu still lists its entries, but each one is off, even A and C.
    while (it.next())
        EXPECT_FALSE (it.getItem().isEnabled);
}

TEST (CycleButton, MenuListsSectionsTicksAndDisabledEntries)
{
    // After the enabled flag come the section and the menu text. An entry with no menu text is
    // listed under its button text, as "High" is.
    Fixture f ({{"Low", "", true, "Quality", "Low quality"},
                {"High", "", false, "Quality", {}},
                {"Fast", "", true, "Speed", {}}});
    f.button.setSelectedIndex (2);

    juce::StringArray seen;
    const auto menu = f.button.buildMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            seen.add ("[" + item.text + "]");
        else
            seen.add (juce::String (item.itemID) + ":" + item.text +
                      (item.isEnabled ? "" : " off") + (item.isTicked ? " tick" : ""));
    }
    // Item IDs are the index plus one, since PopupMenu reports 0 when it is dismissed. Neighbours
    // in the same section share one header.
    const juce::StringArray expected{"[Quality]", "1:Low quality", "2:High off", "[Speed]",
                                     "3:Fast tick"};
    EXPECT_EQ (seen, expected);

    struct Case
    {
        int result;
        std::vector<int> picked;
    };
    // Picking the ticked entry offers it again, as 3 does with index 2 selected. The disabled
    // entry 2, a dismissal and IDs outside the list offer nothing.
    const Case cases[] = {{0, {}}, {3, {2}}, {1, {0}}, {2, {}}, {4, {}}, {-1, {}}};
    for (const auto& c : cases)
    {
        f.picked.clear();
        f.button.handleMenuResult (c.result);
        EXPECT_EQ (f.picked, c.picked) << c.result;
    }
    f.picked.clear();
    // A lock set after the menu was built still blocks its result.
    f.button.setLocked (true, {});
    f.button.handleMenuResult (1);
    EXPECT_TRUE (hasNoPick (f));
}

TEST (CycleButton, SelectionIgnoresInvalidIndicesAndUpdatesDescription)
{
    Fixture f (abc());
    f.button.setSelectedIndex (2);
    EXPECT_EQ (f.button.getDescription(), "Mode: C");
    // -1 and 3 lie just outside the list, while 2 is the current choice set once more.
    for (int bad : {-1, 3, 2})
    {
        f.button.setSelectedIndex (bad);
        EXPECT_EQ (f.button.getSelectedIndex(), 2);
    }
}

TEST (CycleButton, HoverCardPlacementAndLockNote)
{
    struct Case
    {
        juce::Rectangle<int> bounds;
        bool above;
        int cardX; // left edge of the card's body; "First" gives the narrowest card, 96 px
    };
    // The second card would end at 330 + 96 = 426, past the parent's 400, so it moves left to 304.
    // The third button ends at 288 and leaves 12 px below it, so the card goes above. The fourth
    // is held at 0.
    const Case cases[] = {
        {{20, 20, 120, 28}, false, 20},
        {{330, 20, 70, 28}, false, 400 - 96}, // at the right edge: the card moves left
        {{20, 260, 120, 28}, true, 20},       // no room below
        {{-30, 20, 120, 28}, false, 0},       // partly off to the left
    };
    for (const auto& c : cases)
    {
        Fixture f (abc());
        f.button.setBounds (c.bounds);
        f.button.showCard();
        auto* card = f.button.getCard();
        ASSERT_NE (card, nullptr);
        EXPECT_EQ (card->getParentComponent(), &f.top);
        EXPECT_TRUE (card->isVisible());
        EXPECT_EQ (card->pointer.above, c.above);
        // The expected positions assume this width, so a different one stops the test before they
        // are compared.
        ASSERT_EQ (card->layout.width, 96);
        // The card component reaches 14 px beyond its visible body on the left and top, so
        // positions are compared at the body.
        const int cardX = card->getX() + 14;
        EXPECT_EQ (cardX, c.cardX) << c.bounds.toString();
        // The pointer aims at the button's middle, measured from the body's left edge: 35 + 330 -
        // 304 = 61 in the second case.
        EXPECT_FLOAT_EQ (card->pointer.x,
                         (float) (c.bounds.getWidth() / 2 + c.bounds.getX() - cardX));
        const int bodyTop = card->getY() + 14;
        // Either way there are 8 px between the body and the button.
        if (c.above)
            EXPECT_EQ (bodyTop + card->layout.height, c.bounds.getY() - 8);
        else
            EXPECT_EQ (bodyTop, c.bounds.getBottom() + 8);
    }

    Fixture f (abc());
    f.button.showCard();
    EXPECT_EQ (f.button.getCard()->note.body, "First");
    f.button.setLocked (true, "Locked while playing");
    // The lock's text replaces the description in a card already showing, and unlocking brings the
    // description back.
    EXPECT_EQ (f.button.getCard()->note.body, "Locked while playing");
    f.button.setLocked (false, {});
    EXPECT_EQ (f.button.getCard()->note.body, "First");
    f.button.mouseExit (mouseEvent (f.button, 0, 0));
    // Leaving the button takes the card out of its parent but keeps the object, so getCard() can
    // still be used.
    EXPECT_EQ (f.button.getCard()->getParentComponent(), nullptr);

    // A choice without description shows no card; a visible card is hidden on the change.
    Fixture g ({{"A", "First", true, {}, {}}, {"B", "", true, {}, {}}});
    g.button.showCard();
    g.button.setSelectedIndex (1);
    EXPECT_FALSE (g.button.getCard()->isVisible());
}

TEST (CycleButton, PaintsDimmedWhenLockedOrDisabled)
{
    OrvaneLookAndFeel lf;
    // Paints a new button for each state and returns the opacity of one pixel. The look and feel
    // is detached before the button goes.
    auto fillAlpha = [&] (bool locked, bool enabled)
    {
        CycleButton button ("Mode", abc());
        button.setLookAndFeel (&lf);
        button.setSize (160, 28);
        button.setLocked (locked, {});
        button.setEnabled (enabled);
        const auto image = snapshot (button);
        button.setLookAndFeel (nullptr);
        return (int) image.getPixelAt (80, 5).getAlpha(); // inside the face
    };
    EXPECT_EQ (fillAlpha (false, true), 255);
    // Locked and disabled look the same, at about 45 % opacity: 115 of 255, with 2 either way for
    // rounding.
    EXPECT_NEAR (fillAlpha (true, true), 115, 2);
    EXPECT_NEAR (fillAlpha (false, false), 115, 2);
}
