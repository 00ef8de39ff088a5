#pragma once

// Choice lists of the editor's cycle buttons, and how the key buttons map to the key parameters.

#include <ov_ui/CycleButton.h>

#include <vector>

namespace oveq::editor
{

std::vector<ov::ui::CycleButton::Choice> keyChoices();
std::vector<ov::ui::CycleButton::Choice> sidechainModeChoices();
std::vector<ov::ui::CycleButton::Choice> characterButtonChoices();
std::vector<ov::ui::CycleButton::Choice> qualityButtonChoices();
std::vector<ov::ui::CycleButton::Choice> phaseButtonChoices();

/** Key parameters hold Internal (0), Off (1), Key 3/4 (2), Key 5/6 (3), Key 7/8 (4); the key
    buttons offer Internal, Key 3/4 and Off, and show every other key as Off. */
inline int keyChoiceForValue (float value)
{
    const int v = juce::roundToInt (value);
    return v == 0 ? 0 : (v == 2 ? 1 : 2);
}

inline int keyValueForChoice (int choice)
{
    static constexpr int values[] = {0, 2, 1};
    return values[juce::jlimit (0, 2, choice)];
}

} // namespace oveq::editor
