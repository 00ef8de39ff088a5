#include "TestHelpers.h"

#include "ov_ui/GlowCache.h"
#include "ov_ui/Rendering.h"
#include "ov_ui/StaticLayer.h"

using namespace ov::ui;
using namespace ov::ui::test;

namespace
{
juce::Path roundedRect (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}

juce::Path strokeOf (const juce::Path& path, float width)
{
    juce::Path outline;
    juce::PathStrokeType (std::max (width, 1.5f), juce::PathStrokeType::curved,
                          juce::PathStrokeType::rounded)
        .createStrokedPath (outline, path, {}, 1.0f);
    return outline;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    return a.isValid() && a.getPixelData() == b.getPixelData();
}

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            for (auto [u, v] : {std::pair{p.getRed(), q.getRed()},
                                {p.getGreen(), q.getGreen()},
                                {p.getBlue(), q.getBlue()},
                                {p.getAlpha(), q.getAlpha()}})
                worst = std::max (worst, std::abs ((int) u - (int) v));
        }
    return worst;
}
} // namespace

// The cache keys a glow by its shape and look: the same request gives the same image, also
// where the shape moved by whole pixels; a resize, another colour or another radius renders anew.
TEST (GlowCache, SameKeyGivesTheSameImageAndAnyChangeANewOne)
{
    auto& cache = GlowCache::shared();
    cache.clear();
    const auto glow = defaultPalette().glow;
    const auto shape = roundedRect ({10.0f, 10.0f, 100.0f, 30.0f}, 6.0f);

    const auto first = cache.find (shape, 2.0f, glow, 0.55f, 8);
    const int renders = cache.renders();
    EXPECT_TRUE (sameImage (cache.find (shape, 2.0f, glow, 0.55f, 8).image, first.image));

    auto moved = shape;
    moved.applyTransform (juce::AffineTransform::translation (37.0f, -4.0f));
    const auto there = cache.find (moved, 2.0f, glow, 0.55f, 8);
    EXPECT_TRUE (sameImage (there.image, first.image));
    EXPECT_EQ (there.origin, first.origin + juce::Point<int> (37, -4));
    EXPECT_EQ (cache.renders(), renders);

    const auto resized = roundedRect ({10.0f, 10.0f, 120.0f, 30.0f}, 6.0f);
    EXPECT_FALSE (sameImage (cache.find (resized, 2.0f, glow, 0.55f, 8).image, first.image));
    EXPECT_FALSE (
        sameImage (cache.find (shape, 2.0f, juce::Colours::orange, 0.55f, 8).image, first.image));
    EXPECT_FALSE (sameImage (cache.find (shape, 2.0f, glow, 0.9f, 8).image, first.image));
    EXPECT_FALSE (sameImage (cache.find (shape, 2.0f, glow, 0.55f, 12).image, first.image));
    EXPECT_FALSE (sameImage (cache.find (shape, 0.0f, glow, 0.55f, 8).image, first.image));
    EXPECT_EQ (cache.renders(), renders + 5);
}

