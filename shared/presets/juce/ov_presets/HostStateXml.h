#pragma once

// Reading a plug-in's host state blob: JUCE's binary XML ("VC2!", the text's length, the UTF-8
// text, a zero), as juce::AudioProcessor::getXmlFromBinary reads it but strictly.

#include <juce_core/juce_core.h>

#include <memory>

namespace ov::presets
{

/** How a restore compares the state's root tag with the plug-in's own. */
enum class RootTag
{
    exact,        // the same tag, letter case included
    ignoringCase, // as juce::XmlElement::hasTagName compares (without its assertion)
    unchecked     // any root: the plug-in takes every well-formed state for its own
};

/** The state's XML, or null. As JUCE reads it, the text is the next min(length, size - 8) bytes
    after the header, so a length field larger than the blob reads what the blob holds; a length
    of 0 or one JUCE reads as negative (2^31 and more) is refused. Unlike JUCE's reader it refuses
    a text cut short (JUCE's parser reads a root tag cut short as an empty state), bytes that are
    not UTF-8 (JUCE asserts on them) and a root that `match` does not accept; an accepted root
    comes back as `rootTag`, so the restored tree has the plug-in's own type. Never throws. */
std::unique_ptr<juce::XmlElement> readHostStateXml (const void* data, int sizeInBytes,
                                                    const juce::String& rootTag,
                                                    RootTag match = RootTag::exact);

} // namespace ov::presets
