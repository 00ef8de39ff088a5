/*
 * Shows help as a card over a filled backdrop, with a row of tabs, a search box and a scrolling
 * page. A change of tab, query or theme ends in refresh, which takes Markdown from pageDocument or
 * searchDocument, hands it to the page and has layoutBody size the scrolled content. Clicked links
 * come back through handleLink, which opens another tab or passes them to onOpenLink. These
 * methods share currentTab, the search text and the copied and copyFailed flags. After theme is
 * changed, applyTheme must run for the search box and page to follow.
 */
#include "HelpPanel.h"

#include "LinkOpener.h"

#include <ov_platform/Clipboard.h>

#include <cmath>

namespace ov::help
{
namespace
{
struct TabText
{
    const char* title;
    const char* tip;
};

// The order is the tab index used by pageDocument, contactTab and the ovhelp:tab/ links, so moving
// an entry means changing those too.
constexpr TabText tabTexts[HelpPanel::numTabs] = {
    { "THIS PLUG-IN", "What this plug-in does and what each control is for" },
    { "GETTING STARTED", "How to install, and what the header and SETTINGS do" },
    { "TROUBLESHOOTING", "What to try when something is not right" },
    { "POLICIES", "The terms for this product and what we do with your data" },
    { "CONTACT & SUPPORT", "How to reach us and what to send" },
    { "ABOUT", "The version, the build and the legal notices" },
};

// Must stay the index of the contact page in tabTexts and pageDocument: refresh shows the copy
// button on this tab alone.
constexpr int contactTab = 4;

// Shared by paintButton, which draws the titles, and resized, which measures them, so that both
// work with the same text widths.
juce::Font tabFont (const HelpTheme& theme)
{
    return theme.mono (10.5f).withExtraKerningFactor (0.08f);
}

juce::String middleDot()
{
    return juce::String::charToString ((juce::juce_wchar) 0x00b7);
}
} // namespace

//==============================================================================
HelpPanel::TextControl::TextControl (HelpPanel& owner, Kind k, const juce::String& label)
    : juce::Button (label), panel (&owner), kind (k)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void HelpPanel::TextControl::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& theme = panel->theme;
    const auto b = getLocalBounds().toFloat();

    if (kind == tab)
    {
        const bool lit = getToggleState();
        g.setColour (lit ? theme.heading : highlighted ? theme.bodyText : theme.mutedText);
        auto font = tabFont (theme);
        // Squeezes a title that does not fit and never stretches one. A title 105 wide on a tab
        // 100 wide is scaled by 100 / (105 + 12), about 0.85; at its natural width of 125 the
        // ratio is above 1 and the scale stays 1.
        font = font.withHorizontalScale (
            juce::jmin (1.0f, b.getWidth() / (font.getStringWidthFloat (getButtonText()) + 12.0f)));
        g.setFont (font);
        g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);

