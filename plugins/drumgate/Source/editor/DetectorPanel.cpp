// The detector history panel and the IN / OUT level meters.

#include "editor/PluginEditor.h"

#include <ov_ui/Rendering.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using Editor = OrvaneDrumGateAudioProcessorEditor;

juce::Colour entry (int n)
{
    return ov::ui::activePalette->entry (n);
}

const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

juce::String dbText (float value)
{
    return ov::ui::formatValue (value, {1, false, "dB"});
}

juce::Font kerned (juce::Font font, float kerning)
{
    return font.withExtraKerningFactor (kerning);
}
} // namespace

//==============================================================================
Editor::DetectorPanel::DetectorPanel (OrvaneDrumGateAudioProcessor& p)
    : processor (p)
{
    history.fill (-90.0f);
}

void Editor::DetectorPanel::push (float level, bool open)
{
    // The plot draws a level clamped to its scale: entries alike there draw alike.
    const auto shown = [] (float dB) { return std::clamp (dB, -80.0f, 0.0f); };
    const int newest = (writeIndex + historySize - 1) % historySize;
    const float dB = ovdg::gainToDb (level);
    const bool alike =
        shown (dB) == shown (history[(size_t) newest]) && open == openFlags[(size_t) newest];
    // A flat ring that takes one more alike entry draws what it drew.
    const bool unchanged = alike && alikeRun == historySize;
    alikeRun = alike ? std::min (alikeRun + 1, historySize) : 1;

    history[(size_t) writeIndex] = dB;
    openFlags[(size_t) writeIndex] = open;
    writeIndex = (writeIndex + 1) % historySize;
    ++pushes;
    if (!unchanged)
        repaint (plotArea().expanded (4, 3)); // the line's caps and the last shading overhang
}

void Editor::DetectorPanel::setStatus (const ovdg::LearnStatusText& newStatus)
{
    if (newStatus == status)
        return;
    status = newStatus;
    repaint (statusRow().expanded (0, 4)); // the text's box reaches 4 px above and below
}

void Editor::DetectorPanel::followThresholds()
{
    const float thr = processor.parameters.getRawParameterValue (ovdg::ids::threshold)->load();
    const float hyst = processor.parameters.getRawParameterValue (ovdg::ids::hysteresis)->load();
    if (thr == shownThreshold && hyst == shownHysteresis)
        return;
    shownThreshold = thr;
    shownHysteresis = hyst;
    repaint (titleRow());
    repaint (plotArea().expanded (4, 3));
}

juce::Rectangle<int> Editor::DetectorPanel::plotArea() const
{
    const int w = getWidth(), h = getHeight();
    return {38, 42, std::max (std::max (w - 32, 0) - 22, 0), std::max (h - 72, 60) - 22};
}

juce::Rectangle<int> Editor::DetectorPanel::titleRow() const
{
    const int h = getHeight();
    const int y0 = std::min (h, 14);
    return {16, y0, std::max (getWidth() - 32, 0), std::min (h - y0, 12)};
}

juce::Rectangle<int> Editor::DetectorPanel::statusRow() const
{
    const int h = getHeight();
    const int underTop = titleRow().getBottom();
    const int rowY =
        underTop + std::min (std::max (h - underTop - 12, 0), (h - 72 > 60) ? h - 58 : 74);
    return {16, rowY, std::max (getWidth() - 32, 0), std::min (std::max (h - rowY, 0), 20)};
}

Editor::DetectorPanel::StatusParts Editor::DetectorPanel::statusParts() const
{
    // Caption, a gap, a slot with the 120 x 6 track in its middle, a gap, then the words in a box
    // 4 px taller than the row at either end.
    const auto row = statusRow();
    const int captionW = std::min (row.getWidth(), 84);
    int rest = row.getWidth() - captionW;
    const int gap1 = std::min (rest, 12);
    rest -= gap1;
    const int slotX = row.getX() + captionW + gap1;
    const int slotW = std::min (rest, 120);
    rest -= slotW;
    const int gap2 = std::min (rest, 12);
    rest -= gap2;
    return {{(float) slotX + (float) (slotW - 120) / 2.0f,
             (float) row.getY() + (float) (row.getHeight() - 6) / 2.0f, 120.0f, 6.0f},
            {slotX + slotW + gap2, row.getY() - 4, rest, row.getHeight() + 8}};
}

