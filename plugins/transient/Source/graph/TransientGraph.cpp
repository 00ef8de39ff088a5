#include "graph/TransientGraph.h"

#include <ov_ui/Sight.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ov::ui::graph
{

TransientGraph::TransientGraph (GraphModel& m, std::function<void()> hook)
    : model (m)
    , refreshHook (std::move (hook))
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
    setTitle ("Transient graph");
    setDescription ("Input, output and applied gain over time. In Freeze: + and - zoom, the "
                    "arrow keys pan, 0 shows the whole capture.");
    startTimer (33);
}

TransientGraph::~TransientGraph()
{
    stopTimer();
}

//==============================================================================
bool TransientGraph::inFreezeWithPicture() const noexcept
{
    return model.viewMode == viewFreeze && model.freezeShot.hasFrames &&
           model.freezeShot.start < model.freezeShot.end;
}

void TransientGraph::setView (int newView)
{
    if (newView != model.viewMode)
    {
        if (newView == viewFreeze)
        {
            // From TRIGGER the shown hit is frozen; from SCROLL what scrolls by now.
            model.freezeShot =
                model.viewMode == viewTrigger ? model.triggerShot : model.takeFreezeSnapshot();
            model.freezeViewStart = model.freezeShot.start;
            model.freezeViewEnd = model.freezeShot.end;
        }
        else if (newView == viewTrigger)
        {
            model.armTrigger();
        }
        else if (newView == viewScroll)
        {
            model.triggerState = triggerIdle;
        }
        model.viewMode = newView;
    }
    rebuild();
}

void TransientGraph::setRepeat (bool on)
{
    const bool busy = model.triggerState == triggerArmed || model.triggerState == triggerHold;
    if (model.repeat && !on && model.triggerShot.hasFrames && busy)
        model.triggerState = triggerIdle; // the shown hit stays
    else if (!model.repeat && on && model.viewMode == viewTrigger &&
             model.triggerState == triggerIdle)
        model.armTrigger();
    model.repeat = on;
    rebuild();
}

void TransientGraph::zoom (int anchorX, double factor)
{
    const auto& v = model.view;
    const int col = anchorX - wavePlot.getX();
    auto anchor = col >= 0 && (std::uint64_t) col < v.numColumns()
                      ? v.columnToSample ((std::uint64_t) col)
                      : (v.start + v.end) / 2;

    if (inFreezeWithPicture() && std::isfinite (factor) && factor > 0.0)
    {
        const auto ps = model.freezeShot.start, pe = model.freezeShot.end;
        const auto cur = model.freezeViewEnd - model.freezeViewStart;
        auto len = (std::uint64_t) std::max (1.0, std::round ((double) cur / factor));
        len = len > pe - ps ? pe - ps : std::max (len, model.minViewLength());
        anchor = std::clamp (anchor, model.freezeViewStart, model.freezeViewEnd);
        // The anchor keeps its relative place in the view.
        const auto offset =
            cur == 0 ? 0
                     : (std::uint64_t) std::llround ((double) (anchor - model.freezeViewStart) /
                                                     (double) cur * (double) len);
        model.setFreezeView (anchor < ps + offset ? ps : anchor - offset, len);
    }
    rebuild();
    if (onChanged)
        onChanged();
}

void TransientGraph::pan (double fraction)
{
    const auto& v = model.view;
    const auto delta =
        (std::int64_t) std::llround ((double) (std::int64_t) (v.end - v.start) * fraction);
    if (model.viewMode == viewFreeze && model.freezeShot.start < model.freezeShot.end)
    {
        const auto moved = (std::int64_t) model.freezeViewStart + delta;
        const auto start = std::max ((std::int64_t) model.freezeShot.start, moved);
        model.setFreezeView ((std::uint64_t) start, model.freezeViewEnd - model.freezeViewStart);
    }
    rebuild();
    if (onChanged)
        onChanged();
}

void TransientGraph::fitAll()
{
    model.freezeViewStart = model.freezeShot.start;
    model.freezeViewEnd = model.freezeShot.end;
    rebuild();
    if (onChanged)
        onChanged();
}

void TransientGraph::rebuild()
{
    if (refreshHook)
        refreshHook();
    model.view = model.buildView (std::max (1, wavePlot.getWidth()));
    viewFace = viewFaceKey();
    // What changed is repainted: the plots' card (and a hover box reaching past it) or the
    // statistics' values, each on its own; all of it when the face changed.
    rebuiltHover = hoverBox();
    rebuiltHoverX = hoverX;
    const auto& hoverNow = rebuiltHover;
    const auto faceNow = faceKey(), plots = plotsKey (hoverNow), stats = statsKey();
    const auto hover = hoverNow.box.getSmallestIntegerContainer();
    if (faceNow != askedFace)
        repaint();
    if (plots != askedPlots)
        repaint (plotRows().getUnion (hover).getUnion (askedHover));
    if (stats != askedStats)
        repaint (statsPanel);
    askedFace = faceNow;
    askedPlots = plots;
    askedStats = stats;
    askedHover = hover;
}

