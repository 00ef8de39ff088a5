// The response graph: geometry, response evaluation and drawing. Every curve comes from the
// signal processing's own filter designs, so what is drawn is what is heard.

#include "EqGraph.h"

#include <ov_ui/LookAndFeel.h>
#include <ov_ui/Rendering.h>

#include <cmath>
#include <cstring>

using Graph = OrvaneEQAudioProcessorEditor::Graph;

namespace
{
// Draws an equaliser's response over the output spectrum and converts between pixels and frequency
// or gain. A paint takes one of two routes: at another pixel scale, or without incremental
// drawing, paintWhole draws the card, spectrum and curves as vectors; otherwise a cached picture
// is copied out and composeSpectrum rewrites the pixels the spectrum changed. makeLooks must run
// before composeSpectrum, because it makes the images, the zeroed weights and the shown spans that
// the latter builds on. drawnStateKey ties the two together: it stands for what is drawn apart
// from the spectrum, and both repaintIfChanged and paint compare it. Fills, colours and drawing
// order have to match on both routes.
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Character trims (linear) of the calibrated output matching.
double characterTrim (int character)
{
    // The exponents are decibels divided by 20: 0.00174 is about 0.035 dB and 0.01077 about 0.215
    // dB. A character outside 1 to 4 leaves the level as it is.
    switch (character)
    {
        case 1:
            return std::pow (10.0, 0.00174);
        case 2:
            return std::pow (10.0, 0.001525);
        case 3:
            return std::pow (10.0, 0.002875);
        case 4:
            return std::pow (10.0, 0.01077);
        default:
            return 1.0;
    }
}

// Character 4 has a trim in characterTrim but no tilt, so the two ranges differ on purpose in
// totalResponseDb.
bool hasTilt (int character)
{
    return character >= 1 && character <= 3;
}

// Closes a curve into the region between it and the 0 dB line. The curve must run from left to
// right, since the first added line drops from its end to the right edge. It is taken by value, so
// the caller can still stroke its own open curve.
juce::Path closedToZero (juce::Path curve, const juce::Rectangle<float>& plot, float zeroY)
{
    curve.lineTo (plot.getRight(), zeroY);
    curve.lineTo (plot.getX(), zeroY);
    curve.closeSubPath();
    return curve;
}

// Returns the outline of the dashes, which the caller must fill and not stroke. Dash and gap have
// the same length, and the 2 is the number of entries in the pattern.
juce::Path dashed (const juce::Path& path, float width, float dash)
{
    juce::Path out;
    const float pattern[] = {dash, dash};
    juce::PathStrokeType (width).createDashedStroke (out, path, pattern, 2);
    return out;
}

// The sign is written by hand for negatives, so the number is negated first: -6 gives U+2212
// followed by "6".
juce::String gainLabel (int db)
{
    if (db > 0)
        return "+" + juce::String (db);
    if (db < 0)
        return juce::String::charToString ((juce::juce_wchar) 0x2212) + juce::String (-db);
    return "0";
}
} // namespace

//==============================================================================
double Graph::powerDb (double re, double im)
{
    // A response that cannot be evaluated (a zero divisor gives infinities or NaN) lies on the
    // floor, never at the top of the plot.
    double t = re * re + im * im;
    // The finite test comes first, because a comparison with NaN is false and would let it
    // through. The limit of 1.0e-20 comes out as -200 dB, which gainToY then clamps to the bottom
    // edge.
    if (!std::isfinite (t) || t < 1.0e-20)
        t = 1.0e-20;
    // t is a squared magnitude, hence the factor 10 and not 20.
    return 10.0 * std::log10 (t);
}

Graph::Graph (OrvaneEQAudioProcessorEditor& owner)
    : editor (owner)
{
    setTitle ("EQ response");
    setWantsKeyboardFocus (false);
    // Opaque, so its 30 Hz repaints never paint the editor under it: the card paints its own
    // corners from the editor's backdrop.
    setOpaque (true);
    // Bands are numbered from 1 and the array from 0, so band b lives at b - 1. The same shift
    // returns wherever a band number indexes colours or context bands.
    for (int band = 1; band <= oveq::kNumBands; ++band)
    {
        nodes[(size_t) (band - 1)] = std::make_unique<BandNode> (owner, band);
        addAndMakeVisible (*nodes[(size_t) (band - 1)]);
    }
}

Graph::~Graph() = default;

//==============================================================================
juce::Rectangle<float> Graph::plotArea() const
{
    // Takes the margins for the labels off the bounds, clamping at 0 after each step so that a
    // tiny component gives an empty plot and not a negative one. At 800 by 400 the plot starts at
    // (40, 34) and is 742 by 340.
    const auto b = getLocalBounds();
    const int w = std::max (std::max (std::max (b.getWidth() - 28, 0) - 26, 0) - 4, 0);
    const int h = std::max (std::max (std::max (b.getHeight() - 24, 0) - 14, 0) - 22, 0);
    return {(float) (b.getX() + 40), (float) (b.getY() + 34), (float) w, (float) h};
}

float Graph::frequencyToX (double hz) const
{
    // The axis is logarithmic over three decades, 20 Hz to 20 kHz, hence the division by log 1000.
    // 200 Hz lies one third of the way across: x = 287.3 in a plot 742 wide that starts at 40.
    // Frequencies outside the range land on an edge.
    const auto p = plotArea();
    return (float) (p.getX() + p.getWidth() * std::log (juce::jlimit (20.0, 20000.0, hz) / 20.0) /
                                   std::log (1000.0));
}

double Graph::xToFrequency (float x) const
{
    // The inverse of frequencyToX, with x held to the plot first. The middle of the plot gives 20
    // times the root of 1000, about 632 Hz.
    const auto p = plotArea();
    return 20.0 *
           std::pow (1000.0, juce::jlimit (0.0, 1.0, ((double) x - p.getX()) / p.getWidth()));
}

float Graph::gainToY (double db) const
{
    // 0 dB is the middle and y grows downwards, so a positive gain is subtracted. In a plot 340
    // high that starts at 34, +12 dB gives 34 + 170 - 85 = 119. Gains past 24 dB either way stick
    // to the edge.
    const auto p = plotArea();
    const double half = p.getHeight() / 2.0;
    return (float) (p.getY() + half - (juce::jlimit (-24.0, 24.0, db) / 24.0) * half);
}

double Graph::yToGain (float y) const
{
    // The inverse of gainToY. A y above or below the plot gives +24 or -24 dB.
    const auto p = plotArea();
    const double half = p.getHeight() / 2.0;
    return juce::jlimit (-24.0, 24.0, (p.getY() + half - (double) y) / half * 24.0);
}

