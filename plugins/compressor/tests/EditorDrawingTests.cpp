// The detector high-pass graph against the filter's own transfer function, the card and well
// painters, and what the compressor's look-and-feel draws like the kit and what like JUCE.

#include "ProcessorTestSupport.h"
#include "TestHelpers.h" // the editor kit's: snapshots, pixels

#include "editor/DrawingHelpers.h"
#include "editor/HpfGraph.h"
#include "editor/OrvaneLookAndFeel.h"

#include <complex>

namespace
{
using namespace ovc::testing;
using ov::ui::test::near;
using ov::ui::test::paintInto;

// |H(e^jw)| of H(z) = a (1 - z^-1) / (1 - a z^-1), evaluated as complex numbers.
double referenceDb (double f, double cutoff, double fs)
{
    const double a = std::exp (-2.0 * juce::MathConstants<double>::pi * cutoff / fs);
    const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / fs); // z^-1
    return 20.0 * std::log10 (std::abs (a * (1.0 - z1) / (1.0 - a * z1)));
}

struct GraphHost
{
    explicit GraphHost (double rate)
        : sampleRate (rate)
    {
        graph.setSize (388, 202);
    }

    void set (const char* id, float plain) { setPlain (*processor, id, plain); }

    std::unique_ptr<OrvaneCompressorProcessor> processor = makeProcessor();
    double sampleRate;
    OVHpfGraph graph{processor->parameters, [this] { return sampleRate; }};
};

TEST (HpfGraph, MagnitudeIsTheDetectorsFirstOrderHighPass)
{
    // The readings at 120 Hz and 48 kHz, and the design formula at every drawn point.
    const struct
    {
        double f, expectedDb;
    } readings[] = {{10, -21.7}, {60, -7.1}, {120, -3.1}, {240, -1.0}, {1000, -0.1}};
    for (const auto& r : readings)
    {
        EXPECT_NEAR (OVHpfGraph::responseDb (r.f, 120.0, 48000.0), r.expectedDb, 0.05) << r.f;
        EXPECT_NEAR (OVHpfGraph::responseDb (r.f, 120.0, 48000.0), referenceDb (r.f, 120.0, 48000.0),
                     1e-9);
    }

    GraphHost host (48000.0);
    host.set (ovc::ids::hpfOn, 1.0f);
    host.set (ovc::ids::hpfHz, 120.0f);
    EXPECT_EQ (host.graph.titleText(), "DETECTOR HPF  120 Hz");

    // Plot 328 x 170 from (30, 16): 10 Hz at x 30, 2 kHz at x 358; +3 dB at y 16, -24 dB at 186.
    const float pw = 388 - 60, ph = 202 - 32;
    for (int i = 0; i < OVHpfGraph::numPoints; ++i)
    {
        const double f = 10.0 * std::pow (200.0, i / 160.0);
        const double level = std::clamp (referenceDb (f, 120.0, 48000.0), -24.0, 3.0);
        const auto pt = host.graph.curvePoint (i);
        EXPECT_NEAR (pt.x, 30.0f + pw * (float) i / 160.0f, 1e-3f) << i;
        EXPECT_NEAR (pt.y, 16.0f + ph - (float) ((level + 24.0) / 27.0) * ph, 1e-3f) << i;
    }
}

TEST (HpfGraph, RatesOffAndExtremes)
{
    struct Case
    {
        const char* what;
        double sourceRate;
        bool on;
        float cutoff;
        double curveRate; // the rate the curve must be computed at
    };
    const Case cases[] = {
        {"unprepared processor draws at 8 kHz", 0.0, true, 120.0f, 8000.0},
        {"96 kHz", 96000.0, true, 300.0f, 96000.0},
        {"above the top rate", 1.0e6, true, 20.0f, 384000.0},
        {"filter off", 48000.0, false, 120.0f, 0.0},
    };
    for (const auto& c : cases)
    {
        GraphHost host (c.sourceRate);
        host.set (ovc::ids::hpfOn, c.on ? 1.0f : 0.0f);
        host.set (ovc::ids::hpfHz, c.cutoff);
        for (int i = 0; i < OVHpfGraph::numPoints; i += 8)
        {
            const double f = 10.0 * std::pow (200.0, i / 160.0);
            const double level =
                c.on ? std::clamp (referenceDb (f, c.cutoff, c.curveRate), -24.0, 3.0) : 0.0;
            EXPECT_NEAR (host.graph.curvePoint (i).y, host.graph.yOf (level), 1e-3f) << c.what;
        }
        if (!c.on)
        {
            EXPECT_EQ (host.graph.titleText(), "DETECTOR HPF  off");
        }
    }

    // A rate that is not a number drops the curve onto the bottom line; so does a cut-off far
    // above the plot's range.
    GraphHost nan (std::numeric_limits<double>::quiet_NaN());
    nan.set (ovc::ids::hpfOn, 1.0f);
    EXPECT_FLOAT_EQ (nan.graph.curvePoint (80).y, nan.graph.yOf (-24.0));
    EXPECT_FLOAT_EQ (OVHpfGraph::responseDb (10.0, 300.0, 8000.0) < -24.0 ? 1.0f : 0.0f, 1.0f);

    // Without a source the graph assumes 48 kHz.
    OVHpfGraph sourceless (nan.processor->parameters, {});
    EXPECT_EQ (sourceless.effectiveSampleRate(), 48000.0);
}

