#pragma once

// The documents the help panel shows besides the plug-in's own manual, and the maker's values
// they quote. A product that ships another edition of them hands the panel its own set.

#include <juce_core/juce_core.h>

namespace ov::help
{

struct HelpDocuments
{
    juce::String gettingStartedPaid, gettingStartedFreePlugin, gettingStartedApp;
    juce::String troubleshootingPaid, troubleshootingFreePlugin, troubleshootingApp;
    juce::String policiesPaid, policiesFree;
    juce::String contactPaid, contactFreePlugin, contactApp;

    juce::String notWrittenPlugin; // stands in for a missing manual
    juce::String notWrittenApp;
    juce::String vstLine;  // About page, plug-ins
    juce::String asioLine; // About page, products that use ASIO

    juce::String ownershipNotice;
    juce::String supportEmail;
    juce::String website; // an https address

    /** The shared documents built into every plug-in of the family. */
    static const HelpDocuments& builtIn();
};

/** Notices of the open-source software this build contains, with their licence texts. */
juce::String familyNotices();

/** A document compiled in from resources/help, by file name; empty when there is none. */
juce::String embeddedDocument (const juce::String& fileName);

/** The file names of every document compiled in from resources/help. */
juce::StringArray embeddedDocumentNames();

} // namespace ov::help
