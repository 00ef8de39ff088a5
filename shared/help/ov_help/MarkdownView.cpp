/*
 * Lays a parsed help document out for a given width, draws it and reports clicks on its links.
 * setDocument stores the document and theme, then layoutForWidth walks the blocks from top to
 * bottom, passing along the y where the next one may start. The walk fills three lists: placed
 * text, link areas and table rules. Painting and mouse handling read only these lists, so they
 * must be rebuilt whenever the document, theme or width changes.
 */
#include "MarkdownView.h"

#include <cmath>

namespace ov::help
{
namespace
{
// A link's character range within the joined text of one block or cell, kept until the layout is
// known and it can be turned into rectangles.
struct NotedLink
{
    juce::Range<int> chars;
    juce::String link;
};

juce::AttributedString buildText (const std::vector<Run>& runs, BlockKind kind, bool header,
                                  const HelpTheme& theme, std::vector<NotedLink>& noted)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (3.0f);

    int count = 0;
    for (auto& run : runs)
    {
        auto font = theme.sans (13.5f, run.bold || header);
        auto colour = theme.bodyText;
        auto text = run.text;

        switch (kind)
        {
            case BlockKind::heading1: font = theme.sans (17.0f, true); break;
            case BlockKind::heading2:
                font = theme.mono (10.5f).withExtraKerningFactor (0.12f);
                colour = theme.heading;
                text = text.toUpperCase();
                break;
            case BlockKind::heading3: font = theme.sans (13.5f, true); break;
            case BlockKind::paragraph:
            case BlockKind::bullet:
            case BlockKind::numbered:
            case BlockKind::table:
            default:
                if (header)
                    colour = theme.mutedText;
                break;
        }

        // Comes after the switch so that link colour and underline win over those of a heading or
        // table header. The range is counted on the text as appended, after any upper-casing.
        if (run.link.isNotEmpty())
        {
            font.setUnderline (true);
            colour = theme.linkText;
            noted.push_back ({ { count, count + text.length() }, run.link });
        }

        s.append (text, font, colour);
        count += text.length();
    }
    return s;
}

// The x of the glyph that stands for character `pos` of the run, or the run's right end.
float glyphX (const juce::TextLayout::Run& run, int pos)
{
    const auto chars = run.stringRange.getLength();
    const auto glyphs = run.glyphs.size();
    auto index = pos - run.stringRange.getStart();
    // Glyph and character counts can differ, for example with ligatures, so the position is
    // scaled: character 5 of 10 in a run of 8 glyphs gives glyph 4. The run must have at least one
    // glyph, which layoutText checks.
    if (chars != glyphs && chars > 0)
        index = juce::roundToInt ((double) index * glyphs / chars);

    if (pos >= run.stringRange.getEnd() || index >= glyphs)
    {
        auto& last = run.glyphs.getReference (glyphs - 1);
        return last.anchor.x + last.width;
    }
    return run.glyphs.getReference (juce::jmax (0, index)).anchor.x;
}
} // namespace

void MarkdownView::setDocument (Document doc, const HelpTheme& newTheme)
{
    document = std::move (doc);
    theme = newTheme;
    // The plain text serves as the component's description for accessibility clients.
    setDescription (document.plainText());
    // A view that has no size yet is laid out at 40 pixels rather than at zero.
    layoutForWidth (juce::jmax (40, getWidth()));
}

// Places one piece of text and returns the y of its bottom edge, from which the caller continues.
float MarkdownView::layoutText (const std::vector<Run>& runs, BlockKind kind, float x, float y, float width,
                                bool header)
{
    std::vector<NotedLink> noted;
    const auto text = buildText (runs, kind, header, theme, noted);

    PlacedText p;
    p.layout.createLayout (text, juce::jmax (width, 20.0f));
    p.x = x;
    p.y = y;

    for (auto& line : p.layout)
    {
        for (auto* run : line.runs)
        {
            if (run->glyphs.isEmpty())
                continue;
            // Each overlap of a link with a glyph run gets its own rectangle, so a link that wraps
            // onto a second line can be clicked on both.
            for (auto& n : noted)
            {
                const auto overlap = run->stringRange.getIntersectionWith (n.chars);
                if (overlap.isEmpty())
                    continue;
                const auto left = glyphX (*run, overlap.getStart());
                const auto right = glyphX (*run, overlap.getEnd());
                // The line origin lies on the baseline, so subtracting the ascent gives the top of
                // the line.
                const auto top = y + line.lineOrigin.y - line.ascent;
                links.push_back ({ { left + line.lineOrigin.x + x, top, right - left, line.ascent + line.descent },
                                   n.link });
            }
        }
    }

    // Read before the layout is moved into the list.
    const auto bottom = y + p.layout.getHeight();
    placed.push_back (std::move (p));
    return bottom;
}

