// The Auto Learn status line's content and the Auto Learn button's face.

#include "editor/PluginEditor.h"

#include <algorithm>
#include <cmath>

namespace ovdg
{

namespace
{
// The plain const char* constructor of juce::String expects ASCII, so literals with other
// characters must come through here.
juce::String fromUtf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Shared by the three learned values so they are written in the same form.
juce::String formatted (float value, const char* unit)
{
    return ov::ui::formatValue (value, {1, false, unit});
}
} // namespace

LearnStatusText learnStatusText (int status, float progress, const AutoLearnResult& result)
{
    // "  U+00B7  " and " U+00B7 "
    const auto separator = fromUtf8 ("  \xc2\xb7  ");
    const auto dot = fromUtf8 (" \xc2\xb7 ");

    switch (status)
    {
        case (int) LearnStatus::Listening:
        {
            // The clamped value drives both the text and the bar, so they can't disagree: 0.5
            // gives 2.5 s and a half-full bar, 1.3 gives 5.0 s and a full one. The length of 5 s
            // stands both in the factor and in the text; change them together.
            const float p = std::clamp (progress, 0.0f, 1.0f);
            return {fromUtf8 ("Listening\xe2\x80\xa6 ") + ov::ui::formatValue (5.0 * p, {1}) +
                        " s / 5.0 s" + separator + "press Cancel to stop",
                    p, 0, 1};
        }
        case (int) LearnStatus::Learned:
            // After the text come the bar's fill, the bar's colour kind and the text's colour
            // kind, as in the other cases.
            return {"Learned: Threshold " + formatted (result.threshold, "dB") + dot + "Hold " +
                        formatted (result.holdMs, "ms") + dot + "Release " +
                        formatted (result.releaseMs, "ms"),
                    1.0f, 2, 5};
        case (int) LearnStatus::LowConfidence:
            return {fromUtf8 ("Hits barely clear the bleed. Threshold set conservatively "
                              "\xe2\x80\x94 check by ear."),
                    1.0f, 2, 6};
        case (int) LearnStatus::NoClearHits:
            // 10 and 30 ms are fixed words, not read from result, so they must be kept equal to
            // the values the reset uses.
            return {"Threshold learned; no separate hits found, so Hold / Release reset to 10 / "
                    "30 ms.",
                    1.0f, 2, 6};
        case (int) LearnStatus::TooQuiet:
            // The literal is split after \x92 because a hex escape takes in as many hex digits as
            // follow; joined up, the 7 and 0 of "70" would become part of it.
            return {fromUtf8 ("Signal too quiet to learn from (below \xe2\x88\x92"
                              "70 dB). Your settings are unchanged."),
                    1.0f, 3, 4};
        case (int) LearnStatus::Cancelled:
            // Cancelling empties the bar, while the other finished states leave it full.
            return {fromUtf8 ("Cancelled \xe2\x80\x94 nothing changed."), 0.0f, 3, 4};
        default:
            return {{}, 0.0f, 0, 4};
    }
}

juce::Colour statusColour (int kind)
{
    const auto& p = *ov::ui::activePalette;
    switch (kind)
    {
        case 0:
            return p.entry (13);
        case 1:
            return p.entry (14);
        case 2:
            return p.entry (18);
        case 3:
            // withAlpha replaces the entry's own alpha and doesn't scale it.
            return p.entry (12).withAlpha (0.6f);
        case 5:
            return p.entry (11);
        case 6:
            return p.entry (20);
        default:
            return p.entry (12);
    }
}

float gainToDb (float x) noexcept
{
    // The floor keeps log10 away from zero and negative input, and 0.5 gives about -6 dB. With the
    // floor as first argument, std::max also returns it for a NaN.
    return 20.0f * std::log10 (std::max (1.0e-8f, x));
}

} // namespace ovdg

//==============================================================================
void OrvaneDrumGateAudioProcessorEditor::AutoLearnButton::paintButton (juce::Graphics& g,
                                                                       bool highlighted, bool down)
{
    // Background, then glow or border, then text, so the label stays on top. The toggle state
    // picks both the background colour and the decoration.
    auto& lf = getLookAndFeel();
    const bool on = getToggleState();
    lf.drawButtonBackground (
        g, *this,
        findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId),
        highlighted, down);

    // Under another look-and-feel the cast gives null, and the button is drawn with just its
    // background and text.
    if (auto* own = dynamic_cast<ov::ui::OrvaneLookAndFeel*> (&lf))
    {
        const auto r = getLocalBounds().toFloat();
        const juce::Rectangle<float> b (r.getX() + 0.5f, r.getY() + 0.5f,
                                        std::max (0.0f, r.getWidth() - 1.0f),
                                        std::max (0.0f, r.getHeight() - 1.0f));
        if (on)
        {
            // Two pixels smaller than b, so the glow starts inside the button's edge.
            const juce::Rectangle<float> inner (b.getX() + 1.0f, b.getY() + 1.0f,
                                                std::max (0.0f, b.getWidth() - 2.0f),
                                                std::max (0.0f, b.getHeight() - 2.0f));
            ov::ui::drawGlowRoundedRect (g, inner, 8.0f, ov::ui::activePalette->entry (17),
                                         ov::ui::glowEnabled, 0.55f, 8);
        }
        else
        {
            g.setColour (
                own->colour (7).withAlpha (0.75f).withMultipliedAlpha (isEnabled() ? 1.0f : 0.45f));
            g.drawRoundedRectangle (b, 8.0f, 1.5f);
        }
    }

    lf.drawButtonText (g, *this, highlighted, down);
}