// The cache's blur is JUCE's drop-shadow blur, pixel for pixel, on shapes of odd sizes, by the
// loops every CPU runs and by the AVX2 ones.
TEST (GlowCache, BlurIsTheDropShadowsBlur)
{
    juce::Random random (7);
    for (auto [w, h, radius] : {std::tuple{3, 3, 2}, {17, 5, 4}, {16, 16, 3}, {33, 4, 8},
                                {64, 41, 12}, {203, 37, 24}})
    {
        juce::Image mask (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (random.nextInt (3) == 0)
                    mask.setPixelAt (
                        x, y, juce::Colour::fromRGBA (0, 0, 0, (juce::uint8) random.nextInt (256)));
        juce::Image theirs (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (theirs);
            juce::DropShadow (juce::Colours::white, radius, {}).drawForImage (g, mask);
        }
        for (bool allowWide : {false, true})
        {
            auto ours = mask.createCopy();
            blurLikeDropShadow (ours, radius, allowWide);
            int differing = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    differing +=
                        ours.getPixelAt (x, y).getAlpha() != theirs.getPixelAt (x, y).getAlpha();
            EXPECT_EQ (differing, 0) << w << " x " << h << ", radius " << radius
                                     << (allowWide ? ", wide" : "");
        }
    }
}

// What a user sees: a lit chip's glow comes from the cache, and a palette with another glow
// colour, or a resized chip, gets a glow of its own.
TEST (GlowCache, LitChipRendersItsGlowOnceUntilPaletteOrSizeChanges)
{
    OrvaneLookAndFeel lf;
    auto& cache = GlowCache::shared();
    cache.clear();
    juce::TextButton chip ("CHIP");
    chip.getProperties().set ("dg.style", "chip");
    chip.setToggleState (true, juce::dontSendNotification);
    chip.setLookAndFeel (&lf);
    chip.setSize (100, 30);
    const ScopedGlow glow (true);

    snapshot (chip);
    const int once = cache.renders();
    EXPECT_GT (once, 0);
    const auto lit = snapshot (chip);
    EXPECT_EQ (cache.renders(), once);

    auto other = defaultPalette();
    other.glow = juce::Colour (0xffff4060);
    OrvaneLookAndFeel::applyPalette (lf, other, true);
    const auto recoloured = snapshot (chip);
    EXPECT_EQ (cache.renders(), once + 1);
    EXPECT_FALSE (identical (recoloured, lit));
    OrvaneLookAndFeel::applyPalette (lf, defaultPalette(), true);

    EXPECT_TRUE (identical (snapshot (chip), lit));
    EXPECT_EQ (cache.renders(), once + 1);
    chip.setSize (120, 30);
    snapshot (chip);
    EXPECT_EQ (cache.renders(), once + 2);
    chip.setLookAndFeel (nullptr);
}

// A cached glow draws what the three drop shadows draw, within rounding (the image composes
// the three before it is drawn), over a background as in an editor; and a second draw from the
// cache is the same as the first. Three 8-bit layers composed in another order round apart by
// a few levels at most.
TEST (GlowCache, CachedGlowDrawsTheUncachedPixels)
{
    const auto bg = defaultPalette().background;
    juce::Path curve;
    curve.startNewSubPath (20.5f, 70.0f);
    curve.cubicTo (60.0f, 5.0f, 110.3f, 95.0f, 150.0f, 30.25f);
    juce::Path dot;
    dot.addEllipse (80.3f, 40.6f, 9.0f, 9.0f);

    struct Case
    {
        const char* what;
        juce::Path shape;
        float stroke;
        float intensity;
        int radius;
    };
    const Case cases[] = {
        {"chip outline", roundedRect ({30.0f, 40.0f, 100.0f, 30.0f}, 6.0f), 2.0f, 0.55f, 8},
        {"frame", roundedRect ({15.0f, 15.0f, 150.0f, 80.0f}, 12.0f), 2.0f, 0.75f, 24},
        {"curve", curve, 3.0f, 1.0f, 16},
        {"marker", dot, 0.0f, 1.0f, 10},
        {"small radius", dot, 0.0f, 2.0f, 2},
    };
    for (const auto& c : cases)
    {
        const auto colour = defaultPalette().glow;
        auto paint = [&] (bool cached)
        {
            return paintInto (
                180, 110,
                [&] (juce::Graphics& g)
                {
                    if (cached)
                        GlowCache::shared().draw (g, c.shape, c.stroke, colour, c.intensity,
                                                  c.radius);
                    else
                        drawGlowUncached (g,
                                          c.stroke > 0.0f ? strokeOf (c.shape, c.stroke) : c.shape,
                                          colour, c.intensity, c.radius);
                },
                bg);
        };
        GlowCache::shared().clear();
        const auto plain = paint (false);
        const auto rendered = paint (true);
        const auto fromCache = paint (true);
        EXPECT_LE (largestDifference (rendered, plain), 3) << c.what;
        EXPECT_TRUE (identical (fromCache, rendered)) << c.what;
        EXPECT_GT (countPixels (plain, plain.getBounds(),
                                [&] (juce::Colour p) { return !near (p, bg, 1); }),
                   100)
            << c.what << ": the glow shows";
    }
}

// A line that changes on every paint: its glow is drawn and not kept, and the stroke painted from
// the glow's fill of its shape is the stroke strokePath paints (within a level).
TEST (GlowCache, StrokeWithGlowDrawsTheGlowAndTheStrokeWithoutKeepingThem)
{
    juce::Path line;
    line.startNewSubPath (10.0f, 40.0f);
    for (int k = 1; k < 60; ++k)
        line.lineTo (10.0f + (float) k * 2.7f, 40.0f + ((k * 7) % 11 - 5) * 3.1f);
    const auto bg = defaultPalette().well;
    const auto ivory = defaultPalette().ivory31, glow = defaultPalette().glow;
    const juce::PathStrokeType stroke (1.5f, juce::PathStrokeType::curved,
                                       juce::PathStrokeType::rounded);
    auto& cache = GlowCache::shared();
    cache.clear();
    for (bool on : {true, false})
    {
        const auto ours = paintInto (
            180, 80,
            [&] (juce::Graphics& g)
            { cache.strokeWithGlow (g, line, 1.5f, ivory, on, glow, 0.5f, 8); },
            bg);
        const auto plain = paintInto (
            180, 80,
            [&] (juce::Graphics& g)
            {
                if (on)
                    drawGlowUncached (g, strokeOf (line, 1.5f), glow, 0.5f, 8);
                g.setColour (ivory);
                g.strokePath (line, stroke);
            },
            bg);
        EXPECT_LE (largestDifference (ours, plain), 3) << "neon " << on;
    }
    EXPECT_EQ (cache.size(), 0);

    // The stroke alone, over a busy ground: strokePath's pixels, within a level.
    auto busy = [&] (juce::Graphics& g)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkred, 0, 0, juce::Colours::teal,
                                                 180, 80, false));
        g.fillAll();
    };
    const auto viaGlow =
        paintInto (180, 80,
                   [&] (juce::Graphics& g)
                   {
                       busy (g);
                       cache.strokeWithGlow (g, line, 1.5f, ivory.withAlpha (0.8f), true,
                                             juce::Colours::transparentBlack, 0.0f, 8);
                   });
    const auto direct = paintInto (180, 80,
                                   [&] (juce::Graphics& g)
                                   {
                                       busy (g);
                                       g.setColour (ivory.withAlpha (0.8f));
                                       g.strokePath (line, stroke);
                                   });
    EXPECT_LE (largestDifference (viaGlow, direct), 1);
}

