/*
 * Paints JUCE controls from one palette and supplies the glow, focus ring, chevron and label
 * helpers that go with them. Buttons, toggles and labels choose their look through component
 * properties such as "dg.style", which the draw methods read at each paint. applyPalette switches
 * the colours: it sets the process-wide palette pointer, glow switch and colour copies, then the
 * look-and-feel's own members and JUCE colour ids; the constructor and each appearance change call
 * it. For tips, getTooltipBounds has to run before drawTooltip, because it stores where the card's
 * pointer goes.
 */
#include "ov_ui/LookAndFeel.h"

#include "ov_ui/GlowCache.h"

#include <cmath>

namespace ov::ui
{

// Shared by all look-and-feels in the process, so the last applyPalette decides what each of them
// reads here. The palette is not copied and must outlive its use.
const Palette* activePalette = &defaultPalette();
bool glowEnabled = true;

namespace activeColours
{
juce::Colour well, wellEdge, scrim, shadow, textBright, textDim, accentBright, amber, amberLight,
    slate27, slate28, teal29, ivory30, ivory31, amber32, coral33, slate34, amber35, orange36,
    mist37, red38;
}

namespace
{
// A component without the property gives an empty string, which matches no style and gets the
// plain look.
juce::String styleOf (const juce::Component& c)
{
    return c.getProperties()["dg.style"].toString();
}

// The half pixel centres a 1 px outline on the edge pixels, so it draws sharp: a 100 x 30 control
// gives (0.5, 0.5, 99, 29).
juce::Rectangle<float> insetOf (const juce::Component& c)
{
    auto r = c.getLocalBounds().toFloat();
    return {r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1.0f),
            std::max (0.0f, r.getHeight() - 1.0f)};
}

// isEnabled is also false when a parent is disabled, so a greyed-out group fades its controls too.
float alphaOf (const juce::Component& c)
{
    return c.isEnabled() ? 1.0f : 0.45f;
}

// The glow of a lit face, kept inside it: a glow reaching past the component's bounds would be
// cut square at its edge.
void drawFaceGlow (juce::Graphics& g, juce::Rectangle<float> face, float corner, float intensity)
{
    if (!glowEnabled)
        return;
    juce::Graphics::ScopedSaveState saved (g);
    juce::Path clip;
    clip.addRoundedRectangle (face, corner);
    // The clip lasts until `saved` goes out of scope; without that the caller's outline and focus
    // ring would be clipped as well.
    g.reduceClipRegion (clip);
    drawGlowRoundedRect (g, face.reduced (1.0f), corner, activePalette->glow, true, intensity, 8);
}

// A label being edited holds its text editor as a child, so looking at the parent is enough. Null
// means the editor stands alone or its label is not marked as a field.
const juce::Label* fieldLabelOf (const juce::Component& editor)
{
    auto* label = dynamic_cast<const juce::Label*> (editor.getParentComponent());
    return label != nullptr && (bool) label->getProperties()["dg.field"] ? label : nullptr;
}

void strokeLine (juce::Graphics& g, float x1, float y1, float x2, float y2)
{
    juce::Path p;
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
    g.strokePath (p, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded));
}

// Copies by value, so another palette shows in these colours only after another call. A colour
// added to activeColours needs a line here too, or it stays transparent black.
void refreshActiveColours (const Palette& p)
{
    using namespace activeColours;
    well = p.well;
    wellEdge = p.wellEdge;
    scrim = p.scrim;
    shadow = p.shadow;
    textBright = p.textBright;
    textDim = p.textDim;
    accentBright = p.accentBright;
    amber = p.amber;
    amberLight = p.amberLight;
    slate27 = p.slate27;
    slate28 = p.slate28;
    teal29 = p.teal29;
    ivory30 = p.ivory30;
    ivory31 = p.ivory31;
    amber32 = p.amber32;
    coral33 = p.coral33;
    slate34 = p.slate34;
    amber35 = p.amber35;
    orange36 = p.orange36;
    mist37 = p.mist37;
    red38 = p.red38;
}

// Filled at load so paint code sees the default palette before any look-and-feel exists.
const bool activeColoursReady = (refreshActiveColours (defaultPalette()), true);

// Every editor holds a look-and-feel: once the last one has gone, no glow image is needed.
int liveLookAndFeels = 0;
} // namespace

