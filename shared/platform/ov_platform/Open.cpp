#include "ov_platform/Open.h"

#include <cstring>

namespace ov::platform
{
bool isOpenableLink (const juce::String& link)
{
    for (auto* prefix : {"https://", "http://", "mailto:"})
        if (link.startsWith (prefix))
            return link.length() > (int) std::strlen (prefix) &&
                   !link.containsAnyOf (juce::String (" \t\"<>"));
    return false;
}
} // namespace ov::platform
