#pragma once

// The spectrum shapes have some 1700 points each: filled and outlined by the software renderer,
// most of a refresh goes on sorting each scan line's crossings. SpectrumLayer computes the same
// coverage as the renderer's edge table (the same crossings, the same per-run levels), sorted by
// pixel instead, blends the shapes into one premultiplied image in the renderer's arithmetic, and
// that image is drawn in one blit.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ovx
{

class SpectrumLayer
{
public:
    /** Starts a layer of this many device pixels, with no shapes. */
    void begin (int width, int height);

    /** Adds the path (up to four shapes in all) (non-zero winding; transform to the layer's device
       pixels) in the colour, covering each pixel as the software renderer's path fill does. */
    void fill (const juce::Path& path, const juce::AffineTransform& toLayer, juce::Colour colour);

    /** Adds a shape along a baseline: a line whose x never decreases, from a first point to a
        last one on the baseline, closed along it. Each pixel is covered by the exact area of
        the shape in it, which is what the renderer's edge table gives the path to within a
        level; the work goes with the rows each column spans, not with the line's points. Any
        other path is filled as fill() does. */
    void fillUnder (const juce::Path& path, const juce::AffineTransform& toLayer,
                    juce::Colour colour);

    /** Adds the outline of a shape along a baseline (as fillUnder() takes it), stroked this many
        device pixels wide: for every tenth of a pixel's column, the line's lowest and highest
        points there, widened by the round pen's reach from its neighbours, cover the rows they
        span. That is the stroke but for a level or so along its antialiased edges and a mitre's
        tip, and the work goes with the columns, not with the line's crossings. Any other path is
        stroked (mitred) and filled as fill() does. */
    void strokeUnder (const juce::Path& path, const juce::AffineTransform& toLayer,
                      juce::Colour colour, float lineWidth);

    /** fillUnder() and strokeUnder() for a shape given as its points in the layer's device
        pixels (the path's points in order, without its closing): the same cover, with no path
        to make and read. False, adding nothing, where the points are no line along a baseline
        (or the width is out of strokeUnder()'s range): then the path versions draw it. */
    bool fillUnder (const std::vector<juce::Point<float>>& shape, juce::Colour colour);
    bool strokeUnder (const std::vector<juce::Point<float>>& shape, juce::Colour colour,
                      float lineWidth);

    /** fillUnder() of the points with each column's cover laid as one edge: the rows below the
        shape's mean height in the column whole, the row of that height covered by its share,
        none above. The column holds the same area of the shape, and the work goes with the
        points and columns, not with the rows the line crosses. False, adding nothing, where the
        points are no line along a baseline. */
    bool fillUnderColumns (const std::vector<juce::Point<float>>& shape, juce::Colour colour);

    /** Blends the shapes added since begin(), one over the other, into the layer. */
    const juce::Image& finish();

    /** The layer as last finished. */
    const juce::Image& image() const { return layer; }

    /** The shapes added since begin(), and each one's cover of the layer's pixels (0 ... 255,
        row after row), as finish() blends them. */
    size_t shapeCount() const { return used; }
    const juce::uint8* levels (size_t shape) const { return shapes[shape].levels.data(); }
    int layerWidth() const { return width; }
    int layerHeight() const { return height; }

private:
    struct Crossing
    {
        int x, level;
    };

    /** One row's crossings in order of x. */
    void sortRow (Crossing* items, int count);
    /** The winding rule and the run levels as juce::EdgeTable applies them, into a row. */
    void levelRow (const Crossing* items, int count, juce::uint8* row);
    std::vector<juce::uint8>& addShape (juce::Colour);
    static bool alongBaseline (const std::vector<juce::Point<float>>&);
    /** fillUnder() and strokeUnder() of the line in points. */
    void fillUnderPoints (juce::Colour);
    void strokeUnderPoints (juce::Colour, float lineWidth);
    /** The shape's points in device pixels if it is a line along a baseline, else false. */
    bool pointsAlongBaseline (const juce::Path&, const juce::AffineTransform&);
    /** Writes each column's whole rows, from solidFrom to the bottom row, at solidLevel. */
    void fillSolidRows (std::vector<juce::uint8>& levels, int bottomRow);
    /** Covers the round pen's sweep along a line whose x never decreases into the levels. */
    void strokeLine (const juce::Point<float>* line, size_t count, float halfWidth,
                     std::vector<juce::uint8>& levels);

    struct Shape
    {
        std::vector<juce::uint8> levels; // coverage of each pixel, row after row
        juce::PixelARGB source;
    };
    std::vector<Shape> shapes;
    size_t used = 0;

    int width = 0, height = 0;
    juce::Image layer;
    std::vector<int> rows;           // the row of each crossing, as generated
    std::vector<Crossing> crossings; // as generated
    std::vector<Crossing> sorted;    // grouped by row
    std::vector<int> rowStarts;      // first crossing of each row in sorted
    std::vector<int> runBounds;      // one row's sorted runs
    std::vector<int> pixelEnds;      // one row's counting sort
    std::vector<Crossing> scratch;   // one row's merges
    std::vector<Crossing> runs;      // one row's levels after the winding rule
    std::vector<juce::Point<float>> points;
    std::vector<float> partial, fullFrom;       // one column's area per row, and where it is whole
    std::vector<float> columnArea, columnWidth; // the shape's area in each column, and its width
    std::vector<int> solidFrom;               // the first whole row of each column, to the baseline
    std::vector<juce::uint8> solidLevel;      // and its level
    std::vector<int> solidStarts, solidOrder; // the columns by their first whole row
    std::vector<juce::uint8> solidMask;       // the columns whole in the row being written
    std::vector<float> lineLow, lineHigh;     // the line's extent in each sub-column
    std::vector<float> mitreLow, mitreHigh;   // the mitres' extent in each sub-column
    std::vector<float> reach;           // the pen's reach up and down at each sub-column's offset
    std::vector<float> penLow, penHigh; // the line's extent widened by the pen, per sub-column
    // The cover of the baseline that closes an outline, kept for its ends, pen and layer size.
    struct Cover
    {
        int index;
        int level;
    };
    std::vector<Cover> baseCover;
    juce::Point<float> baseFrom, baseTo;
    float baseHalfWidth = 0.0f;
    int baseWidth = 0, baseHeight = 0;
    bool baseValid = false;
};

} // namespace ovx
