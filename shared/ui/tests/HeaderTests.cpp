/*
 * Checks the header bar through its public state: where its controls land for a given size, how
 * its slots take and lose components, and how its halo layer, settings button and painting react.
 * The tests need no window on screen: they set bounds, call handlers directly and read back
 * bounds, flags or pixels of a snapshot. Each test builds its own components, while the glow
 * preference is one shared object that a test changes and then sets back on.
 */
#include "TestHelpers.h"
#include "ov_ui/Controls.h"
#include "ov_ui/Header.h"

using namespace ov::ui;
using namespace ov::ui::test;

TEST (Header, LayoutFromTheRight)
{
    using R = juce::Rectangle<int>;
    // Input and expected boxes for one header 44 px high. An empty expected box marks a control
    // that is absent in that case, and the checks below skip it.
    struct Case
    {
        int width, inset, side;
        bool bypass, preset;
        R bypassBox, help, settings, presetBox, sideBox;
    };
    // Controls are packed from the right: at 900 wide, bypass starts at 900 - 104 = 796, help at
    // 796 - 8 - 34 = 754, settings at 754 - 6 - 34 = 714. Preset and side boxes share what is
    // left, 208 to 706, centred as a group: 380 + 8 + 74 = 462 leaves 36, so the preset starts at
    // 208 + 18 = 226. At 500 wide the preset shrinks to 98. At 300 the bypass box is centred on
    // the remaining 208 to 300, and help and settings on x = 208, where no width is left.
    const Case cases[] = {
        {900,
         208,
         0,
         true,
         true,
         {796, 7, 104, 30},
         {754, 7, 34, 30},
         {714, 7, 34, 30},
         {267, 7, 380, 30},
         {}},
        {900,
         208,
         74,
         true,
         true,
         {796, 7, 104, 30},
         {754, 7, 34, 30},
         {714, 7, 34, 30},
         {226, 7, 380, 30},
         {614, 5, 74, 34}},
        {900,
         208,
         74,
         true,
         false,
         {796, 7, 104, 30},
         {754, 7, 34, 30},
         {714, 7, 34, 30},
         {},
         {420, 5, 74, 34}},
        {500,
         208,
         0,
         true,
         true,
         {396, 7, 104, 30},
         {354, 7, 34, 30},
         {314, 7, 34, 30},
         {208, 7, 98, 30},
         {}},
        {300,
         208,
         0,
         true,
         true,
         {202, 7, 104, 30},
         {191, 7, 34, 30},
         {191, 7, 34, 30},
         {208, 7, 0, 30},
         {}},
        {900, 0, 0, false, true, {}, {866, 7, 34, 30}, {826, 7, 34, 30}, {219, 7, 380, 30}, {}},
    };
    for (const auto& c : cases)
    {
        Header header;
        juce::Component box, side;
        header.bypassButton.setVisible (c.bypass);
        // Visibility and inset are set before the size, so the layout that setSize() triggers
        // already sees them. The slots are filled afterwards with no further resize, so attaching
        // a component must lay the header out again by itself.
        header.leftInset = c.inset;
        header.setSize (c.width, 44);
        if (c.preset)
            header.setPresetBox (&box);
        if (c.side > 0)
            header.setSideComponent (&side, c.side);
        if (c.bypass)
        {
            EXPECT_EQ (header.bypassButton.getBounds(), c.bypassBox) << c.width;
        }
        EXPECT_EQ (header.helpButton.getBounds(), c.help) << c.width;
        EXPECT_EQ (header.settingsButton.getBounds(), c.settings) << c.width;
        if (c.preset)
        {
            EXPECT_EQ (box.getBounds(), c.presetBox) << c.width;
        }
        if (c.side > 0)
        {
            EXPECT_EQ (side.getBounds(), c.sideBox) << c.width;
        }
    }
}

TEST (Header, SlotsHoldWeakReferencesAndReplaceEachOther)
{
    Header header;
    header.setSize (900, 44);
    // Declared after the header, so both are destroyed before it while the second still sits in
    // its slot.
    juce::Component first, second;
    header.setSlot (Header::presetSlotIndex, &first);
    EXPECT_EQ (first.getParentComponent(), &header);
    header.setSlot (Header::presetSlotIndex, &second);
    EXPECT_EQ (first.getParentComponent(), nullptr);
    EXPECT_EQ (header.getPresetBox(), &second);
    {
        // Dies at the end of this block while still in the side slot; the header must not keep a
        // dangling pointer to it.
        juce::Component gone;
        header.setSlot (Header::sideSlotIndex, &gone, 74);
        EXPECT_EQ (header.sideSlotWidth, 74);
    }
    header.resized(); // the deleted side component simply drops out
    EXPECT_EQ (header.getSideComponent(), nullptr);
    // Writing one name and reading the other shows that both reach the same value.
    header.leftReserve = 100;
    EXPECT_EQ (header.leftInset, 100);
}