        if (lit)
        {
            g.setColour (theme.accent);
            // The limits on width and height keep the underline inside a tab narrower than 12 or
            // lower than 2 pixels.
            g.fillRect (juce::Rectangle<float> (b.getX() + 6.0f, b.getBottom() - 2.0f, juce::jmax (0.0f, b.getWidth() - 12.0f),
                                                juce::jmin (2.0f, b.getHeight())));
        }
    }
    else if (kind == close)
    {
        const auto r = b.reduced (0.5f);
        if (highlighted || down)
        {
            g.setColour (theme.outline.withAlpha (0.5f));
            g.fillRoundedRectangle (r, 4.0f);
        }
        const auto c = r.getCentre();
        juce::Path cross;
        cross.startNewSubPath (c.x - 5.0f, c.y - 5.0f);
        cross.lineTo (c.x + 5.0f, c.y + 5.0f);
        cross.startNewSubPath (c.x + 5.0f, c.y - 5.0f);
        cross.lineTo (c.x - 5.0f, c.y + 5.0f);
        g.setColour (theme.bodyText);
        g.strokePath (cross, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else
    {
        // Half a pixel in, the one-pixel outline, which is centred on its path, stays within the
        // button's bounds.
        const auto r = b.reduced (0.5f);
        g.setColour (down ? theme.highlight : theme.field);
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (highlighted ? theme.accent : theme.outline);
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
        g.setColour (theme.bodyText);
        g.setFont (theme.mono (11.0f));
        g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
    }

    if (hasKeyboardFocus (false))
    {
        g.setColour (theme.focus);
        g.drawRoundedRectangle (b.reduced (2.0f), 5.0f, 1.5f);
    }
}

// Draws the outcome of the last copy beside the button. It is plain painting, not a component, so
// a change of the flags needs a repaint of body to show.
void HelpPanel::Body::paint (juce::Graphics& g)
{
    auto& p = *panel;
    if (! p.copyButton.isVisible() || ! (p.copied || p.copyFailed))
        return;

    const auto button = p.copyButton.getBounds();
    g.setColour (p.theme.mutedText);
    g.setFont (p.theme.sans (13.0f, false));
    g.drawText (p.copied ? "Copied. Paste it into your message to support."
                         : "Could not copy: the clipboard did not take the text.",
                juce::Rectangle<int> (button.getRight() + 12, button.getY(), 360, button.getHeight()),
                juce::Justification::centredLeft, false);
}

//==============================================================================
HelpPanel::HelpPanel()
    : closeButton (*this, TextControl::close, "x"),
      copyButton (*this, TextControl::copy, "COPY SYSTEM INFO"),
      body (*this)
{
    closeButton.setName ("x");
    closeButton.setTitle ("Close help");
    closeButton.setTooltip ("Close");
    closeButton.onClick = [this] { dismiss(); };

    copyButton.setTitle ("COPY SYSTEM INFO");
    copyButton.setTooltip ("Copies the version, the host and the system for a support message, and no personal data.");
    copyButton.onClick = [this] { copySystemInfo(); };

    searchBox.setTitle ("Search help");
    searchBox.setTooltip ("Search all the Help pages");
    searchBox.setTextToShowWhenEmpty ("Search", theme.mutedText);
    searchBox.setSelectAllWhenFocused (true);
    // Runs for typed changes. Code that sets the text with notification off has to call refresh
    // itself, as clearSearch does.
    searchBox.onTextChange = [this] { refresh(); };
    searchBox.onEscapeKey = [this] { escapePressed(); };

    page.setTitle ("Help text");
    page.onLinkClicked = [this] (const juce::String& link) { handleLink (link); };
    setTitle ("Help");
    setWantsKeyboardFocus (true);

    for (int i = 0; i < numTabs; ++i)
    {
        auto t = std::make_unique<TextControl> (*this, TextControl::tab, tabTexts[i].title);
        t->setTitle (tabTexts[i].title);
        t->setTooltip (tabTexts[i].tip);
        t->onClick = [this, i] { showTab (i); };
        addAndMakeVisible (*t);
        tabs[(size_t) i] = std::move (t);
    }
    addAndMakeVisible (closeButton);
    addAndMakeVisible (searchBox);

    body.addChildComponent (copyButton);
    body.addAndMakeVisible (page);
    // The false means that the viewport does not own body, which is a member and must not be
    // deleted by it.
    viewport.setViewedComponent (&body, false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);

    // Default handlers, which the panel's owner can replace. handleLink filters links before it
    // calls onOpenLink, and copySystemInfo reads the clipboard after onCopyText, so a replacement
    // must still write there or the copy counts as failed.
    onOpenLink = [] (const juce::String& link) { openLinkWithSystem (link); };
    onCopyText = [] (const juce::String& text) { ov::platform::copyTextToClipboard (text); };
    setVisible (false);
}

HelpPanel::~HelpPanel()
{
    // Detaches body first, so the viewport holds no pointer to it while the members are destroyed.
    viewport.setViewedComponent (nullptr, false);
}

juce::String HelpPanel::tabTitle (int index)
{
    return juce::isPositiveAndBelow (index, numTabs) ? juce::String (tabTexts[index].title) : juce::String();
}

//==============================================================================
void HelpPanel::refresh()
{
    // Trimmed, so a box holding only spaces counts as no search and the current tab stays on show.
    const auto query = searchBox.getText().trim();
    const bool searching = query.isNotEmpty();

    // No tab is lit during a search, because the results come from all the tabs. The state is set
    // without notification, so no click handler runs.
    for (int i = 0; i < numTabs; ++i)
        tabs[(size_t) i]->setToggleState (! searching && i == currentTab, juce::dontSendNotification);

    page.setDocument (parseMarkdown (searching ? searchDocument (query) : pageDocument (currentTab)), theme);
    // Has to come before layoutBody, which leaves room for the button only when it is visible.
    copyButton.setVisible (! searching && currentTab == contactTab);
    layoutBody();
    repaint();
}

// Brings back the page of currentTab, which a search leaves unchanged. The text is set without
// notification, so the page is rebuilt once and not twice.
void HelpPanel::clearSearch()
{
    if (searchBox.getText().isNotEmpty())
    {
        searchBox.setText ({}, false);
        refresh();
    }
}

// An index out of range goes to the nearest tab. The view returns to the top last, once the new
// page has its size.
void HelpPanel::showTab (int index)
{
    clearSearch();
    currentTab = juce::jlimit (0, numTabs - 1, index);
    copied = copyFailed = false;
    refresh();
    viewport.setViewPosition (0, 0);
}

void HelpPanel::handleLink (const juce::String& link)
{
    if (link.startsWith ("ovhelp:tab/"))
    {
        // Saturating, so a long run of digits still means "past the last tab".
        const auto number = link.fromLastOccurrenceOf ("/", false, false);
        // For "ovhelp:tab/12" n becomes 1, then 12, and is limited to the last tab below. An empty
        // number or one with other characters leaves 0, the first tab.
        int n = 0;
        if (number.containsOnly ("0123456789"))
            for (auto p = number.getCharPointer(); ! p.isEmpty();)
                n = juce::jmin (1000, n * 10 + (int) (p.getAndAdvance() - '0'));
        clearSearch();
        currentTab = juce::jlimit (0, numTabs - 1, n);
        copied = copyFailed = false;
        refresh();
        viewport.setViewPosition (0, 0);
        return;
    }

    // The internal scheme never leaves the panel: a form it does not know is ignored.
    if (link.startsWith ("ovhelp:"))
        return;

    // A link that isAllowedLink refuses, or a panel without a handler, makes the click do nothing.
    if (isAllowedLink (link) && onOpenLink)
        onOpenLink (link);
}

void HelpPanel::copySystemInfo()
{
    // The clipboard gives no result (without a display it silently does nothing), so only
    // reading the text back tells whether it arrived.
    bool ok = false;
    if (onCopyText)
    {
        // Made once and kept, so the text read back is compared with exactly what was sent, even
        // if the host's values change in between.
        const auto text = systemInfoText();
        onCopyText (text);
        ok = ov::platform::textFromClipboard() == text;
    }
    // Exactly one flag is set after each attempt. With no onCopyText, ok stays false and the
    // failure message shows.
    copied = ok;
    copyFailed = ! ok;
    layoutBody();
    body.repaint();
}

// The visibility check means onClose runs once per closing, and not for a panel that is already
// hidden. The panel is hidden first, so the callback finds it closed.
void HelpPanel::dismiss()
{
    if (isVisible())
    {
        setVisible (false);
        if (onClose)
            onClose();
    }
}

// With a query, the first Escape clears it and the next one closes the panel. The text is trimmed
// as in refresh, so spaces alone do not hold the panel open.
void HelpPanel::escapePressed()
{
    if (searchBox.getText().trim().isNotEmpty())
        clearSearch();
    else
        dismiss();
}

void HelpPanel::applyTheme()
{
    searchBox.setColour (juce::TextEditor::backgroundColourId, theme.field);
    searchBox.setColour (juce::TextEditor::textColourId, theme.bodyText);
    searchBox.setColour (juce::TextEditor::outlineColourId, theme.outline);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, theme.accent);
    searchBox.setColour (juce::TextEditor::highlightColourId, theme.accent.withAlpha (0.35f));
    searchBox.setColour (juce::CaretComponent::caretColourId, theme.accent);
    searchBox.setTextToShowWhenEmpty ("Search", theme.mutedText);
    const auto font = theme.sans (13.0f, false);
    // setFont affects only text entered later, so the text already in the box is given the font
    // separately.
    searchBox.setFont (font);
    searchBox.applyFontToAllText (font);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, theme.outline);
    // The page received the old theme with its document, so it has to be set again.
    refresh();
}

