// The distortion's displays: mode table and pills, output meter, clipping curve, tone response
// and spectra.

#include "dsp/DistortionEngine.h"
#include "editor/ClippingCurve.h"
#include "editor/ModePills.h"
#include "editor/OutMeter.h"
#include "editor/PlotKit.h"
#include "editor/ToneResponse.h"

#include "TestHelpers.h" // the editor kit's: snapshots, pixels, screenshots

#include <ov_test_kept_picture.h>
#include <ov_test_screen.h>
#include <ov_ui/Rendering.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using namespace ovx;
using ov::ui::test::paintInto;
using F = juce::Rectangle<float>;

using ov::ui::test::utf8;

const ov::ui::Palette& palette()
{
    return ov::ui::defaultPalette();
}

juce::Image paintComponent (juce::Component& c)
{
    return paintInto (c.getWidth(), c.getHeight(), [&] (juce::Graphics& g) { c.paint (g); });
}

// The path's points in order (line and move targets).
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath ||
            it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({it.x1, it.y1});
    return points;
}

// One tick of live spectra: a beat, a chord and noise that fades and comes back, into both streams
// (the output silent after the given frame), pushed and refreshed.
void pushLiveFrame (ToneResponse& tone, int frame, juce::Random& random, int silentAfter)
{
    std::vector<float> input (512), output (512);
    for (size_t i = 0; i < input.size(); ++i)
    {
        const double t = (double) (frame * 512 + (int) i) / 48000.0;
        const double beat = std::fmod (t, 0.05);
        const double noise = (random.nextDouble() - 0.5) * std::pow (0.7, frame % 13);
        input[i] = (float) (0.7 * std::exp (-beat / 0.012) * std::sin (6.28 * 60.0 * beat) +
                            0.3 * noise + 0.08 * std::sin (6.28 * 220.0 * t));
        output[i] = frame > silentAfter ? 0.0f : std::tanh (3.0f * input[i]);
    }
    tone.pushSamples (input.data(), output.data(), (int) input.size(), 48000.0);
    tone.refreshSpectra();
}
} // namespace

//==============================================================================
TEST (ModeTable, RowsColoursAndHoverTexts)
{
    const struct
    {
        int mode;
        const char* name;
        juce::uint32 colour;
        const char* range;
    } rows[] = {
        {-1, "GREEN", 0xff5cc76a, "0 to 36 dB"}, {0, "GREEN", 0xff5cc76a, "0 to 36 dB"},
        {1, "RED", 0xffe0503e, "12 to 48 dB"},   {2, "BLACK", 0xff9aa6b0, "6 to 42 dB"},
        {3, "PINK", 0xfff28fc3, "12 to 48 dB"},  {7, "PINK", 0xfff28fc3, "12 to 48 dB"},
    };
    for (const auto& r : rows)
    {
        EXPECT_STREQ (modeInfo (r.mode).name, r.name) << r.mode;
        EXPECT_EQ (modeColour (r.mode), juce::Colour (r.colour)) << r.mode;
        const auto lines = juce::StringArray::fromLines (modeHoverText (r.mode));
        ASSERT_EQ (lines.size(), 3) << r.mode;
        EXPECT_EQ (lines[0], juce::String (r.name) + " mode");
        EXPECT_EQ (lines[1], modeInfo (r.mode).description);
        EXPECT_TRUE (lines[2].startsWith ("GAIN range " + juce::String (r.range))) << lines[2];
        // Only PINK has the gate.
        EXPECT_EQ (lines[2].contains ("gate"), r.mode >= 3) << r.mode;
    }
    EXPECT_TRUE (modeHoverText (3).endsWith (
        utf8 ("GAIN range 12 to 48 dB; gate shut below about \xe2\x88\x92"
              "66 dBFS, open above about \xe2\x88\x92"
              "54 dBFS")));

    PillButton pill (2);
    EXPECT_EQ (pill.getName(), "BLACK");
    EXPECT_EQ (pill.getTitle(), "BLACK mode");
    EXPECT_EQ (pill.getTooltip(), modeHoverText (2));
}

// Lit: the dim accent fill and the bright name; hovering or pressing an off pill changes only its
// outline; the keyboard focus adds the inner ring.
TEST (ModePill, Faces)
{
    PillButton pill (0);
    pill.setSize (104, 30);
    const auto paint = [&] (bool highlighted, bool down)
    {
        return paintInto (104, 30, [&] (juce::Graphics& g) { pill.paintButton (g, highlighted, down); });
    };
    const auto off = paint (false, false);
    EXPECT_EQ (off.getPixelAt (6, 15), palette().entry (2));
    EXPECT_TRUE (ov::ui::test::near (off.getPixelAt (52, 0), palette().entry (3), 40));

    for (const auto& [hovered, pressed] : {std::pair{true, false}, std::pair{false, true}})
    {
        const auto other = paint (hovered, pressed);
        int changed = 0, inside = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 104; ++x)
                if (other.getPixelAt (x, y) != off.getPixelAt (x, y))
                {
                    ++changed;
                    inside += (x > 6 && x < 97 && y > 2 && y < 27) ? 1 : 0;
                }
        EXPECT_GT (changed, 200);
        EXPECT_EQ (inside, 0) << "only the outline changes";
    }

    pill.setToggleState (true, juce::dontSendNotification);
    const auto lit = paint (false, false);
    EXPECT_EQ (lit.getPixelAt (6, 15), palette().entry (15));

    // The focus ring needs a real window.
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "focus needs a window on a display";
    // Painted whole: Windows gives only an opaque window a title bar.
    struct : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (palette().entry (0)); }
    } window;
    window.setSize (140, 60);
    window.addAndMakeVisible (pill);
    pill.setTopLeftPosition (10, 10);
    pill.setWantsKeyboardFocus (true);
    ov::testing::addToDesktopWithTitleBar (window);
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return window.isShowing(); }));
    window.toFront (true);
    pill.grabKeyboardFocus();
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return pill.hasKeyboardFocus (true); }));
    const auto focused = paint (false, false);
    EXPECT_EQ (focused.getPixelAt (2, 15), palette().entry (39));
    EXPECT_EQ (lit.getPixelAt (2, 15), palette().entry (15));
    window.removeFromDesktop();
}

