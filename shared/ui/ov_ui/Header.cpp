/*
 * Lays out a strip of buttons with two caller-supplied components centred in the room left of
 * them, and draws a halo around whichever buttons are toggled on. The halo is painted by a
 * separate layer that lives in the header's parent, just behind the header, so that it can spill
 * past the header's bounds. Toggle states are the source of truth: they are turned into
 * rectangles, compared with the last ones, and a difference triggers a repaint. That comparison
 * runs on bypass changes, on slot changes, from a timer, and from the handlers that tie a settings
 * panel to its button.
 */
#include "ov_ui/Header.h"
#include "ov_ui/Controls.h"
#include "ov_ui/LookAndFeel.h"

#include <cmath>

namespace ov::ui
{

namespace
{
// The half-pixel inset puts the centre of a 1 px outline in the middle of the edge pixels, so it
// stays sharp and inside the component: 34 x 30 gives (0.5, 0.5, 33, 29). The clamp keeps an empty
// component from yielding a negative size.
juce::Rectangle<float> insetOf (const juce::Component& c)
{
    auto r = c.getLocalBounds().toFloat();
    return {r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1.0f),
            std::max (0.0f, r.getHeight() - 1.0f)};
}
} // namespace

//==============================================================================
HeaderIconButton::HeaderIconButton (const juce::String& name, int kindToUse)
    : juce::Button (name)
    , kind (kindToUse)
{
}