//==============================================================================
juce::String HelpPanel::systemInfoText() const
{
    // Without a provider, a default SystemInfo is used. Empty values read "unknown", so the host,
    // rate and block size lines are present in every report; only the build is left out when
    // empty.
    const auto info = systemInfoProvider ? systemInfoProvider() : SystemInfo {};
    auto orUnknown = [] (const juce::String& s) { return s.isEmpty() ? juce::String ("unknown") : s; };

    juce::String s;
    s << orUnknown (product.name) << ' ' << orUnknown (product.version);
    if (product.build.isNotEmpty())
        s << " (build " << product.build << ')';
    s << '\n';
    s << "Host: " << orUnknown (info.host) << '\n';
    s << "OS: " << juce::SystemStats::getOperatingSystemName()
      << (juce::SystemStats::isOperatingSystem64Bit() ? " 64-bit" : "") << '\n';
    // A rate that is not a finite number is as unknown as a missing one.
    s << "Sample rate: "
      << (std::isfinite (info.sampleRate) && info.sampleRate > 0.0
              ? juce::String (std::llround (info.sampleRate)) + " Hz"
              : juce::String ("unknown"))
      << '\n';
    s << "Block size: " << (info.blockSize > 0 ? juce::String (info.blockSize) + " samples" : juce::String ("unknown"))
      << '\n';
    return s;
}