//==============================================================================
OrvaneLookAndFeel::OrvaneLookAndFeel()
{
    juce::ignoreUnused (activeColoursReady);
    prefs = appearance::Prefs::getShared();
    tipPointer = {false, -1.0f};
    copyColours (*activePalette);
    applyPalette (*this, defaultPalette(), prefs->neon);
    prefs->addListener (this);
    // The timer belongs to the shared preferences; starting it again would restart its interval
    // whenever another look-and-feel is made.
    if (!prefs->isTimerRunning())
        prefs->startTimer (1000);
    ++liveLookAndFeels;
}

OrvaneLookAndFeel::~OrvaneLookAndFeel()
{
    // Unregistered while `prefs` still holds the object, so no later change is reported to a
    // destroyed listener.
    prefs->removeListener (this);
    prefs.reset();
    // The last one out empties the cache. Asking for an existing instance avoids creating one just
    // to clear it.
    if (--liveLookAndFeels == 0)
        if (auto* cache = GlowCache::getInstanceWithoutCreating())
            cache->clear();
}

void OrvaneLookAndFeel::copyColours (const Palette& p)
{
    backgroundColour = p.background;
    textColour = p.text;
    mutedTextColour = p.textMuted;
    outlineColour = p.outline;
    panelColour = p.panel;
    fieldColour = p.field;
    accentColour = p.accent;
    accentBrightColour = p.accentBright;
    accentDimColour = p.accentDim;
    onAccentColour = p.onAccent;
    // The order here is the index that colour() takes: 0 is the background, 7 the accent, 11
    // onAccent. An entry put in the middle would shift the numbers callers use. accentBright sits
    // at both 8 and 10.
    colours = {p.background, p.text,   p.textMuted,    p.outline,   p.panel,        p.field,
               p.textSoft,   p.accent, p.accentBright, p.accentDim, p.accentBright, p.onAccent};
}

juce::Colour OrvaneLookAndFeel::colour (int index) const
{
    return index >= 0 && index < (int) colours.size() ? colours[(size_t) index] : juce::Colour();
}

// Keeps a pointer to `p`, so pass a palette that lives on, not a temporary. The globals change for
// all look-and-feels at once, but member colours and JUCE colour ids change only in `lf`; other
// instances keep theirs until they are passed in too.
void OrvaneLookAndFeel::applyPalette (juce::LookAndFeel& lf, const Palette& p, bool neon)
{
    activePalette = &p;
    glowEnabled = neon;
    refreshActiveColours (p);
    if (auto* own = dynamic_cast<OrvaneLookAndFeel*> (&lf))
        own->copyColours (p);

    lf.setColour (juce::ResizableWindow::backgroundColourId, p.background);
    lf.setColour (juce::Label::textColourId, p.text);
    lf.setColour (juce::Label::textWhenEditingColourId, p.text);
    lf.setColour (juce::Label::backgroundWhenEditingColourId, p.field);
    lf.setColour (juce::Label::outlineWhenEditingColourId, p.accent);
    lf.setColour (juce::TextEditor::backgroundColourId, p.field);
    lf.setColour (juce::TextEditor::textColourId, p.text);
    lf.setColour (juce::TextEditor::highlightColourId, p.accent.withAlpha (0.35f));
    lf.setColour (juce::TextEditor::outlineColourId, p.outline);
    lf.setColour (juce::TextEditor::focusedOutlineColourId, p.accent);
    lf.setColour (juce::CaretComponent::caretColourId, p.accent);
    lf.setColour (juce::TooltipWindow::backgroundColourId, p.panel);
    lf.setColour (juce::TooltipWindow::textColourId, p.text);
    lf.setColour (juce::TooltipWindow::outlineColourId, p.outline);
    lf.setColour (juce::PopupMenu::backgroundColourId, p.panel);
    lf.setColour (juce::PopupMenu::textColourId, p.text);
    lf.setColour (juce::PopupMenu::headerTextColourId, p.accentBright);
    lf.setColour (juce::PopupMenu::highlightedBackgroundColourId, p.accentDim);
    lf.setColour (juce::PopupMenu::highlightedTextColourId, p.accentBright);
}

void OrvaneLookAndFeel::appearanceChanged()
{
    // Only the glow setting can differ here, as the palette is the default one again. This changes
    // state and repaints nothing itself.
    applyPalette (*this, defaultPalette(), prefs->neon);
}