//==============================================================================
// Ballistics: rises at once, falls 20 dB per second, the hold waits a second and then follows the
// level; a tick counts between 0 and 0.5 s. Repaints only for a level move of more than 0.05 dB,
// a hold change or a mode change.
TEST (OutMeter, Ballistics)
{
    OutMeter meter;
    const float minus30 = std::pow (10.0f, -1.5f);
    const struct
    {
        float peak;
        int mode;
        double elapsed; // seconds since the last tick, before the clamp
        float level, hold;
        const char* readout;
        bool red, repaint;
    } steps[] = {
        {1.0f, 0, 0.033, 0.0f, 0.0f, "+0.0", false, true},
        {0.0f, 0, 0.25, -5.0f, 0.0f, "+0.0", false, true},
        {0.0f, 0, 0.002, -5.04f, 0.0f, "+0.0", false, false}, // 0.04 dB, hold unchanged
        {0.0f, 0, 0.003, -5.1f, 0.0f, "+0.0", false, true},
        {0.0f, 1, 0.0, -5.1f, 0.0f, "+0.0", false, true},      // the mode alone
        {0.0f, 1, -3.0, -5.1f, 0.0f, "+0.0", false, false},    // a clock going backwards
        {0.0f, 1, 0.5, -15.1f, 0.0f, "+0.0", false, true},
        {0.0f, 1, 9.0, -25.1f, -25.1f, "\xe2\x88\x92" "25.1", false, true},
        {minus30, 1, 0.5, -30.0f, -30.0f, "\xe2\x88\x92" "30.0", false, true},
        {2.0f, 1, 0.03, 6.0206f, 6.0206f, "+6.0", true, true},   // above 0 dBFS: red
        {0.5f, 1, 0.1, 4.0206f, 6.0206f, "+6.0", true, true},
        {0.5f, 1, 0.5, -5.9794f, 6.0206f, "+6.0", true, true},   // held, still red
        {0.5f, 1, 0.5, -6.0206f, -6.0206f, "\xe2\x88\x92" "6.0", false, true},
    };
    for (const auto& s : steps)
    {
        const bool repainted = meter.setPeak (s.peak, s.mode, OutMeter::tickSeconds (s.elapsed));
        EXPECT_NEAR (meter.level, s.level, 1e-3) << s.readout;
        EXPECT_NEAR (meter.hold, s.hold, 1e-3) << s.readout;
        EXPECT_EQ (OutMeter::readoutText (meter.hold), utf8 (s.readout));
        EXPECT_EQ (meter.clipping(), s.red) << s.readout;
        EXPECT_EQ (repainted, s.repaint) << s.readout;
        EXPECT_EQ (meter.mode, s.mode);
    }

    // Silence: down to the floor of 20 log10 (1e-9); minus infinity at -99 dB and below.
    for (int i = 0; i < 40; ++i)
        meter.setPeak (0.0f, 1, 0.5);
    EXPECT_NEAR (meter.level, -180.0f, 1e-3);
    EXPECT_EQ (meter.hold, meter.level);
    EXPECT_EQ (OutMeter::readoutText (meter.hold), utf8 ("\xe2\x88\x92\xe2\x88\x9e"));
    EXPECT_FALSE (meter.setPeak (0.0f, 1, 0.5)) << "nothing moves at the floor";
}

TEST (OutMeter, ReadoutTexts)
{
    const std::pair<float, const char*> cases[] = {
        {-120.0f, "\xe2\x88\x92\xe2\x88\x9e"}, {-99.0f, "\xe2\x88\x92\xe2\x88\x9e"},
        {-98.96f, "\xe2\x88\x92" "99.0"},      {-3.24f, "\xe2\x88\x92" "3.2"},
        {-0.04f, "+0.0"},                      {0.0f, "+0.0"},
        {0.06f, "+0.1"},                       {12.0f, "+12.0"},
    };
    for (const auto& [dB, text] : cases)
        EXPECT_EQ (OutMeter::readoutText (dB), utf8 (text)) << dB;
}

// The hold line in ivory at 0 dBFS, red above it; nothing of the level below -60 dBFS.
TEST (OutMeter, HoldLineAndBar)
{
    OutMeter meter;
    meter.setSize (78, 344);
    const auto bar = meter.barArea();
    EXPECT_EQ (bar, F (37, 30, 22, 270));
    const int x = (int) bar.getCentreX();

    meter.setPeak (1.0f, 0, 0.0);
    auto image = paintComponent (meter);
    EXPECT_EQ (image.getPixelAt (x, (int) bar.getY() - 1), palette().entry (11));
    EXPECT_TRUE (ov::ui::test::near (
        image.getPixelAt (x, (int) bar.getBottom() - 20),
        palette().entry (34).overlaidWith (modeColour (0).withAlpha ((juce::uint8) 217))))
        << "the bar is the mode's colour";

    meter.setPeak (1.5f, 2, 0.0);
    image = paintComponent (meter);
    EXPECT_EQ (image.getPixelAt (x, (int) bar.getY() - 1), palette().entry (38));

    OutMeter quiet;
    quiet.setSize (78, 344);
    quiet.setPeak (0.0005f, 0, 0.0); // -66 dBFS
    image = paintComponent (quiet);
    EXPECT_EQ (image.getPixelAt (x, (int) bar.getBottom() - 2), palette().entry (34));
}