// Writes the results as Markdown, with a heading for each tab that has hits and a link for each
// matching line, so the page shows them like any other document.
juce::String HelpPanel::searchDocument (const juce::String& query) const
{
    juce::String result;
    int hits = 0;

    for (int t = 0; t < numTabs; ++t)
    {
        // Matches against the text without its markup, so a query does not hit Markdown signs or
        // link targets that the reader cannot see.
        const auto plain = parseMarkdown (pageDocument (t)).plainText();
        juce::String section;
        for (auto& line : splitLines (plain))
        {
            if (! line.containsIgnoreCase (query))
                continue;
            // Square brackets in the line would break the link label built around it, so they
            // become round ones.
            auto item = line.trim().replaceCharacter ('[', '(').replaceCharacter (']', ')');
            // A line of 170 characters is kept whole; one of 171 is cut to 170 and gets three
            // dots.
            if (item.length() >= 171)
                item = item.substring (0, 170) + "...";
            // t is the number that handleLink reads back to open the tab the line came from.
            section << "- [" << item << "](ovhelp:tab/" << t << ")\n";
            ++hits;
        }
        if (section.isNotEmpty())
            result << "## " << tabTitle (t) << '\n' << section << '\n';
    }

    // The query is shown inside Markdown, so signs that could turn it into a link or emphasis are
    // replaced.
    if (hits == 0)
        result << "Nothing in Help matches \""
               << query.replaceCharacter ('[', '(').replaceCharacter (']', ')').replaceCharacter ('*', ' ') << "\".";
    return result;
}

