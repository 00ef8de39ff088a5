#pragma once

// The family's one colour set and its two font families.

#include <juce_graphics/juce_graphics.h>

namespace ov::ui
{

/** The colours every editor draws with. Entries that share a value stay separate fields, since
    each names a different use. The field order is the entry numbering editors refer to. */
struct Palette
{
    const char* name;

    juce::Colour background;   //  0
    juce::Colour panel;        //  1
    juce::Colour field;        //  2
    juce::Colour outline;      //  3
    juce::Colour well;         //  4
    juce::Colour wellEdge;     //  5
    juce::Colour scrim;        //  6
    juce::Colour shadow;       //  7
    juce::Colour text;         //  8
    juce::Colour textMuted;    //  9
    juce::Colour textSoft;     // 10
    juce::Colour textBright;   // 11
    juce::Colour textDim;      // 12
    juce::Colour accent;       // 13
    juce::Colour accentBright; // 14
    juce::Colour accentDim;    // 15
    juce::Colour onAccent;     // 16
    juce::Colour glow;         // 17
    juce::Colour amber;        // 18
    juce::Colour amberLight;   // 19
    juce::Colour amberPale;    // 20
    juce::Colour goldLight;    // 21
    juce::Colour gold;         // 22
    juce::Colour goldDark;     // 23
    juce::Colour bronze;       // 24
    juce::Colour bronzeDark;   // 25
    juce::Colour switchKnob;   // 26
    juce::Colour slate27;      // 27
    juce::Colour slate28;      // 28
    juce::Colour teal29;       // 29
    juce::Colour ivory30;      // 30
    juce::Colour ivory31;      // 31
    juce::Colour amber32;      // 32
    juce::Colour coral33;      // 33
    juce::Colour slate34;      // 34
    juce::Colour amber35;      // 35
    juce::Colour orange36;     // 36
    juce::Colour mist37;       // 37
    juce::Colour red38;        // 38
    juce::Colour focus;        // 39
    juce::Colour amber40;      // 40
    juce::Colour green41;      // 41
    juce::Colour orange42;     // 42
    juce::Colour white43;      // 43
    juce::Colour violet44;     // 44

    static constexpr int numColours = 45;

    /** Entry n (0..44) in field order; a transparent colour for any other n. */
    juce::Colour entry (int n) const;
};

/** The built-in palette "Orvane": the same object on every call. */
const Palette& defaultPalette();

/** The general font factory; height in pixels. Manrope / DM Mono when installed, else JUCE's
    default sans-serif / monospaced family; strong picks the family's semi-bold style, else Bold. */
juce::Font makeFont (bool mono, float height, bool strong);

/** DM Mono when installed, else the default monospaced family, in its default style. */
juce::Font monoFont (float height);

/** Manrope when installed, else the default sans-serif typeface; Bold or Regular. */
juce::Font sansFont (float height, bool bold);

namespace detail
{
/** The one place fonts are built (JUCE 7 has no FontOptions). An empty name leaves the default
    sans-serif typeface; an empty style leaves the family's default style. */
juce::Font juceFont (const juce::String& family, const juce::String& style, float height);

/** The spelling under which `installed` lists `family` (compared case-insensitively), or an
    empty string when it is not listed. */
juce::String findFamily (const juce::StringArray& installed, const juce::String& family);

/** The first of "SemiBold", "Semibold", "Semi Bold", "DemiBold", "Demi Bold" that `styles`
    offers (case-insensitive), in the list's spelling; else "Bold". */
juce::String pickStrongStyle (const juce::StringArray& styles);

/** findFamily on the system's family list, which is read once per process. */
juce::String installedFamily (const juce::String& family);
} // namespace detail

} // namespace ov::ui