//==============================================================================
// The display's curve is the engine's shaper chain at rest (its midpoint form), scaled by its
// own peak.
TEST (ClippingCurve, IsTheEnginesStaticCurveNormalised)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        DistortionEngine engine;
        engine.prepare (48000.0, 2, 4);
        DistortionEngine::Settings s;
        s.mode = mode;
        engine.setSettings (s);
        auto s1 = engine.activeSlot().s1, s2 = engine.activeSlot().s2;
        const bool twoStages = mode == red || mode == pink;

        // The same input twice takes the shaper's midpoint form: its static value.
        const auto atRest = [] (AntiderivativeTanh& stage, double u)
        {
            stage.resetState();
            Pair x[2] = {Pair::all (u), Pair::all (u)}, scratch[2];
            stage.processBlock (x, scratch, 2);
            return x[1].left();
        };
        for (double gainDb : {-40.0, 0.0, 12.0, 30.0, 48.0})
        {
            const auto curve = ClippingCurve::normalisedCurve (mode, gainDb);
            std::vector<double> engineCurve;
            double peak = 0.0;
            for (int i = 0; i < ClippingCurve::numPoints; ++i)
            {
                const double u = std::pow (10.0, gainDb / 20.0) * (i / 80.0 - 1.0);
                double y = atRest (s1, u);
                if (twoStages)
                    y = atRest (s2, y);
                engineCurve.push_back (y);
                peak = std::max (peak, std::abs (y));
            }
            double largest = 0.0;
            for (int i = 0; i < ClippingCurve::numPoints; ++i)
            {
                EXPECT_NEAR (curve[(size_t) i], engineCurve[(size_t) i] / peak, 1e-12)
                    << mode << " " << gainDb << " " << i;
                largest = std::max (largest, std::abs (curve[(size_t) i]));
            }
            EXPECT_EQ (largest, 1.0) << "touches the edge: " << mode << " " << gainDb;
            // Through the origin, to the tolerance above: MinGW's maths library leaves an ulp
            // of 1 there where glibc's leaves none.
            EXPECT_NEAR (curve[80], 0.0, 1e-12) << "through the origin";
        }
    }
}

TEST (ClippingCurve, ShapesOfTheModes)
{
    // Low drive: GREEN is the diagonal.
    const auto quiet = ClippingCurve::normalisedCurve (0, -40.0);
    for (int i = 0; i < ClippingCurve::numPoints; ++i)
        EXPECT_NEAR (quiet[(size_t) i], i / 80.0 - 1.0, 1e-4);

    // BLACK and PINK: the negative end touches, the positive one stays inside.
    for (int mode : {2, 3})
    {
        const auto c = ClippingCurve::normalisedCurve (mode, 12.0);
        EXPECT_EQ (c.front(), -1.0) << mode;
        EXPECT_LT (c.back(), 1.0) << mode;
    }
    EXPECT_LT (ClippingCurve::normalisedCurve (2, 12.0).back(), 0.99);

    // RED flattens much earlier than GREEN at the same drive.
    const auto green = ClippingCurve::normalisedCurve (0, 6.0);
    const auto red = ClippingCurve::normalisedCurve (1, 6.0);
    EXPECT_GT (red[100], green[100] + 0.1);

    // Outside 0 ... 3: GREEN's formula below, PINK's above.
    EXPECT_EQ (ClippingCurve::normalisedCurve (-2, 20.0), ClippingCurve::normalisedCurve (0, 20.0));
    EXPECT_EQ (ClippingCurve::normalisedCurve (5, 20.0), ClippingCurve::normalisedCurve (3, 20.0));
}

TEST (ClippingCurve, PlotPathAndRepaints)
{
    const auto plot = ClippingCurve::plotArea (270, 344);
    EXPECT_EQ (plot, F (42, 42, 216, 278));
    EXPECT_EQ (ClippingCurve::plotArea (270, 66).getHeight(), 0.0f);
    EXPECT_EQ (ClippingCurve::plotArea (270, 66).getWidth(), 0.0f);
    // A tall, narrow card: at most 10 % wider than high, centred right of the label column.
    const auto wide = ClippingCurve::plotArea (600, 200);
    EXPECT_FLOAT_EQ (wide.getWidth(), 1.1f * wide.getHeight());
    EXPECT_FLOAT_EQ (wide.getCentreX(), (576.0f - 30.0f) / 2.0f + 42.0f);

    const auto green = ClippingCurve::curvePath (0, 24.0, plot).getBounds();
    EXPECT_FLOAT_EQ (green.getY(), plot.getY());
    EXPECT_FLOAT_EQ (green.getBottom(), plot.getBottom());
    EXPECT_FLOAT_EQ (green.getX(), plot.getX());
    EXPECT_FLOAT_EQ (green.getRight(), plot.getRight());
    const auto black = ClippingCurve::curvePath (2, 12.0, plot).getBounds();
    EXPECT_FLOAT_EQ (black.getBottom(), plot.getBottom());
    EXPECT_GT (black.getY(), plot.getY() + 1.0f);

    ClippingCurve curve;
    EXPECT_FALSE (curve.setCurve (0, 12.0)) << "the defaults";
    EXPECT_TRUE (curve.setCurve (1, 12.0));
    EXPECT_FALSE (curve.setCurve (1, 12.0));
    EXPECT_TRUE (curve.setCurve (1, 12.000001));
}

//==============================================================================
namespace
{
std::vector<float> binSine (int bin, float amplitude, int n = ToneResponse::fftSize)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * bin *
                                                      i / ToneResponse::fftSize);
    return x;
}
} // namespace

