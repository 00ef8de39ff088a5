#pragma once

// The static input-to-output curve of the current mode at the current drive, from -1 to +1 on
// both axes, scaled so that its own largest output reaches the plot's edge.

#include <ov_ui/Appearance.h>
#include <ov_ui/StaticLayer.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace ovx
{

class ClippingCurve : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int numPoints = 161;

    ClippingCurve();
    ~ClippingCurve() override;

    /** Repaints when the mode or the drive changed; true when it did. */
    bool setCurve (int mode, double gainDb);

    /** The mode's static curve at inputs -1 ... +1 (161 points) after the drive, divided by its
        largest magnitude. */
    static std::array<double, numPoints> normalisedCurve (int mode, double gainDb);

    /** The square-ish plot right of the label column, for a component of this size. */
    static juce::Rectangle<float> plotArea (int width, int height);

    /** The curve as drawn on a plot. */
    static juce::Path curvePath (int mode, double gainDb, juce::Rectangle<float> plot);

    void paint (juce::Graphics&) override;

    int mode = 0;
    double gainDb = 12.0;
    /** What lies beneath: with one the display is opaque and paints it behind its corners. */
    ov::ui::Backdrop behind;

private:
    /** The card, title, grid, labels, frame and diagonal: all but the curve. */
    void paintFace (juce::Graphics&);

    std::shared_ptr<ov::ui::appearance::Prefs> prefs;
    ov::ui::StaticLayer face{[this] (juce::Graphics& g) { paintFace (g); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClippingCurve)
};

} // namespace ovx
