/*
 * Turns Markdown text into a list of blocks holding styled runs. parseMarkdown splits the text
 * into lines and picks a block kind from how each trimmed line begins; plain lines collect in a
 * paragraph that a blank line or the next block closes. The text of headings, list items,
 * paragraphs and table cells goes through parseInline, which cuts it into bold, plain and link
 * runs. Both add their messages to the same list, so parsing carries on after a malformed spot.
 */
#include "Markdown.h"

#include <cstring>

namespace ov::help
{
namespace
{
using Chars = std::u32string;

// One element per code point, so the inline parser can index and search by position without
// walking the string from its start each time.
Chars toChars (const juce::String& s)
{
    Chars out;
    out.reserve ((size_t) s.length());
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        out.push_back ((char32_t) p.getAndAdvance());
    return out;
}

juce::String fromChars (const Chars& c, size_t start, size_t end)
{
    if (end <= start)
        return {};
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (c.data() + start)),
                         juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (c.data() + end)));
}

size_t find (const Chars& c, const char32_t* what, size_t from)
{
    auto pos = c.find (what, from);
    return pos;
}

// True for cells such as "---" or ":-:". An empty cell is no separator, so a row of blank cells
// stays in the table.
bool isSeparatorCell (const juce::String& cell)
{
    return cell.isNotEmpty() && cell.containsOnly ("-: ");
}

void appendRuns (std::vector<Run>& to, std::vector<Run>&& more)
{
    for (auto& r : more)
        to.push_back (std::move (r));
}
} // namespace

juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    auto p = text.getCharPointer();
    auto start = p;

    for (;;)
    {
        auto c = *p;
        if (c == 0 || c == '\r' || c == '\n')
        {
            // The terminator also ends a line, so empty text gives one empty line. CR LF is
            // consumed as a single break: "a", CR, LF, "b" gives two lines, not three.
            lines.add (juce::String (start, p));
            if (c == 0)
                break;
            ++p;
            if (c == '\r' && *p == '\n')
                ++p;
            start = p;
            continue;
        }
        ++p;
    }

    // A text ending in a line break has no further line after it.
    if (lines.size() > 1 && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);
    return lines;
}

bool isAllowedLink (const juce::String& link)
{
    for (auto* prefix : { "https://", "http://", "mailto:", "ovhelp:" })
    {
        if (link.startsWith (prefix))
        {
            // The first matching prefix settles the answer. A bare "mailto:" is 7 characters long,
            // not more than 7, and is refused.
            return link.length() > (int) std::strlen (prefix)
                   && ! link.containsAnyOf (juce::String (" \t\"<>"));
        }
    }
    return false;
}

juce::String runsText (const std::vector<Run>& runs)
{
    juce::String s;
    for (auto& r : runs)
        s << r.text;
    return s;
}

juce::StringArray splitTableRow (const juce::String& line)
{
    auto t = line.trim();
    if (t.startsWithChar ('|'))
        t = t.substring (1);
    if (t.endsWithChar ('|'))
        t = t.dropLastCharacters (1);

    juce::StringArray cells;
    if (t.isEmpty())
        return cells;

    // Adjacent bars give an empty cell: "a||b" has bars at 1 and 2 and yields "a", "" and "b".
    int start = 0;
    for (;;)
    {
        auto bar = t.indexOfChar (start, '|');
        if (bar < 0)
        {
            cells.add (t.substring (start).trim());
            break;
        }
        cells.add (t.substring (start, bar).trim());
        start = bar + 1;
    }
    return cells;
}

std::vector<Run> parseInline (const juce::String& text, juce::StringArray& errors)
{
    const auto c = toChars (text);
    std::vector<Run> runs;
    Chars buffer;
    bool bold = false;

    // Ends the current run with the bold state it was collected under, so it has to be called
    // before bold changes or a link is added.
    auto push = [&]
    {
        if (! buffer.empty())
        {
            runs.push_back ({ fromChars (buffer, 0, buffer.size()), bold, {} });
            buffer.clear();
        }
    };

    size_t i = 0;
    while (i < c.size())
    {
        if (c[i] == '*' && i + 1 < c.size() && c[i + 1] == '*')
        {
            push();
            bold = ! bold;
            i += 2;
            continue;
        }

        if (c[i] == '[')
        {
            const auto close = find (c, U"](", i);
            const auto paren = close == Chars::npos ? Chars::npos : c.find (U')', close);
            // The label may not hold another opening bracket. In "[a [b](x)" the first bracket
            // finds one at 3, before the close at 5, and stays plain text; the second then starts
            // the link. When there is no further bracket, find returns npos, the largest value,
            // and the test passes.
            if (close != Chars::npos && paren != Chars::npos && close > i && paren > close
                && c.find (U'[', i + 1) >= close)
            {
                push();
                auto label = fromChars (c, i + 1, close).replace ("**", "");
                auto target = fromChars (c, close + 2, paren).trim();
                // A link that is not allowed is reported but still becomes a link run, so whoever
                // handles the click has to check the target again.
                if (! isAllowedLink (target))
                    errors.add ("link not well-formed: " + target);
                runs.push_back ({ label, bold, target });
                i = paren + 1;
                continue;
            }
        }

        buffer.push_back (c[i]);
        ++i;
    }

    push();
    // Bold does not carry over to the next call. In "a **b" the "b" stays bold and the message is
    // added.
    if (bold)
        errors.add ("bold not closed: " + text.substring (0, 60));
    return runs;
}

