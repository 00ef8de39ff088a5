#pragma once

// The help overlay every editor carries: a card over a scrim with six tabs of Markdown pages,
// a search over all of them, and COPY SYSTEM INFO for support messages.

#include "HelpDocuments.h"
#include "MarkdownView.h"

namespace ov::help
{

/** What the editor reports about the host; the panel turns it into the system information. */
struct SystemInfo
{
    juce::String host;       // empty when the editor cannot tell
    double sampleRate = 0.0; // 0 or less when not set
    int blockSize = 0;       // in samples, 0 or less when not set
};

class HelpPanel : public juce::Component
{
public:
    struct ProductInfo
    {
        juce::String name;
        juce::String tagline;
        juce::String version;
        juce::String build;
        bool plugin = true;
        bool asio = false;
        juce::String notices; // Markdown, the last section of the About page
        bool free = false;
    };

    /** Text-only button drawn with the panel's theme. */
    class TextControl : public juce::Button
    {
    public:
        enum Kind
        {
            tab = 0,
            close = 1,
            copy = 2
        };

        TextControl (HelpPanel& owner, Kind kind, const juce::String& label);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        HelpPanel* panel;
        Kind kind;
    };

    /** The scrolled content: the page and, on CONTACT & SUPPORT, the copy button. */
    class Body : public juce::Component
    {
    public:
        explicit Body (HelpPanel& owner) : panel (&owner) {}
        void paint (juce::Graphics&) override;

    private:
        HelpPanel* panel;
    };

    static constexpr int numTabs = 6;

    HelpPanel();
    ~HelpPanel() override;

    void refresh();
    void applyTheme();
    void showTab (int index);
    void clearSearch();
    void handleLink (const juce::String& link);
    void copySystemInfo();
    void dismiss();
    void escapePressed();
    void layoutBody();

    juce::String systemInfoText() const;
    juce::String searchDocument (const juce::String& query) const;
    juce::String pageDocument (int tab) const;
    juce::String aboutDocument() const;

    static juce::String tabTitle (int index);

    /** The card rectangle of the last layout. */
    juce::Rectangle<int> getCardBounds() const { return card; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void lookAndFeelChanged() override;

    /** Called with an allowed external link the user clicked; by default the system opens it. */
    std::function<void (const juce::String&)> onOpenLink;
    /** Puts the text on the clipboard; the panel reads the clipboard back to tell whether it arrived. */
    std::function<void (const juce::String&)> onCopyText;
    std::function<void()> onClose;

    HelpTheme theme;
    bool themeSupplied = false;
    bool copied = false;     // the last COPY SYSTEM INFO reached the clipboard
    bool copyFailed = false; // the last COPY SYSTEM INFO did not
    bool isApp = false;
    int currentTab = 0;
    ProductInfo product;
    juce::String pluginDocument;
    std::function<SystemInfo()> systemInfoProvider;
    HelpDocuments documents = HelpDocuments::builtIn(); // replaceable as a whole

    std::array<std::unique_ptr<TextControl>, numTabs> tabs;
    TextControl closeButton;
    TextControl copyButton;
    juce::TextEditor searchBox;
    juce::Viewport viewport;
    Body body;
    MarkdownView page;

private:
    juce::Rectangle<int> card;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpPanel)
};

} // namespace ov::help