// The toggle state wins over hover and press: a lit button keeps its accent colours whatever the
// mouse does. Disabling fades everything but the focus ring.
void HeaderIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = defaultPalette();
    const float alpha = isEnabled() ? 1.0f : 0.45f;
    const bool lit = getToggleState();
    const auto r = insetOf (*this);

    g.setColour ((lit ? p.accentDim : p.panel).withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour ((lit || highlighted ? p.accent : p.outline).withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
    if (hasKeyboardFocus (false))
    {
        g.setColour (p.focus);
        g.drawRoundedRectangle (r.reduced (1.5f), 5.0f, 1.5f);
    }

    g.setColour ((lit || down ? p.accentBright : p.text).withMultipliedAlpha (alpha));
    // Kind 0 draws a gear; any other value draws the question mark.
    if (kind == 0)
    {
        const auto c = r.getCentre();
        const float R = 0.3f * std::min (r.getWidth(), r.getHeight());
        juce::Path gear;
        for (int i = 0; i < 32; ++i)
        {
            const float angle = (float) i * juce::MathConstants<float>::twoPi / 32.0f;
            // Points go in fours, two on the outer radius and two on the inner, so 32 points make
            // 8 teeth. In a 34 x 30 button R is 0.3 * 29 = 8.7 and the notches lie at about 6.3.
            const float rho = (i % 4 < 2) ? R : 0.72f * R;
            const juce::Point<float> v (c.x + std::cos (angle) * rho, c.y + std::sin (angle) * rho);
            if (i == 0)
                gear.startNewSubPath (v);
            else
                gear.lineTo (v);
        }
        gear.closeSubPath();
        gear.addEllipse (c.x - 0.34f * R, c.y - 0.34f * R, 0.68f * R, 0.68f * R);
        // Even-odd filling turns the ellipse inside the outline into a hole; with non-zero winding
        // it could be filled over.
        gear.setUsingNonZeroWinding (false);
        g.fillPath (gear);
    }
    else
    {
        g.setFont (sansFont (16.0f, true));
        g.drawText ("?", getLocalBounds(), juce::Justification::centred, false);
    }
}

//==============================================================================
BypassSwitch::BypassSwitch (const juce::String& name)
    : juce::Button (name)
{
}

// Works in whatever coordinates b is in: painting passes local bounds, the halo passes bounds
// within the header, and both must get the same track. A 104 x 30 button at the origin gives x =
// 10 + 84 - 36 = 58 and y = 6, leaving 10 px on the right. The track keeps its 36 x 18 size when
// the button is too narrow and is then centred on the room there is: a width of 40 gives x = 2.
juce::Rectangle<int> BypassSwitch::trackBounds (juce::Rectangle<int> b)
{
    const int W20 = std::max (b.getWidth() - 20, 0);
    const int sw = std::min (W20, 36);
    return {b.getX() + 10 + W20 - sw + (sw - 36) / 2,
            b.getY() + (std::max (b.getHeight(), 0) - 18) / 2, 36, 18};
}

void BypassSwitch::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto& p = defaultPalette();
    const float alpha = isEnabled() ? 1.0f : 0.45f;
    const bool on = getToggleState();
    const auto r = insetOf (*this);

    if (highlighted && isEnabled())
    {
        g.setColour (p.outline.withAlpha (0.25f));
        g.fillRoundedRectangle (r, 8.0f);
    }
    g.setColour (p.outline.withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (r, 8.0f, 1.0f);
    if (hasKeyboardFocus (false))
    {
        g.setColour (p.focus);
        g.drawRoundedRectangle (r.reduced (1.5f), 7.0f, 1.5f);
    }

    const auto b = getLocalBounds();
    const auto track = trackBounds (b).toFloat();

    g.setFont (monoFont (11.0f));
    g.setColour (p.textMuted.withMultipliedAlpha (alpha));
    // The 60 px taken off keep the label clear of the track: at a width of 104 it ends at 54 and
    // the track starts at 58.
    g.drawText ("BYPASS",
                juce::Rectangle<int> (b.getX() + 10, b.getY(), std::max (b.getWidth() - 60, 0),
                                      std::max (b.getHeight(), 0)),
                juce::Justification::centredLeft, false);

    g.setColour ((on ? p.accent : p.outline).withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (track, 9.0f);
    g.setColour (p.switchKnob.withMultipliedAlpha (alpha));
    // 9 and 27 are the centres of the track's two round ends (36 - 9 = 27), so the 12 px knob has
    // 3 px around it in either position.
    const float kx = track.getX() + (on ? 27.0f : 9.0f);
    g.fillEllipse (kx - 6.0f, track.getY() + 3.0f, 12.0f, 12.0f);
}

//==============================================================================
Header::HaloLayer::HaloLayer (Header& o)
    : owner (o)
{
    // The layer overlaps the parent's area around the header, so it must let clicks through to
    // what lies there.
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

void Header::HaloLayer::paint (juce::Graphics& g)
{
    owner.paintHalo (g);
}

Header::Header()
{
    settingsButton.setTitle ("Settings");
    settingsButton.setTooltip ("Settings");
    settingsButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    helpButton.setTitle ("Help");
    helpButton.setTooltip ("Help and About");
    helpButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    bypassButton.setTitle ("Bypass");
    bypassButton.setTooltip ("Bypass: the sound passes through unchanged");
    // Only this button flips itself on a click; the toggle states of the other two are set from
    // outside.
    bypassButton.setClickingTogglesState (true);

    prefs = appearance::Prefs::getShared();

    setTitle ("Header");
    // Clicks on the header's bare areas fall through, while its children still receive theirs.
    setInterceptsMouseClicks (false, true);

    addAndMakeVisible (settingsButton);
    addAndMakeVisible (helpButton);
    addAndMakeVisible (bypassButton);

    settingsButton.onClick = [this]
    {
        if (onSettingsClicked)
            onSettingsClicked();
    };
    helpButton.onClick = [this]
    {
        if (onHelpClicked)
            onHelpClicked();
    };
    // This also fires on hover and press, which is cheap because refreshHalo() repaints only when
    // the lit rectangles differ.
    bypassButton.onStateChange = [this] { refreshHalo(); };

    prefs->addListener (this);
}

Header::~Header()
{
    stopTimer();
    // The listener has to go while prefs is still held, since the shared object may outlive this
    // header.
    prefs->removeListener (this);
    prefs.reset();
}

void Header::setPresetBox (juce::Component* component)
{
    setSlot (presetSlotIndex, component);
}

void Header::setSideComponent (juce::Component* component, int width)
{
    setSlot (sideSlotIndex, component, width);
}

// Swaps the component in a slot; null empties it. The old one is detached but not deleted, so it
// stays its owner's concern. A negative width keeps the side slot's current width, and an unknown
// slot index is ignored.
void Header::setSlot (int slot, juce::Component* component, int width)
{
    if (slot != presetSlotIndex && slot != sideSlotIndex)
        return;
    auto& holder = slot == presetSlotIndex ? presetSlot : sideSlot;
    if (slot == sideSlotIndex && width >= 0)
        sideSlotWidth = width;

    if (auto* old = holder.getComponent(); old != nullptr && old != component)
        removeChildComponent (old);
    holder = component;
    if (component != nullptr)
        addAndMakeVisible (component);
    resized();
    refreshHalo();
}

// Rectangles are in the header's coordinates. For bypass only the track counts, not the whole
// button.
std::vector<juce::Rectangle<int>> Header::computeLitRects() const
{
    std::vector<juce::Rectangle<int>> rects;
    for (auto* b : {&settingsButton, &helpButton})
        if (b->isVisible() && b->getToggleState())
            rects.push_back (b->getBounds());
    if (bypassButton.isVisible() && bypassButton.getToggleState())
        rects.push_back (BypassSwitch::trackBounds (bypassButton.getBounds()));
    return rects;
}

void Header::refreshHalo()
{
    auto rects = computeLitRects();
    if (rects != litRects)
    {
        litRects = std::move (rects);
        halo.repaint();
        repaint();
    }
}

void Header::paintHalo (juce::Graphics& g)
{
    // Stored before the neon check, so that refreshHalo() compares with the state at the last
    // paint even when no glow is drawn.
    litRects = computeLitRects();
    if (!prefs->neon)
        return;
    // Shifts header coordinates into the layer's; with the layer 16 px larger on each side this is
    // (16, 16).
    const auto offset = getPosition() - halo.getPosition();
    for (const auto& area : litRects)
    {
        const auto r = (area + offset).toFloat();
        juce::Path rect;
        rect.addRoundedRectangle (r, std::min (r.getHeight() * 0.5f, 10.0f));
        juce::Path outline;
        juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (outline, rect);
        drawGlow (g, outline, defaultPalette().glow, true, 0.9f, 14);
    }
}

// Takes strips from the right edge inwards, then centres the slots in what remains. With 606 px
// left and a side width of 100, the preset box gets its full 380, the group is 488 wide and starts
// at 59, and the side component starts at 447. When room runs short the preset box shrinks, down
// to 0, while the side component keeps its width.
void Header::resized()
{
    auto A = getLocalBounds();
    const int top = A.getY(), height = A.getHeight();
    auto takeRight = [&A] (int w) { return A.removeFromRight (std::min (w, A.getWidth())); };
    auto centre = [top, height] (juce::Rectangle<int> strip, int w, int h)
    {
        return juce::Rectangle<int> (strip.getX() + (strip.getWidth() - w) / 2,
                                     top + (height - h) / 2, w, h);
    };

    A.removeFromLeft (std::min (leftInset, A.getWidth()));
    // A hidden bypass button gives up its place, so changing its visibility needs another
    // resized().
    if (bypassButton.isVisible())
    {
        bypassButton.setBounds (centre (takeRight (104), 104, 30));
        takeRight (8);
    }
    helpButton.setBounds (centre (takeRight (34), 34, 30));
    takeRight (6);
    settingsButton.setBounds (centre (takeRight (34), 34, 30));
    takeRight (8);

    auto* P = presetSlot.getComponent();
    auto* S = sideSlot.getComponent();
    const int sw = S != nullptr ? sideSlotWidth : 0;
    const int gap = (P != nullptr && S != nullptr) ? 8 : 0;
    const int x = A.getX(), y = A.getY(), W = A.getWidth(), H = A.getHeight();
    int pw = 0, gx = 0;
    if (P != nullptr)
    {
        pw = juce::jlimit (0, 380, W - gap - sw);
        gx = x + (W - (pw + gap + sw)) / 2;
        P->setBounds (gx, y + (H - 34) / 2 + 2, pw, 30);
    }
    else
    {
        gx = x + (W - sw) / 2;
    }
    if (S != nullptr)
        S->setBounds (gx + pw + gap, y + (H - 34) / 2, sw, 34);

    placeHaloLayer();
}

// Keeps the layer in the header's current parent, moving it over when the parent changes and
// detaching it when there is none. It must run after any change of bounds, visibility or parent,
// as the layer doesn't follow the header by itself.
void Header::placeHaloLayer()
{
    auto* parent = getParentComponent();
    if (halo.getParentComponent() != parent)
    {
        if (auto* old = halo.getParentComponent())
            old->removeChildComponent (&halo);
        if (parent == nullptr)
            return;
        parent->addChildComponent (halo);
    }
    if (parent == nullptr)
        return;
    halo.setBounds (getBounds().expanded (16));
    halo.setVisible (isVisible());
    // Repeated on each call because the order of the parent's children may have changed.
    halo.toBehind (this);
}

void Header::updateTimer()
{
    if (isShowing())
        startTimer (200);
    else
        stopTimer();
}

void Header::moved()
{
    placeHaloLayer();
}

void Header::visibilityChanged()
{
    placeHaloLayer();
    updateTimer();
}

void Header::parentHierarchyChanged()
{
    placeHaloLayer();
    updateTimer();
    // The header sits in its editor, which takes the keyboard back when JUCE drops it.
    keyboardHome.setHome (getParentComponent());
}

// Polling catches toggle changes that reach no callback here, such as the settings and help
// buttons being set without a notification.
void Header::timerCallback()
{
    refreshHalo();
}

// Repaints unconditionally: a new appearance leaves the lit rectangles equal, so refreshHalo()
// would do nothing.
void Header::appearanceChanged()
{
    halo.repaint();
    repaint();
}

//==============================================================================
void bindSettingsPanel (Header& header, SettingsPanel& panel, juce::Button& settingsButton)
{
    juce::Component::SafePointer<Header> safeHeader (&header);
    juce::Component::SafePointer<SettingsPanel> safePanel (&panel);
    juce::Component::SafePointer<juce::Button> safeButton (&settingsButton);

    settingsButton.onClick = [safeHeader, safePanel, safeButton]
    {
        if (safeHeader == nullptr || safePanel == nullptr)
            return;
        if (safePanel->isVisible())
        {
            safePanel->setVisible (false);
            // Hiding the panel doesn't clear the button's toggle state; the onClose handler below
            // does.
            if (safePanel->onClose)
                safePanel->onClose();
            return;
        }
        safePanel->setVisible (true);
        const bool showing = safePanel->isShowing(); // focus only goes to a component on screen
        safePanel->toFront (showing);
        if (showing)
            safePanel->grabKeyboardFocus();
        // A notification would count as a click and run this handler again, which would find the
        // panel visible and close it.
        if (safeButton != nullptr)
            safeButton->setToggleState (true, juce::dontSendNotification);
        safeHeader->refreshHalo();
    };

    panel.onClose = [safeHeader, safeButton]
    {
        if (safeHeader == nullptr)
            return;
        if (safeButton != nullptr)
            safeButton->setToggleState (false, juce::dontSendNotification);
        safeHeader->refreshHalo();
    };
}

} // namespace ov::ui
