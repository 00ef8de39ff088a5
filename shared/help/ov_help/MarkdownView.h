#pragma once

// Lays a parsed help document out at a width, paints it and reports clicks on its links.

#include "HelpTheme.h"
#include "Markdown.h"

namespace ov::help
{

class MarkdownView : public juce::Component
{
public:
    struct PlacedText
    {
        juce::TextLayout layout;
        float x = 0.0f, y = 0.0f;
    };

    struct LinkArea
    {
        juce::Rectangle<float> area; // in the view's coordinates
        juce::String link;
    };

    MarkdownView() = default;

    /** Stores both, describes the text for accessibility and lays out at the current width. */
    void setDocument (Document doc, const HelpTheme& newTheme);

    /** Lays out and takes this width and the height the content needs. */
    void layoutForWidth (int width);

    /** The link area under a point, or nullptr. */
    const LinkArea* linkAt (juce::Point<float> p) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void (const juce::String&)> onLinkClicked;
    Document document;
    HelpTheme theme;
    std::vector<PlacedText> placed;
    std::vector<LinkArea> links;
    std::vector<juce::Rectangle<float>> rules;

private:
    float layoutText (const std::vector<Run>& runs, BlockKind kind, float x, float y, float width, bool header);
    float layoutTable (const Block& block, float width, float y);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkdownView)
};

} // namespace ov::help