juce::Rectangle<int> TransientGraph::plotRows() const
{
    // All that is drawn over the face but the hover box lies in the plots' rows, and the gain
    // line's mitred corners up to 8 rows below them when it is pinned to the plot's bottom;
    // above them is the header. Across, it lies over the plots, but for an off-scale triangle
    // reaching 4 px past their edges and a group count starting at a marker near the right edge;
    // the axis labels right of them stay.
    const auto rows =
        plotArea.withTop (wavePlot.getY())
            .withBottom (std::min (plotArea.getBottom(),
                                   std::max (wavePlot.getY(), gainPlot.getBottom() + 8)));
    return rows.withLeft (std::max (rows.getX(), wavePlot.getX() - 4))
        .withRight (std::min (rows.getRight(), wavePlot.getRight() + 32));
}

std::uint64_t TransientGraph::faceKey() const
{
    ov::ui::KeyHash key;
    key.add (behind.currentKey()).add (hasKeyboardFocus (false)).add (showStatsPanel);
    key.add (plotArea).add (statsPanel).add (wavePlot).add (gainPlot);
    return key.add (viewFace).value();
}

std::uint64_t TransientGraph::viewFaceKey() const
{
    ov::ui::KeyHash key;
    key.add (headerText()).add (model.view.amplitudeScale).add (model.view.gainRangeDb);
    for (const auto& t : timeAxisTicks())
        key.add (t.x).add (t.label);
    return key.value();
}

std::uint64_t TransientGraph::statsKey() const
{
    // The texts, not the values: most changes of a maximum leave its
    // hundredth of a dB as it was.
    const auto values = statsValues();
    ov::ui::KeyHash key;
    return key.add (values.boost).add (values.cut).add (values.peak).add (values.over).value();
}

std::uint64_t TransientGraph::plotsKey (const HoverBox& hover) const
{
    const auto& v = model.view;
    ov::ui::KeyHash key;
    key.add (v.empty).add (v.mode).add (statusText());
    if (!v.empty)
    {
        // What painting reads of each column; its sample positions only reach the hover text.
        for (const auto& c : v.columns)
            key.add (c.hasData)
                .add (c.inMin)
                .add (c.inMax)
                .add (c.outMin)
                .add (c.outMax)
                .add (c.gainMin)
                .add (c.gainMax)
                .add (c.gainMean)
                .add ((int) c.offScale);
        for (const auto& e : v.events)
            key.add ((int) std::floor (e.column))
                .add ((int) e.kind)
                .add (e.lowConfidence)
                .add (e.count);
        if (v.end > v.start)
            for (auto b : v.streamBreaks)
                key.add ((int) std::floor ((double) v.columns.size() *
                                           (double) (std::int64_t) (b - v.start) /
                                           (double) (v.end - v.start)));
    }
    key.add (hoverX);
    for (const auto& line : hover.lines)
        key.add (line);
    return key.value();
}

//==============================================================================
int TransientGraph::amplitudeToY (float value) const noexcept
{
    const float scale = model.view.amplitudeScale > 0.0f ? model.view.amplitudeScale : 1.0f;
    // A non-finite input sample (the dry row keeps what the host sent) draws at 0.
    const double v = std::isnan (value) ? 0.0 : std::clamp ((double) (value / scale), -1.0, 1.0);
    const int h = wavePlot.getHeight();
    const int half = h / 2;
    const int y = (int) std::floor ((double) (wavePlot.getY() + half) - (half - 1) * v + 0.5);
    return std::clamp (y, wavePlot.getY(), wavePlot.getY() + std::max (h - 1, 0));
}

float TransientGraph::gainToY (float dB) const noexcept
{
    const float range = model.view.gainRangeDb > 0.0f ? model.view.gainRangeDb : 12.0f;
    const float v = std::isnan (dB) ? 0.0f : std::clamp (dB / range, -1.0f, 1.0f);
    const int half = gainPlot.getHeight() / 2;
    return (float) (gainPlot.getY() + half) - (float) (half - 2) * v;
}

int TransientGraph::gainRow (float dB) const noexcept
{
    const int y = (int) std::floor (gainToY (dB) + 0.5f);
    return std::clamp (y, gainPlot.getY(),
                       gainPlot.getY() + std::max (gainPlot.getHeight() - 1, 0));
}

