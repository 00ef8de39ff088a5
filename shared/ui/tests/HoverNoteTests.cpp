/*
 * Checks hover notes from text to placement: a tip string is parsed into title, body and lines,
 * its text is wrapped to a width, the result is laid out as a card, and the look-and-feel places
 * that card near the mouse. Later tests feed the output of the earlier stages into the next one.
 * Expected sizes come from fixed paddings and line heights where possible, and from measured text
 * where the installed font decides.
 */
#include "ov_ui/HoverNote.h"
#include "ov_ui/LookAndFeel.h"

#include <gtest/gtest.h>

using namespace ov::ui;

namespace
{
// These three must keep their order: header is built from RS and US, and constants in one file are
// initialised from top to bottom.
const juce::String RS = juce::String::charToString (0x1e);
const juce::String US = juce::String::charToString (0x1f);
const juce::String header = RS + "OVN1" + US;
} // namespace

TEST (HoverNote, ParsesStructuredAndPlainTips)
{
    struct Case
    {
        juce::String text;
        juce::String title, body;
        juce::StringArray lines;
    };
    // After the exact prefix, fields split at US: title, body, then lines, with empty ones kept in
    // place ("L1", "", "L3"). Text without that prefix, such as one with OVN2 or a stray US,
    // becomes the body unchanged, separators included.
    const Case cases[] = {
        {"Hello", "", "Hello", {}},
        {header + "T" + US + "B" + US + "L1" + US + US + "L3", "T", "B", {"L1", "", "L3"}},
        {header + "Only title", "Only title", "", {}},
        {header, "", "", {}},
        {RS + "OVN2" + US + "T", "", RS + "OVN2" + US + "T", {}},
        {"a" + US + "b", "", "a" + US + "b", {}},
        {"", "", "", {}},
    };
    for (const auto& c : cases)
    {
        const auto note = parseHoverNote (c.text);
        EXPECT_EQ (note.title, c.title) << c.text;
        EXPECT_EQ (note.body, c.body) << c.text;
        EXPECT_EQ (note.lines, c.lines) << c.text;
    }
}