float Editor::DetectorPanel::levelToY (float dB) const
{
    const auto plot = plotArea().toFloat();
    return plot.getY() - std::clamp (dB, -80.0f, 0.0f) / 80.0f * plot.getHeight();
}

juce::String Editor::DetectorPanel::timeLabel (double ticksAgo)
{
    // Nearest half second at 30 ticks a second.
    const double s = std::round (ticksAgo / 30.0 * 2.0) * 0.5;
    if (s <= 0.0)
        return "NOW";
    const auto number = s == std::floor (s) ? juce::String ((int) s) : ov::ui::formatValue (s, {1});
    return minus + number + " s";
}

std::pair<juce::String, juce::String> Editor::DetectorPanel::readouts (float threshold,
                                                                       float hysteresis)
{
    return {juce::String::charToString ((juce::juce_wchar) 0x2014) + " OPEN " + dbText (threshold),
            "- - CLOSE " + dbText (threshold - hysteresis)};
}

// What does not move: the card, the captions and scales, the empty progress track; the editor's
// backdrop at the rounded corners.
void Editor::DetectorPanel::paintFace (juce::Graphics& g)
{
    if (behind)
        ov::ui::paintParentBehindEdges (g, *this, 12, behind.paint);

    const auto plot = plotArea();
    const auto pf = plot.toFloat();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (entry (4));
    g.fillRoundedRectangle (bounds, 12.0f);
    g.setColour (entry (11).withAlpha (0.08f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 12.0f, 1.0f);

    const auto title = titleRow();
    g.setColour (entry (12));
    g.setFont (kerned (ov::ui::monoFont (10.0f), 0.12f));
    g.drawText ("DETECTOR", title, juce::Justification::centredLeft, false);

    // The dB scale beside the grid, and the time scale under it.
    g.setFont (ov::ui::monoFont (8.0f));
    for (int i = 0; i <= 4; ++i)
    {
        const float y = pf.getY() + (float) i * pf.getHeight() * 0.25f;
        const float labelY = i == 0 ? y - 1.0f : i == 4 ? y - 9.0f : y - 5.0f;
        g.drawText (i == 0 ? juce::String ("0") : minus + juce::String (i * 20),
                    juce::Rectangle<float> (pf.getX() - 22.0f, labelY, 18.0f, 10.0f),
                    juce::Justification::centredRight, false);
    }
    g.drawText ("dBFS", plot.getX() - 22, plot.getY() - 11, 30, 10,
                juce::Justification::centredLeft, false);

    const juce::Rectangle<int> timeRow (plot.getX(), plot.getBottom() + 2, plot.getWidth(), 10);
    g.drawText (timeLabel (historySize - 1), timeRow, juce::Justification::centredLeft, false);
    g.drawText (timeLabel ((historySize - 1) / 2.0), timeRow, juce::Justification::centred, false);
    g.drawText (timeLabel (0), timeRow, juce::Justification::centredRight, false);

    const auto row = statusRow();
    g.setFont (kerned (ov::ui::monoFont (10.0f), 0.12f));
    g.drawText ("AUTO LEARN", row.withWidth (std::min (row.getWidth(), 84)),
                juce::Justification::centredLeft, false);
    g.setColour (entry (34));
    g.fillRoundedRectangle (statusParts().track, 3.0f);
}

namespace
{
const juce::PathStrokeType detectorStroke (1.6f, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded);

// JUCE's software renderer at one pixel per unit, where kept pixels and tables are drawn.
bool atWholePixels (juce::Graphics& g)
{
    return ov::ui::fillEdgeTable (g, juce::EdgeTable (juce::Rectangle<int>()), 0.0f, {}) &&
           g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
}
} // namespace

void Editor::DetectorPanel::paintOpenShading (juce::Graphics& g)
{
    // The ticks the gate was open, oldest at the left: a rectangle each, overlapping its
    // neighbours by half a pixel. Blended rectangle by rectangle, each plot-high column is blended
    // again wherever they meet; the coverage they give is worked out once per pixel column here.
    const auto plot = plotArea();
    const auto pf = plot.toFloat();
    const float step = pf.getWidth() / (float) (historySize - 1);
    const auto tickArea = [&] (int i)
    {
        const float x = std::max (pf.getX() + (float) i * step - step / 2.0f, pf.getX());
        return juce::Rectangle<float> (x, pf.getY(), step + 0.5f, pf.getHeight());
    };
    if (!atWholePixels (g))
    {
        g.setColour (entry (13).withAlpha (0.1f));
        for (int i = 0; i < historySize; ++i)
            if (openFlags[(size_t) ((writeIndex + i) % historySize)])
                g.fillRect (tickArea (i));
        return;
    }

    const int firstColumn = plot.getX();
    std::vector<float> clear ((size_t) (plot.getWidth() + (int) std::ceil (step) + 4), 1.0f);
    bool any = false;
    for (int i = 0; i < historySize; ++i)
    {
        if (!openFlags[(size_t) ((writeIndex + i) % historySize)])
            continue;
        any = true;
        const float from = tickArea (i).getX(), to = tickArea (i).getRight();
        for (int c = (int) std::floor (from); (float) c < to; ++c)
        {
            const auto at = (size_t) (c - firstColumn);
            if (at >= clear.size())
                break;
            const float cover = std::min (to, (float) c + 1.0f) - std::max (from, (float) c);
            clear[at] *= 1.0f - 0.1f * std::clamp (cover, 0.0f, 1.0f);
        }
    }
    if (!any)
        return;

    // Within the plot the shading lies on the card's plain ground: the two make one opaque row,
    // copied down the plot. Columns past its right edge are blended.
    const auto ground = entry (4), shade = entry (13);
    const auto levelAt = [&clear] (int c)
    { return (juce::uint8) juce::roundToInt ((1.0f - clear[(size_t) c]) * 255.0f); };
    juce::Image row (ov::ui::targetPixelFormat (g), plot.getWidth(), 1, false,
                     juce::SoftwareImageType());
    for (int c = 0; c < plot.getWidth(); ++c)
    {
        auto pixel = ground.getPixelARGB(); // blended as the renderer blends a fill
        pixel.blend (shade.withAlpha (levelAt (c)).getPixelARGB());
        row.setPixelAt (c, 0, juce::Colour (pixel.getUnpremultiplied()));
    }
    for (int y = plot.getY(); y < plot.getBottom(); ++y)
        ov::ui::drawOpaqueImageAt (g, row, firstColumn, y);
    for (int c = plot.getWidth(); c < (int) clear.size(); ++c)
        if (const auto level = levelAt (c); level > 0)
        {
            g.setColour (shade.withAlpha (level));
            g.fillRect (firstColumn + c, plot.getY(), 1, plot.getHeight());
        }
}

juce::Path Editor::DetectorPanel::linePath (int first, int last) const
{
    const auto pf = plotArea().toFloat();
    const float step = pf.getWidth() / (float) (historySize - 1);
    juce::Path line;
    for (int j = first; j <= last; ++j)
    {
        const juce::Point<float> point (
            pf.getX() + (float) j * step,
            levelToY (history[(size_t) ((writeIndex + j) % historySize)]));
        if (j == first)
            line.startNewSubPath (point);
        else
            line.lineTo (point);
    }
    return line;
}

std::unique_ptr<juce::EdgeTable> Editor::DetectorPanel::rasteriseLine (int first, int last) const
{
    // What strokePath fills at one pixel per unit.
    juce::Path outline;
    detectorStroke.createStrokedPath (outline, linePath (first, last), {}, 1.0f);
    // Room either side for the table's bounds moving by whole pixels where it moves by less.
    return std::make_unique<juce::EdgeTable> (
        outline.getBounds().getSmallestIntegerContainer().expanded (2), outline,
        juce::AffineTransform());
}

void Editor::DetectorPanel::paintLineFromPath (juce::Graphics& g)
{
    g.strokePath (linePath (0, historySize - 1), detectorStroke);
}

void Editor::DetectorPanel::paintLine (juce::Graphics& g)
{
    if (!atWholePixels (g))
        return paintLineFromPath (g);

    // The line scrolls by a fraction of a pixel per tick. Rasterised once in chunks of ticks,
    // each chunk is filled again where it has moved, within the pixel columns between its first
    // tick and the next chunk's, where its margins make its shape the whole line's; the ends are
    // rasterised on each paint.
    const auto pf = plotArea().toFloat();
    const int C = lineChunkTicks, M = lineChunkMargin, last = historySize - 1;
    const auto P = pushes; // entry j is tick P + j
    const float step = pf.getWidth() / (float) (historySize - 1);
    const auto xOf = [&] (int j) { return pf.getX() + (float) j * step; };
    const auto pixelOf = [&] (int j) { return (int) std::floor (xOf (j)); };
    const std::int64_t firstChunk = (P + M + C - 1) / C;
    const std::int64_t lastChunk = (P + last - M) / C - 1;
    const int slots = historySize / C + 2;
    if ((int) lineChunks.size() != slots)
    {
        lineChunks.clear();
        lineChunks.resize ((size_t) slots);
    }

    constexpr int anywhere = 1 << 20;
    const auto fill = [&g] (const juce::EdgeTable& table, float dx, int fromX, int toX)
    {
        const auto rows = table.getMaximumBounds();
        ov::ui::fillEdgeTable (
            g, table, dx,
            juce::Rectangle<int>::leftTopRightBottom (fromX, rows.getY(), toX, rows.getBottom()));
    };
    if (firstChunk > lastChunk)
        return fill (*rasteriseLine (0, last), 0.0f, -anywhere, anywhere);

    const int kL = (int) (firstChunk * C - P), kR = (int) ((lastChunk + 1) * C - P);
    fill (*rasteriseLine (0, std::min (last, kL + M)), 0.0f, -anywhere, pixelOf (kL));
    for (auto n = firstChunk; n <= lastChunk; ++n)
    {
        auto& chunk = lineChunks[(size_t) (n % slots)];
        const int k0 = (int) (n * C - P);
        // The levels it was made of, margins included (a chunk is its ticks' values).
        decltype (chunk.levels) levels{};
        for (int j = 0; j < C + 2 * M + 1; ++j)
            levels[(size_t) j] = history[(size_t) ((writeIndex + k0 - M + j) % historySize)];
        if (chunk.first != n * C || chunk.plot != plotArea() || chunk.levels != levels ||
            chunk.table == nullptr)
        {
            chunk.first = n * C;
            chunk.plot = plotArea();
            chunk.levels = levels;
            chunk.builtX = xOf (k0);
            chunk.table = rasteriseLine (k0 - M, k0 + C + M);
        }
        // Moved to 1/256 of a pixel, which the table moves by exactly.
        const float dx = (float) juce::roundToInt ((xOf (k0) - chunk.builtX) * 256.0f) / 256.0f;
        fill (*chunk.table, dx, pixelOf (k0), pixelOf (k0 + C));
    }
    fill (*rasteriseLine (std::max (0, kR - M), last), 0.0f, pixelOf (kR), anywhere);
}

void Editor::DetectorPanel::paint (juce::Graphics& g)
{
    const auto plot = plotArea();
    const auto pf = plot.toFloat();

    face.setOpaque ((bool) behind);
    face.draw (g, getLocalBounds(), behind.currentKey());

    // The two threshold readouts at the title row's right end.
    const auto title = titleRow();
    const int x0 = title.getX(), rw = title.getWidth(), y0 = title.getY();
    const int rowH = title.getHeight();
    const float thr = processor.parameters.getRawParameterValue (ovdg::ids::threshold)->load();
    const float hyst = processor.parameters.getRawParameterValue (ovdg::ids::hysteresis)->load();
    const auto [openText, closeText] = readouts (thr, hyst);
    const auto readoutFont = ov::ui::monoFont (10.0f);
    g.setFont (readoutFont);
    const int closeW =
        std::min (rw, (int) std::ceil (readoutFont.getStringWidthFloat (closeText)) + 4);
    const int closeX = x0 + rw - closeW;
    g.setColour (entry (14));
    g.drawText (closeText, closeX, y0, closeW, rowH, juce::Justification::centredRight, false);
    const int openRight = closeX - 12;
    const int openW = std::clamp ((int) std::ceil (readoutFont.getStringWidthFloat (openText)) + 4,
                                  0, std::max (openRight - x0, 0));
    g.setColour (entry (18));
    g.drawText (openText, openRight - openW, y0, openW, rowH, juce::Justification::centredRight,
                false);

    paintOpenShading (g);

    // dB grid every 20 dB, over the shading.
    g.setColour (entry (11).withAlpha (0.06f));
    for (int i = 0; i <= 4; ++i)
    {
        const float y = pf.getY() + (float) i * pf.getHeight() * 0.25f;
        g.fillRect (juce::Rectangle<float> (pf.getX(), y, pf.getWidth(), 1.0f));
    }

    g.setColour (entry (30));
    paintLine (g);

    const float closeY = levelToY (thr - hyst);
    const float dashes[] = {5.0f, 4.0f};
    g.setColour (entry (14));
    // The dashes filled as one shape: drawDashedLine rasterises each on its own.
    g.fillPath (ov::ui::dashedLinePath ({pf.getX(), closeY, pf.getRight(), closeY}, dashes));
    g.setColour (entry (18));
    g.drawLine (pf.getX(), levelToY (thr), pf.getRight(), levelToY (thr), 1.5f);

    // Status row: the progress over its track and the learn's words.
    const auto parts = statusParts();
    if (status.progress > 0.0f)
    {
        g.setColour (ovdg::statusColour (status.barColour));
        g.fillRoundedRectangle (parts.track.withWidth (std::max (0.0f, status.progress * 120.0f)),
                                3.0f);
    }
    g.setColour (ovdg::statusColour (status.textColour));
    g.setFont (ov::ui::sansFont (12.0f, false));
    g.drawFittedText (status.detail, parts.text, juce::Justification::centredLeft, 2, 1.0f);
}

//==============================================================================
Editor::LevelMeter::LevelMeter (ov::ui::OrvaneLookAndFeel& lf)
    : lookAndFeel (&lf)
{
}

void Editor::LevelMeter::setLevels (float inPeak, float outPeak)
{
    // Up at once, down by at most the fall per tick.
    const auto follow = [] (float shown, float peak)
    { return std::max (shown - fallPerTick, std::clamp (ovdg::gainToDb (peak), -60.0f, 6.0f)); };
    const float newIn = follow (inDb, inPeak), newOut = follow (outDb, outPeak);
    if (newIn == inDb && newOut == outDb)
        return; // at the floor in silence, or held at the top
    inDb = newIn;
    outDb = newOut;
    repaint();
}

// The scale, the empty tracks and the captions, over the editor's backdrop.
void Editor::LevelMeter::paintFace (juce::Graphics& g)
{
    if (behind)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (-getPosition());
        behind.paint (g);
    }

    const int w = getWidth(), h = getHeight();
    const int s = std::min (w, 28);
    const int sx = w - s;
    const int m = w - s;

    const int top = 17;
    const int sh = std::max (std::max (h - 31, 0) - 4, 0);
    const int bottom = top + sh;
    g.setFont (ov::ui::monoFont (8.0f));
    for (int t : {0, -20, -40, -60})
    {
        const float frac = std::clamp ((float) (t + 60) / 60.0f, 0.0f, 1.0f);
        const float ty = (float) bottom - (float) sh * frac;
        g.setColour (lookAndFeel->colour (3));
        g.drawLine ((float) sx, ty, (float) sx + 3.0f, ty, 1.0f);
        const float labelY = t == 0 ? ty - 2.0f : t == -60 ? ty - 8.0f : ty - 5.0f;
        g.setColour (lookAndFeel->colour (2));
        g.drawText (t == 0 ? juce::String ("0") : minus + juce::String (-t),
                    juce::Rectangle<float> ((float) sx + 5.0f, labelY, (float) (s - 5), 10.0f),
                    juce::Justification::centredLeft, false);
    }
    g.drawText ("dBFS", sx + 2, h - std::min (h, 12), std::max (s - 2, 0), std::min (h, 12),
                juce::Justification::centredLeft, false);

    for (auto [column, label] : {std::pair{juce::Rectangle<int> (0, 0, m / 2, h), "IN"},
                                 {juce::Rectangle<int> (m / 2, 0, m - m / 2, h), "OUT"}})
    {
        const auto bar = barOf (column);
        g.setColour (entry (4));
        g.fillRoundedRectangle (bar.track, 3.0f);
        g.setColour (lookAndFeel->colour (6));
        g.setFont (kerned (ov::ui::monoFont (10.0f), 0.1f));
        g.drawText (label, bar.label, juce::Justification::centred, false);
    }
}