//==============================================================================
void OrvaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour&, bool highlighted, bool down)
{
    // "icon" and "preset" return early; the other styles pick a face and an edge and share the
    // code below. The colour JUCE passes in is ignored, so a button's own background colour has no
    // effect.
    const auto style = styleOf (button);
    const float alpha = alphaOf (button);
    const bool enabled = button.isEnabled();
    const bool lit = button.getToggleState();

    if (style == "icon")
    {
        if (highlighted || down)
        {
            g.setColour (outlineColour.withAlpha (0.5f));
            g.fillRoundedRectangle (insetOf (button), 4.0f);
        }
        return;
    }

    const auto r = faceArea (button);

    if (style == "preset")
    {
        g.setColour (fieldColour.withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (((highlighted || down) && enabled ? accentColour : outlineColour)
                         .withMultipliedAlpha (alpha));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
        drawFocusRing (g, button, r, accentColour, 8.0f);
        return;
    }

    juce::Colour face = juce::Colours::transparentBlack;
    juce::Colour edge = outlineColour;
    if (style == "learn")
    {
        // "learn" is inverted: filled while off and only outlined while on. drawButtonText picks
        // its text colour to match.
        face = lit ? juce::Colours::transparentBlack : accentColour;
        edge = accentColour;
    }
    else if (style == "chip")
    {
        face = lit ? accentDimColour : juce::Colours::transparentBlack;
        edge = lit ? accentColour : outlineColour;
    }

    // brighter() keeps the alpha, so a transparent face would stay invisible; it gets a faint wash
    // of the outline colour instead.
    if (highlighted && enabled)
        face = face.isTransparent() ? outlineColour.withAlpha (0.25f) : face.brighter (0.08f);
    // Comes after the hover change, so a press darkens the colour already on show. A disabled
    // button gets neither.
    if (down && enabled)
        face = face.darker (0.1f);

    const float corner = style == "learn" ? 8.0f : 6.0f;
    g.setColour (face.withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (r, corner);

    if (style == "chip" && lit && enabled)
        drawFaceGlow (g, r, corner, 0.55f);

    g.setColour (edge.withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (r, corner, 1.0f);
    // The ring lies 2 px outside the face, so a corner larger by 2 runs parallel to it: 6 becomes
    // 8, and 8 becomes 10.
    drawFocusRing (g, button, r, accentColour, corner + 2.0f);
}

juce::Font OrvaneLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    return styleOf (button) == "learn" ? sansFont (13.0f, true) : monoFont (11.0f);
}

void OrvaneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto style = styleOf (button);
    const bool lit = button.getToggleState();
    const float alpha = alphaOf (button);

    auto colour = mutedTextColour;
    if (style == "learn")
        colour = lit ? accentColour : onAccentColour;
    else if (style == "chip")
        colour = lit ? accentBrightColour : mutedTextColour;
    g.setColour (colour.withMultipliedAlpha (alpha));
    g.setFont (getTextButtonFont (button, button.getHeight()));

    const auto b = button.getLocalBounds();
    const int x = b.getX(), y = b.getY();
    const int W = std::max (b.getWidth() - 16, 0);
    const int H = std::max (b.getHeight(), 0);

    if ((bool) button.getProperties()["dg.icon"])
    {
        const int gw = std::min (W, 14);
        const float gx = (float) x + 8.0f + (float) (gw - 14) / 2.0f;
        const float gy = (float) y + (float) (H - 14) / 2.0f;
        strokeLine (g, gx + 4.0f, gy + 2.0f, gx + 4.0f, gy + 12.0f);
        strokeLine (g, gx + 10.0f, gy + 2.0f, gx + 10.0f, gy + 12.0f);
        strokeLine (g, gx + 2.5f, gy + 9.0f, gx + 5.5f, gy + 9.0f);
        strokeLine (g, gx + 8.5f, gy + 5.0f, gx + 11.5f, gy + 5.0f);
        // Width is given out from the left, first glyph, then gap, then text, so a narrow button
        // loses its text first. At 80 px wide W is 64: the glyph takes 14, the gap 6, and the text
        // runs from 28 to 72.
        const int gap = std::min (W - gw, 6);
        g.drawText (button.getButtonText(),
                    juce::Rectangle<int> (x + gw + 8 + gap, y, W - gw - gap, H),
                    juce::Justification::centredLeft, false);
        return;
    }

    if (style == "arrow")
    {
        // Without "dg.dir" the arrow points right; -1 turns it left.
        const auto& dir = button.getProperties()["dg.dir"];
        const float dirX = dir.isVoid() ? 1.0f : (float) (int) dir;
        drawChevron (g, b.toFloat(), dirX, 0.0f);
        return;
    }

    if (style == "preset")
    {
        const int W20 = std::max (b.getWidth() - 20, 0);
        const int cw = std::min (W20, 10);
        // Drawn before the text colour is set, so the chevron keeps the muted colour chosen above.
        // At 200 px wide W20 is 180: the chevron runs from 180 to 190 and the name from 10 to 174,
        // less the room for the dot.
        drawChevron (g, juce::Rectangle<int> (x + 10 + W20 - cw, y, cw, H).toFloat(), 0.0f, 1.0f);
        g.setColour (textColour.withMultipliedAlpha (alpha));
        g.setFont (sansFont (13.0f, true));
        // The owner paints the edited dot over the end of this box: the name stops before it.
        const int dot = (bool) button.getProperties()["dg.edited"] ? presetDotRoom : 0;
        const int tw = W20 - cw - std::min (W20 - cw, 6);
        // A name slightly too long is squeezed to as little as 90% of its width before it is cut.
        g.drawFittedText (button.getButtonText(),
                          juce::Rectangle<int> (x + 10, y, std::max (tw - dot, 0), H),
                          juce::Justification::centredLeft, 1, 0.9f);
        return;
    }

    if (style == "icon")
    {
        const float ox = (float) x + (float) (b.getWidth() - 10) / 2.0f;
        const float oy = (float) y + (float) (b.getHeight() - 10) / 2.0f;
        strokeLine (g, ox, oy, ox + 10.0f, oy + 10.0f);
        strokeLine (g, ox + 10.0f, oy, ox, oy + 10.0f);
        return;
    }

    g.drawText (button.getButtonText(), juce::Rectangle<int> (x + 8, y, W, H),
                juce::Justification::centred, false);
}

void OrvaneLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool highlighted, bool down)
{
    const auto style = styleOf (button);
    const auto r = faceArea (button);
    const float alpha = alphaOf (button);
    const bool enabled = button.isEnabled();
    const bool lit = button.getToggleState();
    const auto b = button.getLocalBounds();
    const int x = b.getX(), y = b.getY();
    const int H = std::max (b.getHeight(), 0);

    if (style == "pill")
    {
        if (highlighted && enabled)
        {
            g.setColour (outlineColour.withAlpha (0.25f));
            g.fillRoundedRectangle (r, 8.0f);
        }
        g.setColour (outlineColour.withMultipliedAlpha (alpha));
        g.drawRoundedRectangle (r, 8.0f, 1.0f);

        // At 200 x 36, W24 is 176: the label runs from 12 to 148 and the switch from 148 to 188, 8
        // px below the top.
        const int W24 = std::max (b.getWidth() - 24, 0);
        const int pw = std::min (W24, 40);
        g.setFont (monoFont (11.0f));
        g.setColour (mutedTextColour.withMultipliedAlpha (alpha));
        g.drawText (button.getButtonText(), juce::Rectangle<int> (x + 12, y, W24 - pw, H),
                    juce::Justification::centredLeft, false);

        const float px = (float) x + 12.0f + (float) (W24 - pw) + (float) (pw - 40) / 2.0f;
        const float py = (float) y + (float) (H - 20) / 2.0f;
        const juce::Rectangle<float> pill (px, py, 40.0f, 20.0f);
        // drawFaceGlow clips to the shape that glows. This glow has to spread around the switch,
        // so the clip is the whole face instead.
        if (lit && enabled && glowEnabled)
        {
            juce::Graphics::ScopedSaveState saved (g);
            juce::Path clip;
            clip.addRoundedRectangle (r, 8.0f);
            g.reduceClipRegion (clip);
            drawGlowRoundedRect (g, pill, 10.0f, activePalette->glow, true, 0.9f, 8);
        }
        g.setColour ((lit ? accentColour : outlineColour).withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (pill, 10.0f);
        g.setColour (activePalette->switchKnob.withMultipliedAlpha (alpha));
        // The knob's centre sits 10 px from one end of the 40 px track, and its radius of 7 leaves
        // a 3 px margin at that end, above and below.
        const float kx = lit ? px + 30.0f : px + 10.0f;
        g.fillEllipse (kx - 7.0f, py + 3.0f, 14.0f, 14.0f);
        drawFocusRing (g, button, r, accentColour, 8.0f);
        return;
    }

    juce::Colour face = lit ? accentColour : juce::Colours::transparentBlack;
    // A lit toggle reacts to a press but not to hovering, so its accent face stays as it is under
    // the mouse.
    if (highlighted && enabled && !lit)
        face = outlineColour.withAlpha (0.25f);
    if (down && enabled)
        face = face.darker (0.1f);
    g.setColour (face.withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (r, 6.0f);
    if (lit && enabled)
        drawFaceGlow (g, r, 6.0f, 0.55f);
    g.setColour ((lit ? accentColour : outlineColour).withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
    g.setFont (monoFont (12.0f));
    g.setColour ((lit ? onAccentColour : mutedTextColour).withMultipliedAlpha (alpha));
    g.drawText (button.getButtonText(), b, juce::Justification::centred, false);
    drawFocusRing (g, button, r, accentColour, 8.0f);
}

void OrvaneLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g,
                                                    const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName)
{
    g.setColour (accentBrightColour);
    g.setFont (monoFont (10.0f).withExtraKerningFactor (0.12f));
    g.drawText (sectionName.toUpperCase(),
                juce::Rectangle<int> (area.getX() + 12, area.getY() + 4,
                                      std::max (area.getWidth() - 24, 0),
                                      std::max (area.getHeight() - 4, 0)),
                juce::Justification::centredLeft, false);
}

juce::Font OrvaneLookAndFeel::getPopupMenuFont()
{
    return sansFont (14.0f, false);
}

void OrvaneLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    const bool field = (bool) label.getProperties()["dg.field"];
    const bool editing = label.isBeingEdited();

    if (field)
    {
        // Drawn while editing as well: the editor inside a field paints neither background nor
        // outline, so this box is all there is. When the label is disabled the box keeps its full
        // strength and only the text fades.
        const auto r = insetOf (label);
        g.setColour (fieldColour);
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (editing || label.hasKeyboardFocus (true) ? accentColour : outlineColour);
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }

    // The editor on top shows the text being typed; the label's own text would show through behind
    // it.
    if (editing)
        return;

    auto area = label.getLocalBounds();
    if (field)
        area = area.reduced (4, 0);
    // With `false` the parents are not searched: a colour set on the label itself comes first,
    // then the look-and-feel's.
    g.setColour (label.findColour (juce::Label::textColourId, false).withMultipliedAlpha (alpha));
    g.setFont (getLabelFont (label));
    g.drawText (label.getText(), area, label.getJustificationType(), true);
}

// Reads what styleLabel stored. A font given to Label::setFont is not looked at, and the bold flag
// counts only for the sans font.
juce::Font OrvaneLookAndFeel::getLabelFont (juce::Label& label)
{
    const auto& props = label.getProperties();
    if (!props.contains ("dg.font"))
        return monoFont (12.0f);
    const auto size = (float) (double) props["dg.size"];
    if (props["dg.font"].toString() == "mono")
        return monoFont (size);
    return sansFont (size, (bool) props["dg.bold"]);
}

//==============================================================================
void OrvaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float position, float startAngle, float endAngle,
                                          juce::Slider& slider)
{
    const auto& p = *activePalette;
    // The 44 px keep 22 on each side for arc, glow and focus ring. In a 100 x 100 area the knob is
    // 56 wide, the arc has a radius of 34 and the ring one of 40. An area less than 56 px wide or
    // high gets nothing painted.
    const float s = (float) (std::min (width, height) - 44);
    if (s < 12.0f)
        return;

    const float kx = (float) x + (float) width / 2.0f - s / 2.0f;
    const float ky = (float) y + (float) height / 2.0f - s / 2.0f;
    const float w = s, h = s;
    // Angles are in radians, clockwise from the top. A position outside 0 to 1 stops at the end of
    // the travel.
    const float angle = startAngle + juce::jlimit (0.0f, 1.0f, position) * (endAngle - startAngle);
    const bool enabled = slider.isEnabled();
    const bool focused = slider.hasKeyboardFocus (true);
    const bool glow = glowEnabled;
    const float alpha = enabled ? 1.0f : 0.45f;
    const float half = w / 2.0f;
    const float cx = kx + half, cy = ky + h / 2.0f;

    // Three faint ellipses over each other build a soft edge without a blur, shifted down by 7% of
    // the knob. For a 56 px knob they reach about 2.0, 1.3 and 0.7 px past its size.
    for (int n = 3; n >= 1; --n)
    {
        const float gr = (float) n * w * 0.012f;
        g.setColour (p.shadow.withAlpha (0.11f * alpha));
        g.fillEllipse (kx - gr, ky + 0.07f * w - gr, w + 2.0f * gr, h + 2.0f * gr);
    }

    if (enabled)
    {
        juce::Path knob;
        knob.addEllipse (kx, ky, w, h);
        // Painted before the knob's body, which covers the middle and leaves the glow around the
        // rim.
        drawGlow (g, knob, p.amber, glow, 0.4f, 10);
    }

    const float R = half + 6.0f;
    const float sw = std::max (0.045f * w, 2.5f);
    const juce::PathStrokeType arcStroke (sw, juce::PathStrokeType::curved,
                                          juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc (cx, cy, R, R, 0.0f, startAngle, endAngle, true);
    g.setColour (p.outline.withMultipliedAlpha (0.9f * alpha));
    g.strokePath (track, arcStroke);

    // With almost no travel there is no value arc, as its round ends alone would show as a dot at
    // the start. The test expects endAngle to be larger than startAngle.
    if (enabled && angle - startAngle > 0.01f)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, R, R, 0.0f, startAngle, angle, true);
        drawGlowStroke (g, value, p.glow, sw, glow, 1.0f, 14);
        g.setColour (p.accentBright);
        g.strokePath (value, arcStroke);
    }

    g.setGradientFill (juce::ColourGradient (p.amberLight.withMultipliedAlpha (alpha), cx, ky,
                                             p.goldDark.withMultipliedAlpha (alpha), cx, ky + h,
                                             false));
    g.fillEllipse (kx, ky, w, h);

    g.setColour (p.bronze.withMultipliedAlpha (0.55f * alpha));
    g.drawEllipse (kx + 0.5f, ky + 0.5f, w - 1.0f, h - 1.0f, 1.0f);

    const float d = std::max (0.055f * w, 2.0f);
    const float cw = std::max (w - 2.0f * d, 0.0f);
    const juce::Rectangle<float> cap (kx + d, ky + d, cw, std::max (h - 2.0f * d, 0.0f));
    // This point, 36% across and 30% down the cap, is the centre of both the cap's gradient and
    // the pale highlight, so moving it moves the two together.
    const float gx = kx + d + 0.36f * cw, gy = ky + d + 0.3f * cw;
    juce::ColourGradient capFill (p.goldLight.withMultipliedAlpha (alpha), gx, gy,
                                  p.bronze.withMultipliedAlpha (alpha), gx + 0.95f * cw, gy, true);
    capFill.addColour (0.12, p.goldLight.withMultipliedAlpha (alpha));
    capFill.addColour (0.48, p.gold.withMultipliedAlpha (alpha));
    capFill.addColour (0.76, p.goldDark.withMultipliedAlpha (alpha));
    g.setGradientFill (capFill);
    g.fillEllipse (cap);

    g.setGradientFill (juce::ColourGradient (p.amberPale.withAlpha (0.38f * alpha), gx, gy,
                                             p.amberPale.withAlpha (0.0f), gx + 0.3f * cw, gy,
                                             true));
    g.fillEllipse (gx - 0.3f * cw, gy - 0.23f * cw, 0.6f * cw, 0.46f * cw);

    g.setColour (p.bronze.withMultipliedAlpha (0.45f * alpha));
    g.drawEllipse (cap, 1.0f);

    juce::Path pointer;
    // Angle 0 is at the top and y grows downwards, hence the sine for x and the negative cosine
    // for y. The line runs from 80% to 30% of the radius: 22.4 to 8.4 px from the centre of a 56
    // px knob.
    pointer.startNewSubPath (cx + std::sin (angle) * 0.8f * half,
                             cy - std::cos (angle) * 0.8f * half);
    pointer.lineTo (cx + std::sin (angle) * 0.3f * half, cy - std::cos (angle) * 0.3f * half);
    g.setColour (p.bronzeDark.withMultipliedAlpha (alpha));
    g.strokePath (pointer,
                  juce::PathStrokeType (std::max (0.03f * w, 2.0f), juce::PathStrokeType::curved,
                                        juce::PathStrokeType::rounded));

    if (focused)
    {
        g.setColour (p.focus);
        g.drawEllipse (kx - 12.0f, ky - 12.0f, w + 24.0f, h + 24.0f, 1.5f);
    }
}

void OrvaneLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float minSliderPos, float maxSliderPos,
                                          juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos,
                                          maxSliderPos, style, slider);
        return;
    }

    const auto& p = *activePalette;
    const float alpha = slider.isEnabled() ? 1.0f : 0.4f;
    const float cx = (float) x + (float) width * 0.5f;

    g.setColour (activeColours::well);
    g.fillRoundedRectangle (cx - 3.0f, (float) y, 6.0f, (float) height, 3.0f);

    const auto range = slider.getRange();
    // The bar starts at zero, or at the nearest end of a range that does not contain it: -12 to 12
    // starts at 0, while 20 to 100 starts at 20.
    const double zero = range.clipValue (0.0);
    const float p0 = (float) slider.getPositionOfValue (zero);
    g.setColour (outlineColour);
    g.fillRect (cx - 10.0f, p0 - 1.0f, 20.0f, 2.0f);

    g.setColour (accentColour.withMultipliedAlpha (alpha));
    // Works on either side of the start: min gives the upper end and abs the length. With p0 at
    // 100, a sliderPos of 60 fills 60 to 100 and one of 130 fills 100 to 130.
    g.fillRoundedRectangle (cx - 3.0f, std::min (p0, sliderPos), 6.0f, std::abs (sliderPos - p0),
                            3.0f);

    const float tx = cx - 14.0f, ty = sliderPos - 7.0f;
    juce::ColourGradient thumb (p.goldLight.withMultipliedAlpha (alpha), tx + 11.2f, ty + 4.2f,
                                p.goldDark.withMultipliedAlpha (alpha), tx + 28.0f, ty + 14.0f,
                                true);
    thumb.addColour (0.7, p.gold.withMultipliedAlpha (alpha));
    g.setGradientFill (thumb);
    g.fillRoundedRectangle (tx, ty, 28.0f, 14.0f, 4.0f);

    g.setColour (activeColours::amberLight.withMultipliedAlpha (alpha));
    // The 1 px inset keeps the whole 2 px stroke inside the 28 x 14 thumb.
    g.drawRoundedRectangle (tx + 1.0f, ty + 1.0f, 26.0f, 12.0f, 4.0f, 2.0f);

    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (accentColour);
        g.drawRoundedRectangle (tx - 3.0f, ty - 3.0f, 34.0f, 20.0f, 5.0f, 1.5f);
    }
}

