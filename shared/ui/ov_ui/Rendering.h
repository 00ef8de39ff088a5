#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ov::ui
{
/** Switches the component's window to JUCE's software renderer, so every host draws the editor
    the same way. Does nothing before the component has a window; call it from
    visibilityChanged and parentHierarchyChanged. Message thread only. */
void useSoftwareRenderer (juce::Component& component);

/** Draws an opaque image with its top left at (x, y), at full opacity, with the pixels JUCE's
    software renderer would give it. The renderer blends every pixel of an image, as it cannot
    know that it is opaque; drawing straight into an image at whole pixels through a clip made of
    rectangles, this copies the rows instead. Anywhere else (another renderer, a scale, a clip
    with soft edges) JUCE draws it. The image is RGB, or ARGB with every alpha at 255. */
void drawOpaqueImageAt (juce::Graphics& g, const juce::Image& image, int x, int y);

/** Premultiplied 8-bit ARGB pixels src over dst, n of them, as JUCE's software renderer blends
    them: each channel dst = src + dst x (256 - src alpha) / 256. */
void blendRowOver (juce::uint8* dst, const juce::uint8* src, int n);

/** Draws an ARGB image (premultiplied, as JUCE keeps them) over what g holds with its top left at
    (x, y), at full opacity, with the pixels JUCE's software renderer would give it: drawing into
    an image at whole pixels through a clip made of rectangles, the rows are blended in a loop of
    JUCE's arithmetic (four pixels at a time into 4-byte pixels) rather than through the
    renderer's edge-table fill. Anywhere else JUCE draws it. */
void blendImageAt (juce::Graphics& g, const juce::Image& image, int x, int y);

/** The format of the image g paints into when g is JUCE's software renderer painting into an RGB
    or ARGB image; RGB otherwise. An opaque image kept in it is drawn by drawOpaqueImageAt as
    copied rows, with no conversion. */
juce::Image::PixelFormat targetPixelFormat (juce::Graphics& g);

/** The dashes juce::Graphics::drawDashedLine fills for a 1-px line, of dash and gap lengths
    dashes[0] and dashes[1], as one path: filled at once, the same pixels as the dashes one by
    one. */
juce::Path dashedLinePath (juce::Line<float> line, const float* dashes);

/** Fills an edge table made in g's coordinates, moved across by dx pixels (to 1/256 of a pixel),
    where it lies within the area, in g's colour through g's clip, as fillPath fills the table it
    makes: a shape rasterised once can be filled again where it has moved. Returns false, filling
    nothing, unless g is JUCE's software renderer at whole pixels (a translation only). */
bool fillEdgeTable (juce::Graphics& g, const juce::EdgeTable& table, float dx,
                    juce::Rectangle<int> area);
} // namespace ov::ui
