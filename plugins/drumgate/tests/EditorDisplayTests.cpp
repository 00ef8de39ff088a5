// The status line's words, the detector history and the level meters.

#include "EditorTestSupport.h"

#include <cmath>
#include <iostream>
#include <set>

namespace
{
using ov::ui::test::snapshot;

// Pixels of the history line (ivory): every channel high, which no other plot colour reaches.
bool isIvory (juce::Colour c)
{
    return c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() > 150;
}
bool isAmber (juce::Colour c)
{
    return c.getRed() > 150 && c.getRed() > c.getBlue() + 80;
}
bool isTeal (juce::Colour c)
{
    return c.getGreen() > 90 && c.getGreen() > c.getRed() + 40;
}

// Rows of column x, from `from` down, whose pixel passes the test.
std::set<int> rowsWhere (const juce::Image& image, int x, int from,
                         const std::function<bool (juce::Colour)>& test)
{
    std::set<int> rows;
    for (int y = from; y < image.getHeight(); ++y)
        if (test (image.getPixelAt (x, y)))
            rows.insert (y);
    return rows;
}

float gainOf (float dB)
{
    return std::pow (10.0f, dB / 20.0f);
}

struct Panel
{
    Panel() { panel.setSize (624, 314); }

    juce::Image image() { return snapshot (panel); }

    /** The column of history entry j (0 the oldest). */
    int columnOf (int j) const
    {
        const auto plot = panel.plotArea().toFloat();
        return juce::roundToInt (plot.getX() + (float) j * plot.getWidth() / 207.0f);
    }

    TestGate gate;
    Editor::DetectorPanel panel{gate};
};
} // namespace

//==============================================================================
TEST (LearnStatusLine, EveryCodeReadsAsTheUserExpects)
{
    ovdg::AutoLearnResult learned;
    learned.threshold = -31.5f;
    learned.holdMs = 12.0f;
    learned.releaseMs = 45.0f;

    const struct
    {
        int status;
        float progress;
        const char* detail;
        float barFill;
        int bar, text;
    } cases[] = {
        {0, 0.3f, "", 0.0f, 0, 4},
        {1, 0.46f, "Listening\xe2\x80\xa6 2.3 s / 5.0 s  \xc2\xb7  press Cancel to stop", 0.46f, 0,
         1},
        {1, 1.7f, "Listening\xe2\x80\xa6 5.0 s / 5.0 s  \xc2\xb7  press Cancel to stop", 1.0f, 0,
         1},
        {1, -0.2f, "Listening\xe2\x80\xa6 0.0 s / 5.0 s  \xc2\xb7  press Cancel to stop", 0.0f, 0,
         1},
        {2, 0.0f,
         "Learned: Threshold \xe2\x88\x92"
         "31.5 dB \xc2\xb7 Hold 12.0 ms \xc2\xb7 Release 45.0 ms",
         1.0f, 2, 5},
        {3, 0.0f,
         "Hits barely clear the bleed. Threshold set conservatively \xe2\x80\x94 check by ear.",
         1.0f, 2, 6},
        {4, 0.0f,
         "Threshold learned; no separate hits found, so Hold / Release reset to 10 / 30 ms.", 1.0f,
         2, 6},
        {5, 0.0f,
         "Signal too quiet to learn from (below \xe2\x88\x92"
         "70 dB). Your settings are unchanged.",
         1.0f, 3, 4},
        {6, 0.8f, "Cancelled \xe2\x80\x94 nothing changed.", 0.0f, 3, 4},
        {7, 0.5f, "", 0.0f, 0, 4},
        {-1, 0.5f, "", 0.0f, 0, 4},
    };
    for (const auto& c : cases)
    {
        const auto line = ovdg::learnStatusText (c.status, c.progress, learned);
        EXPECT_EQ (line.detail, utf8 (c.detail)) << c.status;
        EXPECT_FLOAT_EQ (line.progress, c.barFill) << c.status;
        EXPECT_EQ (line.barColour, c.bar) << c.status;
        EXPECT_EQ (line.textColour, c.text) << c.status;
    }
}

