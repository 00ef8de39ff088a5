#pragma once

// The four modes as every display and button shows them, and the mode pill buttons.

#include <ov_ui/Appearance.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ovx
{

struct ModeInfo
{
    juce::uint32 colour; // ARGB
    const char* name;
    const char* description;
};

/** The row of a mode; below 0 reads GREEN, above 3 PINK. */
const ModeInfo& modeInfo (int mode);

/** The mode's colour, for a mode clamped to 0 ... 3. */
juce::Colour modeColour (int mode);

/** "<NAME> mode", the description, and the GAIN range (PINK adds its gate levels). */
juce::String modeHoverText (int mode);

/** One mode button: a coloured dot and the mode's name, lit while the mode is on. The editor
    sets its clicking, radio group and toggle state. */
class PillButton : public juce::Button
{
public:
    explicit PillButton (int mode);
    ~PillButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    const int mode;

private:
    std::shared_ptr<ov::ui::appearance::Prefs> prefs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillButton)
};

} // namespace ovx
