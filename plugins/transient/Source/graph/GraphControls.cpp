/*
 * Draws and runs the strip of chips above the graph. A click changes the shared model, directly or
 * through the graph, has the graph rebuild where needed, and then refresh copies the model back
 * onto the chips. The model therefore holds the truth and a chip's toggle state only mirrors it.
 * Changes that start in the graph come back through its onChanged hook, which the strip holds for
 * its whole life. Layout stores the group labels' bounds, and paint draws the text there.
 */
#include "graph/GraphControls.h"

#include "graph/GraphStyle.h"

#include <ov_ui/LookAndFeel.h>
#include <ov_ui/Menus.h>

#include <cmath>

namespace ov::ui::graph
{

namespace
{
// isEnabled is false for the chip of a disabled parent too.
bool dimmed (const juce::Component& c)
{
    return !c.isEnabled();
}

// Scales the alpha the colour already has: 255 at 0.45 gives 115. The cap at 255 keeps a factor
// above 1 from wrapping in the 8-bit cast.
juce::Colour scaledAlpha (juce::Colour colour, float factor)
{
    return colour.withAlpha (
        (juce::uint8) std::min (255, juce::roundToInt (colour.getAlpha() * factor)));
}
} // namespace

//==============================================================================
void GraphControls::ChipLook::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                    const juce::Colour&, bool highlighted,
                                                    bool down)
{
    const auto& c = graphColours();
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    const bool on = button.getToggleState();
    const bool enabled = !dimmed (button);
    const float factor = enabled ? 1.0f : 0.45f;

    // Hover and press adjust the same fill in turn, so a chip pressed under the mouse gets both. A
    // disabled chip gets neither and is only faded.
    auto fill = on ? c.chipOnFill : c.offFill;
    if (enabled && highlighted)
        fill = fill.brighter (0.08f);
    if (enabled && down)
        fill = fill.darker (0.1f);
    // The half-pixel inset puts the 1 px border on whole pixels: a 70 px wide chip has its face
    // from 0.5 to 69.5, so the stroke covers 0 to 1 and 69 to 70. The max keeps a chip squeezed to
    // no width from getting a negative size.
    const juce::Rectangle<float> face (0.5f, 0.5f, std::max (w - 1.0f, 0.0f),
                                       std::max (h - 1.0f, 0.0f));
    g.setColour (scaledAlpha (fill, factor));
    g.fillRoundedRectangle (face, 6.0f);

    if (on && enabled)
        drawGlowRoundedRect (g, {1.5f, 1.5f, std::max (w - 3.0f, 0.0f), std::max (h - 3.0f, 0.0f)},
                             6.0f, activePalette->entry (17), glowEnabled, 0.55f, 8);

    g.setColour (scaledAlpha (on ? c.output : c.offBorder, factor));
    g.drawRoundedRectangle (face, 6.0f, 1.0f);

    // The focus ring stays inside the chip: painting outside a component is clipped away.
    if (button.hasKeyboardFocus (true))
    {
        // Drawn last so that it covers the border. The face edge at 0.5 plus 0.25 puts the line's
        // centre at 0.75, and half of its 1.5 px width then reaches exactly to the chip's edge at
        // 0.
        g.setColour (c.output);
        g.drawRoundedRectangle (face.reduced (0.25f), 6.0f, 1.5f);
    }
}

void GraphControls::ChipLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool,
                                              bool)
{
    const auto& c = graphColours();
    auto colour = button.getToggleState() ? c.chipOnText : c.chipOffText;
    if (dimmed (button))
        colour = colour.withMultipliedAlpha (0.45f);
    g.setColour (colour);
    g.setFont (monoFont (11.0f));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred,
                false);
}