//==============================================================================
TEST (DetectorPanel, TimeLabelsRoundToHalfSeconds)
{
    const std::pair<double, const char*> cases[] = {
        {207.0, "\xe2\x88\x92"
                "7 s"},
        {103.5, "\xe2\x88\x92"
                "3.5 s"},
        {0.0, "NOW"},
        {7.0, "NOW"}, // 0.23 s rounds to 0
        {8.0, "\xe2\x88\x92"
              "0.5 s"},
        {30.0, "\xe2\x88\x92"
               "1 s"},
        {-5.0, "NOW"},
    };
    for (const auto& [ticks, text] : cases)
        EXPECT_EQ (Editor::DetectorPanel::timeLabel (ticks), utf8 (text)) << ticks;
}

TEST (DetectorPanel, PlotAreaAndLevelScale)
{
    Panel p;
    EXPECT_EQ (p.panel.plotArea(), juce::Rectangle<int> (38, 42, 570, 220));
    // 0 dB at the top, -80 dB at the bottom, linear between; lower levels stay at the bottom.
    for (float dB : {0.0f, -20.0f, -40.0f, -80.0f, -90.0f, -160.0f, 6.0f})
        EXPECT_FLOAT_EQ (p.panel.levelToY (dB),
                         42.0f - std::clamp (dB, -80.0f, 0.0f) / 80.0f * 220.0f)
            << dB;
    EXPECT_FLOAT_EQ (ovdg::gainToDb (0.0f), -160.0f);
    EXPECT_NEAR (ovdg::gainToDb (0.01f), -40.0f, 1e-4);
}

TEST (DetectorPanel, ThresholdLinesAndReadouts)
{
    Panel p;
    const auto [open, close] = Editor::DetectorPanel::readouts (-30.0f, 6.0f);
    EXPECT_EQ (open, utf8 ("\xe2\x80\x94 OPEN \xe2\x88\x92"
                           "30.0 dB"));
    EXPECT_EQ (close, utf8 ("- - CLOSE \xe2\x88\x92"
                            "36.0 dB"));
    // No negative zero in a readout.
    EXPECT_EQ (Editor::DetectorPanel::readouts (-0.02f, 0.0f).first,
               utf8 ("\xe2\x80\x94 OPEN 0.0 dB"));

    // At the defaults (-30, 6): the solid open line at -30 dB, the dashed close line below it at
    // -36 dB, both where the scale puts them.
    const auto image = p.image();
    const int openY = (int) p.panel.levelToY (-30.0f);
    const int closeY = (int) p.panel.levelToY (-36.0f);
    ASSERT_GT (closeY, openY + 10);
    std::set<int> amberRows, tealRows;
    for (int x = 60; x < 600; x += 7)
    {
        for (int y : rowsWhere (image, x, 40, isAmber))
            amberRows.insert (y);
        for (int y : rowsWhere (image, x, 40, isTeal))
            tealRows.insert (y);
    }
    ASSERT_FALSE (amberRows.empty());
    ASSERT_FALSE (tealRows.empty());
    EXPECT_GE (*amberRows.begin(), openY - 1);
    EXPECT_LE (*amberRows.rbegin(), openY + 1);
    EXPECT_GE (*tealRows.begin(), closeY - 1);
    EXPECT_LE (*tealRows.rbegin(), closeY + 1);
}

