#include "ov_ui/Rendering.h"

namespace ov::ui
{
void useSoftwareRenderer (juce::Component& component)
{
    if (auto* peer = component.getPeer())
    {
        const int index = peer->getAvailableRenderingEngines().indexOf ("Software Renderer");
        if (index >= 0 && index != peer->getCurrentRenderingEngine())
            peer->setCurrentRenderingEngine (index);
    }
}
} // namespace ov::ui