//==============================================================================
GraphControls::GraphControls (TransientGraph& g)
    : graph (&g)
{
    // The chips are children without a look of their own, so they inherit this one.
    setLookAndFeel (&chipLook);
    for (auto* chip : {&scrollChip, &triggerChip, &freezeChip, &bothChip, &leftChip, &rightChip,
                       &windowChip, &nextHitChip, &repeatChip, &zoomInChip, &zoomOutChip, &fitChip})
    {
        addAndMakeVisible (*chip);
        chip->setWantsKeyboardFocus (true);
    }

    scrollChip.onClick = [this]
    {
        if (model().viewMode != viewScroll)
        {
            // Leaving for SCROLL drops a pending or held trigger. Pressing the chip while already
            // in SCROLL leaves the trigger state alone and just rebuilds.
            model().triggerState = triggerIdle;
            model().viewMode = viewScroll;
        }
        graph->rebuild();
        refresh();
    };
    triggerChip.onClick = [this]
    {
        if (model().viewMode != viewTrigger)
        {
            // Entering the view always arms. Pressed again inside the view, the chip arms only
            // from idle, so a trigger already under way is not restarted.
            model().armTrigger();
            model().viewMode = viewTrigger;
        }
        else if (model().triggerState == triggerIdle)
        {
            model().armTrigger();
        }
        graph->rebuild();
        refresh();
    };
    freezeChip.onClick = [this]
    {
        graph->setView (viewFreeze);
        refresh();
    };
    auto channelChip = [this] (juce::TextButton& chip, std::int32_t channel)
    {
        // The channel is captured by value because the handler runs long after this helper's
        // arguments are gone.
        chip.onClick = [this, channel]
        {
            model().channel = channel;
            graph->rebuild();
            refresh();
        };
    };
    channelChip (bothChip, channelBoth);
    channelChip (leftChip, channelLeft);
    channelChip (rightChip, channelRight);
    windowChip.onClick = [this] { showWindowMenu(); };
    nextHitChip.onClick = [this]
    {
        // Arms whatever the trigger state is, unlike the TRIGGER chip, so a hit already on screen
        // can be replaced.
        model().armTrigger();
        graph->rebuild();
        refresh();
    };
    repeatChip.onClick = [this]
    {
        // The new value comes from the model, not from the button's own toggle state.
        graph->setRepeat (!model().repeat);
        refresh();
    };
    // These three reach refresh through onChanged.
    zoomInChip.onClick = [this] { graph->zoom (-1, 2.0); };
    zoomOutChip.onClick = [this] { graph->zoom (-1, 0.5); };
    fitChip.onClick = [this]
    {
        // FIT sets the view to the capture's exact ends, which is also the state in which refresh
        // disables FIT and zoom out. As it writes to the model itself, it calls the hook itself
        // too; the test is needed because calling an empty std::function throws.
        model().freezeViewStart = model().freezeShot.start;
        model().freezeViewEnd = model().freezeShot.end;
        graph->rebuild();
        if (graph->onChanged)
            graph->onChanged();
    };

    graph->onChanged = [this] { refresh(); };

    zoomInChip.setButtonText ("+");
    zoomOutChip.setButtonText (juce::String::fromUTF8 ("\xe2\x88\x92"));
    // Titles are what assistive technology reads out, where the text on the chip is only a symbol
    // or a short word.
    zoomInChip.setTitle ("Zoom in");
    zoomOutChip.setTitle ("Zoom out");
    fitChip.setTitle ("Fit the whole capture");

    scrollChip.setTooltip ("Scroll: the display moves with the sound, newest at the right");
    triggerChip.setTooltip ("Trigger: holds one hit on screen, from just before it to just after. "
                            "With REPEAT off, press NEXT HIT for the next one. With REPEAT on, "
                            "each new hit replaces it");
    freezeChip.setTooltip ("Freeze: stops the display so you can zoom in and look closely");
    bothChip.setTooltip (
        "Draws both channels: each column shows the lowest and highest sample of L and R");
    leftChip.setTooltip ("Draws the left channel");
    rightChip.setTooltip ("Draws the right channel");
    windowChip.setTooltip ("How much time the scrolling display shows");
    nextHitChip.setTooltip ("Capture the next hit. It replaces the one on screen");
    repeatChip.setTooltip ("On: each new hit replaces the one on screen. A hit that comes within "
                           "about a second of the last one is skipped. Off: one hit stays until "
                           "you press NEXT HIT");
    zoomInChip.setTooltip ("Zoom in on the frozen capture (down to single samples)");
    zoomOutChip.setTooltip ("Zoom out");
    fitChip.setTooltip ("Show the whole frozen capture");

    refresh();
}

GraphControls::~GraphControls()
{
    // The graph outlives the strip and must never call into it afterwards.
    graph->onChanged = nullptr;
    // Components must let go of a look before it is destroyed, and chipLook dies with the strip.
    setLookAndFeel (nullptr);
}

//==============================================================================
void GraphControls::refresh()
{
    const auto& m = model();
    const bool scroll = m.viewMode == viewScroll, trigger = m.viewMode == viewTrigger,
               freeze = m.viewMode == viewFreeze;
    // No notifications here: a toggle that sent one would run the chip's onClick, which changes
    // the model and calls refresh again.
    scrollChip.setToggleState (scroll, juce::dontSendNotification);
    triggerChip.setToggleState (trigger, juce::dontSendNotification);
    freezeChip.setToggleState (freeze, juce::dontSendNotification);
    bothChip.setToggleState (m.channel == channelBoth, juce::dontSendNotification);
    leftChip.setToggleState (m.channel == channelLeft, juce::dontSendNotification);
    rightChip.setToggleState (m.channel == channelRight, juce::dontSendNotification);
    repeatChip.setToggleState (m.repeat, juce::dontSendNotification);

    windowChip.setButtonText (formatWindow (m.windowMs) + " " +
                              juce::String::fromUTF8 ("\xe2\x96\xbe"));
    // WINDOW stays in place but disabled outside SCROLL, while the chips of the other two views
    // are hidden.
    windowChip.setEnabled (scroll);
    nextHitChip.setVisible (trigger);
    repeatChip.setVisible (trigger);
    zoomOutChip.setVisible (freeze);
    zoomInChip.setVisible (freeze);
    fitChip.setVisible (freeze);

    const auto& shot = m.freezeShot;
    // Guards the unsigned lengths below: if start were past end, the subtraction would wrap to a
    // huge number, but no chip is enabled without a picture.
    const bool picture = freeze && shot.hasFrames && shot.start < shot.end;
    const auto captureLength = shot.end - shot.start;
    const auto viewLength = m.freezeViewEnd - m.freezeViewStart;
    // The narrowest view is 8 samples with raw data and 256 without. A capture shorter than that
    // limits it further: with raw data and a length of 5, min gives 5, so zoom in is disabled
    // while the whole capture shows.
    const std::uint64_t smallest = shot.hasRaw() ? 8 : 256;
    zoomInChip.setEnabled (picture && viewLength > std::min (captureLength, smallest));
    // One edge inside the capture is enough: for a capture of 0 to 1000, a view of 0 to 500 counts
    // as zoomed in.
    const bool zoomedIn = m.freezeViewStart > shot.start || m.freezeViewEnd < shot.end;
    zoomOutChip.setEnabled (picture && zoomedIn);
    fitChip.setEnabled (picture && zoomedIn);

    // The chips repaint themselves when they change; only the ZOOM label follows the view.
    if (m.viewMode != labelledView)
    {
        labelledView = m.viewMode;
        repaint (zoomLabelBounds);
    }
}

