#include "TestHelpers.h"
#include "ov_ui/Controls.h"
#include "ov_ui/Dialogs.h"
#include "ov_ui/Menus.h"

#include <ov_juce_test_main.h>

using namespace ov::ui;
using namespace ov::ui::test;

// These open real windows: run them with scripts/with-display.sh (Xvfb and a window manager).
namespace
{
using ov::testing::haveDisplay;

void pump (int milliseconds)
{
    ov::testing::pumpMessages (milliseconds);
}

struct Window : juce::Component
{
    explicit Window (OrvaneLookAndFeel& lf)
    {
        setLookAndFeel (&lf);
        setSize (600, 400);
        ov::testing::addToDesktopWithTitleBar (*this);
        pump (300);
    }
    ~Window() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics& g) override { g.fillAll (activePalette->background); }
};
} // namespace

TEST (OnScreen, CycleButtonMenuOpensOnlyWhenUsable)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    Window window (lf);
    CycleButton button ("Mode", {{"A", "", true, {}, {}}, {"B", "", true, {}, {}}});
    window.addAndMakeVisible (button);
    button.setBounds (20, 20, 160, 28);

    struct Case
    {
        bool enabled, locked, opens;
    };
    // The usable case last: a dismissed menu window lingers until the loop deletes it.
    const Case cases[] = {{false, false, false}, {true, true, false}, {true, false, true}};
    for (const auto& c : cases)
    {
        button.setEnabled (c.enabled);
        button.setLocked (c.locked, {});
        // The menu window is made at once; checking before the loop runs keeps other windows on
        // the display (parallel test processes) from dismissing it first.
        button.mouseDown (mouseEvent (button, 10, 10, rightButton));
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), c.opens) << c.enabled << c.locked;
    }
}

TEST (OnScreen, TipWindowShowsAHoverNoteCard)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    Window window (lf);
    HoverNoteWindow tips (&window);
    tips.setLookAndFeel (&lf);
    const auto at = window.localPointToGlobal (juce::Point<int> (100, 100));
    tips.displayTip (at, "Bypass: the sound passes through unchanged");
    EXPECT_TRUE (tips.isVisible());
    EXPECT_FALSE (tips.isOpaque());
    const auto layout =
        layoutHoverNote (parseHoverNote ("Bypass: the sound passes through unchanged"));
    EXPECT_EQ (tips.getWidth(), layout.width + 28);
    EXPECT_EQ (tips.getHeight(), layout.height + 28);
    const auto image = snapshot (tips);
    EXPECT_TRUE (near (image.getPixelAt (14 + layout.width / 2, 14 + layout.height - 4),
                       juce::Colour (0xfff2eee2), 2));
    tips.hideTip();
    tips.setLookAndFeel (nullptr);
}

// A note that goes above the pointer (its control near the window's bottom) stays up: its window
// ends above the pointer and takes no mouse, so JUCE never sees the mouse leave the control.
TEST (OnScreen, HoverNotesStayUpAboveAndBelowThePointer)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    Window window (lf);
    HoverNoteWindow tips (&window, 0);
    juce::TextButton low ("LOW"), high ("HIGH");
    for (auto* b : {&low, &high})
    {
        b->setTooltip ("Bypass: the sound passes through unchanged");
        window.addAndMakeVisible (*b);
    }
    high.setBounds (40, 20, 100, 30);
    low.setBounds (40, 360, 100, 30);
    ASSERT_TRUE (waitUntilShown (window));
    ov::testing::focusWindow (window);

    for (auto* b : {&low, &high})
    {
        const auto shot =
            ov::testing::hoverUntilTipShows (tips, *b, {50, 15}, juce::Colour (0xfff2eee2));
        EXPECT_TRUE (shot.isValid()) << b->getButtonText() << ": the note did not stay up";
        EXPECT_EQ (lf.tipPointer.above, b == &low) << b->getButtonText();
        if (b == &low)
            writeScreenshot (grabWindow (window), "screen-hover-note-above");
    }
    ov::testing::parkPointer();
    tips.hideTip();
}

