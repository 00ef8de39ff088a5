/*
 * Supplies the editors' built-in colours and builds their fonts. The palette is filled once,
 * positionally, and entry() reaches the same colours by number, so the struct's field order, the
 * initialiser list and the pointer table must agree. Font requests look for the preferred family
 * in a cached list of installed families, fall back to a JUCE default, and end in
 * detail::juceFont, which picks the matching JUCE 7 constructor. The function-local statics are
 * created on first use and then kept for the life of the process.
 */
#include "ov_ui/Palette.h"

namespace ov::ui
{

namespace
{
using C = juce::Colour;

Palette makeDefaultPalette()
{
    // Values go to fields purely by position: swapping two compiles and just recolours the
    // editors, and leaving one out shifts the rest and leaves the last field transparent. The
    // first two hex digits are alpha, so scrim's 0x8C is 140 of 255, about 55 percent opaque.
    return Palette{
        "Orvane",       C (0xFF121716), C (0xFF1B2120), C (0xFF0F1312), C (0xFF3A4340),
        C (0xFF080B0A), C (0xFF26302D), C (0x8C000000), C (0xFF000000), C (0xFFF2F0E9),
        C (0xFFBCC2BE), C (0xFFC3C9C5), C (0xFFF2F0E9), C (0xFFBBC1BD), C (0xFF3AC8BD),
        C (0xFF73DED5), C (0xFF193C38), C (0xFF0A0D0C), C (0xFF3EE0D2), C (0xFFE6AE42),
        C (0xFFF0C060), C (0xFFFFF0C4), C (0xFFF2C569), C (0xFFD89B22), C (0xFF765017),
        C (0xFF3C2B13), C (0xFF2B2518), C (0xFFF5F1E8), C (0xFF1D2523), C (0xFF2C3633),
        C (0xFF73DED5), C (0xFFF2F0E9), C (0xFFF2F0E9), C (0xFFE6AE42), C (0xFFE36F5C),
        C (0xFF202725), C (0xFFE6AE42), C (0xFFFF8A3D), C (0xFFCFD5D1), C (0xFFE2574C),
        C (0xFF3AC8BD), C (0xFFE8A23A), C (0xFF7FD36B), C (0xFFF0A33A), C (0xFFEEF2F0),
        C (0xFFB69CFF),
    };
}

const juce::StringArray& installedFamilies()
{
    // A family installed while the process runs is not seen until the next start.
    static const juce::StringArray names = juce::Font::findAllTypefaceNames();
    return names;
}

const char* const monoFamily = "DM Mono";
const char* const sansFamily = "Manrope";
} // namespace

juce::Colour Palette::entry (int n) const
{
    // Member pointers in declaration order, so entry (13) yields accent. A new colour needs a row
    // here, a field, a value in makeDefaultPalette and a higher numColours; a table left shorter
    // would end in null member pointers.
    static constexpr juce::Colour Palette::*fields[numColours] = {
        &Palette::background, &Palette::panel,      &Palette::field,        &Palette::outline,
        &Palette::well,       &Palette::wellEdge,   &Palette::scrim,        &Palette::shadow,
        &Palette::text,       &Palette::textMuted,  &Palette::textSoft,     &Palette::textBright,
        &Palette::textDim,    &Palette::accent,     &Palette::accentBright, &Palette::accentDim,
        &Palette::onAccent,   &Palette::glow,       &Palette::amber,        &Palette::amberLight,
        &Palette::amberPale,  &Palette::goldLight,  &Palette::gold,         &Palette::goldDark,
        &Palette::bronze,     &Palette::bronzeDark, &Palette::switchKnob,   &Palette::slate27,
        &Palette::slate28,    &Palette::teal29,     &Palette::ivory30,      &Palette::ivory31,
        &Palette::amber32,    &Palette::coral33,    &Palette::slate34,      &Palette::amber35,
        &Palette::orange36,   &Palette::mist37,     &Palette::red38,        &Palette::focus,
        &Palette::amber40,    &Palette::green41,    &Palette::orange42,     &Palette::white43,
        &Palette::violet44,
    };
    if (n < 0 || n >= numColours)
        return {};
    return this->*fields[n];
}

const Palette& defaultPalette()
{
    static const Palette palette = makeDefaultPalette();
    return palette;
}

namespace detail
{
juce::Font juceFont (const juce::String& family, const juce::String& style, float height)
{
    // Without a family name, JUCE takes style flags instead of a style name, so here a style other
    // than exactly "Bold" comes out plain.
    if (family.isEmpty())
        return juce::Font (height, style == "Bold" ? juce::Font::bold : juce::Font::plain);
    if (style.isEmpty())
        return juce::Font (family, height, juce::Font::plain);
    return juce::Font (family, style, height);
}

juce::String findFamily (const juce::StringArray& installed, const juce::String& family)
{
    const int index = installed.indexOf (family, true);
    // Returns the list's own spelling: asking for "dm mono" where "DM Mono" is installed gives "DM
    // Mono".
    return index >= 0 ? installed[index] : juce::String();
}

juce::String pickStrongStyle (const juce::StringArray& styles)
{
    // The order of wanted names decides, not the order of styles: {"Bold", "Demi Bold",
    // "semibold"} gives "semibold".
    for (auto* wanted : {"SemiBold", "Semibold", "Semi Bold", "DemiBold", "Demi Bold"})
        if (const int i = styles.indexOf (wanted, true); i >= 0)
            return styles[i]; // the family's own spelling, which the typeface lookup matches
    return "Bold";
}

juce::String installedFamily (const juce::String& family)
{
    return findFamily (installedFamilies(), family);
}
} // namespace detail

juce::Font makeFont (bool mono, float height, bool strong)
{
    juce::String family = detail::installedFamily (mono ? monoFamily : sansFamily);
    if (family.isEmpty())
        family = mono ? juce::Font::getDefaultMonospacedFontName()
                      : juce::Font::getDefaultSansSerifFontName();
    // The styles are read from the family actually chosen, so a fallback family is asked for its
    // own semi-bold. This query runs on each strong request and is not cached.
    const juce::String style =
        strong ? detail::pickStrongStyle (juce::Font::findAllTypefaceStyles (family)) : "Regular";
    return detail::juceFont (family, style, height);
}

juce::Font monoFont (float height)
{
    // Looked up once, as the installed families are: displays ask for it many times a frame.
    static const juce::String family = []
    {
        const auto installed = detail::installedFamily (monoFamily);
        return installed.isEmpty() ? juce::Font::getDefaultMonospacedFontName() : installed;
    }();
    return detail::juceFont (family, {}, height);
}

juce::Font sansFont (float height, bool bold)
{
    // Passes on an empty family when Manrope is missing, which juceFont turns into the default
    // sans-serif typeface, bold or plain.
    return detail::juceFont (detail::installedFamily (sansFamily), bold ? "Bold" : "Regular",
                             height);
}

} // namespace ov::ui