//==============================================================================
void OrvaneLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                  juce::TextEditor& editor)
{
    // For a field, drawLabel has already painted the rounded box; a fill here would cover it with
    // a square one.
    if (fieldLabelOf (editor) == nullptr)
        LookAndFeel_V4::fillTextEditorBackground (g, width, height, editor);
}

void OrvaneLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                               juce::TextEditor& editor)
{
    if (fieldLabelOf (editor) == nullptr)
        LookAndFeel_V4::drawTextEditorOutline (g, width, height, editor);
}

juce::CaretComponent* OrvaneLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    // JUCE 7's Label does not hand its editor its justification, and has no look-and-feel hook
    // for it; the caret is made whenever the editor joins its label, so a field's editor takes
    // the field's justification here.
    if (auto* editor = dynamic_cast<juce::TextEditor*> (keyFocusOwner))
        if (auto* label = fieldLabelOf (*editor))
            editor->setJustification (label->getJustificationType());
    return LookAndFeel_V4::createCaretComponent (keyFocusOwner);
}

//==============================================================================
juce::Rectangle<int> OrvaneLookAndFeel::getTooltipBounds (const juce::String& tipText,
                                                          juce::Point<int> mouse,
                                                          juce::Rectangle<int> parentArea)
{
    const auto layout = layoutHoverNote (parseHoverNote (tipText));
    const int cw = layout.width, ch = layout.height;

    // Above the mouse the window (the card and its 14 px margin) ends above the pointer: a tip
    // window under the pointer would take the mouse from the control and close at once.
    constexpr int aboveGap = 4;
    // With the mouse at y = 580 and a card 67 high, the card's top is at 495 and the window ends
    // at 495 + 67 + 14 = 576, 4 px above the mouse.
    const int aboveTop = mouse.y - aboveGap - 14 - ch;
    bool above = false;
    int cardTop = mouse.y + 26;
    // The card goes above only when it overflows below and fits above. If neither side has room it
    // stays below, and the limits further down push it up.
    if (mouse.y + 26 + ch > parentArea.getBottom() && aboveTop >= parentArea.getY())
    {
        above = true;
        cardTop = aboveTop;
    }

    // Grown by the window's 14 px margin, so the empty margin may leave the parent while the card
    // itself can reach the parent's edge.
    const auto A = parentArea.expanded (14);
    // 42 is the 14 px margin plus 28, which puts the pointer 28 px from the card's left edge
    // unless the window is shifted below.
    int wx = mouse.x - 42;
    int wy = cardTop - 14;
    wx =
        wx < A.getX() ? A.getX() : std::min (wx, A.getX() + std::max (A.getWidth() - (cw + 28), 0));
    wy = wy < A.getY() ? A.getY()
                       : std::min (wy, A.getY() + std::max (A.getHeight() - (ch + 28), 0));

    tipPointer.above = above;
    // Measured after the shift, so the pointer still aims at the mouse when the card was pushed
    // sideways. A mouse 10 px from the parent's left edge gives 10, which drawHoverNote then moves
    // to 15 to clear the corner.
    tipPointer.x = (float) (mouse.x - wx - 14);
    return {wx, wy, std::min (A.getWidth(), cw + 28), std::min (A.getHeight(), ch + 28)};
}

void OrvaneLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width,
                                     int height)
{
    cardText = text;
    // The key is hashed from the text and from both pointer values that getTooltipBounds stored,
    // so the same text placed on the other side of the mouse counts as a different card.
    tipCard.draw (g, {width, height},
                  KeyHash().add (text).add (tipPointer.above).add (tipPointer.x).value());
}

//==============================================================================
juce::Rectangle<float> faceArea (const juce::Component& c, bool ringed)
{
    // Kept whether or not the control can take the focus now (JUCE reports none while it is
    // disabled), so its face never changes size.
    const float room = ringed ? focusRingRoom : 0.0f;
    const auto r = insetOf (c);
    // Limited to half the size, so a tiny control gets an empty face and not one with a negative
    // size.
    return r.reduced (std::min (room, r.getWidth() / 2.0f), std::min (room, r.getHeight() / 2.0f));
}

// `face` is the control's face, not its bounds: the ring's outer edge lies 2.75 px outside it, and
// without that much room inside the component the ring would be cut. Focus held by a child counts
// too.
void drawFocusRing (juce::Graphics& g, const juce::Component& c, juce::Rectangle<float> face,
                    juce::Colour colour, float cornerSize)
{
    if (!c.hasKeyboardFocus (true))
        return;
    g.setColour (colour);
    g.drawRoundedRectangle (face.expanded (2.0f), cornerSize, 1.5f);
}

