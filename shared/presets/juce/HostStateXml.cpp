#include "ov_presets/HostStateXml.h"

namespace ov::presets
{

std::unique_ptr<juce::XmlElement> readHostStateXml (const void* data, int sizeInBytes,
                                                    const juce::String& rootTag)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0 || length > sizeInBytes - 8 ||
        !juce::CharPointer_UTF8::isValidString (bytes + 8, (int) length))
        return {};

    // A complete document ends with its root's closing '>'.
    const auto text = juce::String::fromUTF8 (bytes + 8, (int) length).trimEnd();
    if (!text.endsWithChar ('>'))
        return {};

    auto xml = juce::parseXML (text);
    if (xml == nullptr || xml->getTagName() != rootTag)
        return {};
    return xml;
}

} // namespace ov::presets