// A full-scale sine on a bin centre reads about 0 dB (the Hann window's sum over two bins); a
// tone that stops falls a quarter of the way to the new level per refresh, and comes back at once.
TEST (ToneSpectrum, LevelsRiseAtOnceAndFallByAQuarter)
{
    ToneResponse tone;
    EXPECT_EQ (tone.inputSpectrum[100], -120.0f);
    const int bin = 100;
    const auto sine = binSine (bin, 1.0f), half = binSine (bin, 0.5f);
    tone.pushSamples (sine.data(), half.data(), ToneResponse::fftSize, 48000.0);
    tone.refreshSpectra();
    EXPECT_NEAR (tone.inputSpectrum[bin], 0.0f, 0.01f);
    EXPECT_NEAR (tone.outputSpectrum[bin], -6.0206f, 0.01f);
    EXPECT_LT (tone.inputSpectrum[bin + 3], -60.0f) << "the window's side lobes";

    // Refreshing a steady tone changes nothing.
    const float steady = tone.inputSpectrum[bin];
    tone.pushSamples (sine.data(), half.data(), ToneResponse::fftSize, 48000.0);
    tone.refreshSpectra();
    EXPECT_NEAR (tone.inputSpectrum[bin], steady, 1e-4f);

    // Stopped: silence reads 20 log10 (1e-7) = -140 dB; each refresh closes a quarter of the gap.
    const std::vector<float> silence ((size_t) ToneResponse::fftSize, 0.0f);
    tone.pushSamples (silence.data(), silence.data(), ToneResponse::fftSize, 48000.0);
    float expected = steady;
    for (int refresh = 0; refresh < 4; ++refresh)
    {
        tone.refreshSpectra();
        expected += (-140.0f - expected) * 0.25f;
        EXPECT_NEAR (tone.inputSpectrum[bin], expected, 1e-3f) << refresh;
    }

    // More than a ring at once keeps the newest 4096: silence, then the tone.
    std::vector<float> both (silence);
    both.insert (both.end(), sine.begin(), sine.end());
    tone.pushSamples (both.data(), both.data(), (int) both.size(), 48000.0);
    tone.refreshSpectra();
    EXPECT_NEAR (tone.inputSpectrum[bin], steady, 1e-3f);
}

// A NaN or an infinity in the host's input reads as a silent sample: both spectra stay finite, and
// the tone after it reads as it would have without it.
TEST (ToneSpectrum, NonFiniteSamplesReadAsSilence)
{
    ToneResponse tone;
    const int bin = 100;
    auto sine = binSine (bin, 1.0f);
    sine[10] = std::numeric_limits<float>::quiet_NaN();
    sine[20] = std::numeric_limits<float>::infinity();
    auto out = sine;
    out[30] = -std::numeric_limits<float>::infinity();
    tone.pushSamples (sine.data(), out.data(), ToneResponse::fftSize, 48000.0);
    tone.refreshSpectra();
    for (size_t k = 0; k < (size_t) ToneResponse::numBins; ++k)
    {
        ASSERT_TRUE (std::isfinite (tone.inputSpectrum[k])) << k;
        ASSERT_TRUE (std::isfinite (tone.outputSpectrum[k])) << k;
    }
    const auto clean = binSine (bin, 1.0f);
    tone.pushSamples (clean.data(), clean.data(), ToneResponse::fftSize, 48000.0);
    tone.refreshSpectra();
    EXPECT_NEAR (tone.inputSpectrum[bin], 0.0f, 0.01f);
    EXPECT_NEAR (tone.outputSpectrum[bin], 0.0f, 0.01f);
}

// Both streams analysed in one transform read as each analysed on its own: a noisy input against
// a clipped, quieter output, then silence against a tone (one stream far below the other), through
// a few refreshes of rising and falling levels.
TEST (ToneSpectrum, StreamsTogetherReadAsEachOnItsOwn)
{
    ToneResponse together, alone;
    juce::Random random (3);
    for (int refresh = 0; refresh < 6; ++refresh)
    {
        std::vector<float> in ((size_t) ToneResponse::fftSize), out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            const float tone = (float) std::sin (0.05 * (double) (i + 700 * (size_t) refresh));
            in[i] = refresh < 3 ? (random.nextFloat() - 0.5f) * 0.8f + 0.3f * tone : 0.0f;
            out[i] = refresh < 3 ? 0.25f * std::tanh (3.0f * in[i]) : tone;
        }
        together.pushSamples (in.data(), out.data(), (int) in.size(), 48000.0);
        together.refreshSpectra();
        alone.pushSamples (in.data(), out.data(), (int) in.size(), 48000.0);
        alone.analyse (alone.inputRing, alone.inputSpectrum);
        alone.analyse (alone.outputRing, alone.outputSpectrum);
        for (size_t k = 0; k < (size_t) ToneResponse::numBins; ++k)
        {
            // Rounding of the loud stream leaks into the other at about 1e-7 of full scale, the
            // floor the levels are taken over: well below what the plot shows (-96 dB).
            for (const auto& [a, b] : {std::pair{&together.inputSpectrum, &alone.inputSpectrum},
                                       std::pair{&together.outputSpectrum, &alone.outputSpectrum}})
            {
                const float expected = (*b)[k];
                EXPECT_NEAR ((*a)[k], expected, expected > -100.0f ? 0.01f : 6.0f)
                    << "refresh " << refresh << ", bin " << k;
            }
        }
    }
}