TEST (HpfGraph, FollowsItsParametersAndKeepsDefaultsWithoutThem)
{
    GraphHost host (48000.0);
    EXPECT_TRUE (host.graph.filterOn); // new instances start on at 120 Hz
    EXPECT_DOUBLE_EQ (host.graph.cutoffHz, 120.0);
    host.set (ovc::ids::hpfHz, 200.0f);
    host.set (ovc::ids::hpfOn, 0.0f);
    EXPECT_FALSE (host.graph.filterOn);
    EXPECT_DOUBLE_EQ (host.graph.cutoffHz, 200.0);

    ov::testing::StubProcessor empty;
    juce::AudioProcessorValueTreeState tree (empty, nullptr, "PARAMS", {});
    OVHpfGraph orphan (tree, [] { return 48000.0; });
    EXPECT_FALSE (orphan.filterOn);
    EXPECT_DOUBLE_EQ (orphan.cutoffHz, 80.0);
}

TEST (HpfGraph, CurveIsDimWhenOffAndGlowsOnlyWhenOnWithNeon)
{
    GraphHost host (48000.0);
    auto paint = [&] (bool on, bool neon)
    {
        host.set (ovc::ids::hpfOn, on ? 1.0f : 0.0f);
        ov::ui::test::ScopedGlow glow (neon);
        return paintInto (388, 202, [&] (juce::Graphics& g) { host.graph.paint (g); });
    };

    EXPECT_TRUE (ov::ui::test::identical (paint (false, true), paint (false, false)));
    EXPECT_FALSE (ov::ui::test::identical (paint (true, true), paint (true, false)));

    // Off: the flat line at 0 dB is the curve colour at alpha 64 over the well.
    const auto& p = ov::ui::defaultPalette();
    // The 0 dB line lies on the 0 dB grid row (34 at this size), which x 300 crosses clear of
    // the frequency lines.
    const auto off = paint (false, false);
    const int y = (int) host.graph.yOf (0.0);
    ASSERT_EQ (y, 34);
    const auto pixel = off.getPixelAt (300, y);
    EXPECT_TRUE (near (pixel, p.slate27.interpolatedWith (p.teal29, 64.0f / 255.0f), 6))
        << pixel.toDisplayString (true);
    EXPECT_FALSE (near (pixel, p.teal29, 40));
}

//==============================================================================
TEST (DrawingHelpers, CardAndWellFollowTheirGradientsAndOutlines)
{
    const auto& p = ov::ui::defaultPalette();
    const auto card = paintInto (200, 100, [&] (juce::Graphics& g)
                                 { ovcui::drawCard (g, {0.0f, 0.0f, 200.0f, 100.0f}, p, 12.0f); });
    EXPECT_TRUE (near (card.getPixelAt (100, 3), p.panel.brighter (0.06f), 2));
    EXPECT_TRUE (near (card.getPixelAt (100, 97), p.panel.darker (0.1f), 2));
    EXPECT_TRUE (near (card.getPixelAt (0, 50), p.outline, 2));
    // The highlight: one row of white at alpha 13, only between the corners.
    EXPECT_TRUE (near (card.getPixelAt (100, 1),
                       card.getPixelAt (100, 2).interpolatedWith (juce::Colours::white, 13.0f / 255.0f),
                       2));

    const auto well = paintInto (200, 100, [&] (juce::Graphics& g)
                                 { ovcui::drawWell (g, {0.0f, 0.0f, 200.0f, 100.0f}, 10.0f); });
    EXPECT_TRUE (near (well.getPixelAt (100, 2), p.well.darker (0.25f), 2));
    EXPECT_TRUE (near (well.getPixelAt (100, 97), p.well.brighter (0.05f), 2));
    EXPECT_TRUE (near (well.getPixelAt (0, 50), p.wellEdge, 2));
    EXPECT_TRUE (near (well.getPixelAt (100, 1), well.getPixelAt (100, 3), 2)); // no highlight
}

