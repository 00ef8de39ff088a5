#pragma once

// The transfer curve of the current character: input level across, output level up, both
// -60..0 dB, with a marker gliding to the live operating point and the last 1.5 s as a trail.
// The curve comes from the engine's own static curve, so what is drawn is what is heard.

#include "dsp/CompressorTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <ov_ui/StaticLayer.h>

#include <array>
#include <memory>
#include <vector>

class OrvaneCompressorProcessor;

namespace ovcui
{
class CompGraph : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr int numCurvePoints = 161;
    static constexpr int trailLength = 45; // 1.5 s of 33 ms ticks

    explicit CompGraph (OrvaneCompressorProcessor& processor);
    ~CompGraph() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** One tick of the marker: each value rises quickly and falls slowly towards its target;
        the result joins the trail. Unseen, nothing is repainted. */
    void follow (float inputLevelDb, float gainReductionDb, bool seen = true);

    /** The settings the curve is computed for, from the cached parameter values. */
    ovc::EngineSettings curveSettings() const;

    /** Input of curve point i (0..160) and the output level drawn for it. */
    static double curveInputDb (int index);
    double curveOutputDb (int index, const ovc::CharacterTiming&) const;
    double curveOutputDb (int index) const;

    /** The plot square inside the component, and the mapping of levels onto it. */
    juce::Rectangle<float> plotSquare() const;
    float xOf (double levelDb) const;
    float yOf (double levelDb) const;

    /** The character the curve is drawn for (0..4); the editor sets it and repaints. */
    int character = 0;

    float smoothedInputDb = -60.0f, smoothedGainReductionDb = 0.0f;
    struct TrailPoint
    {
        float inputDb = -60.0f, gainReductionDb = 0.0f;
    };
    std::array<TrailPoint, trailLength> trail{};
    int trailIndex = 0;

    /** How often the curve's glow was drawn anew: the curve with its glow, the grid and the
        labels are kept in an image, painted again only when the curve, the size or the look
        changes. */
    int glowImageBuilds = 0;

    /** What the editor paints beneath the well: it sets it and makes the graph opaque. */
    ov::ui::Backdrop behind;

private:
    /** What the curve is drawn from (the cached makeup only repaints). */
    std::uint64_t curveKey() const;
    /** The trail and the marker as they show now. */
    std::uint64_t movingKey() const;
    void paintFace (juce::Graphics&);
    juce::Point<float> pointOf (const TrailPoint&) const;
    /** What the trail and the marker cover now (empty when nothing shows). */
    juce::Rectangle<int> movingArea() const;

    OrvaneCompressorProcessor& processor;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> attachments;

    float threshold = -18.0f, ratio = 4.0f, knee = 6.0f, makeup = 0.0f;
    // vcaAttack, vcaRelease, vcaAuto, vcaRatio, fetAttack, fetRelease, fetRatio, vmAttack,
    // vmRecovery, vmMode.
    std::array<float, 10> characterValues{};

    ov::ui::StaticLayer face{[this] (juce::Graphics& g) { paintFace (g); }};
    std::uint64_t repaintedKey = 0;
    juce::Rectangle<int> movedArea; // what the trail and the marker covered at the last repaint
};
} // namespace ovcui
