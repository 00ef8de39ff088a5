#pragma once

// The appearance choices every plug-in of the family shares through one file.

#include <juce_events/juce_events.h>

#include <memory>

namespace ov::ui::appearance
{

/** The process-wide appearance preferences: glow ("neon") on or off and the palette name. Reads
    appearance.xml in the maker's folder and re-reads it once a second while anyone listens, so a
    change made in one plug-in reaches the others. Message thread only. */
class Prefs : public juce::Timer
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void appearanceChanged() = 0;
    };

    Prefs() = default;
    ~Prefs() override;

    /** The live instance of this module, created and loaded when none is alive. */
    static std::shared_ptr<Prefs> getShared();

    /** <user application data>/Orvane Audio/appearance.xml */
    static juce::File appearanceFile();

    /** Files larger than this are not parsed; they read as malformed. */
    static constexpr juce::int64 maxFileBytes = 64 * 1024;

    void load();

    /** Stores the choice, writes the file and tells the listeners (also when the write failed).
        An unchanged value does nothing, unless the last write failed: then it is written again. */
    void setNeon (bool on);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void timerCallback() override;

    bool neon = true;
    bool lastSaveOk = true;
    juce::String palette{"Orvane"};
    juce::int64 fileTime = 0;

private:
    static juce::int64 modificationTimeOf (const juce::File& file);

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (Prefs)
};

} // namespace ov::ui::appearance