// The tone curve and the LOW CUT dashes, filled from tables kept across paints, are what JUCE's
// stroke and dashed line draw: at the display's place in the editor (so the table is moved by
// whole pixels), through a clip, for each mode and a few LOW CUT settings, into RGB and ARGB.
TEST (ToneResponseDisplay, KeptCurveAndDashesAreJucesStrokeAndDashes)
{
    ToneResponse tone;
    tone.setSize (536, 344);
    const float dashes[] = {3.0f, 3.0f};
    const juce::PathStrokeType stroke (2.2f, juce::PathStrokeType::curved,
                                       juce::PathStrokeType::rounded);
    for (const auto format : {juce::Image::RGB, juce::Image::ARGB})
        for (const int mode : {0, 1, 2, 3})
            for (const double lowCut : {20.0, 80.0, 137.3, 650.0})
                for (const bool clipped : {false, true})
                {
                    tone.setResponse (mode, 0.3 + 0.1 * mode, lowCut);
                    const float xL = tone.xForFrequency (lowCut);
                    const juce::Line<float> line{xL, tone.plot.getY(), xL, tone.plot.getBottom()};
                    ToneResponse::KeptShape dashesKept, curveKept;
                    const auto paintWith = [&] (bool kept)
                    {
                        juce::Image image (format, 900, 500, true, juce::SoftwareImageType());
                        juce::Graphics g (image);
                        g.fillAll (palette().entry (4));
                        g.setOrigin (298, 108);
                        if (clipped)
                            g.reduceClipRegion (60, 30, 200, 150);
                        g.setColour (palette().entry (13));
                        if (kept)
                            EXPECT_TRUE (tone.fillShape (
                                g, dashesKept, 1,
                                [&] { return ov::ui::dashedLinePath (line, dashes); }));
                        else
                            g.drawDashedLine (line, dashes, 2, 1.0f);
                        g.setColour (modeColour (mode));
                        juce::Path outline;
                        stroke.createStrokedPath (outline, tone.curvePath());
                        if (kept)
                            EXPECT_TRUE (tone.fillShape (g, curveKept, 1, [&] { return outline; }));
                        else
                            g.strokePath (tone.curvePath(), stroke);
                        return image;
                    };
                    const auto juces = paintWith (false), kept = paintWith (true);
                    int differing = 0, largest = 0;
                    for (int y = 0; y < 500; ++y)
                        for (int x = 0; x < 900; ++x)
                        {
                            const auto a = juces.getPixelAt (x, y), b = kept.getPixelAt (x, y);
                            const int d = std::max ({std::abs (a.getRed() - b.getRed()),
                                                     std::abs (a.getGreen() - b.getGreen()),
                                                     std::abs (a.getBlue() - b.getBlue())});
                            differing += d > 0 ? 1 : 0;
                            largest = std::max (largest, d);
                        }
                    // The table's crossings are taken before the move by whole pixels, JUCE's
                    // after it: a float rounding apart, now and then a level or two.
                    EXPECT_LE (largest, 2) << "mode " << mode << ", low cut " << lowCut;
                    EXPECT_LE (differing, 20) << "mode " << mode << ", low cut " << lowCut;
                }
}

// A layer that kept what it worked out for earlier spectra and another size (the outline's
// closing baseline) draws new ones pixel for pixel as a layer that starts afresh.
TEST (ToneSpectrum, LayerKeptAcrossSpectraDrawsAsAFreshOne)
{
    const auto spectra = [] (int seed, std::vector<float>& in, std::vector<float>& out)
    {
        juce::Random random (seed);
        for (size_t k = 0; k < in.size(); ++k)
        {
            in[k] = -90.0f + 80.0f * random.nextFloat();
            out[k] = in[k] - 10.0f * random.nextFloat();
        }
    };
    const auto paint = [] (ToneResponse& tone)
    {
        juce::Image image (juce::Image::ARGB, 536, 344, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (palette().entry (4));
        tone.paintSpectra (g);
        return image;
    };
    ToneResponse kept, fresh;
    for (auto* tone : {&kept, &fresh})
        tone->setSize (536, 344);
    spectra (1, kept.inputSpectrum, kept.outputSpectrum);
    paint (kept);
    // Another size between, so that what the layer keeps must be made again for this one.
    kept.setSize (420, 300);
    paint (kept);
    kept.setSize (536, 344);
    spectra (2, kept.inputSpectrum, kept.outputSpectrum);
    spectra (2, fresh.inputSpectrum, fresh.outputSpectrum);
    const auto a = paint (kept), b = paint (fresh);
    int differing = 0;
    for (int y = 0; y < 344; ++y)
        for (int x = 0; x < 536; ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

// The layer drawn from the shapes' points is the one drawn from their paths, pixel for pixel,
// frame after frame of live spectra (a beat, a chord and fading noise, then the output silent),
// at the display scales 1, 2 and 3; points that are no line along a baseline add nothing.
TEST (ToneSpectrum, LayerFromPointsIsTheLayerFromPaths)
{
    const auto sameImages = [] (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y),
                             (size_t) a.getWidth() * 4) != 0)
                return false;
        return a.getBounds() == b.getBounds();
    };
    const auto in = juce::Colours::white.withAlpha ((juce::uint8) 18);
    const auto line = juce::Colours::white.withAlpha ((juce::uint8) 51);
    const auto out = juce::Colours::orange.withAlpha ((juce::uint8) 41);
    for (const int factor : {1, 2, 3})
    {
        ToneResponse tone;
        tone.setSize (536, 344);
        const auto area = tone.plotArea().expanded (4.0f).getSmallestIntegerContainer();
        const auto toLayer =
            juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                .scaled ((float) factor);
        SpectrumLayer fromPaths, fromPoints;
        juce::Random random (11 + factor);
        std::vector<juce::Point<float>> points;
        for (int frame = 0; frame < 24; ++frame)
        {
            pushLiveFrame (tone, frame, random, 18);

            for (auto* layer : {&fromPaths, &fromPoints})
                layer->begin (area.getWidth() * factor, area.getHeight() * factor);
            const auto inputShape = tone.spectrumPath (tone.inputSpectrum);
            fromPaths.fillUnder (inputShape, toLayer, in);
            fromPaths.strokeUnder (inputShape, toLayer, line, (float) factor);
            fromPaths.fillUnder (tone.spectrumPath (tone.outputSpectrum), toLayer, out);
            tone.spectrumPoints (tone.inputSpectrum, toLayer, points);
            EXPECT_TRUE (fromPoints.fillUnder (points, in));
            EXPECT_TRUE (fromPoints.strokeUnder (points, line, (float) factor));
            tone.spectrumPoints (tone.outputSpectrum, toLayer, points);
            EXPECT_TRUE (fromPoints.fillUnder (points, out));
            EXPECT_TRUE (sameImages (fromPaths.finish(), fromPoints.finish()))
                << "scale " << factor << ", frame " << frame;
        }

        // A line that turns back, one off the baseline at its end, an outline too wide.
        fromPaths.begin (area.getWidth() * factor, area.getHeight() * factor);
        fromPoints.begin (area.getWidth() * factor, area.getHeight() * factor);
        const std::vector<juce::Point<float>> back{{10, 50}, {30, 20}, {20, 30}, {40, 50}};
        const std::vector<juce::Point<float>> off{{10, 50}, {30, 20}, {40, 49}};
        EXPECT_FALSE (fromPoints.fillUnder (back, in));
        EXPECT_FALSE (fromPoints.fillUnder (off, in));
        EXPECT_FALSE (fromPoints.strokeUnder (back, line, 1.0f));
        EXPECT_FALSE (fromPoints.strokeUnder (points, line, 17.0f));
        EXPECT_TRUE (sameImages (fromPaths.finish(), fromPoints.finish())) << "scale " << factor;
    }
}