// A hover note's shadow, drawn from the cache, is JUCE's drop shadow within a level, and is
// blurred once however often the note repaints.
TEST (GlowCache, ShadowIsTheDropShadowAndIsBlurredOnce)
{
    const auto card = roundedRect ({14.0f, 14.0f, 120.0f, 60.0f}, 8.0f);
    const auto shade = juce::Colours::black.withAlpha (0.3f);
    const auto bg = defaultPalette().panel;
    auto& cache = GlowCache::shared();
    cache.clear();
    const auto ours = paintInto (
        160, 100,
        [&] (juce::Graphics& g) {
            cache.drawShadow (g, card, shade, 10, {0, 3});
        },
        bg);
    const auto theirs = paintInto (
        160, 100,
        [&] (juce::Graphics& g) {
            juce::DropShadow (shade, 10, {0, 3}).drawForPath (g, card);
        },
        bg);
    EXPECT_LE (largestDifference (ours, theirs), 1);
    const int renders = cache.renders();
    paintInto (160, 100,
               [&] (juce::Graphics& g) {
                   cache.drawShadow (g, card, shade, 10, {0, 3});
               });
    EXPECT_EQ (cache.renders(), renders);
}

// Memory stays bounded: beyond the budget the least recently used images go, the one in use
// stays, and the last look-and-feel to go empties the cache.
TEST (GlowCache, KeepsWithinItsBudgetAndEmptiesWithTheLastLookAndFeel)
{
    auto& cache = GlowCache::shared();
    cache.clear();
    const auto budget = cache.budgetBytes;
    cache.budgetBytes = 200u * 1024u;
    const auto glow = defaultPalette().glow;
    auto shape = [] (int i) { return roundedRect ({0.0f, 0.0f, 60.0f + (float) i, 40.0f}, 6.0f); };

    const auto kept = cache.find (shape (0), 2.0f, glow, 1.0f, 12);
    for (int i = 1; i < 40; ++i)
    {
        cache.find (shape (i), 2.0f, glow, 1.0f, 12);
        cache.find (shape (0), 2.0f, glow, 1.0f, 12); // in use all along
    }
    EXPECT_LE (cache.bytesInUse(), cache.budgetBytes);
    EXPECT_LT (cache.size(), 40);
    const int renders = cache.renders();
    EXPECT_TRUE (sameImage (cache.find (shape (0), 2.0f, glow, 1.0f, 12).image, kept.image));
    cache.find (shape (1), 2.0f, glow, 1.0f, 12); // long unused: gone, rendered again
    EXPECT_EQ (cache.renders(), renders + 1);
    cache.budgetBytes = budget;

    {
        OrvaneLookAndFeel lf;
        cache.find (shape (2), 2.0f, glow, 1.0f, 12);
    }
    EXPECT_EQ (cache.size(), 0);
    EXPECT_EQ (cache.bytesInUse(), 0u);
}