void Editor::LevelMeter::paint (juce::Graphics& g)
{
    face.setOpaque ((bool) behind);
    face.draw (g, getLocalBounds(), behind.currentKey());

    const int w = getWidth(), h = getHeight();
    const int m = w - std::min (w, 28);
    paintBar (g, {0, 0, m / 2, h}, inDb);
    paintBar (g, {m / 2, 0, m - m / 2, h}, outDb);
}

juce::String Editor::LevelMeter::valueText (float dB)
{
    if (dB > -59.99f)
        return ov::ui::formatValue (dB, {0}).trimEnd();
    return minus + juce::String::charToString ((juce::juce_wchar) 0x221e);
}

Editor::LevelMeter::Bar Editor::LevelMeter::barOf (juce::Rectangle<int> column)
{
    // Top to bottom: the value, a 4 px gap, the track, a 4 px gap, the label.
    const int bx = column.getX(), by = column.getY(), bw = column.getWidth(),
              bh = column.getHeight();
    const int labelH = std::min (bh, 12);
    const int gap1 = std::min (bh - labelH, 4);
    const int valueH = std::min (bh - labelH - gap1, 11);
    const int spare = bh - valueH - labelH - gap1;
    const int trackH = spare - std::min (spare, 4);
    return {{(float) (bx + (bw - 12) / 2), (float) (by + valueH + 4), 12.0f, (float) trackH},
            {bx, by, bw, valueH},
            {bx, by + bh - labelH, bw, labelH}};
}

void Editor::LevelMeter::paintBar (juce::Graphics& g, juce::Rectangle<int> column, float dB)
{
    const auto bar = barOf (column);
    const auto& track = bar.track;
    const float innerH = std::max (track.getHeight() - 4.0f, 0.0f);
    const float innerTop = track.getY() + 2.0f;
    const float innerBottom = innerTop + innerH;
    const float frac = std::clamp ((dB + 60.0f) / 60.0f, 0.0f, 1.0f);
    if (frac > 0.0f)
    {
        juce::ColourGradient fill (lookAndFeel->colour (7), 0.0f, innerBottom, entry (38), 0.0f,
                                   innerTop, false);
        fill.addColour (0.7, lookAndFeel->colour (7));
        fill.addColour (0.88, entry (18));
        g.setGradientFill (fill);
        g.fillRoundedRectangle (
            {track.getX() + 2.0f, innerBottom - innerH * frac, 8.0f, innerH * frac}, 2.0f);
    }

    g.setColour (lookAndFeel->colour (2));
    g.setFont (ov::ui::monoFont (9.0f));
    g.drawText (valueText (dB), bar.value, juce::Justification::centred, false);
}
