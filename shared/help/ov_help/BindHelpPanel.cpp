/*
 * Connects a Help button to a help panel through two callbacks, so that the button lights when the
 * panel opens and goes dark through the panel's onClose.
 */
#include "BindHelpPanel.h"

#include <ov_ui/Header.h>

namespace ov::ui
{

void bindHelpPanel (Header& header, ov::help::HelpPanel& panel, juce::Button& helpButton)
{
    juce::Component::SafePointer<Header> weakHeader (&header);
    juce::Component::SafePointer<ov::help::HelpPanel> weakPanel (&panel);
    juce::Component::SafePointer<juce::Button> weakButton (&helpButton);

    helpButton.onClick = [weakHeader, weakPanel, weakButton]
    {
        auto* h = weakHeader.getComponent();
        auto* p = weakPanel.getComponent();
        if (h == nullptr || p == nullptr)
            return;

        if (p->isVisible())
        {
            // Hiding does not call onClose by itself, so it is called here to unlight the button
            // and refresh the header.
            p->setVisible (false);
            if (p->onClose)
                p->onClose();
            return;
        }

        // Without a supplied theme, the look and feel is read again at each opening.
        if (! p->themeSupplied)
        {
            p->theme = ov::help::HelpTheme::fromLookAndFeel (p->getLookAndFeel());
            p->applyTheme();
        }
        // Drops the message left by an earlier copy, then rebuilds the page while the panel is
        // still hidden, so it appears with its current text.
        p->copied = p->copyFailed = false;
        p->refresh();
        p->setVisible (true);
        p->toFront (true);
        if (p->isShowing()) // focus needs a window on screen
            p->grabKeyboardFocus();
        if (auto* b = weakButton.getComponent())
            b->setToggleState (true, juce::dontSendNotification);
        h->refreshHalo();
    };

    panel.onClose = [weakHeader, weakButton]
    {
        auto* h = weakHeader.getComponent();
        if (h == nullptr)
            return;
        if (auto* b = weakButton.getComponent())
            b->setToggleState (false, juce::dontSendNotification);
        h->refreshHalo();
    };
}

} // namespace ov::ui