//==============================================================================
// A static layer paints once and is drawn as its image until its size, the palette, the glow
// preference or its key changes; drawn, it looks as the painting does directly.
TEST (StaticLayer, PaintsOnceUntilSizePaletteNeonOrKeyChange)
{
    int painted = 0;
    auto art = [&painted] (juce::Graphics& g)
    {
        ++painted;
        g.setColour (activePalette->panel);
        g.fillRoundedRectangle ({10.0f, 10.0f, 120.0f, 60.0f}, 12.0f);
        g.setColour (activePalette->text);
        g.setFont (monoFont (10.0f));
        g.drawText ("CARD", 10, 10, 120, 60, juce::Justification::centred, false);
        drawGlowRoundedRect (g, {20.0f, 20.0f, 40.0f, 20.0f}, 6.0f, activePalette->glow,
                             glowEnabled, 1.0f, 8);
    };
    StaticLayer layer (art);
    const ScopedGlow glow (true);
    const auto bg = defaultPalette().background;
    const auto direct = paintInto (160, 100, art, bg);
    painted = 0;
    auto drawn = [&] (juce::Rectangle<int> area, std::uint64_t key)
    {
        return paintInto (
            160, 100, [&] (juce::Graphics& g) { layer.draw (g, area, key); }, bg);
    };

    const auto first = drawn ({0, 0, 160, 100}, 1);
    drawn ({0, 0, 160, 100}, 1);
    EXPECT_EQ (painted, 1);
    EXPECT_TRUE (identical (first, direct));

    drawn ({0, 0, 150, 100}, 1);
    EXPECT_EQ (painted, 2);
    drawn ({0, 0, 150, 100}, 2);
    EXPECT_EQ (painted, 3);
    {
        const ScopedGlow off (false);
        drawn ({0, 0, 150, 100}, 2);
        EXPECT_EQ (painted, 4);
    }
    auto other = defaultPalette();
    other.panel = juce::Colours::darkred;
    activePalette = &other;
    drawn ({0, 0, 150, 100}, 2);
    activePalette = &defaultPalette();
    EXPECT_EQ (painted, 5);
    layer.invalidate();
    drawn ({0, 0, 150, 100}, 2);
    EXPECT_EQ (painted, 6);
}