TEST (OnScreen, DialogTakesTheKeyboardFocus)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    Window window (lf);
    ConfirmDialog dialog (lf);
    window.addChildComponent (dialog);
    dialog.setBounds (window.getLocalBounds());
    dialog.showConfirm ("Clear all bands?", "All bands are removed.", "Clear", {}, {}, {});
    pump (100);
    EXPECT_TRUE (dialog.hasKeyboardFocus (false));
    dialog.showNamePrompt ("Save preset", "Name it.", "Warm", "Save", {}, {}, {}, {});
    pump (100);
    EXPECT_TRUE (dialog.nameEditor.hasKeyboardFocus (false));
    EXPECT_EQ (dialog.nameEditor.getHighlightedText(), "Warm");
    writeScreenshot (snapshot (window), "on-screen-name-dialog");
}

// The editors' screen tests find the editor in a window grab at (0, grab height - its height):
// the grab is the component with its window's title bar above it, the frame on the screen.
TEST (OnScreen, WindowGrabHoldsTheTitleBarAboveTheComponent)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    const juce::Colour face (0xff305070);
    struct Plain : juce::Component
    {
        juce::Colour colour;
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
    } window;
    window.colour = face;
    window.setSize (300, 200);
    ASSERT_TRUE (ov::testing::showInWindow (window, face));
    const auto shot = ov::testing::grabWindowWhenSettled (window);
    ASSERT_TRUE (shot.isValid());
    writeScreenshot (shot, "screen-window-grab");
    EXPECT_EQ (shot.getWidth(), 300);
    const int top = shot.getHeight() - 200;
    EXPECT_GE (top, 15) << "no title bar above the component";
    for (auto corner : {juce::Point<int> (0, top), {299, top}, {0, top + 199}, {299, top + 199}})
        EXPECT_TRUE (near (shot.getPixelAt (corner.x, corner.y), face, 2)) << corner.toString();
    const int faceAbove = countPixels (shot, {0, 0, 300, std::max (0, top)},
                                       [&] (juce::Colour c) { return near (c, face, 2); });
    EXPECT_EQ (faceAbove, 0);
}

// The menu and keyboard tests start from ov::testing::focusWindow: it takes the focus from one
// window of the process to another and back, as a click would, and the keyboard goes with it.
TEST (OnScreen, FocusWindowMovesTheFocusBetweenWindows)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    Window first (lf);
    juce::TextEditor field;
    first.addAndMakeVisible (field);
    field.setBounds (20, 20, 200, 30);
    Window second (lf);
    second.setTopLeftPosition (first.getPosition() + juce::Point<int> (80, 80));
    for (auto* to : {&second, &first, &second, &first})
    {
        auto* other = to == &first ? &second : &first;
        const auto which = to == &first ? "first" : "second";
        ASSERT_TRUE (ov::testing::focusWindow (*to)) << which;
        EXPECT_TRUE (juce::Process::isForegroundProcess()) << which;
        EXPECT_FALSE (other->getPeer()->isFocused()) << which;
    }
    field.grabKeyboardFocus();
    EXPECT_TRUE (field.hasKeyboardFocus (false));
}

// JUCE 7 draws a menu with the default look-and-feel unless it is handed one: the cycle
// button's menu must be the kit's, on the real screen.
TEST (OnScreen, CycleButtonMenuIsDrawnInTheKitsLook)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    Window window (lf);
    CycleButton button ("Quality", {{"Live", "", true, "Realtime", {}},
                                    {"Standard", "", true, "Realtime", {}},
                                    {"Premium", "", true, "Offline", {}}});
    window.addAndMakeVisible (button);
    button.setBounds (40, 40, 200, 30);
    waitUntilShown (window);
    const auto menu = checkMenuOnScreen (
        window, [&] { button.showMenu(); }, "cycle button menu");
    if (!menu.stayedOpen)
        GTEST_SKIP() << "the menu did not stay open (see the note above)";
    EXPECT_EQ (menu.lookAndFeel, &lf);
    writeScreenshot (grabWindow (window, menu.bounds), "screen-cycle-menu");
    juce::PopupMenu::dismissAllActiveMenus();
    pump (100);
}