//==============================================================================
TEST (CompressorLookAndFeel, DrawsTheKitsStylesAndJucesForTheRest)
{
    ov::ui::OrvaneLookAndFeel kit;
    OrvaneLookAndFeel own;
    juce::LookAndFeel_V4 plain;
    ov::ui::test::ScopedGlow glow (true);

    auto draw = [] (juce::LookAndFeel& lf, juce::Button& b)
    {
        b.setLookAndFeel (&lf);
        auto image = ov::ui::test::snapshot (b);
        b.setLookAndFeel (nullptr);
        return image;
    };

    struct Case
    {
        const char* style;
        bool toggle, lit, likeKit;
    };
    const Case cases[] = {
        {"chip", false, true, true},   {"chip", false, false, true},  {"learn", false, false, true},
        {"icon", false, false, true},  {"pill", true, true, true},    {"preset", false, false, false},
        {"arrow", false, false, false},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<juce::Button> b;
        if (c.toggle)
            b = std::make_unique<juce::ToggleButton> ("ENABLE NEON");
        else
            b = std::make_unique<juce::TextButton> ("PRESETS");
        b->getProperties().set ("dg.style", c.style);
        b->getProperties().set ("dg.dir", -1);
        b->setToggleState (c.lit, juce::dontSendNotification);
        b->setSize (118, 30);

        const auto mine = draw (own, *b);
        const auto reference = draw (c.likeKit ? static_cast<juce::LookAndFeel&> (kit) : plain, *b);
        EXPECT_TRUE (ov::ui::test::identical (mine, reference)) << c.style;
    }

    // Menus are the family's, also after the palette is applied again; tooltips stay JUCE's.
    OrvaneLookAndFeel::applyPalette (own, ov::ui::defaultPalette(), true);
    const auto& p = ov::ui::defaultPalette();
    const std::pair<int, juce::Colour> menuColours[] = {
        {juce::PopupMenu::backgroundColourId, p.panel},
        {juce::PopupMenu::textColourId, p.text},
        {juce::PopupMenu::headerTextColourId, p.accentBright},
        {juce::PopupMenu::highlightedTextColourId, p.accentBright},
        {juce::PopupMenu::highlightedBackgroundColourId, p.accentDim}};
    for (const auto& [id, colour] : menuColours)
    {
        EXPECT_EQ (own.findColour (id), colour) << id;
        EXPECT_EQ (own.findColour (id), kit.findColour (id)) << id;
    }
    EXPECT_EQ (own.getPopupMenuFont().getTypefaceName(), kit.getPopupMenuFont().getTypefaceName());
    EXPECT_EQ (own.getPopupMenuFont().getHeight(), kit.getPopupMenuFont().getHeight());
    auto header = [] (juce::LookAndFeel& lf)
    {
        juce::Image image (juce::Image::ARGB, 200, 24, true);
        juce::Graphics g (image);
        lf.drawPopupMenuSectionHeader (g, {0, 0, 200, 24}, "Factory");
        return image;
    };
    EXPECT_TRUE (ov::ui::test::identical (header (own), header (kit)));
    EXPECT_EQ (own.findColour (juce::TooltipWindow::backgroundColourId), ov::ui::defaultPalette().panel);
    const juce::String tip = "Close";
    EXPECT_EQ (own.getTooltipBounds (tip, {100, 100}, {0, 0, 800, 600}),
               plain.getTooltipBounds (tip, {100, 100}, {0, 0, 800, 600}));
    EXPECT_EQ (own.colour (6), ov::ui::defaultPalette().textSoft); // twelve members, entry 10 at 6
}

TEST (CompressorLookAndFeel, DoesNotFollowThePreferenceByItself)
{
    OrvaneLookAndFeel own;
    auto prefs = ov::ui::appearance::Prefs::getShared();
    const bool before = prefs->neon;
    ov::ui::glowEnabled = before;

    // With no editor listening, a change of the preference reaches nothing that applies it.
    prefs->setNeon (!before);
    EXPECT_EQ (ov::ui::glowEnabled, before);
    prefs->setNeon (before);
}
} // namespace
