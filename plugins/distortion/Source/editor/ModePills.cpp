/*
 * Keeps the four modes' names, colours and descriptions in one table and paints the button for a
 * mode. The free functions read the table through modeInfo, which clamps the index, so any int
 * leads to a valid row. PillButton takes its title and tooltip from them once, when built, and
 * reads its toggle, mouse and focus state at each paint.
 */
#include "editor/ModePills.h"

#include "DistortionParameters.h"

#include <ov_ui/Palette.h>

#include <algorithm>

namespace ovx
{

namespace
{
// The row number is the mode number, so the order matters: modeHoverText also recognises the last
// row by its index.
const ModeInfo modeTable[4] = {
    {0xff5cc76a, "GREEN",
     "Mid-focused overdrive with tight lows and a warm push, great in front of an amp or on a "
     "vocal."},
    {0xffe0503e, "RED",
     "High-gain, aggressive distortion with a tight bottom and a mid scoop that TONE deepens."},
    {0xff9aa6b0, "BLACK", "Dark, thick distortion with rounded highs: heavy without the fizz."},
    {0xfff28fc3, "PINK",
     "Bright, airy fuzz with sparkle on top and a built-in gate that mutes quiet signals on the "
     "distorted path."},
};
} // namespace

const ModeInfo& modeInfo (int mode)
{
    // The upper bound has to stay the table's last index.
    return modeTable[std::clamp (mode, 0, 3)];
}

juce::Colour modeColour (int mode)
{
    return juce::Colour (modeInfo (mode).colour);
}

juce::String modeHoverText (int mode)
{
    const auto& info = modeInfo (mode);
    auto detail = "GAIN range " + gainRangeText (mode);
    // mode is unclamped here, yet the test agrees with the clamp: 7 reads as PINK and gets the
    // gate levels too.
    if (mode > 2)
        detail << juce::String::fromUTF8 ("; gate shut below about \xe2\x88\x92"
                                          "66 dBFS, open above about \xe2\x88\x92"
                                          "54 dBFS");
    return hoverText (juce::String (info.name) + " mode", info.description, detail);
}

//==============================================================================
PillButton::PillButton (int modeIndex)
    : juce::Button (modeInfo (modeIndex).name)
    , mode (modeIndex)
    , prefs (ov::ui::appearance::Prefs::getShared())
{
    setTitle (juce::String (modeInfo (mode).name) + " mode");
    setTooltip (modeHoverText (mode));
}

PillButton::~PillButton() = default;

void PillButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& palette = ov::ui::defaultPalette();
    const bool on = getToggleState();
    // One pixel less than the component: starting at 0.5, the 1-pixel outline then covers whole
    // pixels and stays inside the bounds.
    const float w = (float) std::max (getWidth() - 1, 0);
    const float h = (float) std::max (getHeight() - 1, 0);
    const juce::Rectangle<float> face (0.5f, 0.5f, w, h);

    g.setColour (palette.entry (on ? 15 : 2));
    g.fillRoundedRectangle (face, 6.0f);
    g.setColour (palette.entry (on || highlighted || down ? 13 : 3));
    g.drawRoundedRectangle (face, 6.0f, 1.0f);

    if (hasKeyboardFocus (true))
    {
        g.setColour (palette.entry (39));
        g.drawRoundedRectangle (
            {2.5f, 2.5f, std::max (w - 4.0f, 0.0f), std::max (h - 4.0f, 0.0f)}, 5.0f, 1.5f);
    }

    const auto font = ov::ui::monoFont (11.0f).withExtraKerningFactor (0.1f);
    const juce::String name (modeInfo (mode).name);
    const float tw = font.getStringWidthFloat (name);

    // Dot, an 8-px gap and the name, centred as one group.
    const float x0 = w / 2.0f + 0.5f - (tw + 17.0f) / 2.0f;
    // The group is the 9-pixel dot, the gap and the text. In a button 100 wide with a name 33
    // wide, it runs from 25 to 75.
    g.setColour (modeColour (mode).withAlpha ((juce::uint8) (on ? 255 : 140)));
    g.fillEllipse (x0, h / 2.0f + 0.5f - 4.5f, 9.0f, 9.0f);

    g.setColour (palette.entry (on ? 8 : 9));
    g.setFont (font);
    // The 4 spare pixels keep a small rounding difference in the measured width from cutting the
    // name short.
    g.drawText (name, juce::Rectangle<float> (x0 + 17.0f, 0.5f, tw + 4.0f, h),
                juce::Justification::centredLeft, false);
}

} // namespace ovx