// A strip of chips with a look of its own for their faces (the transient's graph controls): a
// chip's menu is still drawn in the family's look of the window around it.
TEST (OnScreen, MenuOfAControlWithItsOwnLookTakesTheKitsLook)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    Window window (lf);
    juce::LookAndFeel_V4 stripLook;
    juce::Component strip;
    strip.setLookAndFeel (&stripLook);
    juce::TextButton chip ("1 s");
    strip.addAndMakeVisible (chip);
    window.addAndMakeVisible (strip);
    strip.setBounds (40, 40, 300, 40);
    chip.setBounds (10, 5, 100, 30);
    waitUntilShown (window);
    const auto menu = checkMenuOnScreen (
        window,
        [&]
        {
            juce::PopupMenu m;
            for (auto* item : {"50 ms", "125 ms", "250 ms"})
                m.addItem (item, [] {});
            showPopupMenu (m, chip, {}, [] (int) {});
        },
        "chip menu");
    juce::PopupMenu::dismissAllActiveMenus();
    pump (100);
    strip.setLookAndFeel (nullptr);
    if (!menu.stayedOpen)
        GTEST_SKIP() << "the menu did not stay open (see the note above)";
    EXPECT_EQ (menu.lookAndFeel, &lf);
}

// Every menu of the family opens through showPopupMenu, placed as the caller's options say: under
// the opener by default (the cycle button, the window chip, the compressor's presets), under
// another target (the preset box), inside a parent component (the saturator's quality) or at a
// point (the equaliser's band menu, a 1 x 1 area at the mouse). Checked where the screen shows it.
TEST (OnScreen, MenusOpenWhereTheirOptionsPlaceThem)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    Window window (lf);
    juce::TextButton opener ("OPEN"), other ("OTHER");
    window.addAndMakeVisible (opener);
    window.addAndMakeVisible (other);
    opener.setBounds (20, 20, 120, 30);
    other.setBounds (300, 60, 160, 30);
    ASSERT_TRUE (waitUntilShown (window));

    // Where the screen shows a point of a component, asked when the menu is open (the window
    // manager may still move the window until then).
    const auto shownAt = [] (const juce::Component& c, juce::Point<int> p)
    { return ov::testing::shownArea (c).getPosition() + p; };
    // JUCE places a menu where it last heard the window is: a busy machine's window manager can
    // have moved it since, and the screen shows it there only once JUCE has caught up.
    const auto juceKnowsWhereTheWindowIs = [&]
    {
        return ov::testing::pumpUntil (
            [&] { return shownAt (window, {}) == window.getScreenPosition(); });
    };
    struct Case
    {
        const char* what;
        std::function<juce::PopupMenu::Options()> options; // asked as the menu opens
        std::function<juce::Point<int>()> topLeft; // where the screen shows the menu's corner
        int minimumWidth;
    };
    const Case cases[] = {
        {"the opener", [] { return juce::PopupMenu::Options(); },
         [&] {
             return shownAt (opener, {0, 30});
         },
         0},
        {"another target",
         [&]
         { return juce::PopupMenu::Options().withTargetComponent (&other).withMinimumWidth (160); },
         [&] {
             return shownAt (other, {0, 30});
         },
         160},
        {"inside a parent",
         [&] {
             return juce::PopupMenu::Options().withTargetComponent (&other).withParentComponent (
                 &window);
         },
         [&] {
             return shownAt (other, {0, 30});
         },
         0},
        {"a point",
         [&]
         {
             const auto point = window.localPointToGlobal (juce::Point<int> (200, 150));
             return juce::PopupMenu::Options().withTargetScreenArea ({point.x, point.y, 1, 1});
         },
         [&] {
             return shownAt (window, {200, 151});
         },
         0},
    };
    for (const auto& c : cases)
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Edit band 3...");
        menu.addItem (2, "Delete band 3");
        juce::Rectangle<int> shown;
        juce::Point<int> expected;
        const bool stayed = ov::testing::withMenu (
            window, c.what,
            [&]
            {
                EXPECT_TRUE (juceKnowsWhereTheWindowIs())
                    << c.what << ": JUCE has the window at "
                    << window.getScreenPosition().toString() << ", the screen at "
                    << shownAt (window, {}).toString();
                showPopupMenu (menu, opener, c.options(), [] (int) {});
                juce::Component::SafePointer<juce::Component> open = findMenuWindow();
                if (open == nullptr)
                    for (auto* child : window.getChildren())
                        if (juce::String (typeid (*child).name()).contains ("MenuWindow"))
                            open = child;
                EXPECT_NE (open, nullptr) << c.what << ": no menu opened";
                if (open == nullptr)
                    return true;
                ov::testing::pumpUntil (
                    [&]
                    {
                        shown = open != nullptr ? ov::testing::shownArea (*open)
                                                : juce::Rectangle<int>();
                        return shown.isEmpty() || open->isShowing();
                    });
                expected = c.topLeft();
                return open != nullptr && !shown.isEmpty();
            });
        juce::PopupMenu::dismissAllActiveMenus();
        pump (50);
        if (!stayed)
            continue;
        EXPECT_LE (shown.getPosition().getDistanceFrom (expected), 2)
            << c.what << ": at " << shown.getPosition().toString() << ", not "
            << expected.toString();
        EXPECT_GE (shown.getWidth(), c.minimumWidth) << c.what;
    }
}