//==============================================================================
Graph::ResponseContext Graph::makeContext() const
{
    // Takes one snapshot of the settings, so that the points of a curve are computed from the same
    // values even if a parameter moves while it is traced.
    ResponseContext c;
    const auto settings = oveq::readEqSettings (editor.eqProcessor.parameters);
    c.character = settings.character;
    c.phaseMode = editor.eqProcessor.phaseMode.load (std::memory_order_relaxed);
    const double rate = editor.eqProcessor.getSampleRate();
    // The processor may not have a sample rate yet; 48000 keeps the digital designs from dividing
    // by zero.
    c.sampleRate = rate > 0.0 ? rate : 48000.0;
    for (int i = 0; i < oveq::kNumBands; ++i)
        c.bands[i] = settings.bands[i];
    // Both forms of the tilt are prepared here, and totalResponseDb picks one by phaseMode:
    // digital for 0, analogue otherwise.
    c.analogTilt = oveq::makeCharacterTiltAnalog (c.character);
    c.digitalTilt = oveq::makeCharacterTiltDigital (c.character, c.sampleRate);
    return c;
}

// Multiplies the section's response into re and im instead of replacing them, so calls in a row
// give the product of a cascade. The caller must start from 1 and 0. The section is taken as
// normalised, with a leading denominator coefficient of 1.
void Graph::evaluateBiquad (const oveq::Biquad& s, double angle, double& re, double& im)
{
    // z^-1 = e^(-j angle)
    const oveq::Complex z1 (std::cos (angle), -std::sin (angle));
    const oveq::Complex z2 = z1 * z1;
    oveq::Complex h = s.b0 + s.b1 * z1 + s.b2 * z2;
    oveq::complexDivide (h, 1.0 + s.a1 * z1 + s.a2 * z2);
    const oveq::Complex product = oveq::Complex (re, im) * h;
    re = product.real();
    im = product.imag();
}

void Graph::digitalBandResponse (const oveq::BandParams& band, double fs, double f, double g,
                                 double& re, double& im)
{
    re = 1.0;
    im = 0.0;
    // The frequency as an angle on the unit circle: at 48000 Hz, 12000 Hz is a quarter turn.
    const double angle = twoPi * f / fs;
    const int type = band.filterType;

    // Cuts have no gain, so g is not used on this path and a dynamic flag has no effect.
    if (type == oveq::highCutType || type == oveq::lowCutType)
    {
        const auto cascade = oveq::designCut (type, band.freqHz, fs, band.q, band.slopeDbPerOct);
        // The count is held to the size of the section array, so the loop cannot read past its
        // end.
        for (int i = 0; i < std::min (cascade.count, oveq::BiquadCascade::maxSections); ++i)
            evaluateBiquad (cascade.sections[i], angle, re, im);
        return;
    }

    // The comparison relies on the order of the type constants: bell and the shelves must stay at
    // or below highShelfType, as the branch below treats whatever is not a bell or a low shelf as
    // a high shelf.
    if (band.dynamic && type <= oveq::highShelfType)
    {
        // H = 1 + (10^(g/20) - 1) B, B the band's region at 0 dB.
        oveq::Biquad b;
        if (type == oveq::bellType)
        {
            // The centre is kept just under half the sample rate, at most 23952 Hz for 48000, so
            // that the sine stays positive. The floor on q avoids a division by zero.
            const double w0 = twoPi * std::min (0.499 * fs, (double) band.freqHz) / fs;
            const double alpha = std::sin (w0) / (2.0 * std::max ((double) band.q, 0.001));
            // A band-pass divided through by 1 + alpha, which gives it the leading 1 that
            // evaluateBiquad expects. Its response is exactly 1 at the centre, so the whole band
            // reaches exactly g dB there.
            b.b0 = alpha / (1.0 + alpha);
            b.b1 = 0.0;
            b.b2 = -alpha / (1.0 + alpha);
            b.a1 = -2.0 * std::cos (w0) / (1.0 + alpha);
            b.a2 = (1.0 - alpha) / (1.0 + alpha);
        }
        else
        {
            // The region is asked for at 0 dB because the gain enters through k alone; passing g
            // here would count it twice.
            b = oveq::designBiquad (type == oveq::lowShelfType ? 3 : 4, band.freqHz, fs, band.q,
                                    0.0);
        }
        double br = 1.0, bi = 0.0;
        evaluateBiquad (b, angle, br, bi);
        // At g = 0 k is 0 and the response is flat. +6 dB gives about 0.995 and -6 dB about
        // -0.499, so a cut subtracts part of the region from the direct signal.
        const double k = std::pow (10.0, g / 20.0) - 1.0;
        re = 1.0 + k * br;
        im = k * bi;
        return;
    }

    evaluateBiquad (oveq::designBiquad (type, band.freqHz, fs, band.q, g), angle, re, im);
}

double Graph::bandResponseDb (const ResponseContext& c, const oveq::BandParams& band, double g,
                              double f)
{
    // The width is scaled from the band's set gain and not from g. A dynamic band therefore keeps
    // its shape while g moves between the set gain, the present gain and the end of its range.
    auto scaled = band;
    scaled.q = oveq::characterScaledQ (c.character, band.filterType, band.q, band.gainDb);

    if (c.phaseMode == 0)
    {
        // Phase mode 0 is drawn from the digital designs at the real sample rate; the other modes
        // use the analogue forms below, which need no rate.
        double re = 1.0, im = 0.0;
        digitalBandResponse (scaled, c.sampleRate, f, g, re, im);
        return Graph::powerDb (re, im);
    }

    // The analogue counterpart of the dynamic branch in digitalBandResponse, with the same limit
    // on types.
    if (scaled.dynamic && scaled.filterType <= oveq::highShelfType)
    {
        // The numerator sets where the region n becomes 1: at w0 for the bell, towards 0 Hz for
        // the low shelf and towards infinity for the high shelf. There the response is exactly g
        // dB; far from the region n falls to 0 and the response to 1.
        const double w = twoPi * f;
        const double w0 = twoPi * scaled.freqHz;
        const double bw = w0 / std::max ((double) scaled.q, 0.001);
        oveq::Complex n;
        if (scaled.filterType == oveq::bellType)
            n = {0.0, bw * w};
        else if (scaled.filterType == oveq::lowShelfType)
            n = {w0 * w0, 0.0};
        else
            n = {-w * w, 0.0};
        oveq::complexDivide (n, oveq::Complex (w0 * w0 - w * w, bw * w));
        const oveq::Complex h = 1.0 + (std::pow (10.0, g / 20.0) - 1.0) * n;
        return Graph::powerDb (h.real(), h.imag());
    }

    const auto h =
        oveq::makeAnalogBand (scaled.filterType, scaled.freqHz, scaled.q, g, scaled.slopeDbPerOct)
            .evaluate (f);
    return Graph::powerDb (h.real(), h.imag());
}

