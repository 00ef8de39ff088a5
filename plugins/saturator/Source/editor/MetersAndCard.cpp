// The IN / OUT meters of the OUTPUT card and the harmonics card.

#include "editor/CurveModel.h"
#include "editor/EditorText.h"
#include "editor/PluginEditor.h"

#include "SaturatorParameters.h"

#include <algorithm>
#include <cmath>

using Meters = OrvaneSaturatorEditor::Meters;
using FingerprintPopup = OrvaneSaturatorEditor::FingerprintPopup;
using RF = juce::Rectangle<float>;

namespace
{
// Looks the colour up in the active palette at each call, so a palette change shows at the next
// paint. The palette pointer must be set before anything here paints.
juce::Colour entry (int n)
{
    return ov::ui::activePalette->entry (n);
}

// The font comes in by value, so the kerning is set on a copy and the caller's font keeps its own.
juce::Font kerned (juce::Font font, float kerning)
{
    font.setExtraKerningFactor (kerning);
    return font;
}
} // namespace

Meters::Meters (ov::ui::OrvaneLookAndFeel& lf)
    : lookAndFeel (&lf)
{
}

// Rises at once and falls by at most fallPerTick per call. The 1e-8 minimum keeps the logarithm
// finite for silence. A peak of 0.5 gives about -6 dB; a peak of 4 would be +12 dB and is limited
// to 6. As peakDb is never below floorDb, neither is the result.
float Meters::nextLevel (float oldDb, float peak)
{
    const float peakDb = juce::jlimit (floorDb, 6.0f, 20.0f * std::log10 (std::max (peak, 1e-8f)));
    return std::max (oldDb - fallPerTick, peakDb);
}

// Meant to be called once per tick, since the fall is counted in calls and not in time. Each meter
// is compared with its old level before that is overwritten, so one resting at the floor asks for
// no repaint.
void Meters::setLevels (float inputPeak, float outputPeak)
{
    const float in = nextLevel (inLevelDb, inputPeak), out = nextLevel (outLevelDb, outputPeak);
    if (in != inLevelDb)
        repaint (meterArea (false));
    if (out != outLevelDb)
        repaint (meterArea (true));
    inLevelDb = in;
    outLevelDb = out;
}

juce::String Meters::valueText (float levelDb)
{
    // The threshold sits a little above -36, the bottom of the bar's scale, so a level that has
    // all but reached it shows the fixed text and not a number.
    if (levelDb <= -35.99f)
        return juce::String::fromUTF8 ("\xe2\x88\x92\xe2\x88\x9e");
    return ovsat::formatNumber (levelDb, 0, false);
}

// Rows and gaps come off the height first, and the meters then share what is left. At 60 by 200
// the meters are 200 - 12 - 4 - 11 - 6 = 167 high, and the scale between them is 60 - 36 = 24
// wide.
Meters::Geometry Meters::geometry() const
{
    auto r = getLocalBounds().toFloat();
    Geometry geo;
    geo.labelRow = r.removeFromBottom (std::min (r.getHeight(), 12.0f));
    r.removeFromBottom (std::min (r.getHeight(), 4.0f));
    geo.valueRow = r.removeFromTop (std::min (r.getHeight(), 11.0f));
    r.removeFromTop (std::min (r.getHeight(), 6.0f));
    geo.inMeter = r.removeFromLeft (std::min (r.getWidth(), 18.0f));
    geo.outMeter = r.removeFromRight (std::min (r.getWidth(), 18.0f));
    geo.scale = r;
    return geo;
}