TEST (HoverNote, WrapsAtSpacesAndBreaksLongWords)
{
    // Equal advances make the widths predictable: the kit's monospaced font, or another one
    // (under Wine JUCE's monospaced default is Bitstream Vera Sans Mono, seldom installed).
    const auto monospaced = [] (const juce::Font& f)
    { return hoverNoteTextWidth ("i", f) == hoverNoteTextWidth ("M", f); };
    auto font = monoFont (12.0f);
    // Measured rather than judged by name, since a requested font may be replaced by another. The
    // first one that passes is kept, because the condition then stops further changes.
    for (const char* other :
         {"DejaVu Sans Mono", "Liberation Mono", "Lucida Console", "Courier New"})
        if (!monospaced (font))
            font = juce::Font (other, 12.0f, juce::Font::plain);
    if (!monospaced (font))
        GTEST_SKIP() << "no monospaced font is installed (" << monoFont (12.0f).getTypefaceName()
                     << ")";
    // Five characters fit and a sixth does not; the half advance keeps rounding from deciding.
    const float limit = 5.5f * hoverNoteTextWidth ("M", font);
    struct Case
    {
        const char* text;
        juce::StringArray expected;
    };
    // A break at a space drops the space. A word longer than the limit starts on a new line and is
    // then cut, so "ab" stays alone and 12 letters become 5 + 5 + 2. CR LF counts as one break,
    // and empty text gives no lines at all.
    const Case cases[] = {
        {"", {}},
        {"ab cd", {"ab cd"}},
        {"abc def", {"abc", "def"}},
        {"abcdefghijkl", {"abcde", "fghij", "kl"}},
        {"ab abcdefghijkl", {"ab", "abcde", "fghij", "kl"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\nb c", {"a", "b c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (wrapText (c.text, font, limit), c.expected) << c.text;
}

TEST (HoverNote, LayoutWidthsAndBlocks)
{
    const auto shortNote = layoutHoverNote (parseHoverNote ("Short"));
    EXPECT_EQ (shortNote.width, 96);
    EXPECT_EQ (shortNote.bodyLineCount, 1);
    // A negative separatorY means that no separator is drawn.
    EXPECT_LT (shortNote.separatorY, 0.0f);
    // Padding, one body line and padding: 44.25, rounded up to 45.
    EXPECT_EQ (shortNote.height, (int) std::ceil (12.0f + 20.25f + 12.0f));

    // One word far wider than the wrap width is broken; the card stays at most 300 wide.
    const auto bodyFont = makeFont (false, 13.5f, false);
    juce::String word;
    while (hoverNoteTextWidth (word, bodyFont) < 400.0f)
        word << "w";
    const auto wide = layoutHoverNote (parseHoverNote (word));
    EXPECT_LE (wide.width, 300);
    EXPECT_GT (wide.bodyLineCount, 1);
    // 272 is the 300 px maximum less 14 px of padding on each side.
    for (const auto& line : wide.lines)
        EXPECT_LE (hoverNoteTextWidth (line.text, line.font), 272.0f);

    // Title, empty body and one extra line: the empty body takes no line, and the separator sits
    // below the 12 px padding, the 20 px title line and a 9 px gap, at 41.
    const auto titled = layoutHoverNote (parseHoverNote (header + "Title" + US + US + "x"));
    EXPECT_EQ (titled.titleLineCount, 1);
    EXPECT_EQ (titled.bodyLineCount, 0);
    EXPECT_EQ (titled.extraLineCount, 1);
    EXPECT_FLOAT_EQ (titled.separatorY, 12.0f + 20.0f + 9.0f);
    EXPECT_EQ (titled.lines.back().colour, juce::Colour (0xff9a5400));

    const auto titleOnly = layoutHoverNote (parseHoverNote (header + "Title"));
    // With nothing below the title there is nothing to separate.
    EXPECT_LT (titleOnly.separatorY, 0.0f);
    EXPECT_EQ (titleOnly.extraLineCount, 0);
}

TEST (HoverNote, TooltipGoesBelowUnlessOnlyAboveFitsAndStaysInTheArea)
{
    OrvaneLookAndFeel lf;
    const auto layout = layoutHoverNote (parseHoverNote ("Short"));
    // The tip's window is the card plus a 14 px margin on each side: a 96 x 45 card gives 124 x
    // 73.
    const int cw = layout.width + 28, ch = layout.height + 28;

    struct Case
    {
        juce::Point<int> mouse;
        juce::Rectangle<int> parent;
        juce::Rectangle<int> expected;
        bool above;
        bool clearOfPointer; // the pointer stays on the control, never on the tip's window
    };
    const juce::Rectangle<int> area (0, 0, 800, 600);
    // Too low for a tip below the pointer: 85 px high with a 45 px card, so the choice depends on
    // the room above.
    const juce::Rectangle<int> short_ (0, 0, 800, 40 + layout.height);
    const int justFits = 4 + ch - 14; // above: a 4 px gap, the card and its 14 px margin
    // Normally the window starts 42 px left of the mouse and 12 px below it: (200, 100) gives
    // (158, 112). It may overhang the area by its 14 px margin, so x = 10 gives -14 instead of
    // -32, and x = 790 gives 814 - 124 = 690. In the 60 px high area the grown height is 88, so a
    // 73 px window starts at -14 + 15 = 1 and covers the pointer.
    const Case cases[] = {
        {{200, 100}, area, {158, 112, cw, ch}, false, true},
        // Above: the window ends 4 px above the pointer.
        {{200, 590}, area, {158, 590 - 4 - ch, cw, ch}, true, true},
        {{200, justFits}, short_, {158, justFits - 4 - ch, cw, ch}, true, true},
        // One pixel less fits neither way: below, clamped into the area grown by 14 px.
        {{200, justFits - 1}, short_, {158, short_.getBottom() + 14 - ch, cw, ch}, false, false},
        {{200, 30},
         {0, 0, 800, 60},
         {158, -14 + std::max (88 - ch, 0), cw, std::min (88, ch)},
         false,
         false},
        {{10, 100}, area, {-14, 112, cw, ch}, false, true},
        {{790, 100}, area, {-14 + 828 - cw, 112, cw, ch}, false, true},
    };
    for (const auto& c : cases)
    {
        const auto bounds = lf.getTooltipBounds ("Short", c.mouse, c.parent);
        EXPECT_EQ (bounds, c.expected) << c.mouse.toString();
        EXPECT_EQ (lf.tipPointer.above, c.above) << c.mouse.toString();
        // tipPointer is set by the getTooltipBounds() call just made. Its x counts from the card's
        // left edge, not the window's: 200 - 158 - 14 = 28, and still points at the mouse when the
        // window was pushed sideways.
        EXPECT_FLOAT_EQ (lf.tipPointer.x, (float) (c.mouse.x - bounds.getX() - 14))
            << c.mouse.toString();
        if (c.clearOfPointer)
        {
            EXPECT_FALSE (bounds.contains (c.mouse)) << c.mouse.toString();
        }
    }
}