juce::String HelpPanel::pageDocument (int tab) const
{
    const auto& d = documents;
    // A paid product has both flags false and falls through to the paid texts, whether plug-in or
    // app. A free one with plugin false gets the app texts.
    const bool freePlugin = product.free && product.plugin;
    const bool freeApp = product.free && ! product.plugin;

    switch (tab)
    {
        case 0:
            if (pluginDocument.isNotEmpty())
                return pluginDocument;
            return isApp ? d.notWrittenApp : d.notWrittenPlugin;
        case 1: return freeApp ? d.gettingStartedApp : freePlugin ? d.gettingStartedFreePlugin : d.gettingStartedPaid;
        case 2: return freeApp ? d.troubleshootingApp : freePlugin ? d.troubleshootingFreePlugin : d.troubleshootingPaid;
        case 3: return product.free ? d.policiesFree : d.policiesPaid;
        case 4: return freeApp ? d.contactApp : freePlugin ? d.contactFreePlugin : d.contactPaid;
        case 5: return aboutDocument();
        default: return {};
    }
}

juce::String HelpPanel::aboutDocument() const
{
    const auto& d = documents;
    const auto dot = " " + middleDot() + " ";
    juce::String s;

    s << "# " << (product.name.isNotEmpty() ? product.name : juce::String ("Orvane Audio")) << '\n';
    if (product.tagline.isNotEmpty())
        s << product.tagline << '\n';
    s << '\n';

    // Only the parts that exist are joined, so a version without a build has no stray dot, and
    // with neither the whole line is left out.
    juce::StringArray parts;
    if (product.version.isNotEmpty())
        parts.add ("Version " + product.version);
    if (product.build.isNotEmpty())
        parts.add ("Build " + product.build);
    if (! parts.isEmpty())
        s << parts.joinIntoString (dot) << "\n\n";

    s << d.ownershipNotice << "\n\n";
    s << '[' << d.website << "](" << d.website << ')' << dot << '[' << d.supportEmail << "](mailto:" << d.supportEmail
      << ")\n\n";
    if (product.plugin)
        s << d.vstLine << "\n\n";
    if (product.asio)
        s << d.asioLine << "\n\n";
    s << "## Third-party notices\n" << (product.notices.isNotEmpty() ? product.notices : juce::String ("None listed for this build."))
      << '\n';
    return s;
}

//==============================================================================
void HelpPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // In a panel of 1000 by 700 the card is 720 by 676 at (140, 12). In a low panel it keeps a
    // height of 120 and may reach past the edges.
    const int cw = juce::jmin (W - 24, 720);
    const int ch = juce::jmax (H - 24, 120);
    card = { (W - cw) / 2, (H - ch) / 2, cw, ch };

    // The card's width has no lower limit and is negative in a panel narrower than 24, so the
    // inner width is held at 0.
    const int iw = juce::jmax (0, cw - 40);
    const int ih = juce::jmax (0, ch - 40);
    const int cx = card.getX() + 20;
    const int rh = juce::jmin (ih, 30);

    const int slot = juce::jmin (iw, 26);
    closeButton.setBounds (cx + (iw - slot) + (slot - 26) / 2 + 4, card.getY() + 16 + (rh - 26) / 2, 26, 26);

    int r = iw - slot;
    r -= juce::jmin (r, 10);
    const int s = juce::jmin (r, juce::jmin (r - 80, 200));
    const int r2 = r - s;
    const int boxWidth = juce::jmax (0, juce::jmin (200, r2 - 80));
    searchBox.setBounds (cx + r2 + (s - boxWidth) / 2, card.getY() + 16 + (rh - 24) / 2, boxWidth, 24);

    // The rows take their heights in turn from what is left. A card 676 high has 636 inside: 30
    // for the header, 30 for the tabs, 10 for the gap and 566 for the viewport.
    int remaining = ih - rh;
    const int th = juce::jmin (remaining, 30);
    const int tabY = card.getY() + 20 + rh;
    const auto font = tabFont (theme);
    std::array<float, numTabs> natural {};
    float sum = 0.0f;
    for (int i = 0; i < numTabs; ++i)
    {
        juce::AttributedString text;
        text.append (tabTitle (i), font);
        juce::TextLayout layout;
        layout.createLayout (text, 1.0e6f);
        natural[(size_t) i] = (layout.getNumLines() > 0 ? layout.getLine (0).getLineBounds().getWidth() : 0.0f) + 20.0f;
        sum += natural[(size_t) i];
    }
    // Shrinks the tabs together when they are too wide, but never widens them. With 680 available
    // and a sum of 850 the scale is 0.8, so a tab of 125 gets 100.
    const float scale = sum > 0.0f ? juce::jmin (1.0f, (float) iw / sum) : 1.0f;
    float before = 0.0f;
    for (int i = 0; i < numTabs; ++i)
    {
        // The position comes from the unrounded running total, so rounding errors do not add up
        // along the row.
        tabs[(size_t) i]->setBounds (cx + juce::roundToInt (before), tabY, juce::roundToInt (natural[(size_t) i] * scale), th);
        before += natural[(size_t) i] * scale;
    }

    remaining -= th;
    const int gap = juce::jmin (remaining, 10);
    viewport.setBounds (cx, tabY + th + gap, iw, remaining - gap);

    // A new width wraps the text differently, but the document is the same, so layout alone is
    // enough and no refresh is needed.
    layoutBody();
}