TEST (Header, HaloLivesBehindTheHeaderInItsParent)
{
    Header header;
    header.setSize (900, 44);
    // Without a parent there is nowhere to put the halo, so it has none either.
    EXPECT_EQ (header.getHaloLayer().getParentComponent(), nullptr);

    juce::Component editor, other;
    editor.setSize (900, 600);
    editor.addAndMakeVisible (other);
    editor.addAndMakeVisible (header);
    header.setTopLeftPosition (0, 10);
    auto& halo = header.getHaloLayer();
    EXPECT_EQ (halo.getParentComponent(), &editor);
    // The header's bounds (0, 10, 900, 44) grown by 16 px on each side: 0 - 16, 10 - 16, 900 + 32,
    // 44 + 32.
    EXPECT_EQ (halo.getBounds(), juce::Rectangle<int> (-16, -6, 932, 76));
    // Directly behind the header, so the halo still covers the sibling added earlier.
    EXPECT_EQ (editor.getIndexOfChildComponent (&halo) + 1,
               editor.getIndexOfChildComponent (&header));
    EXPECT_TRUE (halo.isVisible());
    // Both start as true, so the check passes only if the call really writes false to them.
    bool self = true, children = true;
    halo.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
    EXPECT_FALSE (halo.isAccessible());

    header.setVisible (false);
    EXPECT_FALSE (halo.isVisible());
    editor.removeChildComponent (&header);
    EXPECT_EQ (halo.getParentComponent(), nullptr);
}

TEST (Header, LitAreasAndHaloFollowTheGlowPreference)
{
    juce::Component editor;
    editor.setSize (900, 200);
    Header header;
    editor.addAndMakeVisible (header);
    header.setBounds (0, 50, 900, 44);
    EXPECT_TRUE (header.computeLitRects().empty());

    header.bypassButton.setToggleState (true, juce::sendNotificationSync);
    header.settingsButton.setToggleState (true, juce::dontSendNotification);
    // The settings toggle was set without notification, so the halo is refreshed explicitly before
    // its areas are read.
    header.refreshHalo();
    const auto bypass = header.bypassButton.getBounds();
    // Order matters, as the vectors are compared element by element: settings first, then bypass.
    // Only the switch's 36 x 18 track is lit, not the whole 104 x 30 button; it starts 58 px in
    // and ends 10 px before the right edge.
    const std::vector<juce::Rectangle<int>> expected{
        header.settingsButton.getBounds(),
        {bypass.getX() + 10 + 84 - 36, bypass.getY() + 6, 36, 18},
    };
    EXPECT_EQ (header.getLitRects(), expected);

    auto prefs = ov::ui::appearance::Prefs::getShared();
    // Both calls paint the same lit header, so the preference alone accounts for the difference in
    // pixels.
    auto haloPixels = [&] (bool neon)
    {
        prefs->neon = neon;
        return countNonTransparent (snapshot (header.getHaloLayer()),
                                    header.getHaloLayer().getLocalBounds());
    };
    EXPECT_GT (haloPixels (true), 0);
    EXPECT_EQ (haloPixels (false), 0);
    // The preference object is shared, so glow is left on rather than off for code that reads it
    // later.
    prefs->neon = true;
}

TEST (Header, SettingsBindingTogglesThePanelAndSurvivesItsDeletion)
{
    OrvaneLookAndFeel lf;
    juce::Component editor;
    editor.setSize (900, 600);
    Header header;
    editor.addAndMakeVisible (header);
    header.setBounds (0, 0, 900, 44);
    auto panel = std::make_unique<SettingsPanel> (lf, "Settings");
    // Added without being made visible, so the first click has to open it.
    editor.addChildComponent (*panel);
    panel->setBounds (editor.getLocalBounds());

    int defaultClicks = 0;
    header.onSettingsClicked = [&] { ++defaultClicks; };
    // Binding comes after the default handler is set and takes its place; defaultClicks stays 0 to
    // the end, even once the panel is gone.
    bindSettingsPanel (header, *panel, header.settingsButton);

    header.settingsButton.onClick();
    EXPECT_TRUE (panel->isVisible());
    EXPECT_TRUE (header.settingsButton.getToggleState());
    EXPECT_EQ (header.getLitRects().size(), 1u);

    header.settingsButton.onClick();
    EXPECT_FALSE (panel->isVisible());
    EXPECT_FALSE (header.settingsButton.getToggleState());
    EXPECT_TRUE (header.getLitRects().empty());

    header.settingsButton.onClick();
    // Closing from inside the panel must also clear the button's toggle and report the key as
    // used.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (header.settingsButton.getToggleState());

    // The button's handler outlives the panel, so a click now must neither touch the deleted panel
    // nor fall back to the default handler.
    panel.reset();
    header.settingsButton.onClick();
    EXPECT_EQ (defaultClicks, 0);
}

TEST (Header, IconButtonsAndBypassPaintLitAndDimmed)
{
    const auto& p = defaultPalette();
    auto face = [&] (juce::Button& b, bool lit, bool enabled)
    {
        b.setSize (34, 30);
        b.setToggleState (lit, juce::dontSendNotification);
        b.setEnabled (enabled);
        // A point 3 px from the left edge at half height, which samples the button's fill rather
        // than its icon.
        return snapshot (b).getPixelAt (3, 15);
    };
    HeaderIconButton gear ("Settings", 0);
    EXPECT_TRUE (near (face (gear, true, true), p.accentDim));
    EXPECT_TRUE (near (face (gear, false, true), p.panel));
    EXPECT_TRUE (near (face (gear, false, false), p.panel.withMultipliedAlpha (0.45f)));

    BypassSwitch bypass ("Bypass");
    bypass.setSize (104, 30);
    auto trackCentre = [&] (bool on)
    {
        bypass.setToggleState (on, juce::dontSendNotification);
        const auto track = BypassSwitch::trackBounds (bypass.getLocalBounds());
        // Sampled 18 px along the track and 2 px below its top edge, at the same spot for both
        // states, so only the track's colour changes.
        return snapshot (bypass).getPixelAt (track.getX() + 18, track.getY() + 2);
    };
    EXPECT_TRUE (near (trackCentre (true), p.accent));
    EXPECT_TRUE (near (trackCentre (false), p.outline));
}
