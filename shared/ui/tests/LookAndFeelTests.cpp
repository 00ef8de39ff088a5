/*
 * Renders buttons, labels, faders and knobs into images through OrvaneLookAndFeel and compares
 * their pixels with colours from the default palette. A test attaches the look-and-feel to a fresh
 * control, sets its state and size, takes a snapshot, then detaches the look-and-feel before
 * judging the image. Font, colour id and palette checks ask the look-and-feel directly instead.
 * The glow preference and active palette are process-wide, so tests whose pixels depend on glow
 * hold a ScopedGlow while painting.
 */
#include "TestHelpers.h"

using namespace ov::ui;
using namespace ov::ui::test;

namespace
{
// One button state for the tables below, brace-initialised in this order: {"learn", false, true}
// is an unlit, enabled button whose "dg.style" property is "learn".
struct Styled
{
    const char* style;
    bool lit;
    bool enabled;
};

// The look-and-feel picks the face from the "dg.style" property, so that must be set before the
// snapshot. The snapshot must also come before the look-and-feel is detached, or the button would
// be painted by JUCE's default one.
juce::Image paintButton (OrvaneLookAndFeel& lf, const Styled& s, int w = 100, int h = 30)
{
    juce::TextButton button ("CHIP");
    button.getProperties().set ("dg.style", s.style);
    button.setToggleState (s.lit, juce::dontSendNotification);
    button.setEnabled (s.enabled);
    button.setLookAndFeel (&lf);
    button.setSize (w, h);
    auto image = snapshot (button);
    button.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST (LookAndFeel, ButtonFacesFollowStyleStateAndDisabledAlpha)
{
    OrvaneLookAndFeel lf;
    const auto& p = defaultPalette();
    const auto clear = juce::Colours::transparentBlack;
    struct Case
    {
        Styled styled;
        juce::Colour face;
    };
    // Being lit works in opposite directions by style: "learn" is filled while unlit and clear
    // once lit, "chip" is clear while unlit and filled once lit. Disabled faces keep their colour
    // but multiply its alpha by 0.45, so an opaque colour drops from 255 to about 115.
    const Case cases[] = {
        {{"learn", false, true}, p.accent},
        {{"learn", true, true}, clear},
        {{"chip", true, true}, p.accentDim},
        {{"chip", false, true}, clear},
        {{"arrow", false, true}, clear},
        {{"preset", false, true}, p.field},
        {{"learn", false, false}, p.accent.withMultipliedAlpha (0.45f)},
        {{"preset", false, false}, p.field.withMultipliedAlpha (0.45f)},
    };
    for (const auto& c : cases)
    {
        // Glow tints the inside of a lit face, which could push the sampled pixel out of the
        // tolerance of 4.
        const ScopedGlow noGlow (false);
        const auto image = paintButton (lf, c.styled);
        // A point inside the face, clear of corners, outline and text.
        EXPECT_TRUE (near (image.getPixelAt (50, 4), c.face, 4))
            << c.styled.style << " lit " << c.styled.lit << " enabled " << c.styled.enabled
            << " got " << image.getPixelAt (50, 4).toDisplayString (true);
    }
}

TEST (LookAndFeel, LitChipGlowsOnlyWithTheGlowPreference)
{
    OrvaneLookAndFeel lf;
    const auto& p = defaultPalette();
    // Counts pixels that differ from the flat face colour, so zero means no glow. The disabled
    // face is compared with its own faded colour; otherwise the fade itself would be counted as a
    // tint.
    auto tinted = [&] (bool glow, bool enabled)
    {
        const ScopedGlow scoped (glow);
        const auto image = paintButton (lf, {"chip", true, enabled});
        const auto face = enabled ? p.accentDim : p.accentDim.withMultipliedAlpha (0.45f);
        // Inside the face along its left edge, where the glow shows (it stays inside the face).
        return countPixels (image, {5, 10, 6, 10},
                            [&] (juce::Colour c) { return !near (c, face, 2); });
    };
    EXPECT_GT (tinted (true, true), 0);
    EXPECT_EQ (tinted (false, true), 0);
    // Disabling a lit chip removes its glow even while the preference is on.
    EXPECT_EQ (tinted (true, false), 0);
}

// A glow reaching past the control's bounds is cut square at its edge: lit faces glow inside.
TEST (LookAndFeel, GlowsStayInsideTheFace)
{
    OrvaneLookAndFeel lf;
    juce::TextButton chip ("CHIP");
    chip.getProperties().set ("dg.style", "chip");
    juce::ToggleButton toggle ("ON"), pill ("ENABLE NEON");
    pill.getProperties().set ("dg.style", "pill");
    // Three lit shapes: a chip, a toggle with no style property, and a wider pill. The
    // look-and-feel is declared before them, so it outlives them.
    const struct
    {
        juce::Button* button;
        int w, h;
    } cases[] = {{&chip, 100, 30}, {&toggle, 100, 30}, {&pill, 200, 34}};
    for (const auto& c : cases)
    {
        c.button->setToggleState (true, juce::dontSendNotification);
        c.button->setLookAndFeel (&lf);
        c.button->setSize (c.w, c.h);
        // The lambda runs at once and limits the guard to a single snapshot, so the two images
        // differ only in the glow setting.
        const auto on = [&]
        {
            const ScopedGlow g (true);
            return snapshot (*c.button);
        }();
        const auto off = [&]
        {
            const ScopedGlow g (false);
            return snapshot (*c.button);
        }();
        const auto face = faceArea (*c.button);
        int inside = 0, outside = 0;
        // A pixel that changes between the two images is caused by glow. It is sorted by its
        // centre, hence the added 0.5, into inside or outside the face; a single changed pixel
        // outside fails the test.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (!near (on.getPixelAt (x, y), off.getPixelAt (x, y), 2))
                    ++(face.contains ((float) x + 0.5f, (float) y + 0.5f) ? inside : outside);
        EXPECT_GT (inside, 0) << c.button->getButtonText();
        EXPECT_EQ (outside, 0) << c.button->getButtonText();
        c.button->setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeel, DisabledLabelTextAtHalfAlpha)
{
    OrvaneLookAndFeel lf;
    // Glyph edges are antialiased and have lower alpha than the text colour, so the highest alpha
    // in the image stands for the text itself. White text is opaque, so enabled text should reach
    // nearly 255.
    auto maxAlpha = [&] (bool enabled)
    {
        juce::Label label ({}, "WWWW");
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setLookAndFeel (&lf);
        label.setEnabled (enabled);
        label.setSize (80, 24);
        const auto image = snapshot (label);
        label.setLookAndFeel (nullptr);
        int best = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                best = std::max (best, (int) image.getPixelAt (x, y).getAlpha());
        return best;
    };
    EXPECT_GE (maxAlpha (true), 250);
    // Half of 255 is 127.5; the tolerance accepts 125 to 131.
    EXPECT_NEAR (maxAlpha (false), 128, 3);
}

TEST (LookAndFeel, LabelFontFromProperties)
{
    OrvaneLookAndFeel lf;
    juce::Label plain, sans, mono;
    styleLabel (sans, false, 15.0f, juce::Colours::white, juce::Justification::centred, true);
    styleLabel (mono, true, 9.0f, juce::Colours::white, juce::Justification::centred, false);
    struct Case
    {
        juce::Label* label;
        juce::Font expected;
    };
    // The unstyled label shows the fallback, 12 px mono. The other two must give back the family,
    // size and weight passed to styleLabel.
    const Case cases[] = {
        {&plain, monoFont (12.0f)},
        {&sans, sansFont (15.0f, true)},
        {&mono, monoFont (9.0f)},
    };
    for (const auto& c : cases)
    {
        // The font is asked for directly, so the label needs neither painting nor the
        // look-and-feel attached.
        const auto font = lf.getLabelFont (*c.label);
        EXPECT_EQ (font.getTypefaceName(), c.expected.getTypefaceName());
        EXPECT_EQ (font.getTypefaceStyle(), c.expected.getTypefaceStyle());
        EXPECT_FLOAT_EQ (font.getHeight(), c.expected.getHeight());
    }
    EXPECT_EQ (sans.findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_EQ (sans.getJustificationType(), juce::Justification::centred);
}

TEST (LookAndFeel, ApplyPaletteSetsColourIdsAndProcessWideValues)
{
    OrvaneLookAndFeel lf;
    const auto& p = defaultPalette();
    // Glow goes in as false here and as true in the later call, so both directions of the
    // process-wide flag are shown to be written.
    OrvaneLookAndFeel::applyPalette (lf, p, false);
    EXPECT_FALSE (glowEnabled);
    // Compares addresses: the palette is held by pointer, not copied, so one passed to
    // applyPalette must outlive its use.
    EXPECT_EQ (activePalette, &p);
    EXPECT_EQ (lf.findColour (juce::TextEditor::highlightColourId), p.accent.withAlpha (0.35f));
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), p.accentDim);
    // Position is the index given to lf.colour, value the palette entry it must return: colour 4
    // is entry 1, and colours 8 and 10 both share entry 14.
    const int entries[] = {0, 8, 9, 3, 1, 2, 10, 13, 14, 15, 14, 16};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (lf.colour (i), p.entry (entries[i])) << i;

    // A plain JUCE look-and-feel gets the colour ids too.
    juce::LookAndFeel_V4 other;
    OrvaneLookAndFeel::applyPalette (other, p, true);
    EXPECT_TRUE (glowEnabled);
    EXPECT_EQ (other.findColour (juce::ResizableWindow::backgroundColourId), p.background);
}

// Glow strength saturates: every pass is at full colour alpha once intensity reaches 1 / 0.7.
TEST (LookAndFeel, GlowPassesSaturateAndOffDrawsNothing)
{
    juce::Path box;
    box.addRectangle (30.0f, 30.0f, 40.0f, 40.0f);
    auto glow = [&] (bool on, float intensity)
    {
        return paintInto (100, 100,
                          [&] (juce::Graphics& g)
                          { drawGlow (g, box, juce::Colours::cyan, on, intensity, 12); });
    };
    EXPECT_EQ (countNonTransparent (glow (false, 1.0f), {0, 0, 100, 100}), 0);
    EXPECT_GT (countNonTransparent (glow (true, 1.0f), {0, 0, 100, 100}), 0);
    // With the 0.7 factor, 2.0 gives 1.4 and 1 / 0.7 + 0.01 gives about 1.007, both past full
    // alpha, so the images match. The 0.01 keeps rounding from landing just short. Intensity 1.0
    // gives 0.7, which is not saturated and must look different.
    EXPECT_TRUE (identical (glow (true, 2.0f), glow (true, 1.0f / 0.7f + 0.01f)));
    EXPECT_FALSE (identical (glow (true, 2.0f), glow (true, 1.0f)));
}

namespace
{
// Without a text box the whole size is left to the knob, so w and h test the size threshold
// directly. The range is set first because setValue constrains the value to the range in force.
juce::Image paintKnob (OrvaneLookAndFeel& lf, int w, int h, double value, bool enabled)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (value, juce::dontSendNotification);
    slider.setEnabled (enabled);
    slider.setLookAndFeel (&lf);
    slider.setSize (w, h);
    auto image = snapshot (slider);
    slider.setLookAndFeel (nullptr);
    return image;
}

// Blue alone does not count: a pixel needs some alpha and noticeable red or green.
bool isColourful (juce::Colour c)
{
    return c.getAlpha() > 8 && (c.getRed() > 40 || c.getGreen() > 40);
}
} // namespace

TEST (LookAndFeel, KnobSizeThresholdAndValueArc)
{
    OrvaneLookAndFeel lf;
    const ScopedGlow glow (true);
    // The threshold is exact: at 55 px wide nothing at all is painted, even with glow on, and at
    // 56 px the knob appears.
    EXPECT_EQ (countNonTransparent (paintKnob (lf, 55, 80, 0.5, true), {0, 0, 55, 80}), 0);
    const auto small = paintKnob (lf, 56, 80, 0.5, true);
    EXPECT_GT (countNonTransparent (small, {0, 0, 56, 80}), 0);

    const auto bright = defaultPalette().accentBright;
    auto arcPixels = [&] (double value, bool enabled)
    {
        const auto image = paintKnob (lf, 200, 200, value, enabled);
        return countPixels (image, image.getBounds(),
                            [&] (juce::Colour c) { return near (c, bright, 6); });
    };
    // At the minimum the value arc has no length, so no bright pixel may appear. A disabled knob
    // at 0.5 must show none either, so its arc cannot use the bright accent.
    EXPECT_EQ (arcPixels (0.0, true), 0);
    EXPECT_GT (arcPixels (0.5, true), 50);
    EXPECT_EQ (arcPixels (0.5, false), 0);
}

TEST (LookAndFeel, KnobGlowOutsideTheArcsFollowsPreferenceAndEnablement)
{
    OrvaneLookAndFeel lf;
    auto glowPixels = [&] (bool glow, bool enabled)
    {
        const ScopedGlow scoped (glow);
        const auto image = paintKnob (lf, 200, 200, 0.6, enabled);
        // Knob radius 78, arcs at 84 (about 3.5 px wide): a ring at 91..99 holds only glow.
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
            {
                const auto d = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f)
                                   .getDistanceFrom ({100.0f, 100.0f});
                // The arcs end near 84 + 1.75 = 85.75, about 5 px short of the ring, and 99 stays
                // within the 100 px from centre to edge, so the ring is neither touched by an arc
                // nor cut off.
                if (d >= 91.0f && d <= 99.0f && isColourful (image.getPixelAt (x, y)))
                    ++n;
            }
        return n;
    };
    EXPECT_GT (glowPixels (true, true), 0);
    EXPECT_EQ (glowPixels (false, true), 0);
    EXPECT_EQ (glowPixels (true, false), 0);
}

