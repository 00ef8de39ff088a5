#include "ov_presets/HostStateXml.h"

namespace ov::presets
{

std::unique_ptr<juce::XmlElement> readHostStateXml (const void* data, int sizeInBytes,
                                                    const juce::String& rootTag, RootTag match)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    // JUCE reads the length as a signed int; hosts may hand back fewer bytes than it names.
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};
    const int textBytes = juce::jmin (length, sizeInBytes - 8);
    if (!juce::CharPointer_UTF8::isValidString (bytes + 8, textBytes))
        return {};

    // A complete document ends with its root's closing '>' (the text stops at the zero).
    const auto text = juce::String::fromUTF8 (bytes + 8, textBytes).trimEnd();
    if (!text.endsWithChar ('>'))
        return {};

    auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return {};

    const auto& tag = xml->getTagName();
    const bool accepted =
        match == RootTag::unchecked ||
        (match == RootTag::ignoringCase ? tag.equalsIgnoreCase (rootTag) : tag == rootTag);
    if (!accepted)
        return {};
    xml->setTagName (rootTag);
    return xml;
}

} // namespace ov::presets
