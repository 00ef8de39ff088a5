/*
 * Checks the laid-out Markdown view through the results it exposes: the placed text layouts, the
 * table rules and the link areas. A ViewFixture parses the text, lays it out at a given width and
 * records each link the view reports. The tests then compare positions with the layout's
 * arithmetic, or send mouse releases straight to the view and look at what was recorded. Exact
 * text widths depend on the font, so where they matter the tests use bounds instead of fixed
 * numbers.
 */
#include "TestUtil.h"

#include <ov_help/MarkdownView.h>
#include <ov_ui/Palette.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace ov::help;

namespace
{
HelpTheme testTheme()
{
    return HelpTheme::fromPalette (ov::ui::defaultPalette());
}

// Owns a view and the list of links it has reported. The callback holds a pointer to the fixture,
// so a fixture must stay where it was built.
struct ViewFixture
{
    MarkdownView view;
    juce::StringArray clicked;

    ViewFixture (const juce::String& markdown, int width)
    {
        // The width is set before the document so that the text is laid out for it. The height of
        // 10 is only a start value, which the view replaces with its own.
        view.setSize (width, 10);
        view.onLinkClicked = [this] (const juce::String& l) { clicked.add (l); };
        view.setDocument (parseMarkdown (markdown), testTheme());
    }
};
} // namespace

TEST (MarkdownView, HeightIsContentRoundedUpPlusTwo)
{
    // With no content the bottom edge is 0, which leaves just the 2 extra pixels.
    ViewFixture empty ("", 300);
    EXPECT_EQ (empty.view.getHeight(), 2);
    EXPECT_EQ (empty.view.getWidth(), 300);

    ViewFixture text ("# Title\n\nSome text that runs long enough to wrap onto a second line at this width.", 200);
    float bottom = 0.0f;
    // The lowest edge of any placed layout decides the height: a bottom of 61.3 would give 62 + 2
    // = 64.
    for (auto& p : text.view.placed)
        bottom = juce::jmax (bottom, p.y + p.layout.getHeight());
    EXPECT_EQ (text.view.getHeight(), (int) std::ceil (bottom) + 2);
    // Entry 1 is the paragraph after the title. If it fitted on one line, the test would not cover
    // wrapped text.
    EXPECT_GT (text.view.placed[1].layout.getNumLines(), 1);
}

TEST (MarkdownView, TableColumns)
{
    // A first cell measuring over 0.4 W caps the first column; the rest share what is left.
    const juce::String longCell = "A first cell with far more words in it than any column could hold on a line";
    ViewFixture wide ("| " + longCell + " | b | c |\n|---|---|---|\n| x | y | z |", 600);
    ASSERT_GE (wide.view.placed.size(), 3u);
    // Text starts 6 pixels inside its column. The first column is capped at 0.4 * 600 = 240, so
    // the second cell's text is at 246. The other 360 pixels are split in two, which puts the
    // third at 246 + 180 = 426.
    EXPECT_FLOAT_EQ (wide.view.placed[0].x, 6.0f);
    EXPECT_FLOAT_EQ (wide.view.placed[1].x, 246.0f);
    EXPECT_FLOAT_EQ (wide.view.placed[2].x, 426.0f);
    EXPECT_EQ (wide.view.rules.size(), 3u); // top and one under each row

    // Short first cells give a narrower first column than 0.4 W.
    ViewFixture narrow ("| a | b | c |\n| x | y | z |", 600);
    // Taking off the 6 pixel inset leaves the left edges of the second and third columns, so their
    // difference is the second column's width: half of what the first column leaves.
    const auto second = narrow.view.placed[1].x - 6.0f, third = narrow.view.placed[2].x - 6.0f;
    EXPECT_LT (second, 240.0f);
    EXPECT_NEAR (third - second, (600.0f - second) / 2.0f, 0.01f);
}

TEST (MarkdownView, ClickOnEachLinkAreaCallsBackAndDragDoesNot)
{
    // One link in each kind of block, one long enough to wrap at this width, and one ill-formed.
    // The view reports the ill-formed one like the others, so choosing what to do with a link is
    // left to the callback.
    const juce::String doc = "## Heading with [a link](ovhelp:tab/1)\n\n"
                             "Text with [one](https://one.example) and [two](mailto:two@example.com) inside.\n\n"
                             "- item [three](ovhelp:tab/3)\n"
                             "1. number [four](https://four.example)\n\n"
                             "| Control | What it does |\n|---|---|\n| [five](ovhelp:tab/5) | plain |\n\n"
                             "[a very long link label that has to wrap over several lines here](https://wrap.example)\n\n"
                             "[bad](javascript:alert)";
    ViewFixture f (doc, 260);

    const juce::StringArray targets { "ovhelp:tab/1", "https://one.example", "mailto:two@example.com", "ovhelp:tab/3",
                                      "https://four.example", "ovhelp:tab/5", "https://wrap.example", "javascript:alert" };
    juce::StringArray seen;
    for (auto& area : f.view.links)
    {
        // A wrapped link has several areas with the same target, so repeats are dropped before the
        // list is compared with targets, which also fixes the document order.
        seen.addIfNotAlreadyThere (area.link);
        EXPECT_TRUE (f.view.getLocalBounds().toFloat().contains (area.area)) << area.link;
        EXPECT_GT (area.area.getWidth(), 4.0f) << area.link;

        f.clicked.clear();
        // The release alone triggers the callback; no press is sent first.
        f.view.mouseUp (ov::help::test::mouseAt (f.view, area.area.getCentre()));
        EXPECT_EQ (f.clicked, juce::StringArray (area.link));

        f.clicked.clear();
        // The release is still inside the area, so only the drag itself can be what stops the
        // click.
        f.view.mouseUp (ov::help::test::mouseAt (f.view, area.area.getCentre(), true));
        EXPECT_TRUE (f.clicked.isEmpty()) << "a drag is no click";
    }
    EXPECT_EQ (seen, targets);

    int wrapAreas = 0;
    for (auto& area : f.view.links)
        wrapAreas += area.link == "https://wrap.example" ? 1 : 0;
    EXPECT_GE (wrapAreas, 2) << "a wrapped link has an area on each line";

    // Plain text next to a link is not part of it.
    f.clicked.clear();
    // One pixel from the left edge, at the height of the second link area, so the click is level
    // with that area but beside it.
    f.view.mouseUp (ov::help::test::mouseAt (f.view, { 1.0f, f.view.links[1].area.getCentreY() }));
    EXPECT_TRUE (f.clicked.isEmpty());
}

TEST (MarkdownView, LinkAreasFollowTheirCharacters)
{
    // The link sits after plain text, so its area starts where that text ends and is no wider
    // than the label; capitals in a level-2 heading must not shift it.
    for (auto* doc : { "Plain words then [label](https://x.example) after", "## Plain words then [label](https://x.example) after" })
    {
        ViewFixture f (doc, 600);
        ASSERT_EQ (f.view.links.size(), 1u) << doc;
        const auto& a = f.view.links[0].area;
        EXPECT_GT (a.getX(), 40.0f) << doc;
        // The word after the label keeps the area well short of the text's right edge, so an area
        // stretched to the end of the line would fail.
        EXPECT_LT (a.getRight(), f.view.placed[0].layout.getWidth() - 20.0f) << doc;
    }
}

TEST (MarkdownView, DescriptionIsThePlainText)
{
    ViewFixture f ("## Head\n- one", 300);
    EXPECT_EQ (f.view.getDescription(), "Head\none\n");
}
