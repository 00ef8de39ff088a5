/*
 * Mirrors each tracked slider's drag state through the slider callbacks, so that endOpenGestures()
 * can close the gestures a closing editor would leave open.
 */
#include "ov_undo/DragTracker.h"

namespace ov::ui
{

DragTracker::~DragTracker()
{
    // A slider may have been deleted first: its weak reference is then null, the cast gives null
    // too, and there is nothing to unhook.
    for (auto& entry : entries)
        if (auto* slider = dynamic_cast<juce::Slider*> (entry.slider.get()))
            slider->removeListener (this);
    entries.clear();
}

void DragTracker::track (juce::Slider& slider, juce::RangedAudioParameter* parameter)
{
    if (auto* entry = findEntry (slider))
    {
        entry->parameter = parameter;
        return;
    }
    entries.push_back ({&slider, parameter, false});
    slider.addListener (this);
}

DragTracker::Entry* DragTracker::findEntry (const juce::Slider& slider)
{
    for (auto& entry : entries)
        if (entry.slider.get() == &slider)
            return &entry;
    return nullptr;
}

void DragTracker::sliderDragStarted (juce::Slider* slider)
{
    if (slider != nullptr)
        if (auto* entry = findEntry (*slider))
            entry->dragging = true;
}

void DragTracker::sliderDragEnded (juce::Slider* slider)
{
    if (slider != nullptr)
        if (auto* entry = findEntry (*slider))
            entry->dragging = false;
}

void DragTracker::endOpenGestures()
{
    for (auto& entry : entries)
    {
        if (!entry.dragging)
            continue;
        // Cleared before the call out, so a second call, or one made by a listener while the
        // gesture ends, does not end it twice.
        entry.dragging = false;
        if (entry.parameter != nullptr)
            entry.parameter->endChangeGesture();
    }
}

} // namespace ov::ui