// Covers what a level change alters: the bar and the value text above it. The text cell is 40 wide
// against the meter's 18, so the union is needed, and rounding outwards keeps partly covered edge
// pixels in. The cell must match the one textCell gives for the value row, or old digits would
// stay on screen.
juce::Rectangle<int> Meters::meterArea (bool output) const
{
    const auto geo = geometry();
    const auto& meter = output ? geo.outMeter : geo.inMeter;
    const RF value (meter.getCentreX() - 20.0f, geo.valueRow.getY(), 40.0f,
                    geo.valueRow.getHeight());
    return meter.getUnion (value).getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

// Draws the parts that do not depend on the levels: the backdrop, the scale and, over a backdrop,
// the meter grounds and labels.
void Meters::paintFace (juce::Graphics& g)
{
    if (behind)
    {
        juce::Graphics::ScopedSaveState saved (g);
        // The backdrop is painted in the parent's coordinates, so the origin moves back by this
        // component's position. The saved state undoes the shift before the scale is drawn.
        g.setOrigin (-getPosition());
        behind.paint (g);
    }

    const auto geo = geometry();
    const auto& s = geo.scale;
    const auto outline = lookAndFeel->outlineColour;
    const auto muted = lookAndFeel->mutedTextColour;

    g.setFont (ov::ui::monoFont (9.0f));
    for (const int tick : {0, -6, -12, -18, -24, -36})
    {
        // A tick and floorDb are both negative, so their ratio runs from 0 at the top for 0 dB to
        // 1 at the bottom for floorDb.
        const float y = s.getY() + s.getHeight() * juce::jlimit (0.0f, 1.0f, (float) tick / floorDb);
        g.setColour (outline);
        g.fillRect (RF (s.getX() + 2.0f, y - 0.5f, 4.0f, 1.0f));
        g.fillRect (RF (s.getRight() - 6.0f, y - 0.5f, 4.0f, 1.0f));
        g.setColour (muted);
        g.drawText (ovsat::formatNumber (tick, 0, false), RF (s.getX(), y - 6.0f, s.getWidth(), 12.0f),
                    juce::Justification::centred, false);
    }
    g.setFont (ov::ui::monoFont (8.0f));
    g.drawText ("dBFS", RF (s.getX(), geo.labelRow.getY(), s.getWidth(), geo.labelRow.getHeight()),
                juce::Justification::centred, false);

    // Over an opaque face the meters' grounds and labels are drawn once here; over a transparent
    // one they are drawn with the levels, as compositing would round their edges otherwise.
    if (behind)
        for (const bool output : {false, true})
            drawMeterGround (g, output ? geo.outMeter : geo.inMeter,
                             textCell (output ? geo.outMeter : geo.inMeter, geo.labelRow),
                             output ? "OUT" : "IN");
}

// Lays the level bars and values over the face. As setLevels invalidates each meter separately,
// the clip test lets a change in one skip drawing the other.
void Meters::paint (juce::Graphics& g)
{
    // Set before the draw, and from the same condition as grounded below, so the face and this
    // method agree on which of them draws the grounds.
    face.setOpaque ((bool) behind);
    face.draw (g, getLocalBounds(), behind.currentKey());

    const auto geo = geometry();
    const bool grounded = (bool) behind; // the face holds the grounds and labels
    for (const bool output : {false, true})
    {
        const auto& meter = output ? geo.outMeter : geo.inMeter;
        // A meter outside the repainted area would be clipped away whole.
        if (!g.clipRegionIntersects (meter.getUnion (textCell (meter, geo.valueRow))
                                         .getUnion (textCell (meter, geo.labelRow))
                                         .getSmallestIntegerContainer()))
            continue;
        if (!grounded)
            drawMeterGround (g, meter, textCell (meter, geo.labelRow), output ? "OUT" : "IN");
        drawMeterLevel (g, meter, output ? outLevelDb : inLevelDb, textCell (meter, geo.valueRow));
    }
}

// Gives a 40 px cell centred on the meter at the height of the given row, wide enough for text to
// overhang the 18 px meter on both sides.
RF Meters::textCell (const RF& meter, const RF& row)
{
    return RF (meter.getCentreX() - 20.0f, row.getY(), 40.0f, row.getHeight());
}

void Meters::drawMeterGround (juce::Graphics& g, RF meter, RF labelArea, const juce::String& label)
{
    g.setColour (entry (4));
    g.fillRoundedRectangle (meter, 4.0f);
    g.setColour (lookAndFeel->colour (6));
    g.setFont (kerned (ov::ui::monoFont (10.0f), 0.1f));
    g.drawText (label, labelArea, juce::Justification::centred, false);
}

void Meters::drawMeterLevel (juce::Graphics& g, RF meter, float levelDb, RF valueArea)
{
    const auto area = meter.reduced (std::min (3.0f, meter.getWidth() / 2.0f),
                                     std::min (3.0f, meter.getHeight() / 2.0f));
    // Maps -36..0 dB to 0..1, so -9 dB fills 0.75, or 120 px of a 160 px area. Levels above 0 stay
    // at full height and show in the cap and the number.
    const float fill = juce::jlimit (0.0f, 1.0f, 1.0f + levelDb / 36.0f);
    const auto bar = area.withTop (area.getBottom() - fill * area.getHeight());
    // The gradient spans the whole area and not the bar, so a colour keeps its level as the bar
    // moves. The stop at 0.62 lies at -36 + 0.62 * 36, about -13.7 dB, and the one at 0.86 at
    // about -5 dB.
    juce::ColourGradient gradient (lookAndFeel->accentColour, 0.0f, area.getBottom(), entry (38),
                                   0.0f, area.getY(), false);
    gradient.addColour (0.62, lookAndFeel->accentColour);
    gradient.addColour (0.86, entry (18));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (bar, 2.5f);

    // The cap follows the falling level and not the raw peak, so it stays lit until the fall
    // passes -0.1 dB.
    if (levelDb > -0.1f)
    {
        g.setColour (entry (38));
        g.fillRoundedRectangle (area.withHeight (std::min (4.0f, area.getHeight())), 2.0f);
    }

    g.setColour (lookAndFeel->mutedTextColour);
    g.setFont (ov::ui::monoFont (9.0f));
    g.drawText (valueText (levelDb), valueArea, juce::Justification::centred, false);
}

//==============================================================================
void FingerprintPopup::setHarmonics (int newCharacter, int newFlavour, float newDriveDb)
{
    // The inputs are kept beside the result so that updateFingerprintPopup can tell when they
    // differ from the current ones. The harmonics are computed here, so a plain repaint does not
    // repeat the work.
    character = newCharacter;
    flavour = newFlavour;
    driveDb = newDriveDb;
    harmonicsDb = ovsat::computeHarmonics (character, flavour, driveDb);
    repaint();
}

juce::Rectangle<float> FingerprintPopup::plotBounds() const
{
    // Inside a 10 px margin: title, subtitle, a gap, then the plot over its label row.
    const auto b = getLocalBounds().toFloat();
    float top = b.getY() + 10.0f;
    float rest = std::max (0.0f, b.getHeight() - 20.0f);
    // Each row takes its height or whatever is left, so a small card shrinks rows to zero instead
    // of going negative. At 140 high, top becomes 40 and rest 90, of which 12 go to the labels and
    // 78 to the plot.
    for (const float row : {12.0f, 12.0f, 6.0f})
    {
        const float h = std::min (row, rest);
        top += h;
        rest -= h;
    }
    const float labels = std::min (12.0f, rest);
    return {b.getX() + 12.0f, top, std::max (0.0f, b.getWidth() - 24.0f), rest - labels};
}

void FingerprintPopup::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto card = b.reduced (std::min (1.0f, b.getWidth() / 2.0f), std::min (1.0f, b.getHeight() / 2.0f));
    g.setColour (entry (4).withAlpha (0.97f));
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (entry (14).withAlpha (0.45f));
    g.drawRoundedRectangle (card, 8.0f, 1.0f);

    const float x = b.getX() + 12.0f, w = std::max (0.0f, b.getWidth() - 24.0f);
    float rest = std::max (0.0f, b.getHeight() - 20.0f);
    // These two rows repeat the first two heights in plotBounds; change them together or the text
    // will run into the plot.
    const float titleH = std::min (12.0f, rest);
    rest -= titleH;
    const float subtitleH = std::min (12.0f, rest);
    const RF title (x, b.getY() + 10.0f, w, titleH);
    const RF subtitle (x, title.getBottom(), w, subtitleH);

    // A negative character leaves the name empty, and an index past the last uses the last name.
    const auto name = character >= 0 ? ovsat::characterNames()[std::min (character, 4)].toUpperCase()
                                     : juce::String();
    g.setColour (entry (14));
    g.setFont (kerned (ov::ui::monoFont (10.0f), 0.12f));
    g.drawText (name + " " + ovsat::flavourNames()[juce::jlimit (0, 3, flavour)].toUpperCase() +
                    "  HARMONICS",
                title, juce::Justification::centredLeft, false);
    g.setColour (entry (12).withAlpha (0.7f));
    g.setFont (kerned (ov::ui::monoFont (8.5f), 0.12f));
    g.drawText (juce::String::fromUTF8 ("H1\xe2\x80\x93H9, -6 dBFS SINE"), subtitle,
                juce::Justification::centredLeft, false);

    const auto plot = plotBounds();
    const float labelHeight = std::min (12.0f, std::max (0.0f, b.getBottom() - 10.0f - plot.getBottom()));
    g.setColour (entry (11).withAlpha (0.06f));
    // The plot spans 60 dB, so lines at one and two thirds from the top mark -20 and -40 dB.
    for (const float fraction : {1.0f / 3.0f, 2.0f / 3.0f})
        g.fillRect (RF (plot.getX(), plot.getY() + plot.getHeight() * fraction - 0.5f, plot.getWidth(), 1.0f));

    const float I = plot.getWidth() / 9.0f;
    g.setFont (ov::ui::monoFont (8.5f));
    for (int i = 0; i < 9; ++i)
    {
        const float level = juce::jlimit (-60.0f, 0.0f, harmonicsDb[(size_t) i]);
        // A level of -15 dB in a 78 px plot gives 78 * 45 / 60 = 58.5 px. At -60 or below the
        // height is 0 and no bar is drawn, but the number still is.
        const float height = plot.getHeight() * (level + 60.0f) / 60.0f;
        const float column = plot.getX() + I * (float) i;
        // The index starts at 0, so harmonic i + 1 decides the colour: odd harmonics take one
        // entry, even ones another. The fundamental is drawn fainter, as the reference for the
        // rest.
        const bool odd = (i + 1) % 2 == 1;
        g.setColour ((odd ? entry (14) : entry (18)).withAlpha (i == 0 ? 0.55f : 0.95f));
        // Bars take the middle 56 % of a column, leaving 22 % on either side.
        if (height > 0.0f)
            g.fillRoundedRectangle (column + 0.22f * I, plot.getBottom() - height,
                                    std::max (0.0f, 0.56f * I), height, 2.0f);
        g.setColour (entry (12));
        g.drawText (juce::String (i + 1), RF (column, plot.getBottom(), I, labelHeight),
                    juce::Justification::centred, false);
    }
}