void HelpPanel::layoutBody()
{
    // Room for the scroll bar is taken off whether or not it shows, so its appearance does not
    // wrap the text again. A viewport 680 wide with a bar of 8 gives 668.
    const int pw = juce::jmax (40, viewport.getWidth() - viewport.getScrollBarThickness() - 4);
    page.setTopLeftPosition (0, 0);
    page.layoutForWidth (pw);

    // Read after layoutForWidth, as the height depends on the wrapping. With a page 500 high the
    // button runs from 514 to 544 and body becomes 550 high.
    int h = page.getHeight();
    if (copyButton.isVisible())
    {
        copyButton.setBounds (0, h + 14, 170, 30);
        h = copyButton.getBottom() + 6;
    }
    body.setSize (pw, h);
}

void HelpPanel::paint (juce::Graphics& g)
{
    g.fillAll (theme.scrim);
    juce::DropShadow (theme.shadow.withAlpha (0.5f), 28, { 0, 12 }).drawForRectangle (g, card.reduced (4));

    const auto c = card.toFloat();
    g.setColour (theme.background);
    g.fillRoundedRectangle (c, 12.0f);
    g.setColour (theme.outline);
    g.drawRoundedRectangle (c.getX() + 0.5f, c.getY() + 0.5f, c.getWidth() - 1.0f, c.getHeight() - 1.0f, 12.0f, 1.0f);

    const int iw = juce::jmax (0, card.getWidth() - 40);
    g.setColour (theme.heading);
    g.setFont (theme.mono (13.0f).withExtraKerningFactor (0.12f));
    g.drawText ("HELP", juce::Rectangle<int> (card.getX() + 20, card.getY() + 20, iw, 22), juce::Justification::centredLeft, false);

    // 79 is the margin of 20, the header's 30 and the tabs' 30, less 1: the line lies on the last
    // pixel row of the tabs. This holds at any size, since a card at least 120 high gives both
    // rows their full height.
    g.setColour (theme.outline);
    g.fillRect (card.getX() + 20, card.getY() + 79, iw, 1);
}

// Clicks on the buttons, search box or text go to those components, so this sees the backdrop,
// which closes the panel, and the bare card, which does nothing.
void HelpPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! card.contains (e.getPosition()))
        dismiss();
}

// True tells JUCE that the key is used up; other keys return false and pass on to the parent.
// Escape typed in the search box arrives through its onEscapeKey instead.
bool HelpPanel::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        escapePressed();
        return true;
    }
    // Command on macOS, Ctrl elsewhere. The key code is lowered first, so it matches as either "F"
    // or "f".
    if (key.getModifiers().isCommandDown() && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()) == 'f')
    {
        searchBox.grabKeyboardFocus();
        return true;
    }
    return false;
}

void HelpPanel::lookAndFeelChanged()
{
    // A theme handed in by the owner is kept; only one derived from the look and feel follows its
    // changes.
    if (! themeSupplied)
    {
        theme = HelpTheme::fromLookAndFeel (getLookAndFeel());
        applyTheme();
    }
}

} // namespace ov::help
