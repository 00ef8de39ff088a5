/*
 * Turns the peak of each tick into a falling bar, a held line and a number, painted over a face
 * that does not depend on them. setPeak updates level, hold, holdSeconds and mode, and asks for a
 * repaint of only the bar and the readout; paint later reads the same fields. barArea and
 * readoutArea serve both the repaint requests and the drawing, so the two stay in step when the
 * layout changes.
 */
#include "editor/OutMeter.h"

#include "editor/ModePills.h"
#include "editor/PlotKit.h"

#include <algorithm>
#include <cmath>

namespace ovx
{

OutMeter::OutMeter()
    : prefs (ov::ui::appearance::Prefs::getShared())
{
}

OutMeter::~OutMeter() = default;

bool OutMeter::setPeak (float peak, int newMode, double seconds)
{
    // The small offset keeps the logarithm finite: silence gives -180 dB, while full scale stays
    // at 0.
    const float p = 20.0f * std::log10 (peak + 1.0e-9f);
    const float oldLevel = level, oldHold = hold;

    // Rises at once and falls at the fixed rate, but not below the present peak: from -10 dB, 0.1
    // s later with a peak of -40, the level is -12.
    level = p >= level ? p : std::max (level - fallDbPerSecond * (float) seconds, p);

    // An equal peak counts too, so a steady signal keeps renewing the hold time.
    if (p >= hold)
    {
        hold = p;
        holdSeconds = holdTime;
    }
    else
    {
        holdSeconds -= seconds;
        // Once the time is up holdSeconds stays at or below zero, so the hold follows the falling
        // level on later ticks until a peak reaches it again.
        if (holdSeconds <= 0.0)
            hold = level;
    }

    // Level steps of up to 0.05 dB ask for no repaint by themselves. Any change of the hold does,
    // since the readout shows it.
    const bool changed =
        newMode != mode || std::abs (level - oldLevel) > 0.05f || hold != oldHold;
    mode = newMode;
    if (changed)
    {
        // The bar, its hold line (a pixel above the track at the top) and the readout.
        repaint (barArea().expanded (0, 2).getSmallestIntegerContainer());
        repaint (readoutArea().getSmallestIntegerContainer());
    }
    return changed;
}

juce::String OutMeter::readoutText (float holdDb)
{
    if (holdDb <= -99.0f)
        return juce::String::fromUTF8 ("\xe2\x88\x92\xe2\x88\x9e");
    // The sign follows the rounded value, so nothing reads as a negative zero.
    const double rounded = std::round (std::abs ((double) holdDb) * 10.0) / 10.0;
    // -0.04 rounds to zero and reads +0.0, while -0.06 rounds to 0.1 and keeps its minus sign.
    const bool negative = holdDb < 0.0f && rounded > 0.0;
    return (negative ? juce::String::fromUTF8 ("\xe2\x88\x92") : juce::String ("+")) +
           juce::String (rounded, 1);
}

juce::Rectangle<float> OutMeter::barArea() const
{
    // With a height of 300, a is 280 and the track runs from y = 30 to 256. Its centre lies 9
    // pixels right of the component's, which leaves room for the scale on its left.
    const float a = (float) std::max (getHeight() - 20, 0);
    const float top = std::min (a, 20.0f);
    const float x = ((float) std::max (getWidth() - 16, 0) - 22.0f) / 2.0f + 17.0f;
    return {x, top + 10.0f, 22.0f, std::max (a - top - 34.0f, 0.0f)};
}

juce::Rectangle<float> OutMeter::readoutArea() const
{
    const float innerW = (float) std::max (getWidth() - 16, 0);
    const float a = (float) std::max (getHeight() - 20, 0);
    const float gap = a - std::min (a, 14.0f);
    const float o = std::min (gap, 34.0f);
    // At a height of 300 this gives 24 + 266 - 34 = 256, just where the track ends. Of the 34
    // pixels, 20 go to the number and the rest to the caption.
    const float py = std::min (a, 14.0f) + 10.0f + gap - o;
    return {8.0f, py, innerW, std::min (o, 20.0f)};
}

void OutMeter::paintFace (juce::Graphics& g)
{
    // This comes before the card, whose rounded corners leave pixels uncovered that an opaque
    // component has to fill.
    if (behind)
        ov::ui::paintParentBehindEdges (g, *this, 10, behind.paint);

    const auto& palette = ov::ui::defaultPalette();
    const int w = getWidth(), h = getHeight();
    drawDisplayCard (g, getLocalBounds().toFloat(), palette);

    const float innerW = (float) std::max (w - 16, 0);
    const float a = (float) std::max (h - 20, 0);
    drawDisplayTitle (g, "OUT", {8.0f, 10.0f, innerW, std::min (a, 14.0f)}, palette.entry (12),
                      juce::Justification::centred);

    const auto bar = barArea();
    g.setColour (palette.entry (34));
    g.fillRoundedRectangle (bar, 5.0f);

    const AxisStyle style;
    const PlotScale scale{0, -60.0, 0.0};
    // Kind 0 is linear, and unit 0 leaves out the unit label. Steps of 12 give six labels, from
    // -60 to 0.
    const auto labels =
        layoutSideLabels (scale, linearTicks (-60.0, 0.0, 12.0, 0.0, false), 0, bar,
                          {6.0f, bar.getY(), bar.getX() - 9.0f, bar.getHeight()}, style);
    for (const auto& label : labels)
    {
        // The mark follows the label's centre, not the exact value, so at the ends of the track it
        // moves inwards with its label.
        const float x0 = label.bounds.getRight() + 1.0f;
        if (bar.getX() - x0 > 0.0f)
        {
            g.setColour (palette.entry (27));
            g.fillRect (juce::Rectangle<float> (
                x0, (float) std::nearbyint (label.bounds.getCentreY()), bar.getX() - x0, 1.0f));
        }
        drawLabel (g, label, style, juce::Justification::centredRight);
    }

    const auto readout = readoutArea();
    // The same height as o in readoutArea; the two have to change together or the caption leaves
    // its place.
    const float o = std::min (a - std::min (a, 14.0f), 34.0f);
    drawDisplayTitle (
        g, "dBFS PEAK",
        {2.0f, readout.getBottom(), innerW + 12.0f, std::max (o - readout.getHeight(), 0.0f)},
        palette.entry (12), juce::Justification::centredTop);
}

void OutMeter::paint (juce::Graphics& g)
{
    face.setOpaque ((bool) behind);
    face.draw (g, getLocalBounds(), behind.currentKey());

    const auto& palette = ov::ui::defaultPalette();
    const auto bar = barArea();
    const float bottom = bar.getBottom();
    // -60 dB and below give no height, -30 half, and 0 and above the full track, so a clipping
    // peak does not draw the bar past its top.
    const auto heightFor = [&] (float dB)
    { return bar.getHeight() * std::clamp ((dB + 60.0f) / 60.0f, 0.0f, 1.0f); };

    const float levelH = heightFor (level);
    if (levelH > 0.0f)
    {
        g.setColour (modeColour (mode).withAlpha ((juce::uint8) 217));
        g.fillRoundedRectangle ({bar.getX(), bottom - levelH, 22.0f, levelH}, 5.0f);
    }

    if (hold > -60.0f)
    {
        g.setColour (palette.entry (clipping() ? 38 : 11));
        g.fillRect (juce::Rectangle<float> (bar.getX(), bottom - heightFor (hold) - 1.0f, 22.0f,
                                            2.0f));
    }

    g.setColour (palette.entry (11));
    g.setFont (ov::ui::monoFont (16.0f).boldened());
    g.drawText (readoutText (hold), readoutArea(), juce::Justification::centred, false);
}

} // namespace ovx