// An opaque layer drawn by turns into an RGB window image and an ARGB picture (one display
// composing over a copy of its own face) paints once for each, and each copy shows the painting.
TEST (StaticLayer, OpaqueLayerDrawnIntoBothFormatsPaintsOnceForEach)
{
    int painted = 0;
    auto art = [&painted] (juce::Graphics& g)
    {
        ++painted;
        g.fillAll (juce::Colour (0xff203040));
        g.setColour (juce::Colours::orange);
        g.fillEllipse (10.5f, 8.5f, 60.0f, 30.0f);
    };
    StaticLayer layer (art, true);
    auto drawnInto = [&] (juce::Image::PixelFormat format)
    {
        juce::Image image (format, 90, 50, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        layer.draw (g, image.getBounds());
        return image.convertedToFormat (juce::Image::ARGB);
    };
    const auto direct = paintInto (90, 50, art);
    painted = 0;
    for (int i = 0; i < 5; ++i)
        for (auto format : {juce::Image::RGB, juce::Image::ARGB})
            EXPECT_TRUE (identical (drawnInto (format), direct)) << i;
    EXPECT_EQ (painted, 2);
}

// A component with rounded corners that paints its corners and edges from its parent's drawing
// looks as when the parent painted beneath it (a rounded card's straight edges are not quite
// opaque either).
TEST (StaticLayer, OpaqueRoundedCardShowsItsParentAtCornersAndEdges)
{
    juce::Component parent, card;
    parent.setSize (200, 120);
    card.setBounds (30, 20, 120, 70);
    parent.addAndMakeVisible (card);
    auto paintParent = [] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::darkslategrey);
        g.setColour (juce::Colours::orange);
        g.fillEllipse (20.0f, 10.0f, 40.0f, 40.0f); // under the card's top-left corner
    };
    auto paintCard = [&card] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::black);
        g.fillRoundedRectangle (card.getLocalBounds().toFloat(), 12.0f);
    };
    const auto under = paintInto (120, 70,
                                  [&] (juce::Graphics& g)
                                  {
                                      g.setOrigin (-card.getPosition());
                                      paintParent (g);
                                      g.setOrigin (card.getPosition());
                                      paintCard (g);
                                  });
    const auto own = paintInto (120, 70,
                                [&] (juce::Graphics& g)
                                {
                                    paintParentBehindEdges (g, card, 12, paintParent);
                                    paintCard (g);
                                });
    EXPECT_TRUE (identical (own, under));
}

namespace
{
// Where an image is drawn into a target: the context's state before the draw, and the place.
struct ImageDrawCase
{
    const char* what;
    std::function<void (juce::Graphics&)> setUp;
    juce::Point<int> at;
};

std::vector<ImageDrawCase> imageDrawCases()
{
    return {
        {"plain", [] (juce::Graphics&) {}, {20, 10}},
        {"origin and two rectangles",
         [] (juce::Graphics& g)
         {
             g.setOrigin ({7, 5});
             juce::RectangleList<int> clip ({0, 0, 40, 30});
             clip.add ({50, 20, 30, 50});
             g.reduceClipRegion (clip);
         },
         {10, 8}},
        {"past the edges", [] (juce::Graphics&) {}, {-13, 60}},
        {"scaled",
         [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (2.0f)); },
         {5, 5}},
        {"soft clip",
         [] (juce::Graphics& g)
         {
             juce::Path p;
             p.addEllipse (12.5f, 8.5f, 70.0f, 50.0f);
             g.reduceClipRegion (p);
         },
         {15, 10}},
        {"transparency layer",
         [] (juce::Graphics& g) { g.beginTransparencyLayer (0.6f); },
         {20, 10}},
    };
}

// A target with a translucent gradient, drawn into by draw after the case's set-up.
juce::Image drawnInto (juce::Image::PixelFormat format, const ImageDrawCase& c,
                       const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image target (format, 100, 80, true, juce::SoftwareImageType());
    juce::Graphics g (target);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x80ff0000), 0.0f, 0.0f,
                                             juce::Colour (0xff0000ff), 100.0f, 80.0f, false));
    g.fillAll();
    g.setColour (juce::Colours::yellow.withAlpha (0.3f)); // not the image's opacity
    c.setUp (g);
    draw (g);
    if (std::string (c.what) == "transparency layer")
        g.endTransparencyLayer();
    return target;
}