Document parseMarkdown (const juce::String& text)
{
    Document doc;
    const auto lines = splitLines (text);
    juce::String paragraph;

    // A paragraph is parsed only once it is complete, so a bold span or link may run across source
    // lines. Closing it before another block is added keeps the blocks in source order.
    auto flush = [&]
    {
        if (paragraph.isNotEmpty())
        {
            doc.blocks.push_back ({ BlockKind::paragraph, parseInline (paragraph, doc.errors), 0, {} });
            paragraph.clear();
        }
    };

    auto addBlock = [&] (BlockKind kind, const juce::String& inlineText, int number)
    {
        flush();
        doc.blocks.push_back ({ kind, parseInline (inlineText, doc.errors), number, {} });
    };

    for (int li = 0; li < lines.size(); ++li)
    {
        const auto& line = lines.getReference (li);
        const auto t = line.trim();

        if (t.isEmpty())
        {
            flush();
            continue;
        }

        int hashes = 0;
        while (hashes < t.length() && t[hashes] == '#')
            ++hashes;
        // The count maps straight onto BlockKind: "## Title" has 2 hashes and becomes kind 1,
        // heading2. Four or more hashes, or none followed by a space, leave the line as plain
        // text.
        if (hashes >= 1 && hashes <= 3 && hashes < t.length() && t[hashes] == ' ')
        {
            addBlock (static_cast<BlockKind> (hashes - 1), t.substring (hashes + 1).trim(), 0);
            continue;
        }

        if (t.startsWith ("- ") || t.startsWith ("* "))
        {
            addBlock (BlockKind::bullet, t.substring (2).trim(), 0);
            continue;
        }

        const auto dot = t.indexOf (". ");
        // Only one or two digits make a numbered item: "12. Text" has its dot at 2 and its text
        // from 4, while "2024. Text" stays plain text.
        if ((dot == 1 || dot == 2) && t.substring (0, dot).containsOnly ("0123456789"))
        {
            addBlock (BlockKind::numbered, t.substring (dot + 2).trim(), t.substring (0, dot).getIntValue());
            continue;
        }

        if (t.startsWithChar ('|'))
        {
            flush();
            Block table;
            table.kind = BlockKind::table;
            size_t count = 0;

            // Takes the whole table in one go by advancing the outer loop's index.
            for (; li < lines.size() && lines[li].trim().startsWithChar ('|'); ++li)
            {
                const auto cells = splitTableRow (lines[li]);
                bool separator = true;
                for (auto& cell : cells)
                    separator = separator && isSeparatorCell (cell);
                if (separator) // also a row with no cells at all
                    continue;

                Row row;
                for (auto& cell : cells)
                    row.push_back (parseInline (cell, doc.errors));

                // The first row kept sets the column count. Later rows are padded with empty cells
                // or cut to it, so the rows of a table have equal length.
                if (table.rows.empty())
                    count = row.size();
                else if (row.size() != count)
                {
                    doc.errors.add ("table row with " + juce::String ((int) row.size()) + " cells, not "
                                    + juce::String ((int) count));
                    row.resize (count);
                }
                table.rows.push_back (std::move (row));
            }

            doc.blocks.push_back (std::move (table));
            --li; // the line that ended the table is handled on its own
            continue;
        }

        // Only a message is added; the line goes on below as ordinary text.
        if (t.startsWith ("```") || t.startsWithChar ('>'))
            doc.errors.add ("not in the Help subset: " + t.substring (0, 40));

        // An indented line continues the list item before it, even across a blank line. This looks
        // at the untrimmed line and needs an empty paragraph, since pending text would stand
        // between the item and this line. The space put before the text separates it from the
        // item's last word.
        if (paragraph.isEmpty() && ! doc.blocks.empty() && line.startsWith ("  "))
        {
            auto& last = doc.blocks.back();
            if (last.kind == BlockKind::bullet || last.kind == BlockKind::numbered)
            {
                appendRuns (last.runs, parseInline (" " + t, doc.errors));
                continue;
            }
        }

        if (paragraph.isNotEmpty())
            paragraph << ' ';
        paragraph << t;
    }

    flush();
    return doc;
}

// Leaves out list markers, item numbers and link targets.
juce::String Document::plainText() const
{
    juce::String s;
    for (auto& block : blocks)
    {
        if (block.kind == BlockKind::table)
        {
            for (auto& row : block.rows)
            {
                juce::StringArray cells;
                for (auto& cell : row)
                    cells.add (runsText (cell));
                s << cells.joinIntoString ("  |  ") << '\n';
            }
        }
        else
        {
            s << runsText (block.runs) << '\n';
        }
    }
    return s;
}

} // namespace ov::help