float MarkdownView::layoutTable (const Block& block, float width, float y)
{
    if (block.rows.empty() || block.rows.front().empty())
        return y;

    // The first row decides the number of columns.
    const auto n = block.rows.front().size();
    float widest = 0.0f;
    for (auto& row : block.rows)
    {
        if (row.empty())
            continue;
        juce::AttributedString s;
        s.append (runsText (row.front()), theme.sans (13.5f, true));
        juce::TextLayout measure;
        // Measured in bold, as the header is drawn, and at a width so large that nothing wraps.
        measure.createLayout (s, 1.0e6f);
        widest = juce::jmax (widest, measure.getWidth());
    }

    std::vector<float> columns;
    if (n == 1)
        columns.push_back (width);
    else
    {
        // The first column fits its widest cell but takes at most 40 percent; the others share the
        // rest equally. With width 500, widest 100 and three columns this gives 116, 192 and 192;
        // with widest 250 the first is held at 200.
        columns.push_back (juce::jmin (0.4f * width, widest + 16.0f));
        for (size_t i = 1; i < n; ++i)
            columns.push_back ((width - columns.front()) / (float) (n - 1));
    }

    rules.push_back ({ 0.0f, y, width, 1.0f });
    float top = y;
    float ruleY = y;
    for (size_t r = 0; r < block.rows.size(); ++r)
    {
        float left = 0.0f;
        float bottom = top;
        for (size_t c = 0; c < n; ++c)
        {
            const auto& cell = c < block.rows[r].size() ? block.rows[r][c] : Cell {};
            // The tallest cell sets the row height. With the top at 0 and text 16 high, the text
            // runs from 6 to 22, the rule lies at 28 and the next row's text starts at 34.
            bottom = juce::jmax (bottom, layoutText (cell, BlockKind::paragraph, left + 6.0f, top + 6.0f,
                                                     columns[c] - 12.0f, r == 0));
            left += columns[c];
        }
        ruleY = bottom + 6.0f;
        rules.push_back ({ 0.0f, ruleY, width, 1.0f });
        top = ruleY;
    }
    return ruleY + 1.0f;
}

void MarkdownView::layoutForWidth (int width)
{
    placed.clear();
    links.clear();
    rules.clear();

    const auto w = (float) width;
    float y = 0.0f;
    bool first = true;

    for (auto& block : document.blocks)
    {
        // The gap goes before a block, so the first one starts at the very top.
        if (! first)
            y += isHeading (block.kind) ? 14.0f : 8.0f;
        first = false;

        if (block.kind == BlockKind::table)
        {
            y = layoutTable (block, w, y);
        }
        else if (block.kind == BlockKind::bullet || block.kind == BlockKind::numbered)
        {
            juce::AttributedString marker;
            marker.append (block.kind == BlockKind::bullet ? juce::String::charToString ((juce::juce_wchar) 0x2022)
                                                           : juce::String (block.number) + ".",
                           theme.sans (13.5f, false), theme.mutedText);
            PlacedText m;
            m.layout.createLayout (marker, 18.0f);
            m.y = y;
            placed.push_back (std::move (m));
            // The text starts at the marker's y, 18 pixels to the right, and its bottom alone
            // moves y on.
            y = layoutText (block.runs, block.kind, 18.0f, y, w - 18.0f, false);
        }
        else
        {
            y = layoutText (block.runs, block.kind, 0.0f, y, w, false);
        }
    }

    setSize (width, (int) std::ceil (y) + 2);
    // setSize does not repaint when the size stays the same, though the content may have changed.
    repaint();
}

// The pointer refers into the links list and is valid only until the next layout. Areas are
// widened by one pixel on each side, and the first match wins.
const MarkdownView::LinkArea* MarkdownView::linkAt (juce::Point<float> p) const
{
    for (auto& l : links)
        if (l.area.expanded (1.0f).contains (p))
            return &l;
    return nullptr;
}

void MarkdownView::paint (juce::Graphics& g)
{
    g.setColour (theme.outline);
    for (auto& r : rules)
        g.fillRect (r);

    for (auto& p : placed)
        p.layout.draw (g, { p.x, p.y, p.layout.getWidth() + 2.0f, p.layout.getHeight() + 2.0f });
}

void MarkdownView::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (linkAt (e.position) != nullptr ? juce::MouseCursor::PointingHandCursor
                                                   : juce::MouseCursor::NormalCursor);
}

void MarkdownView::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag does not count as a click.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    if (auto* area = linkAt (e.position))
    {
        // A copy: the callback may lay the view out again, which rebuilds the link areas.
        const auto link = area->link;
        if (onLinkClicked)
            onLinkClicked (link); // the owner decides what to do with a link it does not allow
    }
}

} // namespace ov::help