// Bins from 20 Hz to 20 kHz: 2 ... 1706 at 48 kHz, 1 ... 853 at 96 kHz; with no sound yet both
// shapes lie on the plot's bottom edge.
TEST (ToneSpectrum, DrawnBins)
{
    ToneResponse tone;
    tone.setSize (536, 344);
    const auto plot = tone.plotArea();
    EXPECT_EQ (plot, F (42, 42, 448, 278));

    for (const auto& [rate, first, last] :
         {std::tuple{48000.0, 2, 1706}, std::tuple{96000.0, 1, 853}, std::tuple{44100.0, 2, 1857}})
    {
        tone.pushSamples (nullptr, nullptr, 0, rate);
        const auto points = pointsOf (tone.spectrumPath (tone.inputSpectrum));
        ASSERT_EQ (points.size(), (size_t) (last - first + 3)) << rate;
        EXPECT_EQ (points.front(), juce::Point<float> (plot.getX(), plot.getBottom()));
        EXPECT_EQ (points.back(), juce::Point<float> (plot.getRight(), plot.getBottom()));
        EXPECT_FLOAT_EQ (points[1].x, tone.xForFrequency (rate * first / 4096.0)) << rate;
        EXPECT_FLOAT_EQ (points[points.size() - 2].x, tone.xForFrequency (rate * last / 4096.0));
        for (const auto& p : points)
            EXPECT_EQ (p.y, plot.getBottom()) << "below the -96 dB floor";
    }
}

// The model against the blocks' formulas at the frequencies where they are exact, and the tone
// curve's peak on the 0 dB line whatever the model's absolute gain.
TEST (ToneCurve, ModelAndPeak)
{
    const auto db = [] (int mode, double tone, double f)
    { return ToneResponse::responseDb (mode, tone, 80.0, f); };
    // RED's bell: flat at TONE 0, -18 dB at 750 Hz at TONE 1, nothing far from it.
    EXPECT_NEAR (db (1, 1.0, 750.0) - db (1, 0.0, 750.0), -18.0, 1e-9);
    EXPECT_NEAR (db (1, 1.0, 20.0) - db (1, 0.0, 20.0), 0.0, 0.1);
    // GREEN and PINK shelves: flat at 0.5, -6 / +6 dB far above their corner.
    for (int mode : {0, 3})
    {
        EXPECT_NEAR (db (mode, 1.0, 20000.0) - db (mode, 0.5, 20000.0), 6.0, 0.3) << mode;
        EXPECT_NEAR (db (mode, 0.0, 20000.0) - db (mode, 0.5, 20000.0), -6.0, 0.3) << mode;
        EXPECT_NEAR (db (mode, 1.0, 30.0) - db (mode, 0.5, 30.0), 0.0, 0.01) << mode;
    }
    // BLACK's low-pass: -3 dB at its corner, 1500 Hz at TONE 0 and 6000 Hz at TONE 1 (less the
    // fixed 2500 Hz one-pole).
    const auto onePole = [] (double f) { return -10.0 * std::log10 (1.0 + std::pow (f / 2500.0, 2.0)); };
    EXPECT_NEAR (db (2, 0.0, 1500.0) - onePole (1500.0), -3.0103, 0.01);
    EXPECT_NEAR (db (2, 1.0, 6000.0) - onePole (6000.0), -3.0103, 0.01);
    // TONE is clamped; modes outside 0 ... 3 use GREEN's or PINK's network.
    EXPECT_EQ (db (0, -1.0, 5000.0), db (0, 0.0, 5000.0));
    EXPECT_EQ (db (3, 2.0, 5000.0), db (3, 1.0, 5000.0));
    EXPECT_EQ (db (-4, 0.3, 5000.0), db (0, 0.3, 5000.0));
    EXPECT_EQ (db (9, 0.3, 5000.0), db (3, 0.3, 5000.0));

    ToneResponse tone;
    tone.setSize (536, 344);
    const float zeroDb = tone.yForResponseDb (0.0);
    for (int mode = 0; mode < 4; ++mode)
        for (double t : {0.0, 0.5, 1.0})
        {
            const auto curve = ToneResponse::normalisedCurve (mode, t, 200.0);
            EXPECT_EQ (*std::max_element (curve.begin(), curve.end()), 0.0);
            tone.setResponse (mode, t, 200.0);
            const auto bounds = tone.curvePath().getBounds();
            EXPECT_FLOAT_EQ (bounds.getY(), zeroDb) << mode << " " << t;
            EXPECT_FLOAT_EQ (bounds.getX(), tone.plot.getX());
            EXPECT_FLOAT_EQ (bounds.getRight(), tone.plot.getRight());
        }
    // Anything more than 24 dB under the peak rests on the bottom edge (BLACK at 20 kHz).
    tone.setResponse (2, 0.0, 80.0);
    EXPECT_FLOAT_EQ (pointsOf (tone.curvePath()).back().y, tone.plot.getBottom());

    EXPECT_FALSE (tone.setResponse (2, 0.0, 80.0));
    EXPECT_TRUE (tone.setResponse (2, 0.0, 81.0));
}

