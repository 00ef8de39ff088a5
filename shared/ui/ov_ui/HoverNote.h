#pragma once

// Hover notes: the tip text format, its layout and the painter of the note card.
//
// A tip is plain text, or a structured note: U+001E "OVN1" U+001F, then title, body and extra
// lines separated by U+001F.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace ov::ui
{

struct HoverNote
{
    juce::String title;
    juce::String body;
    juce::StringArray lines;
};

struct HoverNoteLine
{
    juce::String text;
    juce::Font font;
    juce::Colour colour;
    float x = 0, y = 0, width = 0, height = 0; // relative to the card's origin
};

struct HoverNoteLayout
{
    int width = 0;
    int height = 0;
    std::vector<HoverNoteLine> lines; // title lines, then body lines, then extra lines
    float separatorY = -1.0f;         // -1: no separator
    int titleLineCount = 0;
    int bodyLineCount = 0;
    int extraLineCount = 0;
};

/** Where the card's pointer goes. above: the card lies above its anchor and the pointer sits on
    its bottom edge. x: pointer centre from the card's left edge; negative means automatic. */
struct HoverNotePointer
{
    bool above = false;
    float x = -1.0f;
};

HoverNote parseHoverNote (const juce::String& text);

/** Words wrapped at single spaces so no line is wider than maxWidth; a word wider than that is
    broken. Line breaks start new paragraphs; an empty text gives no lines. */
juce::StringArray wrapText (const juce::String& text, const juce::Font& font, float maxWidth);

/** Width of a piece of text as the hover notes measure it (wrap and card width alike). */
float hoverNoteTextWidth (const juce::String& text, const juce::Font& font);

HoverNoteLayout layoutHoverNote (const HoverNote& note);

/** Paints the card with its body's top-left corner at origin. Callers give the component 28 px
    more than the layout each way and pass (14, 14), which leaves room for pointer and shadow. */
void drawHoverNote (juce::Graphics& g, const HoverNoteLayout& layout, juce::Point<int> origin,
                    const HoverNotePointer& pointer);

/** A note card shown inside a component tree (the cycle button's card). */
class HoverNoteCard : public juce::Component
{
public:
    HoverNoteCard();
    void paint (juce::Graphics& g) override;

    HoverNote note;
    HoverNoteLayout layout;
    HoverNotePointer pointer;
};

/** The editor's tip window; its tips are laid out and painted by the kit's look-and-feel. */
class HoverNoteWindow : public juce::TooltipWindow
{
public:
    explicit HoverNoteWindow (juce::Component* parent, int delayMs = 700);
};

} // namespace ov::ui