// A fresh panel lies flat at the bottom; values enter at the right and leave at the left after
// 208 ticks.
TEST (DetectorPanel, HistoryEntersRightAndLeavesLeft)
{
    Panel p;
    const auto bottom = (int) p.panel.levelToY (-80.0f);
    auto rowsAt = [&] (int j) { return rowsWhere (p.image(), p.columnOf (j), 40, isIvory); };
    auto near = [] (const std::set<int>& rows, int y)
    { return !rows.empty() && *rows.begin() >= y - 2 && *rows.rbegin() <= y + 2; };

    EXPECT_TRUE (near (rowsAt (100), bottom));
    EXPECT_EQ (p.panel.history[0], -90.0f);

    // A silent tick writes -160 dB, drawn at the bottom edge.
    p.panel.push (0.0f, false);
    EXPECT_FLOAT_EQ (p.panel.history[0], -160.0f);
    EXPECT_EQ (p.panel.writeIndex, 1);

    for (int i = 0; i < 207; ++i)
        p.panel.push (gainOf (-40.0f), false);
    EXPECT_EQ (p.panel.writeIndex, 0);
    const auto middle = (int) p.panel.levelToY (-40.0f);
    EXPECT_TRUE (near (rowsAt (100), middle));

    for (int i = 0; i < 30; ++i)
        p.panel.push (gainOf (-10.0f), false);
    const auto high = (int) p.panel.levelToY (-10.0f);
    EXPECT_TRUE (near (rowsAt (200), high)); // the newest, at the right
    EXPECT_TRUE (near (rowsAt (150), middle));

    for (int i = 0; i < 178; ++i)
        p.panel.push (gainOf (-40.0f), false);
    EXPECT_TRUE (near (rowsAt (20), high)); // drifted to the left edge
    p.panel.push (gainOf (-40.0f), false);
    for (int i = 0; i < 30; ++i)
        p.panel.push (gainOf (-40.0f), false);
    EXPECT_TRUE (near (rowsAt (20), middle)); // and gone
}

TEST (DetectorPanel, ShadesTheTicksTheGateWasOpen)
{
    Panel p;
    for (int i = 0; i < 208; ++i)
        p.panel.push (0.0f, i >= 158); // the last 50 ticks open
    const auto image = p.image();
    const int y = (int) p.panel.levelToY (-70.0f); // clear of grid lines and the history line
    auto shaded = [&] (int j) { return image.getPixelAt (p.columnOf (j), y).getGreen() > 20; };
    EXPECT_FALSE (shaded (100));
    EXPECT_FALSE (shaded (150));
    EXPECT_TRUE (shaded (165));
    EXPECT_TRUE (shaded (206));
}

// The history scrolls by a fraction of a pixel per tick, and its picture is made from what was
// kept: the line from chunks rasterised once and moved, the shading from per-column coverage.
// Through bursts, steady stretches, single spikes, the ring wrapping round twice and a resize,
// every fourth paints as the whole line stroked from its path and the per-tick rectangles the
// shading stands for (each edge placed to 1/256 of a pixel either way, a level or two on an edge
// pixel).
TEST (DetectorPanel, KeptLineAndShadingPaintAsTheWholeHistoryDrawnAfresh)
{
    Panel p;
    juce::uint32 seed = 3u;
    const auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (float) (seed >> 8) / (float) (1u << 24);
    };
    const auto paint = [&p] (const std::function<void (juce::Graphics&)>& draw)
    {
        juce::Image image (juce::Image::ARGB, p.panel.getWidth(), p.panel.getHeight(), true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (ov::ui::activePalette->entry (4)); // the card's ground
        g.setColour (juce::Colours::ivory);
        draw (g);
        return image;
    };
    const auto perTickShading = [&p] (juce::Graphics& g)
    {
        const auto pf = p.panel.plotArea().toFloat();
        const float step = pf.getWidth() / 207.0f;
        g.setColour (ov::ui::activePalette->entry (13).withAlpha (0.1f));
        for (int i = 0; i < 208; ++i)
            if (p.panel.openFlags[(size_t) ((p.panel.writeIndex + i) % 208)])
            {
                const float x = std::max (pf.getX() + (float) i * step - step / 2.0f, pf.getX());
                g.fillRect (juce::Rectangle<float> (x, pf.getY(), step + 0.5f, pf.getHeight()));
            }
    };
    int worst = 0, compared = 0;
    for (int n = 0; n < 2 * 208 + 40; ++n)
    {
        if (n == 208 + 17)
            p.panel.setBounds (0, 0, 571, 301);
        const float r = next();
        const float level = n % 90 < 30 ? 0.5f : n % 90 < 60 ? r : (n % 5 == 0 ? 1.0f : 0.0f);
        p.panel.push (level, r > 0.4f);
        if (n % 4 != 0)
            continue;
        const std::pair<std::function<void (juce::Graphics&)>,
                        std::function<void (juce::Graphics&)>>
            pairs[] = {
                {[&p] (juce::Graphics& g) { p.panel.paintLine (g); },
                 [&p] (juce::Graphics& g) { p.panel.paintLineFromPath (g); }},
                {[&p] (juce::Graphics& g) { p.panel.paintOpenShading (g); }, perTickShading}};
        for (const auto& [kept, whole] : pairs)
        {
            const auto a = paint (kept), b = paint (whole);
            const auto area = p.panel.plotArea().expanded (6).getIntersection (a.getBounds());
            int largest = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto u = a.getPixelAt (x, y), v = b.getPixelAt (x, y);
                    largest = std::max ({largest, std::abs (u.getRed() - v.getRed()),
                                         std::abs (u.getGreen() - v.getGreen()),
                                         std::abs (u.getBlue() - v.getBlue())});
                }
            EXPECT_LE (largest, 2) << "push " << n;
            worst = std::max (worst, largest);
            ++compared;
        }
    }
    EXPECT_GT (compared, 200);
    std::cout << "largest difference " << worst << " over " << compared << " paints\n";
}

