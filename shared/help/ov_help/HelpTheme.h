#pragma once

// Colours and fonts of everything the help viewer draws.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ov::ui
{
struct Palette;
}

namespace ov::help
{

struct HelpTheme
{
    juce::Colour scrim;      // backdrop over the editor
    juce::Colour shadow;     // the card's drop shadow
    juce::Colour background; // the card
    juce::Colour outline;    // card outline, divider, table rules, scroll-bar thumb, search outline
    juce::Colour field;      // search box and copy button fill
    juce::Colour bodyText;   // running text, level-1 and level-3 headings, the close cross
    juce::Colour mutedText;  // list markers, table header cells, placeholder, unlit tabs, notices
    juce::Colour heading;    // the title, level-2 headings, the lit tab
    juce::Colour accent;     // lit-tab bar, focused outlines, caret, selection
    juce::Colour highlight;  // the pressed copy button
    juce::Colour linkText;   // links
    juce::Colour focus;      // keyboard focus rings

    std::function<juce::Font (float height, bool bold)> sansFont; // empty: the default family
    std::function<juce::Font (float height)> monoFont;            // empty: the default monospaced family

    juce::Font sans (float height, bool bold) const;
    juce::Font mono (float height) const;

    static HelpTheme fromPalette (const ov::ui::Palette& palette);
    static HelpTheme fromLookAndFeel (juce::LookAndFeel& lf);
};

} // namespace ov::help
