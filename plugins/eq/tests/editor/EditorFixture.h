#pragma once

// An equaliser with its editor, not on screen, and a listener that checks every parameter change
// made from code is one complete host gesture.

#include "editor/EqGraph.h"
#include "editor/EqPopups.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace oveq::test
{

struct EditorFixture
{
    EditorFixture()
    {
        editor = std::make_unique<OrvaneEQAudioProcessorEditor> (processor);
        editor->stopTimer(); // tests tick by hand
    }

    void setPlain (const juce::String& id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float plain (const juce::String& id) const
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    /** Band n switched on as a bell at the frequency and gain. */
    void addBell (int band, float hz, float db)
    {
        const auto b = "b" + juce::String (band);
        setPlain (b + "Type", 0.0f);
        setPlain (b + "Freq", hz);
        setPlain (b + "Gain", db);
        setPlain (b + "On", 1.0f);
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    OrvaneEQAudioProcessor processor;
    std::unique_ptr<OrvaneEQAudioProcessorEditor> editor;
};

/** Records value changes and gesture edges of every parameter. */
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (juce::AudioProcessor& p)
        : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~GestureLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float) override { events.push_back ({index, 'v'}); }
    void parameterGestureChanged (int index, bool starting) override
    {
        events.push_back ({index, starting ? 'b' : 'e'});
    }

    /** Every change lies inside a begin/end pair of its own parameter, one change per pair.
        Returns the number of gestures, or -1 after reporting the first fault. */
    int completeGestures() const
    {
        std::map<int, int> open; // parameter -> changes inside its open gesture
        int gestures = 0;
        for (auto [index, kind] : events)
        {
            const auto id = paramId (index);
            if (kind == 'b')
            {
                if (open.count (index) != 0)
                    return fail ("gesture begun twice on " + id);
                open[index] = 0;
            }
            else if (kind == 'v')
            {
                if (open.count (index) == 0)
                    return fail ("change outside a gesture on " + id);
                if (++open[index] > 1)
                    return fail ("two changes in one gesture on " + id);
            }
            else
            {
                if (open.count (index) == 0)
                    return fail ("gesture ended without a begin on " + id);
                if (open[index] != 1)
                    return fail ("gesture without a change on " + id);
                open.erase (index);
                ++gestures;
            }
        }
        if (!open.empty())
            return fail ("gesture left open on " + paramId (open.begin()->first));
        return gestures;
    }

    /** Parameter ids in the order their gestures began. */
    juce::StringArray gestureOrder() const
    {
        juce::StringArray ids;
        for (auto [index, kind] : events)
            if (kind == 'b')
                ids.add (paramId (index));
        return ids;
    }

    juce::String paramId (int index) const
    {
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            return p->getParameterID();
        return juce::String (index);
    }

    static int fail (const juce::String& what)
    {
        ADD_FAILURE() << what;
        return -1;
    }

    juce::AudioProcessor& processor;
    std::vector<std::pair<int, char>> events;
};

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, now, p, now, clicks, false);
}

/** What a mouse click on the button does, at once (triggerClick waits for the message loop). */
inline void click (juce::Button& b)
{
    if (b.getClickingTogglesState())
    {
        const bool on = b.getRadioGroupId() != 0 || !b.getToggleState();
        if (on != b.getToggleState())
        {
            b.setToggleState (on, juce::sendNotificationSync);
            return;
        }
    }
    if (b.onClick)
        b.onClick();
}

inline const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

} // namespace oveq::test