//==============================================================================
TEST (LevelMeter, JumpsUpAndFallsByItsStepPerTick)
{
    ov::ui::OrvaneLookAndFeel lf;
    Editor::LevelMeter meter (lf);
    EXPECT_EQ (meter.inDb, -60.0f);

    meter.setLevels (1.0f, gainOf (-12.0f));
    EXPECT_FLOAT_EQ (meter.inDb, 0.0f);
    EXPECT_NEAR (meter.outDb, -12.0f, 1e-4);

    meter.setLevels (0.0f, 0.0f);
    EXPECT_NEAR (meter.inDb, -0.8f, 1e-5);
    // 0 dB reaches the floor after 75 ticks (2.5 s at 30 Hz), not before.
    for (int tick = 2; tick <= 74; ++tick)
        meter.setLevels (0.0f, 0.0f);
    EXPECT_NEAR (meter.inDb, -59.2f, 1e-3);
    meter.setLevels (0.0f, 0.0f);
    EXPECT_NEAR (meter.inDb, -60.0f, 1e-3);
    EXPECT_EQ (meter.outDb, -60.0f);

    // Louder than the scale: held at +6 dB.
    meter.setLevels (4.0f, 0.5f);
    EXPECT_FLOAT_EQ (meter.inDb, 6.0f);
    EXPECT_NEAR (meter.outDb, -6.0206f, 1e-3);
}

TEST (LevelMeter, ValueTextAndFill)
{
    const std::pair<float, const char*> texts[] = {
        {-60.0f, "\xe2\x88\x92\xe2\x88\x9e"},
        {-59.995f, "\xe2\x88\x92\xe2\x88\x9e"},
        {-59.98f, "\xe2\x88\x92"
                  "60"},
        {-12.4f, "\xe2\x88\x92"
                 "12"},
        {-0.4f, "0"},
        {6.0f, "6"},
    };
    for (const auto& [dB, text] : texts)
        EXPECT_EQ (Editor::LevelMeter::valueText (dB), utf8 (text)) << dB;

    // The IN bar of an 84 x 124 meter: its fill spans the inner track (rows 17 to 106) by the
    // level's share of the 60 dB scale.
    ov::ui::OrvaneLookAndFeel lf;
    Editor::LevelMeter meter (lf);
    meter.setSize (84, 124);
    auto filledRows = [&] (float dB)
    {
        meter.inDb = dB;
        return rowsWhere (snapshot (meter), 14, 0,
                          [] (juce::Colour c) { return c.getBrightness() > 0.3f; });
    };
    const auto floor = filledRows (-60.0f);
    EXPECT_EQ (std::distance (floor.lower_bound (16), floor.upper_bound (107)), 0)
        << "an empty bar shows no fill";
    for (float dB : {0.0f, 6.0f})
    {
        const auto full = filledRows (dB);
        EXPECT_TRUE (full.count (18) && full.count (105)) << dB;
    }
    const auto half = filledRows (-30.0f);
    const int top = 106 - juce::roundToInt (89 * 0.5f);
    EXPECT_TRUE (half.count (top + 2) && half.count (104));
    EXPECT_FALSE (half.count (top - 3) || half.count (30));
}
