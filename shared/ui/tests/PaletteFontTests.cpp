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
    EXPECT_EQ (a.entry (45), juce::Colour());
}

TEST (Fonts, FamilyLookupIgnoresCase)
{
    const juce::StringArray installed{"DejaVu Sans", "manrope"};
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