// Passes a stroke width of 0 for the path as a whole. drawGlowStroke passes at least 1.5, so the
// two kinds of glow differ in that argument even for the same path.
void drawGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, bool on,
               float intensity, int radius)
{
    if (on)
        GlowCache::shared().draw (g, path, 0.0f, colour, intensity, radius);
}

void drawGlowStroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                     float strokeWidth, bool on, float intensity, int radius)
{
    // The cache strokes the path only when it renders the glow.
    if (on)
        GlowCache::shared().draw (g, path, std::max (strokeWidth, 1.5f), colour, intensity,
                                  radius);
}

// The glow comes from a 2 px stroke along the outline, not from the filled rectangle. With the
// glow off it returns before building a path.
void drawGlowRoundedRect (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize,
                          juce::Colour colour, bool on, float intensity, int radius)
{
    if (!on)
        return;
    juce::Path rect;
    rect.addRoundedRectangle (area, cornerSize);
    drawGlowStroke (g, rect, colour, 2.0f, true, intensity, radius);
}

// Points along one axis: any dirY other than 0 makes it vertical and dirX is then ignored. With
// dirX = 1 the tip is 1.75 px right of the centre and the arms start 1.75 px left of it, 3.5 px up
// and down. The caller sets the colour first.
void drawChevron (juce::Graphics& g, juce::Rectangle<float> area, float dirX, float dirY)
{
    const auto c = area.getCentre();
    juce::Path p;
    if (dirY == 0.0f)
    {
        p.startNewSubPath (c.x - 1.75f * dirX, c.y - 3.5f);
        p.lineTo (c.x + 1.75f * dirX, c.y);
        p.lineTo (c.x - 1.75f * dirX, c.y + 3.5f);
    }
    else
    {
        p.startNewSubPath (c.x - 3.5f, c.y - 1.75f * dirY);
        p.lineTo (c.x, c.y + 1.75f * dirY);
        p.lineTo (c.x + 3.5f, c.y - 1.75f * dirY);
    }
    g.strokePath (p, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded));
}

// Stores the font as properties, which getLabelFont reads back at each paint, so the font shows
// only under this look-and-feel. Setting a property repaints nothing by itself; the colour and
// justification follow, so a repaint they cause already finds the new font.
void styleLabel (juce::Label& label, bool mono, float size, juce::Colour colour,
                 juce::Justification justification, bool bold)
{
    label.getProperties().set ("dg.font", mono ? "mono" : "sans");
    label.getProperties().set ("dg.size", (double) size);
    label.getProperties().set ("dg.bold", bold);
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
}

} // namespace ov::ui
