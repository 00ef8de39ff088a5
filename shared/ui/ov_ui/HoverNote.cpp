/*
 * Turns a tip string into a painted note card in three steps: split the text into title, body and
 * extra lines, wrap and place those as rows in card coordinates, then draw the card, its pointer,
 * the separator and the rows. Wrapping and card width use the same text measure, so a row that
 * fits the wrap limit also fits the card. Two components build on this: a card that paints a
 * layout its owner has filled in, and a tip window that leaves the painting to the look-and-feel.
 */
#include "ov_ui/HoverNote.h"

#include "ov_ui/GlowCache.h"
#include "ov_ui/Palette.h"

#include <cmath>

namespace ov::ui
{

namespace
{
constexpr juce::juce_wchar recordStart = 0x1e;
constexpr juce::juce_wchar fieldSeparator = 0x1f;
constexpr float wrapWidth = 272.0f;
} // namespace

// Splits by position: field 0 is the title, field 1 the body, and each later field an extra line.
// Empty fields count, so a note without a title still needs its separator: the marker, one more
// separator and "Gain" give an empty title and the body "Gain".
HoverNote parseHoverNote (const juce::String& text)
{
    HoverNote note;
    const juce::String marker = juce::String::charToString (recordStart) + "OVN1" +
                                juce::String::charToString (fieldSeparator);
    if (!text.startsWith (marker))
    {
        note.body = text;
        return note;
    }

    auto rest = text.substring (marker.length());
    int field = 0;
    for (;;)
    {
        const int cut = rest.indexOfChar (fieldSeparator);
        const auto piece = cut < 0 ? rest : rest.substring (0, cut);
        if (field == 0)
            note.title = piece;
        else if (field == 1)
            note.body = piece;
        else
            note.lines.add (piece);
        ++field;
        if (cut < 0)
            break;
        rest = rest.substring (cut + 1);
    }
    return note;
}

float hoverNoteTextWidth (const juce::String& text, const juce::Font& font)
{
    return font.getStringWidthFloat (text);
}

juce::StringArray wrapText (const juce::String& text, const juce::Font& font, float maxWidth)
{
    juce::StringArray out;
    if (text.isEmpty())
        return out;

    juce::StringArray paragraphs;
    paragraphs.addLines (text);

    for (const auto& paragraph : paragraphs)
    {
        juce::StringArray words;
        words.addTokens (paragraph, " ", "");
        juce::String line;

        for (auto word : words)
        {
            // With room for 10 equal characters, a 25-character word gives rows of 10 and 10 and
            // leaves 5 for the next words to join.
            while (word.length() > 1 && hoverNoteTextWidth (word, font) > maxWidth)
            {
                // At least one character is taken even if it is too wide by itself, which keeps
                // the loop moving.
                int keep = 1;
                for (int len = word.length() - 1; len >= 1; --len)
                {
                    if (hoverNoteTextWidth (word.substring (0, len), font) <= maxWidth)
                    {
                        keep = len;
                        break;
                    }
                }
                if (line.isNotEmpty())
                {
                    out.add (line);
                    line.clear();
                }
                out.add (word.substring (0, keep));
                word = word.substring (keep);
            }

            const auto candidate = line.isEmpty() ? word : line + " " + word;
            if (line.isNotEmpty() && hoverNoteTextWidth (candidate, font) > maxWidth)
            {
                out.add (line);
                line = word;
            }
            else
            {
                line = candidate;
            }
        }
        // Added even when empty, so a blank line in the text stays a blank row.
        out.add (line);
    }
    return out;
}

HoverNoteLayout layoutHoverNote (const HoverNote& note)
{
    struct Piece
    {
        juce::String text;
        juce::Font font;
        juce::Colour colour;
        float lineHeight;
    };

    const auto titleFont = makeFont (false, 14.0f, true);
    const auto bodyFont = makeFont (false, 13.5f, false);
    const auto firstExtraFont = makeFont (true, 12.0f, true);
    const auto extraFont = makeFont (true, 12.0f, false);

    std::vector<Piece> title, body, extra;

    for (const auto& s : wrapText (note.title, titleFont, wrapWidth))
        if (s.isNotEmpty())
            title.push_back ({s, titleFont, juce::Colour (0xff0b0f0e), 20.0f});

    const auto bodyPieces = wrapText (note.body, bodyFont, wrapWidth);
    // A body of one blank row counts as no body. Blank rows inside a longer body stay as vertical
    // space, while blank title rows were dropped above.
    if (!(bodyPieces.size() == 1 && bodyPieces[0].isEmpty()))
        for (const auto& s : bodyPieces)
            body.push_back ({s, bodyFont, juce::Colour (0xff1f2826), 20.25f});

    bool first = true;
    for (const auto& entry : note.lines)
    {
        // Skipped before `first` is cleared, so the accent goes to the first entry that has text,
        // on all of its wrapped rows.
        if (entry.isEmpty())
            continue;
        const auto& font = first ? firstExtraFont : extraFont;
        const auto colour = first ? juce::Colour (0xff9a5400) : juce::Colour (0xff4a5753);
        for (const auto& s : wrapText (entry, font, wrapWidth))
            extra.push_back ({s, font, colour, 18.0f});
        first = false;
    }

    float widest = 0.0f;
    for (const auto* block : {&title, &body, &extra})
        for (const auto& p : *block)
            widest = std::max (widest, hoverNoteTextWidth (p.text, p.font));

    HoverNoteLayout layout;
    // 28 is the 14 px padding on both sides, and wrapWidth plus 28 is the upper limit of 300. A
    // widest row of 100.4 gives 101 + 28 = 129.
    layout.width = juce::jlimit (96, 300, (int) std::ceil (widest) + 28);

    float y = 12.0f;
    auto place = [&] (const std::vector<Piece>& block)
    {
        for (const auto& p : block)
        {
            layout.lines.push_back (
                {p.text, p.font, p.colour, 14.0f, y, (float) (layout.width - 28), p.lineHeight});
            y += p.lineHeight;
        }
    };

    place (title);
    if (!title.empty() && !body.empty())
        y += 2.0f;
    place (body);
    if (!extra.empty())
    {
        if (!title.empty() || !body.empty())
        {
            // The 19 px gap is 9 above the line, 1 for the line and 9 below it.
            layout.separatorY = y + 9.0f;
            y += 19.0f;
        }
        place (extra);
    }

    // One title row and one body row end at 12 + 20 + 2 + 20.25 = 54.25; with the bottom padding
    // that is 66.25, so the height is 67.
    layout.height = (int) std::ceil (y + 12.0f);
    layout.titleLineCount = (int) title.size();
    layout.bodyLineCount = (int) body.size();
    layout.extraLineCount = (int) extra.size();
    return layout;
}

void drawHoverNote (juce::Graphics& g, const HoverNoteLayout& layout, juce::Point<int> origin,
                    const HoverNotePointer& pointer)
{
    const auto ox = (float) origin.x;
    const auto oy = (float) origin.y;
    const auto w = (float) layout.width;
    const auto h = (float) layout.height;

    float px = pointer.x;
    if (px < 0.0f)
        px = std::min (w * 0.5f, 28.0f);
    // 15 is the 8 px corner, the arrow's 6 px half width and 1 px to spare, so the arrow stays on
    // the straight edge. The inner max keeps the limits in order for a card narrower than 30 px.
    const float cx = ox + juce::jlimit (15.0f, std::max (w - 15.0f, 15.0f), px);

    juce::Path body;
    body.addRoundedRectangle (ox, oy, w, h, 8.0f);

    // The arrow's base lies 1 px inside the card, so the two fills overlap without a seam.
    const float base = pointer.above ? oy + h - 1.0f : oy + 1.0f;
    const float tip = pointer.above ? oy + h + 6.0f : oy - 6.0f;
    juce::Path arrow;
    arrow.addTriangle (cx - 6.0f, base, cx + 6.0f, base, cx, tip);

    // Blurred once per card shape: a tip repaints with whatever moves beneath it.
    const auto shade = juce::Colours::black.withAlpha (0.3f);
    GlowCache::shared().drawShadow (g, body, shade, 10, {0, 3});
    GlowCache::shared().drawShadow (g, arrow, shade, 10, {0, 3});

    g.setColour (juce::Colour (0xfff2eee2));
    g.fillPath (body);
    g.fillPath (arrow);

    if (layout.separatorY >= 0.0f)
    {
        g.setColour (juce::Colour (0xffd8d2bf));
        g.fillRect (juce::Rectangle<float> (ox + 14.0f, oy + layout.separatorY, w - 28.0f, 1.0f));
    }

    for (const auto& line : layout.lines)
    {
        g.setColour (line.colour);
        g.setFont (line.font);
        g.drawText (line.text,
                    juce::Rectangle<float> (ox + line.x, oy + line.y, line.width, line.height),
                    juce::Justification::centredLeft, false);
    }
}

HoverNoteCard::HoverNoteCard()
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

void HoverNoteCard::paint (juce::Graphics& g)
{
    // Reads only `layout` and `pointer`: a changed `note` shows once the owner has laid it out
    // again.
    drawHoverNote (g, layout, {14, 14}, pointer);
}

HoverNoteWindow::HoverNoteWindow (juce::Component* parent, int delayMs)
    : juce::TooltipWindow (parent, delayMs)
{
    setOpaque (false);
    // A note that reaches under the pointer must not take the mouse from the control it
    // describes: JUCE hides a tip whose own window is under the mouse.
    setInterceptsMouseClicks (false, false);
}

} // namespace ov::ui