double Graph::totalResponseDb (const ResponseContext& c, double f)
{
    // Stays at 1 when the character has no tilt, or when the analogue tilt has no sections, so
    // that just the trim is added below.
    double tilt = 1.0;
    if (hasTilt (c.character))
    {
        if (c.phaseMode == 0)
            tilt = std::abs (c.digitalTilt.evaluate (f, c.sampleRate));
        else if (c.analogTilt.count > 0)
            tilt = std::abs (c.analogTilt.evaluate (f)) * c.analogTilt.gain;
    }
    // The tilt and trim are linear factors, so they are multiplied before the logarithm. The floor
    // of 1.0e-10, or -200 dB, keeps log10 away from 0.
    double db = 20.0 * std::log10 (std::max (tilt * characterTrim (c.character), 1.0e-10));
    // Decibels add up where filters in series multiply. The set gain is used for dynamic bands
    // too, so their present movement shows in the band's own region and not in the summed curve.
    for (const auto& band : c.bands)
        if (band.active)
            db += bandResponseDb (c, band, band.gainDb, f);
    return db;
}

//==============================================================================
void Graph::paintGrid (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const auto labelColour = ov::ui::activePalette->textDim.withAlpha (0.55f);
    const float top = plot.getY(), bottom = plot.getBottom();

    g.setFont (ov::ui::monoFont (9.5f));
    // Finer steps within each decade give the usual logarithmic pattern; the three frequencies
    // tested below are drawn brighter.
    static const int lines[] = {30,   40,   50,   60,   70,   80,   90,   100,   200,
                                300,  400,  500,  600,  700,  800,  900,  1000,  2000,
                                3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000};
    for (int hz : lines)
    {
        const bool decade = hz == 100 || hz == 1000 || hz == 10000;
        g.setColour (juce::Colours::white.withAlpha (decade ? 0.09f : 0.035f));
        // Rounded to a whole pixel: a line one pixel wide at a fractional x would be smeared over
        // two columns.
        g.fillRect ((float) juce::roundToInt (frequencyToX (hz)), top, 1.0f, bottom - top);
    }

    g.setColour (labelColour);
    const float labelTop = bottom + 2.0f;
    // These labels are centred on their lines. From 1000 Hz up the number is divided down, so 5000
    // reads "5k".
    for (int hz : {50, 100, 200, 500, 1000, 2000, 5000, 10000})
    {
        const auto text = hz < 1000 ? juce::String (hz) : juce::String (hz / 1000) + "k";
        g.drawText (text,
                    juce::Rectangle<float> (frequencyToX (hz) - 20.0f, labelTop, 40.0f, 12.0f),
                    juce::Justification::centred, false);
    }
    // The two ends are aligned inwards to the plot's edges instead of centred on them, where half
    // of the text would hang outside.
    g.drawText ("20", juce::Rectangle<float> (plot.getX() - 2.0f, labelTop, 30.0f, 12.0f),
                juce::Justification::centredLeft, false);
    g.drawText ("20k", juce::Rectangle<float> (plot.getRight() - 30.0f, labelTop, 30.0f, 12.0f),
                juce::Justification::centredRight, false);
    g.drawText ("Hz", juce::Rectangle<float> (frequencyToX (200.0) + 16.0f, labelTop, 24.0f, 12.0f),
                juce::Justification::centred, false);

    g.setFont (ov::ui::monoFont (8.5f));
    g.drawText ("dB", juce::Rectangle<float> (plot.getX() - 25.0f, top - 15.0f, 22.0f, 9.0f),
                juce::Justification::centredRight, false);

    // Nine labels but seven lines: -24 and +24 are the plot's own edges and get no line.
    for (int db = -24; db <= 24; db += 6)
    {
        // Rounded for the same reason as the vertical lines. The label uses this rounded y as
        // well, so it stays centred on its line.
        const float y = (float) juce::roundToInt (gainToY (db));
        if (db > -24 && db < 24)
        {
            g.setColour (juce::Colours::white.withAlpha (db == 0 ? 0.16f : 0.05f));
            g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
        }
        g.setColour (labelColour);
        g.drawText (gainLabel (db),
                    juce::Rectangle<float> (plot.getX() - 25.0f, y - 6.0f, 22.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }
    g.setFont (ov::ui::monoFont (9.5f));
}

void Graph::paintFace (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (ov::ui::activePalette->well);
    g.fillRoundedRectangle (bounds, 12.0f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    // Inset by half a pixel, because a stroke is centred on its path: the 1 px outline then fills
    // whole pixels just inside the bounds.
    g.drawRoundedRectangle ({bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                             std::max (bounds.getWidth() - 1.0f, 0.0f),
                             std::max (bounds.getHeight() - 1.0f, 0.0f)},
                            12.0f, 1.0f);
    paintGrid (g, plotArea());
}

// Sums up in one number what the drawing depends on, apart from the spectrum. Anything new that
// the curves, nodes or caption read must be added here, or a change in it will neither ask for a
// repaint nor renew the cached picture.
std::uint64_t Graph::drawnStateKey() const
{
    auto& p = editor.eqProcessor;
    ov::ui::KeyHash key;
    for (auto* parameter : p.getParameters())
        key.add (parameter->getValue());
    key.add ((std::uint64_t) (std::uint32_t) p.bandAllocMask.load());
    key.add (p.phaseMode.load()).add (p.getSampleRate());
    // The present gain of a dynamic band and KickPocket's ducking move with the sound and not with
    // a parameter, so the loop over parameters does not catch them.
    for (int i = 0; i < oveq::kNumBands; ++i)
        key.add (editor.bandDynamicGain (i).dynamicGainDb);
    key.add (editor.kickPocketDucking());
    key.add (editor.selectedBand).add (hoveredBand).add (draggedBand);
    // paintCaption cuts its text off short of this button, so the button's position changes the
    // picture.
    return key.add (editor.clearAllButton.getX()).value();
}

// Asks for as little repainting as the change allows: nothing when key and spectrum are the same,
// the moved parts when just the spectrum differs, otherwise the whole component.
void Graph::repaintIfChanged()
{
    const auto key = drawnStateKey();
    if (key == repaintedKey && spectrumDb == repaintedSpectrum)
        return;
    // The sizes must match too: spectrumPoint spreads the columns over the plot's width, so
    // another number of columns moves nearly every point sideways.
    if (key == repaintedKey && spectrumDb.size() == repaintedSpectrum.size())
        for (const auto& r : spectrumChange (repaintedSpectrum, spectrumDb))
            repaint (r);
    else
        repaint();
    // Remembers what has been asked for, not what has been painted; the next call compares against
    // this.
    repaintedKey = key;
    repaintedSpectrum = spectrumDb;
}

// columns must be at least 2, since the width is divided by columns - 1; callers check this.
// Column 0 lies on the left edge and the last one on the right. -48 dB gives (−48 + 90) / 84 =
// 0.5, the middle of the plot.
juce::Point<float> Graph::spectrumPoint (juce::Rectangle<float> plot, size_t column,
                                         size_t columns, float db) const
{
    // -90 dB on the bottom edge, -6 dB on the top.
    const float x = plot.getX() + (float) column * plot.getWidth() / (float) (columns - 1);
    const float level = juce::jlimit (0.0f, 1.0f, (db + 90.0f) / 84.0f);
    return {x, plot.getBottom() - level * plot.getHeight()};
}

// Finds the rectangles to repaint between two spectra of the same length. Both are placed with the
// same n, so the result describes the movement of the line only if neither has more columns than
// the other.
juce::RectangleList<int> Graph::spectrumChange (const std::vector<float>& before,
                                                const std::vector<float>& after) const
{
    juce::RectangleList<int> region;
    const auto n = std::min (before.size(), after.size());
    if (n < 2)
        return region;
    const auto plot = plotArea();
    // Segments a rectangle: fewer, larger rectangles cost the renderer less per paint than one
    // per segment would.
    constexpr size_t segmentsPerRectangle = 6;
    // The corners of what moved, kept as numbers: a flat segment's box has no height, and a
    // rectangle's union passes over an empty one.
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    // False while the current group has no moved segment; the four corner numbers mean nothing
    // until it is true.
    bool pending = false;
    auto flush = [&]
    {
        // The 1 px line's mitred points (up to 3 px past a sharp peak), its antialiased edge
        // and a pixel of rounding.
        if (pending)
            region.add (juce::Rectangle<float>::leftTopRightBottom (x0, y0, x1, y1)
                            .expanded (5.0f)
                            .getSmallestIntegerContainer());
        pending = false;
    };
    for (size_t i = 0; i + 1 < n; ++i)
    {
        // Closes the previous group. 14 columns make 13 segments, grouped as 0 to 5, 6 to 11 and
        // 12; the first call finds nothing pending, and the last group is closed after the loop.
        if (i % segmentsPerRectangle == 0)
            flush();
        // A segment stays out only if both its ends are unchanged, so one moved column marks the
        // segments on either side of it.
        if (before[i] == after[i] && before[i + 1] == after[i + 1])
            continue;
        // Takes the old and the new position: the old line has to be erased as well as the new one
        // drawn.
        for (const auto& p : {spectrumPoint (plot, i, n, before[i]),
                              spectrumPoint (plot, i + 1, n, before[i + 1]),
                              spectrumPoint (plot, i, n, after[i]),
                              spectrumPoint (plot, i + 1, n, after[i + 1])})
        {
            // The first point sets the box and later ones widen it. Starting from 0 instead would
            // stretch the box to the component's corner.
            x0 = pending ? std::min (x0, p.x) : p.x;
            x1 = pending ? std::max (x1, p.x) : p.x;
            y0 = pending ? std::min (y0, p.y) : p.y;
            y1 = pending ? std::max (y1, p.y) : p.y;
            pending = true;
        }
    }
    // The loop closes a group when the next one begins, so the last group is still open here.
    flush();
    return region;
}

void Graph::paint (juce::Graphics& g)
{
    const auto state = drawnStateKey();
    // The cached picture has one pixel for each unit of the component, so it fits a scale of
    // exactly 1. At other scales, or with no area to hold an image, everything is drawn as
    // vectors.
    if (!incremental || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f ||
        getWidth() <= 0 || getHeight() <= 0)
    {
        juce::Path area, line;
        // The test for empty comes before the subtraction, because size() is unsigned and 0 - 1
        // would wrap to a huge index.
        makeSpectrumPaths (0, spectrumDb.empty() ? 0 : spectrumDb.size() - 1, area, line);
        paintWhole (g, state, area, line);
        return;
    }
    ov::ui::KeyHash key;
    // Beyond the drawn state, the picture has the parent's backdrop in its corners, so the
    // backdrop and the component's position count too.
    key.add (state).add (editor.backdropKey()).add (getBounds()).add (ov::ui::glowEnabled);
    // The palette counts by its address: pointing activePalette at another palette renews the
    // looks.
    key.add ((std::uint64_t) (std::uintptr_t) ov::ui::activePalette);
    const auto format = ov::ui::targetPixelFormat (g);
    // The format is checked because composeSpectrum copies raw bytes between the looks and the
    // picture, and the target's format decides which one they are made in.
    if (!picture.isValid() || picture.getBounds() != getLocalBounds() ||
        picture.getFormat() != format || key.value() != pictureKey)
    {
        makeLooks (format, state);
        pictureKey = key.value();
        // The new picture is a copy of the bare look and holds no spectrum. Clearing the record
        // makes the comparison below draw one, unless the spectrum is empty and the bare look is
        // already right.
        pictureSpectrum.clear();
    }
    if (pictureSpectrum != spectrumDb)
    {
        composeSpectrum();
        pictureSpectrum = spectrumDb;
    }
    ov::ui::drawOpaqueImageAt (g, picture, 0, 0);
}

namespace
{
// A pixel's bytes in the order red, green, blue (and alpha in an ARGB image).
struct Channels
{
    // Anything other than ARGB is handled as three-byte RGB. The alpha index is filled in
    // regardless, but blendOver does not reach it when count is 3.
    explicit Channels (juce::Image::PixelFormat format)
        : count (format == juce::Image::ARGB ? 4 : 3)
    {
        const bool argb = format == juce::Image::ARGB;
        index[0] = argb ? (int) juce::PixelARGB::indexR : (int) juce::PixelRGB::indexR;
        index[1] = argb ? (int) juce::PixelARGB::indexG : (int) juce::PixelRGB::indexG;
        index[2] = argb ? (int) juce::PixelARGB::indexB : (int) juce::PixelRGB::indexB;
        index[3] = juce::PixelARGB::indexA;
    }
    int count;
    int index[4];
};

// The renderer's blend of a premultiplied colour (red, green, blue, alpha) over a pixel, the
// colour's components scaled by weight/256 first (256: the colour as it is), as its fills blend
// each pixel an edge table covers.
inline void blendOver (juce::uint8* pixel, const Channels& c, const int* colour, int weight)
{
    // The share of the pixel that remains. An alpha of 0 keeps 256/256 and leaves the pixel
    // unchanged; an alpha of 255 at full weight keeps 1/256, which the shift rounds to 0, so the
    // colour replaces it.
    const int keep = 256 - ((colour[3] * weight) >> 8);
    for (int i = 0; i < c.count; ++i)
    {
        auto& v = pixel[c.index[i]];
        // Both products are rounded down separately, and the sum is capped at 255 so that it
        // cannot wrap in a byte.
        v = (juce::uint8) std::min (255, ((colour[i] * weight) >> 8) + ((v * keep) >> 8));
    }
}

// The components of a colour as the renderer blends it: premultiplied, red, green, blue, alpha.
std::array<int, 4> premultiplied (juce::Colour colour)
{
    const auto p = colour.getPixelARGB();
    return {p.getRed(), p.getGreen(), p.getBlue(), p.getAlpha()};
}

// Takes down what an edge table covers, column by column: the weight the renderer's fill would
// blend each pixel with (256 whole; a pixel of level l by l, a run by l + 1), the rows each
// column's pixels span, and for the area where its whole pixels start.
struct CoverageRecorder
{
    // Sixteen bits wide because a whole pixel is 256, one more than a byte can hold.
    std::vector<std::uint16_t>& weights; // column after column, a column's rows in a row
    Graph::ColumnSpans& spans;
    // The rectangle the edge table is clipped to. Its origin is subtracted from x and y to index
    // the columns and rows, so the clip is what keeps those indices in range.
    juce::Rectangle<int> reach;
    bool area; // the area's whole pixels are kept as where they start, not as weights
    int y = 0;

    // The edge table announces each row before its pixels, and take uses the row stored here. The
    // names of these five functions are the ones EdgeTable::iterate calls.
    void setEdgeTableYPos (int row) noexcept { y = row; }
    void handleEdgeTablePixel (int x, int level) noexcept { take (x, 1, level); }
    void handleEdgeTablePixelFull (int x) noexcept { take (x, 1, 256); }
    void handleEdgeTableLine (int x, int width, int level) noexcept { take (x, width, level + 1); }
    void handleEdgeTableLineFull (int x, int width) noexcept { take (x, width, 256); }

    void take (int x, int width, int weight) noexcept
    {
        const auto first = (size_t) (x - reach.getX());
        if (area && weight >= 256)
        {
            // Rows come top down: a column's first whole pixel is the first one taken.
            int* __restrict solid = spans.solid.data() + first;
            const int row = y;
            // Taking the minimum keeps the topmost row; the whole pixels further down leave it as
            // it is. The area's interior thus costs one number a column instead of a weight for
            // each cell.
            for (int i = 0; i < width; ++i)
                solid[i] = solid[i] < row ? solid[i] : row;
            return;
        }
        const auto h = (size_t) reach.getHeight(), row = (size_t) (y - reach.getY());
        for (size_t c = first; c < first + (size_t) width; ++c)
        {
            // Weights lie column by column, as composeSpectrum walks down one column at a time.
            // top is the first row taken and end is one past the last.
            weights[c * h + row] = (std::uint16_t) weight;
            spans.top[c] = std::min (spans.top[c], y);
            spans.end[c] = std::max (spans.end[c], y + 1);
        }
    }
};

// A pixel of 3 or 4 bytes, copied.
inline void copyPixel (juce::uint8* to, const juce::uint8* from, int stride) noexcept
{
    // The three-byte case must not copy a fourth byte, which would belong to the next pixel.
    if (stride == 4)
        std::memcpy (to, from, 4);
    else
        std::memcpy (to, from, 3);
}
} // namespace

// Draws the parts that stay the same while only the spectrum moves, so that composeSpectrum can
// copy or mix pixels without drawing curves again.
void Graph::makeLooks (juce::Image::PixelFormat format, std::uint64_t stateKey)
{
    const auto& colours = bandColours();
    const auto* bypass = editor.eqProcessor.parameters.getRawParameterValue (oveq::ids::eqBypass);
    const float dim = bypass != nullptr && bypass->load() >= 0.5f ? 0.35f : 1.0f;
    // The same colours and opacities as in paintOverCard; change both together, or the graph will
    // look different at other scales.
    spectrumFill = premultiplied (colours[8].withAlpha (0.16f * dim));
    spectrumLine = premultiplied (colours[8].withAlpha (0.28f * dim));
    // Software images keep their pixels in plain memory, which composeSpectrum reads and writes
    // directly. They start out cleared, which the transparent curve layer depends on.
    auto image = [&] (juce::Image::PixelFormat f)
    { return juce::Image (f, getWidth(), getHeight(), true, juce::SoftwareImageType()); };
    card = image (format);
    {
        juce::Graphics g (card);
        paintCard (g);
    }
    // The curves alone on a transparent ground. This layer has alpha whatever the target's format,
    // because it is blended over the spectrum.
    over = image (juce::Image::ARGB);
    {
        juce::Graphics g (over);
        curves.draw (g, getLocalBounds(), stateKey);
    }
    // A finished look: the card, the spectrum's fill over the whole plot if asked for, and the
    // curves on top. A pixel wholly outside or wholly inside the area can then be copied from one
    // of the two looks without blending.
    auto look = [&] (bool withFill)
    {
        auto l = card.createCopy();
        juce::Graphics g (l);
        if (withFill)
        {
            g.setColour (colours[8].withAlpha (0.16f * dim));
            g.fillRect (plotArea().toNearestInt());
        }
        curves.draw (g, getLocalBounds(), stateKey);
        return l;
    };
    bare = look (false);
    filled = look (true);
    // A real copy is needed: images share their pixels when assigned, and composing the spectrum
    // would otherwise draw into the bare look.
    picture = bare.createCopy();
    // What the spectrum can touch: the plot and its line's mitred points past the edges.
    spectrumReach = plotArea().toNearestInt().expanded (4).getIntersection (picture.getBounds());
    // The weights are all 0 between frames: made again only for another size.
    const auto cells = (size_t) (spectrumReach.getWidth() * spectrumReach.getHeight());
    if (lineWeights.size() != cells)
    {
        lineWeights.assign (cells, 0);
        areaWeights.assign (cells, 0);
    }
    const int bottom = (int) plotArea().getBottom();
    // Reset together with the picture, since composeSpectrum rewrites only the rows that differ
    // from what these spans say is shown.
    shownSpans.reset (spectrumReach.getWidth(), spectrumReach.getBottom(),
                      spectrumReach.getBottom(), bottom);
}

// Draws the spectrum into the picture in two steps. The paths are first turned into coverage
// weights and spans for each column; then the rows that can differ from the last frame are
// rewritten, copied from a finished look where possible and mixed otherwise.
void Graph::composeSpectrum()
{
    const auto plot = plotArea();
    const auto& reach = spectrumReach;
    const int bottom = (int) plot.getBottom(), h = reach.getHeight();
    spans.reset (reach.getWidth(), reach.getBottom(), reach.getY(), bottom);
    const auto n = spectrumDb.size();
    if (n >= 2)
    {
        juce::Path area, line;
        makeSpectrumPaths (0, n - 1, area, line);
        // The line keeps all its weights, even whole ones, as it is thin and has no solid interior
        // that reaches down to the bottom. The area shares the same spans, so they cover both.
        CoverageRecorder lineTaker{lineWeights, spans, reach, false};
        juce::EdgeTable (reach, line, {}).iterate (lineTaker);
        CoverageRecorder areaTaker{areaWeights, spans, reach, true};
        juce::EdgeTable (reach, area, {}).iterate (areaTaker);
    }

    const juce::Image::BitmapData to (picture, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData cardPixels (card, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData curvePixels (over, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData barePixels (bare, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData filledPixels (filled, juce::Image::BitmapData::readOnly);
    const Channels channels (picture.getFormat()), curveChannels (juce::Image::ARGB);
    const int stride = to.pixelStride;
    // The looks are the picture's size and format: a pixel lies at the same offset in each.
    jassert (cardPixels.lineStride == to.lineStride && barePixels.lineStride == to.lineStride &&
             filledPixels.lineStride == to.lineStride);
    for (size_t c = 0; c < (size_t) reach.getWidth(); ++c)
    {
        // References, because the corrected values are kept as the shown spans for the next frame.
        int& top = spans.top[c];
        int& end = spans.end[c];
        int& solid = spans.solid[c];
        if (top >= end)
            top = end = reach.getBottom();
        // Whole rows run from solid down to the plot's bottom edge, so a column without any gets
        // bottom and an empty run.
        solid = std::min (solid, bottom);
        // A whole pixel above the edge is counted in with it (a function's area has none).
        if (solid < top)
            top = solid;
        // The rows that can differ: the edges then and now, and between where the whole pixels
        // started then and start now.
        int from = std::min (shownSpans.top[c], top), until = std::max (shownSpans.end[c], end);
        // When the start of the whole pixels moves, the rows between switch between bare and
        // filled. From 200 to 180, rows 180 to 199 gain the fill although no edge may touch them;
        // without this they would keep the old look.
        if (shownSpans.solid[c] != solid)
        {
            from = std::min ({from, shownSpans.solid[c], solid});
            until = std::max ({until, shownSpans.solid[c], solid});
        }
        // Held to the reach, outside which there are no weights to read.
        from = std::max (from, reach.getY());
        until = std::min (until, reach.getBottom());
        const int x = reach.getX() + (int) c;
        const auto column = c * (size_t) h;
        auto* lineColumn = lineWeights.data() + column;
        auto* areaColumn = areaWeights.data() + column;
        // The pixel pointers are taken even when the column has nothing to rewrite, so the start
        // must be a valid row in that case too.
        const int start = from < until ? from : reach.getY(); // a row of the picture
        // One offset serves the picture, the card and both looks. The curve layer can have another
        // pixel size, so it has its own pointer and line stride.
        auto offset = (size_t) (to.getPixelPointer (x, start) - to.data);
        const auto* curve = curvePixels.getPixelPointer (x, start);
        for (int y = from; y < until;
             ++y, offset += (size_t) to.lineStride, curve += curvePixels.lineStride)
        {
            const auto row = (size_t) (y - reach.getY());
            // Starts from the solid run; a partial weight recorded for the row replaces it below.
            int areaWeight = y >= solid && y < bottom ? 256 : 0, lineWeight = 0;
            if (y >= top && y < end)
            {
                lineWeight = lineColumn[row];
                if (areaColumn[row] > 0)
                    areaWeight = areaColumn[row];
            }
            // Without the line, and with the area covering the pixel wholly or not at all, one of
            // the finished looks already has the result, curves included. This covers most of a
            // tall fill.
            if (lineWeight == 0 && (areaWeight == 0 || areaWeight == 256))
            {
                copyPixel (to.data + offset,
                           (areaWeight > 0 ? filledPixels : barePixels).data + offset, stride);
                continue;
            }
            // The card, the fill and the line over it, the curves over them, as the renderer
            // blends each.
            juce::uint8 mixed[4];
            // Starts from the card and not from the bare look, which already has the curves in it:
            // they would end up under the spectrum and then be blended a second time.
            copyPixel (mixed, cardPixels.data + offset, stride);
            if (areaWeight > 0)
                blendOver (mixed, channels, spectrumFill.data(), areaWeight);
            if (lineWeight > 0)
                blendOver (mixed, channels, spectrumLine.data(), lineWeight);
            const int above[4] = {curve[curveChannels.index[0]], curve[curveChannels.index[1]],
                                  curve[curveChannels.index[2]], curve[curveChannels.index[3]]};
            // The layer's pixels are already premultiplied, so they go in at full weight; where no
            // curve was drawn the pixel stays unchanged.
            blendOver (mixed, channels, above, 256);
            copyPixel (to.data + offset, mixed, stride);
        }
        // Every weight taken lies within the column's edge: cleared there for the next frame.
        if (top < end)
        {
            // take writes just the cells that are covered, so a weight left behind would show up
            // as a stray mark once a later span reaches its row.
            const auto first = (size_t) (top - reach.getY()), count = (size_t) (end - top);
            std::fill_n (lineColumn + first, count, (std::uint16_t) 0);
            std::fill_n (areaColumn + first, count, (std::uint16_t) 0);
        }
    }
    // What was just drawn becomes the reference for the next frame, and the old spans are reset
    // and used again then.
    std::swap (spans, shownSpans);
}

// The order matters: the spectrum lies on the card and under the curves, as in the mixing of
// composeSpectrum.
void Graph::paintWhole (juce::Graphics& g, std::uint64_t stateKey, const juce::Path& area,
                        const juce::Path& line)
{
    paintCard (g);
    paintOverCard (g, stateKey, area, line);
}

void Graph::paintCard (juce::Graphics& g)
{
    // The component is opaque and must paint its corners itself. The 12 equals the corner radius
    // of the face, so the backdrop is there wherever the rounded face leaves a gap.
    ov::ui::paintParentBehindEdges (g, *this, 12,
                                [this] (juce::Graphics& parent) { editor.drawBackdrop (parent); });
    face.draw (g, getLocalBounds());
}

void Graph::paintOverCard (juce::Graphics& g, std::uint64_t stateKey, const juce::Path& area,
                           const juce::Path& line)
{
    const auto& colours = bandColours();

    // Bypass starts at a parameter value of 0.5 and dims the spectrum to 35 percent; a missing
    // parameter counts as not bypassed.
    const auto* bypass = editor.eqProcessor.parameters.getRawParameterValue (oveq::ids::eqBypass);
    const float dim = bypass != nullptr && bypass->load() >= 0.5f ? 0.35f : 1.0f;

    // Output spectrum.
    if (spectrumDb.size() >= 2)
    {
        g.setColour (colours[8].withAlpha (0.16f * dim));
        g.fillPath (area);
        g.setColour (colours[8].withAlpha (0.28f * dim));
        g.fillPath (line);
    }

    curves.draw (g, getLocalBounds(), stateKey);
}

// Builds the spectrum's shapes for columns first to last, both included. The callers here pass the
// whole range; a part starts and ends at its own columns instead of the plot's corners.
void Graph::makeSpectrumPaths (size_t first, size_t last, juce::Path& area,
                               juce::Path& line) const
{
    area.clear();
    line.clear();
    // Fewer than two columns have no width to spread over and would make spectrumPoint divide by
    // zero, so both paths stay empty.
    const auto n = spectrumDb.size();
    if (n < 2)
        return;
    const auto plot = plotArea();
    // The area from the bottom edge under the first column to the bottom edge under the last;
    // the line as drawn, from the bottom corner when it starts the spectrum.
    const auto at = [&] (size_t i) { return spectrumPoint (plot, i, n, spectrumDb[i]); };
    const float bottom = plot.getBottom();
    area.startNewSubPath (first == 0 ? plot.getX() : at (first).x, bottom);
    for (size_t i = first; i <= last; ++i)
        area.lineTo (at (i));
    area.lineTo (last == n - 1 ? plot.getRight() : at (last).x, bottom);
    juce::Path open;
    if (first == 0)
        open.startNewSubPath (plot.getX(), bottom);
    else
        open.startNewSubPath (at (first));
    // A part that starts later has already begun at its first point, so the loop goes on with the
    // next one.
    for (size_t i = first == 0 ? 0 : first + 1; i <= last; ++i)
        open.lineTo (at (i));
    if (last == n - 1)
        open.lineTo (plot.getRight(), bottom);
    // What strokePath fills.
    juce::PathStrokeType (1.0f).createStrokedPath (line, open);
}

void Graph::paintCurves (juce::Graphics& g)
{
    const auto& palette = *ov::ui::activePalette;
    const auto& colours = bandColours();
    g.setFont (ov::ui::monoFont (9.5f));

    const auto& tree = editor.eqProcessor.parameters;
    // A parameter that does not exist reads as 0, which turns the flags below off.
    const auto raw = [&tree] (const char* id)
    {
        const auto* v = tree.getRawParameterValue (id);
        return v != nullptr ? v->load() : 0.0f;
    };
    const bool bypassed = raw (oveq::ids::eqBypass) >= 0.5f;
    const float dim = bypassed ? 0.35f : 1.0f;
    const auto plot = plotArea();

    auto context = makeContext();
    const float zeroY = gainToY (0.0);

    // KickPocket's dip and its present ducking: the digital band-pass form in every phase.
    const bool kickPocket = raw (oveq::ids::kpEnabled) >= 0.5f;
    juce::Point<float> kickNode;
    if (kickPocket)
    {
        oveq::BandParams kp;
        kp.filterType = oveq::bellType;
        kp.freqHz = raw (oveq::ids::kpFreqHz);
        kp.q = raw (oveq::ids::kpQ);
        // Together with the bell type, this flag selects the band-pass branch of
        // digitalBandResponse, which makes the dip exactly as deep as its gain at the centre.
        kp.dynamic = true;
        kp.active = true;
        const double depth = raw (oveq::ids::kpDepthDb);
        const double rate = context.sampleRate;
        // The returned function refers to kp and does not copy it, so it must be used within this
        // block.
        const auto dip = [&kp, rate] (double gain)
        {
            return [&kp, rate, gain] (double f)
            {
                double re = 1.0, im = 0.0;
                digitalBandResponse (kp, rate, f, gain, re, im);
                return Graph::powerDb (re, im);
            };
        };
        g.setColour (colours[9].withAlpha (0.5f * dim));
        g.fillPath (dashed (traceResponse (dip (depth)), 1.2f, 4.0f));

        // Both values are held at or below 0, and the larger wins, so the ducking is not drawn
        // deeper than the set depth. With a depth of -6, a ducking of -9 shows -6 and one of -2
        // shows -2.
        const double shown =
            std::max (std::min (depth, 0.0), std::min ((double) editor.kickPocketDucking(), 0.0));
        if (shown < -0.05)
        {
            const auto duck = traceResponse (dip (shown));
            g.setColour (colours[9].withAlpha (0.3f * dim));
            g.fillPath (closedToZero (duck, plot, zeroY));
            g.setColour (colours[9].withAlpha (0.9f * dim));
            g.strokePath (duck, juce::PathStrokeType (1.4f));
        }
        // The node sits at the set depth and not at the present ducking. It is drawn after the
        // curves and band nodes, so it stays on top.
        kickNode = {frequencyToX (kp.freqHz), gainToY (depth)};
    }

    {
        juce::Graphics::ScopedSaveState saved (g);
        // Keeps strokes and fills inside the plot. The clip ends with this block, so the nodes
        // drawn afterwards can overlap the edge whole.
        g.reduceClipRegion (plot.toNearestInt());

        for (int b = 1; b <= oveq::kNumBands; ++b)
        {
            const auto& band = context.bands[b - 1];
            if (!band.active)
                continue;
            const auto colour = colours[(size_t) (b - 1)];
            const bool selected = b == editor.selectedBand;
            // Where the band is now: its set gain plus the momentary change. The set gain of +3 dB
            // with a change of -2 dB gives +1 dB.
            const double present = band.dynamic
                                       ? band.gainDb + editor.bandDynamicGain (b - 1).dynamicGainDb
                                       : band.gainDb;
            const auto staticDb = [&context, &band] (double f)
            { return bandResponseDb (context, band, band.gainDb, f); };

            // Traced once and used for the faint fill here and for the selected band's stroke
            // below.
            const auto curve = traceResponse (staticDb);
            g.setColour (colour.withAlpha ((selected ? 0.2f : 0.09f) * dim));
            g.fillPath (closedToZero (curve, plot, zeroY));

            // Fills the gap between the present curve and the set one. Differences up to 0.05 dB
            // are passed over, as they would hardly show.
            if (band.dynamic && std::abs (present - band.gainDb) > 0.05)
            {
                auto region =
                    traceResponse ([&context, &band, present] (double f)
                                   { return bandResponseDb (context, band, present, f); });
                // The way back along the set curve, in steps of about 2 px: a plot 742 wide has
                // 371.
                const int steps = std::max ((int) plot.getWidth() / 2, 2);
                // Counts down because the present curve ended on the right; walking left again
                // makes one closed outline that does not cross itself from edge to edge.
                for (int n = steps; n >= 0; --n)
                {
                    const float x = plot.getX() + (float) n * plot.getWidth() / (float) steps;
                    region.lineTo (x, gainToY (staticDb (xToFrequency (x))));
                }
                region.closeSubPath();
                g.setColour (colour.withAlpha (0.38f * dim));
                g.fillPath (region);
            }

            if (band.dynamic)
            {
                // The furthest gain the band can move to, drawn dashed. A set gain of +3 dB with a
                // range of -6 dB reaches -3 dB.
                const double reach = band.gainDb + band.rangeDb;
                g.setColour (colour.withAlpha (0.7f * dim));
                g.fillPath (
                    dashed (traceResponse ([&context, &band, reach] (double f)
                                           { return bandResponseDb (context, band, reach, f); }),
                            1.0f, 3.0f));
            }

            if (selected)
            {
                g.setColour (colour.withAlpha (0.95f * dim));
                g.strokePath (curve, juce::PathStrokeType (1.6f));
            }
        }

        const auto total =
            traceResponse ([&context] (double f) { return totalResponseDb (context, f); });
        const auto summed = palette.accentBright;
        // The summed curve is stroked twice, a wide faint pass first as a glow and the narrow
        // bright one over it.
        g.setColour (summed.withAlpha (0.22f * dim));
        g.strokePath (total, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
        g.setColour (summed.withAlpha (dim));
        g.strokePath (total, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
    }

    paintNodes (g, dim);

    if (kickPocket)
    {
        const auto box = juce::Rectangle<float> (21.0f, 21.0f).withCentre (kickNode);
        g.setColour (palette.shadow.withAlpha (0.45f));
        g.fillEllipse (box.translated (0.0f, 2.0f));
        g.setColour (colours[9].withMultipliedAlpha (dim));
        g.fillEllipse (box);
        g.setColour (palette.onAccent.withMultipliedAlpha (dim));
        g.setFont (ov::ui::sansFont (12.5f, true));
        g.drawText ("K", box, juce::Justification::centred, false);
        g.setColour (colours[9].withMultipliedAlpha (dim));
        g.setFont (ov::ui::monoFont (8.5f));
        g.drawText (
            "KICKPOCKET",
            juce::Rectangle<float> (kickNode.x - 34.0f, box.getBottom() + 2.0f, 68.0f, 10.0f),
            juce::Justification::centred, false);
    }

    paintCaption (g, bypassed);
}

void Graph::paintNodes (juce::Graphics& g, float dim) const
{
    const auto& palette = *ov::ui::activePalette;
    for (int band : editor.getBandsInUse())
    {
        const auto centre = nodePosition (band);
        const bool selected = band == editor.selectedBand;
        // Being selected outranks hovering and dragging, so a selected node does not change size
        // under the mouse.
        const float s =
            selected ? 26.0f : (band == hoveredBand || band == draggedBand ? 24.0f : 21.0f);
        const auto box = juce::Rectangle<float> (s, s).withCentre (centre);
        const auto colour = bandColour (band);
        const auto record = oveq::readBandParams (editor.eqProcessor.parameters, band);
        const auto number = juce::String (band);

        // Three looks: a filled dot for an active band, a paler one for a band that is switched on
        // but not active, and a hollow ring for one that is switched off.
        if (editor.isBandOn (band))
        {
            g.setColour (palette.shadow.withAlpha (0.45f));
            g.fillEllipse (box.translated (0.0f, 2.0f));
            g.setColour (
                (record.active ? colour : colour.withAlpha (0.45f)).withMultipliedAlpha (dim));
            g.fillEllipse (box);
            if (selected)
            {
                g.setColour (juce::Colours::white.withAlpha (0.95f * dim));
                g.drawEllipse (box.expanded (3.0f), 2.0f);
            }
            g.setColour (palette.onAccent.withMultipliedAlpha (dim));
            g.setFont (ov::ui::sansFont (12.5f, true));
            g.drawText (number, box, juce::Justification::centred, false);
            if (record.dynamic)
            {
                g.setColour (colour.withMultipliedAlpha (dim));
                g.setFont (ov::ui::monoFont (8.5f));
                g.drawText (
                    "DYN",
                    juce::Rectangle<float> (centre.x - 16.0f, box.getBottom() + 2.0f, 32.0f, 10.0f),
                    juce::Justification::centred, false);
            }
        }
        else
        {
            g.setColour (palette.well.withMultipliedAlpha (dim));
            g.fillEllipse (box);
            g.setColour (colour.withAlpha (0.55f * dim));
            g.drawEllipse (box.reduced (1.0f), 1.6f);
            if (selected)
            {
                g.setColour (juce::Colours::white.withAlpha (0.7f * dim));
                g.drawEllipse (box.expanded (3.0f), 1.5f);
            }
            // The number and the word below it keep whatever colour was set last: white when the
            // band is selected, otherwise the band's own.
            g.setFont (ov::ui::sansFont (12.0f, true));
            g.drawText (number, box, juce::Justification::centred, false);
            g.setFont (ov::ui::monoFont (8.5f));
            g.drawText (
                "BYPASSED",
                juce::Rectangle<float> (centre.x - 32.0f, box.getBottom() + 2.0f, 64.0f, 10.0f),
                juce::Justification::centred, false);
        }
    }
}

void Graph::paintCaption (juce::Graphics& g, bool bypassed)
{
    const auto b = getLocalBounds();
    const int x = b.getX() + 16, y = b.getY() + 8;
    const int h = std::min (std::max (b.getHeight() - 16, 0), 16);
    // The button's x is moved into the graph's coordinates by taking off the graph's own position.
    const int clearAllX = editor.clearAllButton.getX() - getX();
    // The text ends 10 px before the button or 16 px before the right edge, whichever comes first.
    // With the graph at 20, 800 wide, and the button at 700, that is min (670, 784) = 670, which
    // leaves 654 px from x = 16.
    const int right =
        std::min (clearAllX - 10, b.getX() + (b.getWidth() > 32 ? b.getWidth() - 16 : 16));
    // A button far to the left would make the width negative, so it stops at 0.
    const int w = std::max (right - x, 0);

    const int s = editor.selectedBand;
    juce::String tip;
    if (s > 0 && editor.isBandInUse (s))
    {
        const bool on = editor.isBandOn (s);
        g.setColour (bandColour (s).withAlpha (on ? 1.0f : 0.6f));
        g.setFont (ov::ui::monoFont (12.0f));
        g.drawText (editor.describeBand (s) + (on ? "" : "   (BYPASSED)"), x, y, w, h,
                    juce::Justification::centredLeft, true);
        tip = "Double-click the dot to edit the band; right-click it, or press Delete, to remove "
              "it. Double-click empty space to add a band.";
    }
    else if (editor.getBandsInUse().empty())
        tip = "Double-click anywhere to add a band.";
    else
        tip = "Click a dot to select a band, double-click it to edit; double-click empty space "
              "to add a band.";
    // This runs as part of drawing, so the tooltip is replaced only when its text really differs.
    if (getTooltip() != tip)
        setTooltip (tip);

    if (bypassed)
    {
        g.setColour (ov::ui::activePalette->amber);
        g.setFont (ov::ui::monoFont (11.0f).withExtraKerningFactor (0.12f));
        // Centred over the full width, independent of the button and of the band's description on
        // the left.
        g.drawText ("BYPASSED", b.getX() + 16, y, std::max (b.getWidth() - 32, 0), h,
                    juce::Justification::centred, false);
    }
}
