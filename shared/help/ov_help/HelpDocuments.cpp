/*
 * Finds texts compiled into the program and gathers them into the set the help panel shows.
 * embeddedDocument searches a table by file name, and builtIn calls it for each page on first use
 * and fills the maker's addresses into the texts.
 */
#include "HelpDocuments.h"

#include <ov_help_config.h>

#include <cstddef>

namespace ov::help
{
namespace detail
{
struct EmbeddedFile
{
    const char* name;
    const unsigned char* data;
    std::size_t size;
};
// The table ends with an entry whose name is null; both loops below rely on it to stop.
extern const EmbeddedFile embeddedFiles[];
} // namespace detail

// The name must match exactly, case included. The stored size bounds the text, so the data needs
// no terminating zero.
juce::String embeddedDocument (const juce::String& fileName)
{
    for (auto* f = detail::embeddedFiles; f->name != nullptr; ++f)
        if (fileName == f->name)
            return juce::String::fromUTF8 (reinterpret_cast<const char*> (f->data), (int) f->size);
    return {};
}

juce::StringArray embeddedDocumentNames()
{
    juce::StringArray names;
    for (auto* f = detail::embeddedFiles; f->name != nullptr; ++f)
        names.add (f->name);
    return names;
}

juce::String familyNotices()
{
    return embeddedDocument ("notices.md");
}

const HelpDocuments& HelpDocuments::builtIn()
{
    // Built on the first call and shared by later ones; C++ runs this initialisation once even
    // when several threads arrive together.
    static const HelpDocuments docs = []
    {
        HelpDocuments d;
        // The addresses must be set before the first load call, which reads them from d to replace
        // the placeholders. A file that is not in the table gives an empty page.
        d.ownershipNotice = juce::String::fromUTF8 (OV_HELP_OWNERSHIP_NOTICE);
        d.supportEmail = juce::String::fromUTF8 (OV_HELP_SUPPORT_EMAIL);
        d.website = juce::String::fromUTF8 (OV_HELP_WEBSITE);

        // The contact pages quote the maker's addresses, which are kept here and not in the texts.
        auto load = [&d] (const char* name)
        {
            return embeddedDocument (name).replace ("{{EMAIL}}", d.supportEmail).replace ("{{WEBSITE}}", d.website);
        };

        d.gettingStartedPaid = load ("getting-started-paid.md");
        d.gettingStartedFreePlugin = load ("getting-started-free-plugin.md");
        d.gettingStartedApp = load ("getting-started-app.md");
        d.troubleshootingPaid = load ("troubleshooting-paid.md");
        d.troubleshootingFreePlugin = load ("troubleshooting-free-plugin.md");
        d.troubleshootingApp = load ("troubleshooting-app.md");
        d.policiesPaid = load ("policies-paid.md");
        d.policiesFree = load ("policies-free.md");
        d.contactPaid = load ("contact-paid.md");
        d.contactFreePlugin = load ("contact-free-plugin.md");
        d.contactApp = load ("contact-app.md");

        d.notWrittenPlugin = "Help for this plug-in has not been written yet.";
        d.notWrittenApp = "Help for this app has not been written yet.";
        d.vstLine = juce::String::fromUTF8 ("VST\xc2\xae is a registered trademark of Steinberg Media Technologies GmbH.");
        d.asioLine = "ASIO is a trademark of Steinberg Media Technologies GmbH, registered in Europe and other countries.";
        return d;
    }();
    return docs;
}

} // namespace ov::help
