// The display's analysis (bands, strip, trail, silence) and the meters' texts and ballistics.

#include "editor/CurveModel.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>
#include <ov_test_kept_picture.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <vector>

namespace
{
using Display = OrvaneSaturatorEditor::Display;
using Meters = OrvaneSaturatorEditor::Meters;
using std::numbers::pi;

struct Tone
{
    double hz, amplitude;
};

// Samples n0 .. n0 + count of a sum of sines.
std::vector<float> tones (std::initializer_list<Tone> parts, double rate, int n0, int count)
{
    std::vector<float> v ((size_t) count, 0.0f);
    for (int i = 0; i < count; ++i)
        for (const auto& t : parts)
            v[(size_t) i] += (float) (t.amplitude * std::sin (2.0 * pi * t.hz * (n0 + i) / rate));
    return v;
}

juce::String fromUtf8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}
} // namespace

TEST (SaturatorDisplay, BinsFallIntoTheirOctaves)
{
    struct Row
    {
        double rate;
        int bin, band;
    };
    const Row rows[] = {
        {48000.0, 1, 0},    // 23.4 Hz
        {48000.0, 3, 0},    // 70.3 Hz
        {48000.0, 4, 1},    // 93.8 Hz
        {48000.0, 60, 4},   // 1406 Hz
        {48000.0, 61, 5},   // 1430 Hz
        {48000.0, 482, 7},  // 11297 Hz
        {48000.0, 483, 8},  // 11320 Hz
        {48000.0, 853, 8},  // 19992 Hz
        {48000.0, 854, -1}, // 20016 Hz: the totals only
        {96000.0, 1, 0},    // 46.9 Hz
        {96000.0, 2, 1},    // 93.8 Hz
        {96000.0, 426, 8},  // 19969 Hz
        {96000.0, 427, -1}, // 20016 Hz
        {96000.0, 1023, -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ (Display::bandOfFrequency (r.bin * r.rate / Display::ringSize), r.band)
            << r.rate << " bin " << r.bin;
}

namespace
{
// The transform with its twiddles advanced by complex products after every butterfly, as one
// loop per group: the band readings were set against it, so the editor's transform must give the
// same floats. Both are checked against the direct sum.
void fftByRecurrence (float* re, float* im, int n)
{
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }
    for (int size = 2; size <= n; size <<= 1)
    {
        const double angle = -2.0 * pi / size;
        const float wr = (float) std::cos (angle), wi = (float) std::sin (angle);
        for (int start = 0; start < n; start += size)
        {
            float tr = 1.0f, ti = 0.0f;
            for (int k = 0; k < size / 2; ++k)
            {
                const int a = start + k, b = a + size / 2;
                const float xr = re[b] * tr - im[b] * ti;
                const float xi = re[b] * ti + im[b] * tr;
                re[b] = re[a] - xr;
                im[b] = im[a] - xi;
                re[a] += xr;
                im[a] += xi;
                const float nr = tr * wr - ti * wi;
                ti = tr * wi + ti * wr;
                tr = nr;
            }
        }
    }
}
} // namespace

TEST (SaturatorDisplay, FftSameFloatsAsTheRecurrenceAndNearTheDirectSum)
{
    juce::Random random (52);
    for (const int n : {2, 4, 8, 64, 512, Display::ringSize})
    {
        std::vector<float> re ((size_t) n), im ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            re[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
            im[(size_t) i] = i % 3 == 0 ? 0.0f : random.nextFloat() * 2.0f - 1.0f;
        }
        auto wantRe = re, wantIm = im;
        const auto inRe = re, inIm = im;
        OrvaneSaturatorEditor::complexFft (re.data(), im.data(), n);
        fftByRecurrence (wantRe.data(), wantIm.data(), n);
        int differing = 0;
        for (int i = 0; i < n; ++i)
            differing +=
                re[(size_t) i] != wantRe[(size_t) i] || im[(size_t) i] != wantIm[(size_t) i];
        EXPECT_EQ (differing, 0) << n;

        // X[f] = sum of x[t] e^(-2 pi i f t / n)
        double worst = 0.0;
        for (const int f : {0, 1, n / 3, n / 2, n - 1})
        {
            double sr = 0.0, si = 0.0;
            for (int t = 0; t < n; ++t)
            {
                const double phase = -2.0 * pi * f * t / n;
                sr += inRe[(size_t) t] * std::cos (phase) - inIm[(size_t) t] * std::sin (phase);
                si += inRe[(size_t) t] * std::sin (phase) + inIm[(size_t) t] * std::cos (phase);
            }
            worst = std::max (worst, std::hypot (re[(size_t) f] - sr, im[(size_t) f] - si));
        }
        EXPECT_LT (worst, 1e-4 * std::sqrt ((double) n) * std::log2 ((double) n) + 1e-6) << n;
    }
}

// Input: equal sines at 1 kHz (band 4) and 5 kHz (band 6); output: the 5 kHz one 6 dB louder.
// The overall change is 10 log10(5/2) dB, so band 4 reads -3.98 dB and band 6 +2.04 dB; a band
// rises halfway to its target per analysis and falls by 12 %. Empty bands read 0 (the floor).
TEST (SaturatorDisplay, BandsAgainstTheOverallChange)
{
    for (const double rate : {48000.0, 96000.0})
    {
        Display d;
        d.setSampleRate (rate);
        const double overall = 10.0 * std::log10 (2.5);
        const double up = 20.0 * std::log10 (2.0) - overall, down = -overall;

        // At 96 kHz a tone above 20 kHz doubles too: it changes only the totals.
        const double extra = rate > 50000.0 ? 30000.0 : 0.0;
        auto in = tones ({{1000.0, 0.25}, {5000.0, 0.25}}, rate, 0, 2048);
        auto out = tones ({{1000.0, 0.25}, {5000.0, 0.5}}, rate, 0, 2048);
        double wantUp = up, wantDown = down;
        if (extra > 0.0)
        {
            in = tones ({{1000.0, 0.25}, {5000.0, 0.25}, {extra, 0.25}}, rate, 0, 2048);
            out = tones ({{1000.0, 0.25}, {5000.0, 0.5}, {extra, 0.5}}, rate, 0, 2048);
            const double o = 10.0 * std::log10 (9.0 / 3.0); // 1 + 4 + 4 against 3
            wantUp = 20.0 * std::log10 (2.0) - o;
            wantDown = -o;
        }
        d.push (in.data(), out.data(), 2048);
        EXPECT_EQ (d.samplesSinceAnalysis, 0);
        EXPECT_NEAR (d.bands[6], 0.5 * wantUp, 0.05) << rate;
        EXPECT_NEAR (d.bands[4], 0.12 * wantDown, 0.05) << rate;
        for (const int b : {0, 1, 2, 8})
            EXPECT_EQ (d.bands[(size_t) b], 0.0f) << rate << " band " << b;

        // 511 more samples are not yet an analysis; the 512th is.
        const float before = d.bands[6];
        auto in2 = tones ({{1000.0, 0.25}, {5000.0, 0.25}}, rate, 2048, 512);
        auto out2 = tones ({{1000.0, 0.25}, {5000.0, 0.5}}, rate, 2048, 512);
        if (extra > 0.0)
        {
            in2 = tones ({{1000.0, 0.25}, {5000.0, 0.25}, {extra, 0.25}}, rate, 2048, 512);
            out2 = tones ({{1000.0, 0.25}, {5000.0, 0.5}, {extra, 0.5}}, rate, 2048, 512);
        }
        d.push (in2.data(), out2.data(), 511);
        EXPECT_EQ (d.bands[6], before);
        d.push (in2.data() + 511, out2.data() + 511, 1);
        EXPECT_NEAR (d.bands[6], before + 0.5 * (wantUp - before), 0.05) << rate;
        EXPECT_NEAR (d.bands[4], 0.12 * wantDown + 0.12 * (wantDown - 0.12 * wantDown), 0.05) << rate;

        // A new rate clears the analysis but not the strip.
        const int strip = d.stripPos;
        d.setSampleRate (rate / 2.0);
        EXPECT_EQ (d.bands[6], 0.0f);
        EXPECT_EQ (d.ringPos, 0);
        EXPECT_EQ (d.samplesSinceAnalysis, 0);
        EXPECT_EQ (d.stripPos, strip);
    }
}

// Trail points per block, on the curve at the drive; silence fades trail and bands after 30
// pushes; the strip writes one column per push, -90 dB for an empty one.
TEST (SaturatorDisplay, TrailStripAndSilence)
{
    Display d;
    d.setCurve (ovsat::modern, ovsat::warm, 6.0f);
    const double gain = std::pow (10.0, 6.0 / 20.0);

    const float three[] = {0.1f, -0.2f, 0.3f};
    d.push (three, three, 3);
    ASSERT_EQ (d.trailCount, 3);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ (d.trail[(size_t) k].x, three[k]);
        EXPECT_FLOAT_EQ (d.trail[(size_t) k].y, (float) std::tanh (2.5 * three[k] * gain));
    }

    std::vector<float> block (1000);
    for (int i = 0; i < 1000; ++i)
        block[(size_t) i] = 1.5f * (float) i / 999.0f - 0.25f;
    d.push (block.data(), block.data(), 1000);
    EXPECT_EQ (d.trailCount, 11);
    EXPECT_FLOAT_EQ (d.trail[3].x, block[124]);
    EXPECT_FLOAT_EQ (d.trail[10].x, 1.2f) << "the last sample, 1.25, clamped";
    for (int i = 0; i < 5; ++i)
        d.push (block.data(), block.data(), 1000);
    EXPECT_EQ (d.trailCount, 40);
    EXPECT_EQ (d.trailPos, (11 + 40) % 40);

    // The level offset follows output minus input by 5 % a push.
    Display s;
    const float in[] = {0.5f, -0.5f}, out[] = {0.25f, 0.0f};
    s.push (in, out, 2);
    const float offset = (float) (20.0 * std::log10 (0.5)) * 0.05f;
    EXPECT_NEAR (s.levelOffsetDb, offset, 1e-5);
    EXPECT_NEAR (s.inLevelDb[0], 20.0 * std::log10 (0.5), 1e-5);
    EXPECT_NEAR (s.outLevelDb[0], 20.0 * std::log10 (0.25) - offset, 1e-5);
    s.push (nullptr, nullptr, 0);
    EXPECT_EQ (s.stripPos, 2);
    EXPECT_EQ (s.inLevelDb[1], -90.0f);
    EXPECT_EQ (s.outLevelDb[1], -90.0f - offset);

    // Silence: 29 empty pushes change nothing; from the 30th two trail points and 15 % of each
    // band go per push.
    d.bands.fill (8.0f);
    ASSERT_TRUE (d.active);
    for (int i = 0; i < 29; ++i)
        d.push (nullptr, nullptr, 0);
    EXPECT_TRUE (d.active);
    EXPECT_EQ (d.trailCount, 40);
    EXPECT_EQ (d.bands[0], 8.0f);
    d.push (nullptr, nullptr, 0);
    EXPECT_FALSE (d.active);
    EXPECT_EQ (d.trailCount, 38);
    EXPECT_FLOAT_EQ (d.bands[0], 8.0f * 0.85f);
    for (int i = 0; i < 20; ++i)
        d.push (nullptr, nullptr, 0);
    EXPECT_EQ (d.trailCount, 0);
    EXPECT_NEAR (d.bands[8], 8.0 * std::pow (0.85, 21), 1e-4);

    // A quiet block (peak 0.001) counts as silence too; a louder one wakes the display.
    const float quiet[] = {0.001f};
    d.push (quiet, quiet, 1);
    EXPECT_FALSE (d.active);
    const float loud[] = {0.0011f};
    d.push (loud, loud, 1);
    EXPECT_TRUE (d.active);
    EXPECT_EQ (d.silentCount, 0);
}