//==============================================================================
// Pictures for a person: each display at its size in the editor, in every mode.
TEST (Displays, Screenshots)
{
    ClippingCurve curve;
    curve.setSize (270, 344);
    ToneResponse tone;
    tone.setSize (536, 344);
    OutMeter meter;
    meter.setSize (78, 344);

    // Noise in, the same noise louder out, for the spectra.
    juce::Random random (7);
    std::vector<float> in (8192), out (8192);
    for (size_t i = 0; i < in.size(); ++i)
    {
        in[i] = (random.nextFloat() - 0.5f) * 0.2f;
        out[i] = in[i] * 3.0f;
    }
    tone.pushSamples (in.data(), out.data(), (int) in.size(), 48000.0);
    tone.refreshSpectra();

    for (int mode = 0; mode < 4; ++mode)
    {
        curve.setCurve (mode, driveDbForGain (mode, 0.5));
        tone.setResponse (mode, 0.3 + 0.2 * mode, 80.0 + 30.0 * mode);
        meter.setPeak (mode == 1 ? 1.2f : 0.4f, mode, 0.0);
        const auto image = paintInto (270 + 536 + 78 + 24, 344,
                                      [&] (juce::Graphics& g)
                                      {
                                          curve.paint (g);
                                          g.setOrigin (282, 0);
                                          tone.paint (g);
                                          g.setOrigin (548, 0);
                                          meter.paint (g);
                                      },
                                      palette().entry (0));
        ov::ui::test::writeScreenshot (image, "distortion-displays-" +
                                                  juce::String (modeInfo (mode).name).toLowerCase());
        // The curve in the mode's colour, drawn on the card.
        const int coloured = ov::ui::test::countPixels (
            image, {0, 0, 270, 344},
            [&] (juce::Colour c) { return ov::ui::test::near (c, modeColour (mode), 8); });
        EXPECT_GT (coloured, 300) << mode;
    }
}

namespace
{
// The spectra as their paths draw them: the input filled and outlined, the output filled.
void paintSpectrumPaths (juce::Graphics& g, const ToneResponse& tone)
{
    const auto input = tone.spectrumPath (tone.inputSpectrum);
    g.setColour (palette().entry (30).withAlpha ((juce::uint8) 18));
    g.fillPath (input);
    g.setColour (palette().entry (30).withAlpha ((juce::uint8) 51));
    g.strokePath (input, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered,
                                               juce::PathStrokeType::butt));
    g.setColour (modeColour (tone.mode).withAlpha ((juce::uint8) 41));
    g.fillPath (tone.spectrumPath (tone.outputSpectrum));
}

struct SpectrumDifference
{
    double largest = 0;     // levels, in the worst channel of the worst pixel
    double meanInArea = 0;  // levels, per channel over the area
    double meanTouched = 0; // levels, per channel over the pixels either picture changed
};

// Compared a user's pixel at a time (a block of scale x scale device pixels, averaged).
SpectrumDifference spectrumDifference (const juce::Image& a, const juce::Image& b, int scale,
                                       juce::Rectangle<int> area, const std::array<double, 3>& empty)
{
    SpectrumDifference d;
    double sum = 0.0, touchedSum = 0.0;
    int touched = 0;
    const auto channels = [scale] (const juce::Image& image, int x, int y)
    {
        std::array<double, 3> c{};
        for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
            {
                const auto p = image.getPixelAt (x * scale + dx, y * scale + dy);
                c[0] += p.getRed();
                c[1] += p.getGreen();
                c[2] += p.getBlue();
            }
        for (auto& v : c)
            v /= scale * scale;
        return c;
    };
    for (int y = 0; y < a.getHeight() / scale; ++y)
        for (int x = 0; x < a.getWidth() / scale; ++x)
        {
            const auto p = channels (a, x, y), q = channels (b, x, y);
            double pixelSum = 0.0;
            for (size_t c = 0; c < 3; ++c)
            {
                d.largest = std::max (d.largest, std::abs (p[c] - q[c]));
                pixelSum += std::abs (p[c] - q[c]);
            }
            if (area.contains (x, y))
                sum += pixelSum / 3.0;
            if (p != empty || q != empty)
            {
                touchedSum += pixelSum / 3.0;
                ++touched;
            }
        }
    d.meanTouched = touched > 0 ? touchedSum / touched : 0.0;
    d.meanInArea = area.isEmpty() ? 0.0 : sum / ((double) area.getWidth() * area.getHeight());
    return d;
}
} // namespace

