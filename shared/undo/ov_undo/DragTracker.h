#pragma once

// Knows which slider edits which parameter and whether it is being dragged, so an editor that
// closes mid-drag can end the open change gesture (an undo history would otherwise wait for it).

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace ov::ui
{

class DragTracker : public juce::Slider::Listener
{
public:
    struct Entry
    {
        juce::WeakReference<juce::Component> slider; // null once the slider is deleted
        juce::RangedAudioParameter* parameter = nullptr;
        bool dragging = false;
    };

    DragTracker() = default;
    ~DragTracker() override;

    /** Registers the slider, or only replaces its parameter when it is tracked already. */
    void track (juce::Slider& slider, juce::RangedAudioParameter* parameter);
    Entry* findEntry (const juce::Slider& slider);

    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    /** Ends the change gesture of every slider still being dragged. Editors call it early in
        their destructors. */
    void endOpenGestures();

    const std::vector<Entry>& getEntries() const noexcept { return entries; }

private:
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragTracker)
};

} // namespace ov::ui
