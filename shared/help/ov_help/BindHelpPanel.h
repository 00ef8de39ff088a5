#pragma once

#include "HelpPanel.h"

namespace ov::ui
{
class Header;

/** Makes the header's Help button toggle the panel: open it where it was closed, in front with
    the keyboard focus and the button lit, or hide it and call its onClose. The panel's onClose
    unlights the button. Both hold weak references and do nothing once either side is gone. */
void bindHelpPanel (Header& header, ov::help::HelpPanel& panel, juce::Button& helpButton);

} // namespace ov::ui