// The spectra drawn from their blended image are the paths filled and stroked as the renderer
// draws them, but for the outline's antialiased edges: along them no pixel (a user's, at scale 2
// four device pixels) is more than 24 levels off, the plot is under a level off on average, and
// the pixels the spectra touch under 3 (an outline a shade off all along it is not). Noise (many points to a pixel), a full-scale tone (mitres at the top), silence
// (flat on the bottom edge), at the display scales 1 and 2, and through a clip. At scale 1 each
// fill's top is one edge a column (the column's area of the shape): a shade further off along it.
TEST (ToneSpectrum, ImageOfTheShapesIsThePathsAsDrawn)
{
    for (const int kind : {0, 1, 2})
        for (const float scale : {1.0f, 2.0f})
        {
            ToneResponse tone;
            tone.setSize (536, 344);
            tone.setResponse (kind, 0.5, 80.0);
            juce::Random random (7 + kind);
            std::vector<float> in ((size_t) ToneResponse::fftSize), out (in.size());
            for (size_t i = 0; i < in.size(); ++i)
            {
                in[i] = kind == 0 ? (random.nextFloat() - 0.5f) * 0.4f
                        : kind == 1 ? (float) std::sin (0.37 * (double) i) : 0.0f;
                out[i] = in[i] * 1.7f;
            }
            tone.pushSamples (in.data(), out.data(), (int) in.size(), 48000.0);
            for (int refresh = 0; refresh < 3; ++refresh)
                tone.refreshSpectra();

            for (const bool clipped : {false, true})
            {
                const int w = (int) (536 * scale), h = (int) (344 * scale);
                const auto paintWith = [&] (bool paths)
                {
                    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
                    juce::Graphics g (image);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.fillAll (palette().entry (4));
                    if (clipped)
                        g.reduceClipRegion (300, 60, 120, 200);
                    if (paths)
                        paintSpectrumPaths (g, tone);
                    else
                        tone.paintSpectra (g);
                    return image;
                };
                const auto shown = clipped ? juce::Rectangle<float> (300, 60, 120, 200)
                                           : tone.plotArea();
                const auto bg = palette().entry (4);
                const auto d = spectrumDifference (
                    paintWith (true), paintWith (false), (int) scale,
                    shown.getSmallestIntegerContainer(),
                    {(double) bg.getRed(), (double) bg.getGreen(), (double) bg.getBlue()});
                // At whole pixels the fills' ragged tops are laid as one edge a column.
                const bool columns = scale == 1.0f;
                EXPECT_LE (d.largest, columns ? 32 : 24)
                    << "kind " << kind << ", scale " << scale << (clipped ? ", clipped" : "");
                EXPECT_LT (d.meanInArea, 1.0) << "kind " << kind << ", scale " << scale
                                               << (clipped ? ", clipped" : "");
                EXPECT_LT (d.meanTouched, columns ? 4.5 : 3.0)
                    << "kind " << kind << ", scale " << scale << (clipped ? ", clipped" : "");
            }
        }
}

// The plot composed from pictures of its looks is the display drawn whole (the face, the spectra's
// layer over it and what lies over them), to a level's rounding, frame after frame of live
// spectra, in the window image's formats, across a change of mode, TONE and LOW CUT (the pictures
// made again) and through the clip of a repaint that reaches past the plot.
TEST (ToneSpectrum, ComposedPlotIsTheDisplayDrawn)
{
    for (const auto format : {juce::Image::RGB, juce::Image::ARGB})
    {
        ToneResponse tone;
        tone.setSize (536, 344);
        juce::Random random (3);
        for (int frame = 0; frame < 16; ++frame)
        {
            pushLiveFrame (tone, frame, random, 12);
            if (frame % 5 == 4)
                tone.setResponse (frame % 4, 0.2 * (frame % 5), 40.0 + 90.0 * frame);
            for (const bool clipped : {false, true})
            {
                const auto paintWith = [&] (bool composed)
                {
                    juce::Image image (format, 536, 344, true, juce::SoftwareImageType());
                    juce::Graphics g (image);
                    g.fillAll (palette().entry (0));
                    if (clipped)
                        g.reduceClipRegion (20, 90, 300, 200);
                    tone.composeFrames = composed;
                    tone.paint (g);
                    return image;
                };
                const auto drawn = paintWith (false);
                const auto composed = paintWith (true);
                // The renderer scales a partly covered pixel's colour and alpha each rounded
                // down, shape after shape; the mix rounds once: a few levels along the edges.
                const auto plotPixels = tone.plotArea().getWidth() * tone.plotArea().getHeight();
                EXPECT_EQ (ov::testing::pixelsDiffering (drawn, composed, 4), 0)
                    << "frame " << frame << (clipped ? ", clipped" : "");
                EXPECT_LE (ov::testing::pixelsDiffering (drawn, composed, 2),
                           (int) (0.01f * plotPixels))
                    << "frame " << frame << (clipped ? ", clipped" : "");
            }
        }
    }
}

// A fill laid as one edge a column holds the column's area of the shape: each column's levels sum
// to what the exact cover of every pixel sums to, but for the exact cover's rounding down in each
// of the rows the line crosses there; frame after frame of live spectra, silence included.
TEST (ToneSpectrum, FillByColumnsKeepsEachColumnsArea)
{
    ToneResponse tone;
    tone.setSize (536, 344);
    const auto area = tone.plotArea().expanded (4.0f).getSmallestIntegerContainer();
    const auto toLayer =
        juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY());
    const int w = area.getWidth(), h = area.getHeight();
    juce::Random random (5);
    std::vector<juce::Point<float>> points;
    for (int frame = 0; frame < 24; ++frame)
    {
        pushLiveFrame (tone, frame, random, 18);
        for (const auto* spectrum : {&tone.inputSpectrum, &tone.outputSpectrum})
        {
            SpectrumLayer exact, columns;
            exact.begin (w, h);
            columns.begin (w, h);
            tone.spectrumPoints (*spectrum, toLayer, points);
            ASSERT_TRUE (exact.fillUnder (points, juce::Colours::white));
            ASSERT_TRUE (columns.fillUnderColumns (points, juce::Colours::white));
            for (int x = 0; x < w; ++x)
            {
                int sumExact = 0, sumColumns = 0, crossed = 0;
                for (int y = 0; y < h; ++y)
                {
                    const int e = exact.levels (0)[(size_t) (y * w + x)];
                    sumExact += e;
                    sumColumns += columns.levels (0)[(size_t) (y * w + x)];
                    crossed += e != 0 && e != 255 ? 1 : 0;
                }
                // A level is the row's share times 256, rounded down, a whole row 255: up to a
                // level apart in each row the line crosses, and a level in 255 whole rows.
                EXPECT_LE (std::abs (sumColumns - sumExact), crossed + h / 255 + 2)
                    << "frame " << frame << ", column " << x;
            }
        }
    }
    // Points that are no line along a baseline add nothing.
    SpectrumLayer layer;
    layer.begin (w, h);
    EXPECT_FALSE (
        layer.fillUnderColumns ({{10, 50}, {30, 20}, {20, 30}, {40, 50}}, juce::Colours::white));
    EXPECT_EQ (layer.shapeCount(), 0u);
}