// An editor destroys its look-and-feel right after its controls; a menu still open from one of
// them must not hold on to it (JUCE asserts, and the menu would lose its look), nor report back.
TEST (OnScreen, MenuLetsGoWhenItsOpenerIsDeleted)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel windowLook;
    Window window (windowLook);
    int picked = 0;
    const int assertionsBefore = ov::testing::juceAssertionCount();
    {
        OrvaneLookAndFeel ownLook;
        auto button = std::make_unique<CycleButton> (
            "Mode",
            std::vector<CycleButton::Choice>{{"A", "", true, {}, {}}, {"B", "", true, {}, {}}});
        button->setLookAndFeel (&ownLook);
        button->onChange = [&] (int) { ++picked; };
        window.addAndMakeVisible (*button);
        button->setBounds (20, 20, 160, 28);
        // Nothing runs between opening and the delete, so the menu cannot close first.
        ov::testing::withMenu (window, "the mode menu",
                               [&]
                               {
                                   button->showMenu();
                                   EXPECT_NE (findMenuWindow(), nullptr) << "no menu opened";
                                   button.reset();
                                   EXPECT_EQ (findMenuWindow(), nullptr);
                                   return true;
                               });
        pump (100);
    } // ownLook goes here, with no menu left using it
    pump (100);
    EXPECT_EQ (ov::testing::juceAssertionCount(), assertionsBefore);
    EXPECT_EQ (picked, 0);
}

namespace
{
// Pixels that change when the control takes the keyboard focus, by edge band: a ring drawn
// outside the bounds is clipped to four corner specks and leaves the middle of every edge alone.
struct RingBands
{
    int left = 0, right = 0, top = 0, bottom = 0;
};

RingBands ringBands (const juce::Image& unfocused, const juce::Image& focused)
{
    RingBands b;
    const int w = focused.getWidth(), h = focused.getHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (near (unfocused.getPixelAt (x, y), focused.getPixelAt (x, y), 8))
                continue;
            const bool midY = y >= h / 3 && y < 2 * h / 3;
            const bool midX = x >= w / 3 && x < 2 * w / 3;
            b.left += (x < 3 && midY) ? 1 : 0;
            b.right += (x >= w - 3 && midY) ? 1 : 0;
            b.top += (y < 3 && midX) ? 1 : 0;
            b.bottom += (y >= h - 3 && midX) ? 1 : 0;
        }
    return b;
}
} // namespace

