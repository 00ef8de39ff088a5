/*
 * Checks that the font factories ask for the right family and style, and that JUCE resolves each
 * request to a typeface. The environment sets the expectations, a table pairs each factory call
 * with them, and one loop tests the names held by the Font before those of the Typeface it yields.
 * Manrope changes the sans rows only; the mono rows expect the default monospaced family in both
 * runs.
 */
#include "ov_ui/Palette.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ov::ui;

// Runs in two processes with a pinned font path (the family list is read once per process):
// OV_EXPECT_MANROPE=1 with Manrope on the path, 0 without. Skipped in the plain run.
TEST (InstalledFonts, FactoriesPickTheFamilyAndStyleThatIsThere)
{
    const char* expect = std::getenv ("OV_EXPECT_MANROPE");
    if (expect == nullptr)
        GTEST_SKIP() << "needs a pinned JUCE_FONT_PATH (Linux: it steers JUCE's FreeType fonts)";
    // Only the first character counts: "1" expects Manrope, while "0" or an empty value expects
    // the fallback.
    const bool manrope = expect[0] == '1';

    struct Case
    {
        const char* what;
        juce::Font font;
        juce::String family;       // as requested
        juce::String style;        // as requested
        juce::String resolvedName; // empty: anything but Manrope / DM Mono
    };
    const auto sansDefault = juce::Font::getDefaultSansSerifFontName();
    const auto monoDefault = juce::Font::getDefaultMonospacedFontName();
    // Strong sans asks for SemiBold with Manrope but Bold without it, whereas sans bold asks for
    // Bold in both runs.
    const Case cases[] = {
        {"sans bold", sansFont (13.0f, true), manrope ? "Manrope" : sansDefault, "Bold",
         manrope ? "Manrope" : ""},
        {"sans regular", sansFont (13.0f, false), manrope ? "Manrope" : sansDefault, "Regular",
         manrope ? "Manrope" : ""},
        {"strong sans", makeFont (false, 14.0f, true), manrope ? "Manrope" : sansDefault,
         manrope ? "SemiBold" : "Bold", manrope ? "Manrope" : ""},
        {"plain sans", makeFont (false, 13.5f, false), manrope ? "Manrope" : sansDefault, "Regular",
         manrope ? "Manrope" : ""},
        {"mono", monoFont (11.0f), monoDefault, "Regular", ""},
        {"strong mono", makeFont (true, 12.0f, true), monoDefault, "Bold", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.font.getTypefaceName(), c.family) << c.what;
        EXPECT_EQ (c.font.getTypefaceStyle(), c.style) << c.what;
        const auto typeface = c.font.getTypefacePtr();
        // A null typeface ends the whole test here, because the checks below dereference it.
        ASSERT_NE (typeface, nullptr) << c.what;
        if (c.resolvedName.isNotEmpty())
        {
            EXPECT_EQ (typeface->getName(), c.resolvedName) << c.what;
            EXPECT_EQ (typeface->getStyle(), c.style) << c.what;
        }
        else
        {
            // The fallback's real name depends on the machine, so these rows only rule out names.
            EXPECT_NE (typeface->getName(), "Manrope") << c.what;
            EXPECT_NE (typeface->getName(), "DM Mono") << c.what;
            EXPECT_TRUE (typeface->getName().isNotEmpty()) << c.what;
        }
    }
    EXPECT_FLOAT_EQ (sansFont (13.0f, true).getHeight(), 13.0f);
}