// The kit's draw of source and JUCE's drawImageAt of it give the same pixels, in case c.
bool drawsAsJuce (juce::Image::PixelFormat format, const ImageDrawCase& c, const juce::Image& source,
                  void (*kitDraw) (juce::Graphics&, const juce::Image&, int, int))
{
    auto paint = [&] (bool kit)
    {
        return drawnInto (format, c,
                          [&] (juce::Graphics& g)
                          {
                              if (kit)
                                  kitDraw (g, source, c.at.x, c.at.y);
                              else
                              {
                                  g.setOpacity (1.0f);
                                  g.drawImageAt (source, c.at.x, c.at.y);
                              }
                          });
    };
    return identical (paint (true), paint (false));
}
} // namespace

// An opaque image copied into the renderer's target has the pixels JUCE's blend gives it, for
// either pixel format on either side, through an origin, a clip of rectangles, an edge and a
// transparency layer; where it cannot copy (a scale, a clip with soft edges) JUCE draws it.
TEST (StaticLayer, OpaqueImagesAreCopiedWithJucesPixels)
{
    for (auto sourceFormat : {juce::Image::RGB, juce::Image::ARGB})
        for (auto targetFormat : {juce::Image::RGB, juce::Image::ARGB})
        {
            juce::Image source (sourceFormat, 61, 43, true, juce::SoftwareImageType());
            {
                juce::Graphics g (source);
                g.fillAll (juce::Colour (0xff203040));
                g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0.0f, 0.0f,
                                                         juce::Colours::teal, 61.0f, 43.0f, false));
                g.fillEllipse (3.3f, 2.7f, 50.0f, 35.0f);
                g.setColour (juce::Colours::white.withAlpha (0.4f));
                g.drawLine (0.0f, 40.0f, 61.0f, 1.5f, 2.3f);
            }
            for (const auto& c : imageDrawCases())
                EXPECT_TRUE (drawsAsJuce (targetFormat, c, source, drawOpaqueImageAt))
                    << c.what << ", from " << (int) sourceFormat << " to " << (int) targetFormat;
        }
}

// A translucent image blended by the kit's own loop has the pixels JUCE's drawImageAt gives it,
// into either target format, in every case of the opaque copy above.
TEST (StaticLayer, TranslucentImagesAreBlendedWithJucesPixels)
{
    juce::Image source (juce::Image::ARGB, 61, 43, true, juce::SoftwareImageType());
    {
        juce::Graphics g (source);
        g.setColour (juce::Colour (0xeb182028));
        g.fillRoundedRectangle (2.0f, 2.0f, 57.0f, 39.0f, 4.0f);
        g.setColour (juce::Colours::white);
        g.setFont (10.0f);
        g.drawText ("+0.1234 / -0.5678", 6, 5, 50, 14, juce::Justification::centredLeft, false);
        g.setColour (juce::Colours::orange.withAlpha (0.4f));
        g.drawLine (0.0f, 40.0f, 61.0f, 1.5f, 2.3f);
    }
    for (auto targetFormat : {juce::Image::RGB, juce::Image::ARGB})
        for (const auto& c : imageDrawCases())
            EXPECT_TRUE (drawsAsJuce (targetFormat, c, source, blendImageAt))
                << c.what << ", into " << (int) targetFormat;
}

// A layer drawn blended by the kit's loop is the layer drawn by JUCE, through a clip.
TEST (StaticLayer, DrawnBlendedIsTheLayerDrawn)
{
    StaticLayer layer (
        [] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::gold.withAlpha (0.7f));
            g.fillRoundedRectangle (2.5f, 3.0f, 50.0f, 30.0f, 6.0f);
        });
    auto paint = [&] (bool blended)
    {
        juce::Image target (juce::Image::ARGB, 80, 60, true, juce::SoftwareImageType());
        juce::Graphics g (target);
        g.fillAll (juce::Colour (0xff304050));
        g.reduceClipRegion ({10, 0, 30, 60});
        if (blended)
            layer.drawBlended (g, {5, 6, 60, 40});
        else
            layer.draw (g, {5, 6, 60, 40});
        return target;
    };
    EXPECT_TRUE (identical (paint (true), paint (false)));
}

