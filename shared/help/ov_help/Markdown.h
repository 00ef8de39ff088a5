#pragma once

// The Markdown subset of the help documents, parsed into a model that holds no drawing state.

#include <juce_core/juce_core.h>

#include <vector>

namespace ov::help
{

/** One piece of inline text. */
struct Run
{
    juce::String text;
    bool bold = false;
    juce::String link; // empty when the run is no link
};

/** A heading is any kind up to heading3; the order is relied on. */
enum class BlockKind
{
    heading1 = 0,
    heading2 = 1,
    heading3 = 2,
    paragraph = 3,
    bullet = 4,
    numbered = 5,
    table = 6
};

inline bool isHeading (BlockKind kind) { return static_cast<int> (kind) <= static_cast<int> (BlockKind::heading3); }

using Cell = std::vector<Run>;
using Row = std::vector<Cell>;

struct Block
{
    BlockKind kind = BlockKind::paragraph;
    std::vector<Run> runs; // the text of every kind but table
    int number = 0;        // of a numbered item
    std::vector<Row> rows; // table only
};

struct Document
{
    std::vector<Block> blocks;
    juce::StringArray errors; // lines the parser had to bend, in the order they arose

    /** One line per block (one per table row, cells joined by "  |  "), each ended by LF. */
    juce::String plainText() const;
};

/** Never fails: what it does not understand becomes plain text, with a message in errors. */
Document parseMarkdown (const juce::String& text);

/** Bold spans and links of one line of text. */
std::vector<Run> parseInline (const juce::String& text, juce::StringArray& errors);

/** https, http, mailto and ovhelp links that are longer than their prefix and hold no space, tab,
    double quote or angle bracket. */
bool isAllowedLink (const juce::String& link);

juce::String runsText (const std::vector<Run>& runs);

/** The trimmed cells of a table line; none when nothing is left once the outer bars are gone. */
juce::StringArray splitTableRow (const juce::String& line);

/** Lines split at CR, LF or CR LF. */
juce::StringArray splitLines (const juce::String& text);

} // namespace ov::help