TEST (SaturatorMeters, TextsAndBallistics)
{
    const juce::String minus = fromUtf8 ("\xe2\x88\x92");
    const std::pair<float, juce::String> texts[] = {
        {-36.0f, fromUtf8 ("\xe2\x88\x92\xe2\x88\x9e")},
        {-35.99f, fromUtf8 ("\xe2\x88\x92\xe2\x88\x9e")},
        {-35.98f, minus + "36"},
        {-5.6f, minus + "6"},
        {-0.4f, "0"},
        {0.0f, "0"},
        {3.2f, "3"},
    };
    for (const auto& [level, text] : texts)
        EXPECT_EQ (Meters::valueText (level), text) << level;

    // A peak of 1.0 reads 0 dB; 0 clamps at -36 dB; peaks above +6 dB read +6.
    EXPECT_FLOAT_EQ (Meters::nextLevel (-36.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ (Meters::nextLevel (-36.0f, 0.0f), -36.0f);
    EXPECT_FLOAT_EQ (Meters::nextLevel (-36.0f, 4.0f), 6.0f);

    // Rises at once, falls 0.8 dB a tick: 0 dB to the floor in 45 ticks.
    ov::ui::OrvaneLookAndFeel lookAndFeel;
    Meters m (lookAndFeel);
    m.setLevels (1.0f, 0.5f);
    EXPECT_FLOAT_EQ (m.inLevelDb, 0.0f);
    EXPECT_NEAR (m.outLevelDb, 20.0 * std::log10 (0.5), 1e-5);
    // The 45th tick reaches the floor (to float rounding): the text reads "−∞", the bar is empty.
    for (int tick = 1; tick <= 45; ++tick)
    {
        m.setLevels (0.0f, 0.0f);
        EXPECT_EQ (m.inLevelDb <= -35.99f, tick == 45) << tick;
    }
    EXPECT_NEAR (m.inLevelDb, -36.0f, 1e-4);
    m.setLevels (0.1f, 0.0f);
    EXPECT_NEAR (m.inLevelDb, -20.0, 1e-4);
}

// Card bars: above 0 dB a full bar, below -60 dB none, -30 dB half the plot; odd harmonics in
// the accent, even ones gold. Plot at 216 x 132: top 40, height 70.
TEST (SaturatorHarmonicsCard, BarHeights)
{
    OrvaneSaturatorEditor::FingerprintPopup card;
    card.setBounds (0, 0, 216, 132);
    card.harmonicsDb = {0.0f, 3.0f, -70.0f, -30.0f, -60.0f, -1.0f, -20.0f, -40.0f, -50.0f};
    juce::Image image (juce::Image::ARGB, 216, 132, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        card.paint (g);
    }
    const auto& palette = ov::ui::defaultPalette();
    const float column = (216.0f - 24.0f) / 9.0f;
    auto isBar = [&] (int harmonic, int y)
    {
        const int x = (int) (12.0f + column * (float) (harmonic - 1) + column * 0.5f);
        const auto want = harmonic % 2 == 1 ? palette.entry (14) : palette.entry (18);
        const auto got = image.getPixelAt (x, y);
        return std::abs (got.getRed() - want.getRed()) < 40 && std::abs (got.getGreen() - want.getGreen()) < 40 &&
               std::abs (got.getBlue() - want.getBlue()) < 40;
    };
    EXPECT_TRUE (isBar (2, 42)) << "above 0 dB: full height";
    EXPECT_FALSE (isBar (3, 108)) << "below -60 dB: no bar";
    EXPECT_FALSE (isBar (5, 108)) << "-60 dB: no bar";
    EXPECT_TRUE (isBar (4, 78));
    EXPECT_FALSE (isBar (4, 72)) << "-30 dB: half the plot";
    EXPECT_TRUE (isBar (9, 105));
    EXPECT_FALSE (isBar (9, 95)) << "-50 dB: a sixth of the plot";
}

// The clip mark: the top 4 px of the bar area in the palette's red above -0.1 dB. Just below,
// the same rows are the bar's gradient, already part way from red towards gold.
TEST (SaturatorMeters, ClipMarkAboveMinusPointOneDb)
{
    ov::ui::OrvaneLookAndFeel lookAndFeel;
    Meters m (lookAndFeel);
    const auto red = ov::ui::defaultPalette().entry (38);
    auto rowSix = [&] (float levelDb)
    {
        juce::Image image (juce::Image::ARGB, 18, 181, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        const juce::Rectangle<float> meter (0.0f, 0.0f, 18.0f, 181.0f);
        m.drawMeterGround (g, meter, {}, "IN");
        m.drawMeterLevel (g, meter, levelDb, {});
        return image.getPixelAt (9, 6);
    };
    for (const float level : {0.0f, -0.05f, 3.0f})
        EXPECT_NEAR (rowSix (level).getGreen(), red.getGreen(), 3) << level;
    for (const float level : {-0.1f, -0.15f})
        EXPECT_GT (rowSix (level).getGreen(), red.getGreen() + 6) << level;
}

// Every curve paints (a static curve turns straight back at its ends, where JUCE's curved
// joint would assert; the test main fails on any JUCE assertion), with a trail and hot bands.
TEST (SaturatorDisplay, PaintsEveryCurve)
{
    Display d;
    d.setBounds (0, 0, 434, 262);
    juce::Image image (juce::Image::ARGB, 434, 262, true, juce::SoftwareImageType());
    const auto in = tones ({{220.0, 0.5}}, 48000.0, 0, 1600);
    for (int character = 0; character < 5; ++character)
        for (int flavour = 0; flavour < 4; ++flavour)
            for (const float drive : {0.0f, 36.0f})
            {
                d.setCurve (character, flavour, drive);
                d.push (in.data(), in.data(), 1600);
                d.bands = {-6.0f, 0.0f, 6.0f, 12.0f, 18.0f, 24.0f, -24.0f, 13.0f, 19.0f};
                juce::Graphics g (image);
                d.paint (g);
            }
    EXPECT_EQ (d.trailCount, 8) << "the last curve's block";
}

// The level strip is kept in an image that moves by whole pixels as it scrolls, only its ends
// drawn again: it looks as the whole strip's paths filled and stroked on every paint, neon on and
// off, through spikes from silence to full scale, a resize and the columns' ring wrapping round
// (within two levels for one layer; where the strip's four layers (input, shaved parts, glow,
// stroke) meet at one pixel the differences can add, at a few pixels of a paint), and as the kept
// picture drawn whole at that push by a twin fed the same (within a level for each layer where a
// moved edge's outline rounds another way at its new place, at some dozens of pixels, which then
// move with the strip).
TEST (SaturatorDisplay, StripKeptAsItScrollsIsTheStripFromItsPaths)
{
    const bool glowWas = ov::ui::glowEnabled;
    std::array<Display, 2> displays, twins; // neon on, neon off
    for (auto* d : {&displays[0], &displays[1], &twins[0], &twins[1]})
        d->setBounds (0, 0, 434, 262);
    std::vector<float> in (64), out (64);
    juce::uint32 seed = 7u;
    const auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (float) (seed >> 8) / (float) (1u << 24);
    };
    const auto paint = [] (Display& d)
    {
        juce::Image image (juce::Image::ARGB, d.getWidth(), d.getHeight(), true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff15181c));
        d.paint (g);
        return image;
    };
    int compared = 0;
    for (int n = 0; n < 2 * Display::stripColumns + 40; ++n)
    {
        if (n == Display::stripColumns + 17)
            for (auto* d : {&displays[0], &displays[1], &twins[0], &twins[1]})
                d->setBounds (0, 0, 517, 301);
        // Stretches of a steady level, of noise, and single loud columns between silent ones.
        const float r = next();
        const float inPeak = n % 90 < 30 ? 0.5f : n % 90 < 60 ? r : (n % 3 == 0 ? 1.0f : 0.0f);
        const float outPeak = inPeak * (0.3f + 0.7f * next());
        std::fill (in.begin(), in.end(), inPeak);
        std::fill (out.begin(), out.end(), outPeak);
        in[5] = -inPeak;
        for (size_t i = 0; i < displays.size(); ++i)
        {
            auto& d = displays[i];
            const bool glow = i == 0;
            ov::ui::glowEnabled = glow;
            d.push (in.data(), out.data(), (int) in.size());
            twins[i].push (in.data(), out.data(), (int) in.size());
            // Kept on every push, compared at some: a push at a time, and a few at once.
            if (n % 4 == 1 || (n % 9 == 0 && n > 0))
                continue;
            const auto kept = paint (d);
            if (n % 3 != 0 && n < Display::stripColumns)
                continue; // every push once the strip's ring has wrapped round
            d.stripKept = false;
            const auto whole = paint (d);
            d.stripKept = true;
            twins[i].forgetStripPicture();
            const auto redrawn = paint (twins[i]);
            using ov::testing::pixelsDiffering;
            const auto at = "push " + std::to_string (n) + (glow ? ", neon on" : ", neon off");
            EXPECT_EQ (pixelsDiffering (kept, whole, 4), 0) << at;
            EXPECT_LE (pixelsDiffering (kept, whole, 2), 8) << at;
            EXPECT_EQ (pixelsDiffering (kept, redrawn, 2), 0) << at;
            EXPECT_LE (pixelsDiffering (kept, redrawn, 0), 96) << at;
            ++compared;
        }
    }
    ov::ui::glowEnabled = glowWas;
    EXPECT_GT (compared, 300);
}