TEST (OnScreen, FocusRingsShowWholeInsideTheControl)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    Window window (lf);
    window.setSize (600, 420);
    juce::TextButton idle ("IDLE"); // takes the focus away between cases
    window.addAndMakeVisible (idle);
    idle.setBounds (500, 380, 80, 30);

    std::vector<std::unique_ptr<juce::Component>> controls;
    auto add = [&] (std::unique_ptr<juce::Component> c, juce::Rectangle<int> bounds)
    {
        window.addAndMakeVisible (*c);
        c->setBounds (bounds);
        controls.push_back (std::move (c));
    };
    const char* styles[] = {"chip", "learn", "arrow", "preset", ""};
    int y = 20;
    for (auto* style : styles)
    {
        auto b = std::make_unique<juce::TextButton> (
            juce::String (style).isEmpty() ? "PLAIN" : juce::String (style).toUpperCase());
        b->getProperties().set ("dg.style", style);
        add (std::move (b), {20, y, 140, 30});
        y += 44;
    }
    auto plainToggle = std::make_unique<juce::ToggleButton> ("ON");
    add (std::move (plainToggle), {200, 20, 120, 30});
    auto pill = std::make_unique<juce::ToggleButton> ("ENABLE NEON");
    pill->getProperties().set ("dg.style", "pill");
    pill->setToggleState (true, juce::dontSendNotification);
    add (std::move (pill), {200, 64, 200, 34});
    add (std::make_unique<CycleButton> (
             "Mode", std::vector<CycleButton::Choice>{{"Stereo", "", true, {}, {}},
                                                      {"Mid/Side", "", true, {}, {}}}),
         {200, 112, 200, 30});

    juce::Image sheet (juce::Image::RGB, 260, 50 * (int) controls.size() + 10, true);
    juce::Graphics sheetGraphics (sheet);
    sheetGraphics.fillAll (activePalette->background);
    ASSERT_TRUE (waitUntilShown (window));
    int row = 0;
    for (auto& c : controls)
    {
        // As the screen shows it: a control that does not repaint on focus shows no ring.
        // Each control is unfocused on screen until it takes the focus here.
        idle.grabKeyboardFocus();
        const auto before = ov::testing::grabScreen (ov::testing::shownArea (*c));
        c->grabKeyboardFocus();
        ASSERT_TRUE (c->hasKeyboardFocus (true)) << row;
        RingBands b;
        ov::testing::pumpUntil (
            [&]
            {
                b = ringBands (before, ov::testing::grabScreen (ov::testing::shownArea (*c)));
                return b.left > 0 && b.right > 0 && b.top > 0 && b.bottom > 0;
            });
        const auto what = dynamic_cast<CycleButton*> (c.get()) != nullptr
                              ? juce::String ("cycle button")
                              : c->getTitle() + " " + c->getName() + " style \"" +
                                    c->getProperties()["dg.style"].toString() + "\"";
        EXPECT_GT (b.left, 0) << what;
        EXPECT_GT (b.right, 0) << what;
        EXPECT_GT (b.top, 0) << what;
        EXPECT_GT (b.bottom, 0) << what;

        sheetGraphics.drawImageAt (
            ov::testing::grabScreen (ov::testing::shownArea (*c).expanded (6)), 10, 10 + 50 * row);
        ++row;
    }
    writeScreenshot (sheet, "screen-focus-rings");
}

// A value field being edited keeps its rounded field, its colours and its centred text: JUCE 7's
// label editor would draw a square 2 px outline and put the text at the left.
TEST (OnScreen, ValueFieldKeepsItsShapeWhileEdited)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    OrvaneLookAndFeel lf;
    const auto& p = defaultPalette();
    Window window (lf);
    KnobWithValue knob (
        "Gain",
        [] (double v) {
            return formatValue (v, {1, true, "dB"});
        },
        44);
    knob.slider.setRange (-24.0, 24.0);
    knob.slider.setValue (3.0, juce::sendNotificationSync);
    window.addAndMakeVisible (knob);
    knob.setBounds (40, 40, 130, 150);
    auto& field = knob.valueLabel;
    const auto idle = snapshot (field);

    field.showEditor();
    auto* editor = field.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getJustificationType().getFlags(), field.getJustificationType().getFlags());

    const auto editing = snapshot (field);
    const int w = editing.getWidth(), h = editing.getHeight();
    // Rounded: the corners stay as they were, while the edge's middle takes the accent outline.
    for (auto corner : {juce::Point<int> (0, 0), {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
        EXPECT_TRUE (
            near (editing.getPixelAt (corner.x, corner.y), idle.getPixelAt (corner.x, corner.y), 8))
            << corner.toString();
    EXPECT_TRUE (near (editing.getPixelAt (w / 2, 0), p.accent, 60));
    EXPECT_TRUE (near (editing.getPixelAt (w / 2, h / 2 - 8), p.field, 2)) << "the field's face";

    // Centred text: what differs from the face inside the outline is centred on the field.
    double sum = 0;
    int n = 0;
    for (int y = 3; y < h - 3; ++y)
        for (int x = 3; x < w - 3; ++x)
            if (!near (editing.getPixelAt (x, y), p.field, 6))
            {
                sum += x;
                ++n;
            }
    ASSERT_GT (n, 20);
    EXPECT_NEAR (sum / n, w / 2.0, 4.0);

    ov::testing::pumpUntil (
        [&]
        {
            const auto shot = ov::testing::grabScreen (ov::testing::shownArea (field));
            return shot.isValid() && near (shot.getPixelAt (w / 2, 0), p.accent, 60);
        });
    writeScreenshot (grabWindow (window), "screen-value-field-editing");
    field.hideEditor (true);
}