TEST (LookAndFeel, FaderFillRunsFromTheZeroMarkToTheThumb)
{
    OrvaneLookAndFeel lf;
    const auto accent = defaultPalette().accent;
    struct Case
    {
        double low, high, value;
    };
    // Covers a range above zero, one spanning zero with the value on either side, and one below
    // zero.
    const Case cases[] = {
        {10.0, 20.0, 20.0}, {-24.0, 24.0, 12.0}, {-24.0, 24.0, -12.0}, {-20.0, -10.0, -15.0}};
    for (const auto& c : cases)
    {
        juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
        slider.setRange (c.low, c.high);
        slider.setValue (c.value, juce::dontSendNotification);
        slider.setLookAndFeel (&lf);
        slider.setSize (40, 200);
        const auto image = snapshot (slider);
        // The mark is zero clamped into the range: 10 for 10..20, 0 for -24..24, and -10 for
        // -20..-10. Both positions are read before detaching, since the look-and-feel decides the
        // slider's layout and so where a value falls.
        const int zero = (int) slider.getPositionOfValue (juce::jlimit (c.low, c.high, 0.0));
        const int thumb = (int) slider.getPositionOfValue (c.value);
        slider.setLookAndFeel (nullptr);

        auto accentRows = [&] (int from, int to)
        {
            // Samples a 4 px strip down the middle of the 40 px wide fader. Taking the smaller end
            // and the absolute length lets the ends come in either order.
            return countPixels (image, {18, std::min (from, to), 4, std::abs (to - from)},
                                [&] (juce::Colour px) { return near (px, accent, 6); });
        };
        // Larger values sit higher, at a smaller y, so the thumb is above the mark for 12 and
        // below it for -12; sorting lets the same checks serve both. The 9 rows either side of
        // each end are left out, so what is drawn right at the mark or thumb does not affect the
        // counts.
        const int lo = std::min (zero, thumb), hi = std::max (zero, thumb);
        EXPECT_GT (accentRows (lo + 9, hi - 9), 0) << c.low << ".." << c.high;
        EXPECT_EQ (accentRows (0, lo - 9), 0) << c.low << ".." << c.high;
        EXPECT_EQ (accentRows (hi + 9, 200), 0) << c.low << ".." << c.high;
    }
}

TEST (LookAndFeel, HorizontalSliderIsLeftToJuce)
{
    OrvaneLookAndFeel ours;
    juce::LookAndFeel_V4 theirs;
    auto paintWith = [] (juce::LookAndFeel& lf)
    {
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setValue (3.0, juce::dontSendNotification);
        slider.setRange (0.0, 10.0);
        slider.setLookAndFeel (&lf);
        slider.setSize (200, 30);
        auto image = snapshot (slider);
        slider.setLookAndFeel (nullptr);
        return image;
    };
    // The match must be exact, so a change to the colours or the shape of horizontal sliders fails
    // here, not just a custom drawing routine.
    EXPECT_TRUE (identical (paintWith (ours), paintWith (theirs)));
}