void GraphControls::showWindowMenu()
{
    // Built anew on each click so that the tick follows the current window. Ids start at 1 because
    // a popup menu returns 0 when it is dismissed.
    juce::PopupMenu menu;
    const auto& choices = windowChoicesMs();
    for (int i = 0; i < (int) choices.size(); ++i)
        menu.addItem (i + 1, formatWindow (choices[(size_t) i]), true,
                      choices[(size_t) i] == model().windowMs);
    // The result comes only while the chip (and so the strip) exists.
    ov::ui::showPopupMenu (menu, windowChip, juce::PopupMenu::Options(),
                           [this] (int id) { windowChosen (id); });
}

void GraphControls::windowChosen (int itemId)
{
    // Takes the menu's id, still counted from 1. A dismissed menu or a choice the model turns down
    // leaves graph and chips as they are.
    if (itemId < 1 || !model().chooseWindow (itemId))
        return;
    graph->rebuild();
    refresh();
}

//==============================================================================
void GraphControls::addGroupLabel (juce::Rectangle<int>& area, const juce::String& text, int width)
{
    // Cuts the label and an 8 px gap off the left of the caller's area, so what follows starts
    // after them.
    labels.push_back ({text, area.removeFromLeft (std::min (width, area.getWidth()))});
    area.removeFromLeft (std::min (8, area.getWidth()));
}

void GraphControls::resized()
{
    // Layout runs on every resize, and without this the labels would pile up.
    labels.clear();
    auto area = getLocalBounds();
    // Chips are 30 px high and centred in the strip: at a height of 40 they sit at y = 5. When the
    // width runs out, later chips shrink, down to nothing.
    auto place = [] (juce::Rectangle<int>& from, juce::Component& chip, int width)
    {
        const auto slot = from.removeFromLeft (std::min (width, from.getWidth()));
        chip.setBounds (slot.withSizeKeepingCentre (slot.getWidth(), 30));
    };
    auto skip = [] (juce::Rectangle<int>& from, int width)
    { from.removeFromLeft (std::min (width, from.getWidth())); };

    addGroupLabel (area, "VIEW", 34);
    for (auto* chip : {&scrollChip, &triggerChip, &freezeChip})
    {
        place (area, *chip, 70);
        skip (area, 8);
    }
    // With the 8 px left by the loop this makes the 16 px that separates the groups.
    skip (area, 8);

    addGroupLabel (area, "CH", 18);
    place (area, bothChip, 44);
    skip (area, 8);
    place (area, leftChip, 34);
    skip (area, 8);
    place (area, rightChip, 34);
    skip (area, 16);

    addGroupLabel (area, "WINDOW", 48);
    place (area, windowChip, 72);
    skip (area, 16);

    // TRIGGER's and FREEZE's chips are never shown together: they share the rest.
    auto triggerGroup = area;
    // This group begins at x = 598 and ends at 770 (598 + 86 + 8 + 78), the width the strip needs
    // to show every chip in full; FREEZE's group ends at 768.
    place (triggerGroup, nextHitChip, 86);
    skip (triggerGroup, 8);
    place (triggerGroup, repeatChip, 78);

    auto freezeGroup = area;
    // Kept apart from the labels list because paint shows it in FREEZE only and refresh repaints
    // just this area when the view changes.
    zoomLabelBounds = freezeGroup.removeFromLeft (std::min (34, freezeGroup.getWidth()));
    skip (freezeGroup, 8);
    place (freezeGroup, zoomOutChip, 34);
    skip (freezeGroup, 8);
    place (freezeGroup, zoomInChip, 34);
    skip (freezeGroup, 8);
    place (freezeGroup, fitChip, 44);
}

void GraphControls::paint (juce::Graphics& g)
{
    g.setFont (monoFont (10.0f));
    g.setColour (graphColours().label);
    for (const auto& l : labels)
        g.drawText (l.text, l.bounds, juce::Justification::centredRight, false);
    if (model().viewMode == viewFreeze)
        g.drawText ("ZOOM", zoomLabelBounds, juce::Justification::centredRight, false);
}

} // namespace ov::ui::graph
