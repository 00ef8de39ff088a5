/*
 * Pins the default palette and the font lookup helpers to exact results. The palette tests read
 * one shared object both by entry number and through its named fields, so a renumbered entry shows
 * up as well as a changed colour. The font tests pass hand-made lists, so the fonts installed on
 * the machine don't matter.
 */
#include "ov_ui/Palette.h"

#include <gtest/gtest.h>

using namespace ov::ui;

TEST (Palette, DefaultIsOneNamedObject)
{
    const auto& a = defaultPalette();
    EXPECT_EQ (&a, &defaultPalette());
    EXPECT_STREQ (a.name, "Orvane");
    EXPECT_EQ (a.glow.getARGB(), 0xFF3EE0D2u);
    EXPECT_EQ (a.entry (17), a.glow);
    EXPECT_EQ (a.entry (0).getARGB(), 0xFF121716u);
    EXPECT_EQ (a.entry (44).getARGB(), 0xFFB69CFFu);
    // The last listed entry is 44; an index past it must give a default-constructed colour.
    EXPECT_EQ (a.entry (45), juce::Colour());
}

TEST (Palette, EveryEntryHasItsValue)
{
    const juce::uint32 expected[Palette::numColours] = {
        0xff121716, 0xff1b2120, 0xff0f1312, 0xff3a4340, 0xff080b0a, 0xff26302d, 0x8c000000,
        0xff000000, 0xfff2f0e9, 0xffbcc2be, 0xffc3c9c5, 0xfff2f0e9, 0xffbbc1bd, 0xff3ac8bd,
        0xff73ded5, 0xff193c38, 0xff0a0d0c, 0xff3ee0d2, 0xffe6ae42, 0xfff0c060, 0xfffff0c4,
        0xfff2c569, 0xffd89b22, 0xff765017, 0xff3c2b13, 0xff2b2518, 0xfff5f1e8, 0xff1d2523,
        0xff2c3633, 0xff73ded5, 0xfff2f0e9, 0xfff2f0e9, 0xffe6ae42, 0xffe36f5c, 0xff202725,
        0xffe6ae42, 0xffff8a3d, 0xffcfd5d1, 0xffe2574c, 0xff3ac8bd, 0xffe8a23a, 0xff7fd36b,
        0xfff0a33a, 0xffeef2f0, 0xffb69cff,
    };
    const auto& p = defaultPalette();
    for (int i = 0; i < Palette::numColours; ++i)
        EXPECT_EQ (p.entry (i).getARGB(), expected[i]) << "entry " << i;
    // Named fields sit at their entry numbers.
    EXPECT_EQ (p.entry (13), p.accent);
    EXPECT_EQ (p.entry (26), p.switchKnob);
    EXPECT_EQ (p.entry (39), p.focus);
}

TEST (Fonts, FamilyLookupIgnoresCase)
{
    const juce::StringArray installed{"DejaVu Sans", "manrope"};
    // The answer keeps the installed list's spelling, not the requested one; an absent family
    // gives an empty string.
    EXPECT_EQ (detail::findFamily (installed, "Manrope"), "manrope");
    EXPECT_EQ (detail::findFamily (installed, "DM Mono"), "");
}

TEST (Fonts, StrongStylePicksFirstSemiBoldVariant)
{
    struct Case
    {
        juce::StringArray styles;
        const char* expected;
    };
    // The kind of name decides, not the list order: "SemiBold" beats an earlier "Bold", and "Semi
    // Bold" an earlier "DemiBold". "Bold" is also the answer for an empty list.
    const Case cases[] = {
        {{"Regular", "Bold", "SemiBold"}, "SemiBold"},
        {{"Regular", "semibold"}, "semibold"},
        {{"Regular", "Semi Bold"}, "Semi Bold"},
        {{"DemiBold", "Semi Bold"}, "Semi Bold"},
        {{"Regular", "Demi Bold"}, "Demi Bold"},
        {{"Regular", "Bold"}, "Bold"},
        {{}, "Bold"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (detail::pickStrongStyle (c.styles), c.expected) << c.styles.joinIntoString (",");
}
