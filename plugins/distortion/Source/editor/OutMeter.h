#pragma once

// The output peak meter: -60 to 0 dBFS, falling 20 dB per second, with a line that holds the
// highest peak for a second and turns red above 0 dBFS.

#include <ov_ui/Appearance.h>
#include <ov_ui/StaticLayer.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ovx
{

class OutMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr float fallDbPerSecond = 20.0f;
    static constexpr double holdTime = 1.0;

    OutMeter();
    ~OutMeter() override;

    /** One tick: the largest linear sample since the last one, the mode (the bar's colour) and
        the seconds since the last tick. True when it asked for a repaint. */
    bool setPeak (float peak, int mode, double seconds);

    /** The seconds a tick counts: at most half a second, and nothing for a clock that went
        backwards. */
    static double tickSeconds (double elapsed) { return elapsed < 0.0 ? 0.0 : (elapsed > 0.5 ? 0.5 : elapsed); }

    /** The hold value as the readout writes it: "-3.2", "+0.0", or minus infinity at -99 dB and
        below (with U+2212 minus signs). */
    static juce::String readoutText (float holdDb);

    /** Whether the hold line is drawn red: the level or the hold above 0 dBFS. */
    bool clipping() const noexcept { return level > 0.0f || hold > 0.0f; }

    /** The bar's track, for the component's current size. */
    juce::Rectangle<float> barArea() const;

    void paint (juce::Graphics&) override;

    float level = -100.0f;
    float hold = -100.0f;
    double holdSeconds = 0.0;
    int mode = 0;
    /** What lies beneath: with one the meter is opaque and paints it behind its corners. */
    ov::ui::Backdrop behind;

private:
    /** The card, the captions, the empty track and the scale. */
    void paintFace (juce::Graphics&);
    /** Where the readout of the hold goes. */
    juce::Rectangle<float> readoutArea() const;

    std::shared_ptr<ov::ui::appearance::Prefs> prefs;
    ov::ui::StaticLayer face{[this] (juce::Graphics& g) { paintFace (g); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutMeter)
};

} // namespace ovx