// A stroke rasterised once and filled again moved by a fraction of a pixel, and only within
// whole columns, looks as the stroke drawn there, within a level or two (its edges are placed to
// 1/256 of a pixel either way); a scaled context is left to the caller.
TEST (StaticLayer, EdgeTableFilledWhereItMovedIsTheStrokeDrawnThere)
{
    juce::Path line;
    line.startNewSubPath (4.0f, 50.0f);
    for (int i = 1; i < 40; ++i)
        line.lineTo (4.0f + 1.87f * (float) i, 50.0f + 38.0f * std::sin (0.9f * (float) i));
    juce::Path outline;
    juce::PathStrokeType (1.7f).createStrokedPath (outline, line, {}, 1.0f);
    const juce::EdgeTable table (outline.getBounds().getSmallestIntegerContainer().expanded (2),
                                 outline, {});
    const juce::Rectangle<int> columns (30, 0, 27, 100);
    for (float dx : {0.0f, 0.37f, 3.5f, -1.81f})
    {
        auto paint = [&] (bool kept)
        {
            return paintInto (
                110, 100,
                [&] (juce::Graphics& g)
                {
                    g.setOrigin ({2, 1});
                    g.setColour (juce::Colours::white.withAlpha (0.75f));
                    if (kept)
                    {
                        EXPECT_TRUE (fillEdgeTable (g, table, dx, columns));
                        return;
                    }
                    g.reduceClipRegion (columns);
                    g.strokePath (line, juce::PathStrokeType (1.7f),
                                  juce::AffineTransform::translation (dx, 0.0f));
                },
                juce::Colour (0xff101418));
        };
        const auto kept = paint (true);
        EXPECT_LE (largestDifference (kept, paint (false)), 2) << dx;
        EXPECT_GT (countPixels (kept, columns + juce::Point<int> (2, 1),
                                [] (juce::Colour c) { return c.getBrightness() > 0.5f; }),
                   40);
        EXPECT_EQ (countPixels (kept, {0, 0, 30, 100},
                                [] (juce::Colour c) { return c.getBrightness() > 0.2f; }),
                   0); // nothing left of the area
    }
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    EXPECT_FALSE (fillEdgeTable (g, table, 0.0f, {0, 0, 20, 20}));
}

// A tooltip repaints with whatever moves beneath it: its card is painted once per tip and drawn
// from there, looking as the card drawn directly; another text paints a new card.
TEST (GlowCache, TooltipCardIsTheHoverNoteDrawnOnce)
{
    OrvaneLookAndFeel lf;
    const juce::String tip = "Double-click anywhere to add a band.";
    const auto bounds = lf.getTooltipBounds (tip, {100, 100}, {0, 0, 800, 600});
    const int w = bounds.getWidth(), h = bounds.getHeight();
    const auto bg = defaultPalette().well;
    auto& cache = GlowCache::shared();
    const auto viaCard = paintInto (
        w, h, [&] (juce::Graphics& g) { lf.drawTooltip (g, tip, w, h); }, bg);
    // The card, not its parts: with the glow cache emptied, drawing the tip again blurs nothing.
    cache.clear();
    const int renders = cache.renders();
    const auto again =
        paintInto (w, h, [&] (juce::Graphics& g) { lf.drawTooltip (g, tip, w, h); }, bg);
    EXPECT_EQ (cache.renders(), renders);
    EXPECT_TRUE (identical (again, viaCard));
    const auto direct = paintInto (
        w, h,
        [&] (juce::Graphics& g) {
            drawHoverNote (g, layoutHoverNote (parseHoverNote (tip)), {14, 14}, lf.tipPointer);
        },
        bg);
    EXPECT_LE (largestDifference (viaCard, direct), 2);
    const auto other = paintInto (
        w, h, [&] (juce::Graphics& g) { lf.drawTooltip (g, "Another tip", w, h); }, bg);
    EXPECT_FALSE (identical (other, viaCard));
}