juce::String TransientGraph::hoverText (int x) const
{
    const int column = x - wavePlot.getX();
    auto text = juce::String (model.describeColumn (column));
    if (text.isEmpty())
        return text;
    for (const auto& e : model.view.events)
    {
        if (std::abs (e.column - (double) column) > 3.0)
            continue;
        char tail[128];
        std::snprintf (tail, sizeof (tail), " (%+.3f ms), detector %.1f dBFS%s",
                       model.view.sampleToMs (e.firstSample), (double) e.level,
                       e.lowConfidence ? ", low confidence" : "");
        text << "\n"
             << (e.kind == GraphEvent::attack ? "attack detected" : "sustain weighting begins")
             << " @ sample " << juce::String ((juce::uint64) e.firstSample) << tail;
        if (e.count >= 2)
            text << " (" << e.count << " grouped)";
    }
    return text;
}

//==============================================================================
void TransientGraph::resized()
{
    const int w0 = getWidth(), h = getHeight();
    int w = w0;
    if (showStatsPanel)
    {
        const int panelW = std::min (w0, 118);
        statsPanel = {w0 - panelW, 0, panelW, h};
        w = w0 - panelW;
        w -= std::min (w, 10);
    }
    else
    {
        statsPanel = {};
    }
    plotArea = {0, 0, w, h};
    const int iw = w >= 21 ? w - 20 : 0;
    const int ih = h >= 17 ? h - 16 : 0;
    const int hh = std::min (ih, 14);
    header = {10, 8, iw, hh};
    const int plotW = iw - std::min (iw, 40); // axis labels at the right
    const int gap1 = std::min (ih - hh, 4);
    const int rest = ih - hh - gap1;
    // Not below 0: a graph too small for its margins has empty plots, not inverted ones.
    const int waveH = std::max (0, std::min (rest, (2 * rest - 28) / 3));
    const int gap2 = std::min (rest - waveH, 14);
    wavePlot = {10, 8 + hh + gap1, plotW, waveH};
    gainPlot = {10, 8 + hh + gap1 + waveH + gap2, plotW, rest - waveH - gap2};
    rebuild();
}

void TransientGraph::mouseMove (const juce::MouseEvent& e)
{
    hoverX = e.x;
    repaint();
}

void TransientGraph::mouseExit (const juce::MouseEvent&)
{
    hoverX = -1;
    repaint();
}

void TransientGraph::mouseDown (const juce::MouseEvent& e)
{
    dragAnchorX = e.x;
    dragAnchorViewStart = model.freezeViewStart;
    // Only a component on screen can take the focus (JUCE asserts otherwise).
    if (inFreezeWithPicture() && isShowing())
        grabKeyboardFocus();
}

void TransientGraph::mouseDrag (const juce::MouseEvent& e)
{
    const auto& v = model.view;
    if (!inFreezeWithPicture() || v.columns.empty())
        return;
    hoverX = e.x;
    // Dragging right shows earlier samples.
    const double perColumn = (double) (v.end - v.start) / (double) v.numColumns();
    const auto shift = (std::int64_t) std::llround ((double) (e.x - dragAnchorX) * perColumn);
    const auto start = std::max<std::int64_t> (0, (std::int64_t) dragAnchorViewStart - shift);
    model.setFreezeView ((std::uint64_t) start, model.freezeViewEnd - model.freezeViewStart);
    rebuild();
    if (onChanged)
        onChanged();
}

void TransientGraph::mouseDoubleClick (const juce::MouseEvent&)
{
    if (inFreezeWithPicture())
        fitAll();
}

void TransientGraph::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    const float delta = std::abs (w.deltaY) >= std::abs (w.deltaX) ? w.deltaY : -w.deltaX;
    if (inFreezeWithPicture() && delta != 0.0f)
        zoom (e.x, std::pow (2.0, std::clamp (4.0 * (double) delta, -1.0, 1.0)));
    else
        juce::Component::mouseWheelMove (e, w); // on to the parent
}

bool TransientGraph::keyPressed (const juce::KeyPress& key)
{
    if (!inFreezeWithPicture())
        return false;
    // Synthesised key presses may carry the character only as their key code.
    const auto c = key.getTextCharacter() != 0 ? key.getTextCharacter()
                                               : (juce::juce_wchar) key.getKeyCode();
    if (c == '+' || c == '=')
        zoom (-1, 2.0);
    else if (c == '-' || c == '_')
        zoom (-1, 0.5);
    else if (c == '0')
        fitAll();
    else if (key.isKeyCode (juce::KeyPress::leftKey))
        pan (-0.25);
    else if (key.isKeyCode (juce::KeyPress::rightKey))
        pan (0.25);
    else
        return false;
    return true;
}

void TransientGraph::timerCallback()
{
    // Nothing is summarised off a window, nor while the graph, a parent or its window cannot be
    // seen.
    if (getPeer() != nullptr && ov::ui::canBeSeenOrSlow (*this, *this))
        rebuild();
}

} // namespace ov::ui::graph
