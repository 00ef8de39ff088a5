#pragma once

// The window of a fixed-size editor in JUCE's Standalone wrapper stays at the editor's size.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ov::ui
{

/** Keeps the window JUCE's Standalone wrapper puts a fixed-size editor in from being resized:
    that window takes any size the window manager gives it and lays the editor out again. Once
    the editor is in its window, the window is made not resizable, the editor's size becomes its
    only size, and on Linux the window's size hints say so (minimum = maximum). JUCE 7 rewrites
    the hints away whenever it sets the window's bounds, so they are set again after each change
    of the window, once JUCE's own requests have gone out, and checked four times a second; a
    window that took another size anyway is given its own back. Each editor holds one as a
    member; in a host's window (any other wrapper) it does nothing. Message thread only. */
class FixedStandaloneWindow : private juce::ComponentListener,
                              private juce::AsyncUpdater,
                              private juce::Timer
{
public:
    explicit FixedStandaloneWindow (juce::AudioProcessorEditor& editor);
    ~FixedStandaloneWindow() override;

    /** The window now held, or null. */
    juce::ResizableWindow* getWindow() const noexcept { return window.getComponent(); }

private:
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    void findWindow();
    /** The window's size around the editor at its own size; (0, 0) while unknown. */
    juce::Point<int> heldSize() const;
    void holdSize();

    juce::AudioProcessorEditor& editor;
    juce::Component::SafePointer<juce::ResizableWindow> window;
    juce::Rectangle<int> fixedBounds;    // the editor's, within its parent
    juce::Rectangle<int> lastHeldBounds; // the window's, when it last had its size

    class SizeHints;
    std::unique_ptr<SizeHints> sizeHints;
};

} // namespace ov::ui
