#pragma once

// Reading a plug-in's host state blob: JUCE's binary XML ("VC2!", the text's length, the UTF-8
// text, a zero), strictly.

#include <juce_core/juce_core.h>

#include <memory>

namespace ov::presets
{

/** The state's XML when the blob holds all of it as valid UTF-8 and its root tag is exactly
    `rootTag`; null otherwise. Unlike juce::AudioProcessor::getXmlFromBinary it refuses a blob
    cut short (JUCE's parser reads a root tag cut short as an empty state), bytes that are not
    UTF-8 (JUCE asserts on them) and a root tag in another case (JUCE's hasTagName accepts it and
    asserts). Never throws. */
std::unique_ptr<juce::XmlElement> readHostStateXml (const void* data, int sizeInBytes,
                                                    const juce::String& rootTag);

} // namespace ov::presets
