// What the editor's refresh repaints, and that repainting only that keeps the picture the user saw.

#include "EditorTestSupport.h"

#include <ov_test_kept_picture.h>

namespace
{
using ovx::DistortionEditor;

/** The editor on a processor prepared as a host prepares it, in a window that keeps its
    picture. */
struct RefreshedDistortion
{
    RefreshedDistortion()
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<DistortionEditor*> (processor.createEditorIfNeeded()));
        window = std::make_unique<ov::testing::KeptPictureWindow> (*editor);
    }

    ~RefreshedDistortion()
    {
        window.reset();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        processor.releaseResources();
    }

    /** The output meter falls and holds by the wall clock: for a picture or a tick that does not
        depend on how fast the test ran, it is put in a state of its own. */
    void setMeter (float level, float hold)
    {
        editor->outMeter.level = level;
        editor->outMeter.hold = hold;
        editor->outMeter.holdSeconds = 0.0;
        editor->outMeter.repaint();
    }

    ovx::DistortionProcessor processor;
    std::unique_ptr<DistortionEditor> editor;
    std::unique_ptr<ov::testing::KeptPictureWindow> window;
};
} // namespace

// With neon on, after a second of a fixed signal repainted only where the editor asked, the window
// shows what the editor paints whole, and that is what the editor showed before its refresh was
// made cheaper (a half-size reference picture, committed).
TEST (DistortionEditorRefresh, NeonWindowAfterASecondIsTheReferencePicture)
{
    ASSERT_TRUE (ov::ui::glowEnabled); // no appearance file: neon on
    RefreshedDistortion r;
    r.window->play (&r.processor, 1.0);
    r.setMeter (-12.0f, -6.0f);
    r.window->paintDirty();

    EXPECT_EQ (ov::testing::pixelsDiffering (r.window->picture, r.window->paintedWhole(), 3), 0);
    const auto d = ov::testing::comparePicture (
        r.window->picture, juce::File (OV_TEST_SOURCE_DIR).getChildFile ("tests/pictures"),
        "distortion_neon", juce::File (OV_BUILD_DIR).getChildFile ("screenshots"), 2);
    EXPECT_TRUE (d.haveReference);
    EXPECT_EQ (d.pixelsOver, 0) << "largest difference " << d.largest;
}

// Once silence has come through and the spectra have fallen to its floor, a tick of every timer
// marks nothing for repainting: no spectrum without new data, no meter at the same value.
TEST (DistortionEditorRefresh, TickWithNothingNewMarksNothingDirty)
{
    RefreshedDistortion r;
    ovx::testing::setPlain (r.processor.parameters, ovx::ids::quality, 0.0f); // STANDARD: quicker
    r.window->play (&r.processor, 1.0);
    r.window->silent = true;
    r.window->play (&r.processor, 3.0); // the spectra fall a quarter of the way a tick, to a stop
    r.setMeter (-180.0f, -180.0f);      // where silence leaves it
    r.window->paintDirty();

    EXPECT_GT (ov::testing::tickTimers (r.window->host), 0);
    const auto dirty = r.window->host.takeDirty();
    EXPECT_TRUE (dirty.isEmpty()) << dirty.getBounds().toString();
}

// Whatever changes, repainting only what the editor marks keeps the window as the editor paints
// it whole: another mode, TONE and LOW CUT moved, the I/O popup opened and closed.
TEST (DistortionEditorRefresh, AfterEachChangeTheWindowShowsTheEditorPaintedWhole)
{
    RefreshedDistortion r;
    r.window->play (&r.processor, 1.0);
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"mode", [&] { ovx::testing::setPlain (r.processor.parameters, ovx::ids::mode, 2.0f); }},
        {"tone", [&] { ovx::testing::setPlain (r.processor.parameters, ovx::ids::tone, 80.0f); }},
        {"low cut",
         [&] { ovx::testing::setPlain (r.processor.parameters, ovx::ids::lowCut, 150.0f); }},
        {"popup open", [&] { r.editor->setIoPopupOpen (true); }},
        {"popup closed", [&] { r.editor->setIoPopupOpen (false); }},
    };
    for (const auto& [name, change] : changes)
    {
        change();
        r.window->play (&r.processor, 0.2);
        r.setMeter (-12.0f, -6.0f);
        r.window->paintDirty();
        EXPECT_EQ (ov::testing::pixelsDiffering (r.window->picture, r.window->paintedWhole(), 3), 0)
            << name;
    }
}

// A refresh repaints the plot only from a little above the higher of the spectra last drawn and
// the new ones: after silence a quiet tone repaints the lower part alone, a loud one all of it, and
// the fall after it all it spans; the display kept from those repaints is the display painted
// whole.
TEST (DistortionEditorRefresh, SpectraRepaintFromTheirHighestPointDown)
{
    ovx::ToneResponse tone;
    tone.setSize (536, 344);
    ov::testing::KeptPictureWindow window (tone);
    const auto plot = tone.plotArea();
    const auto push = [&tone] (float amplitude)
    {
        std::vector<float> x ((size_t) ovx::ToneResponse::fftSize);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 *
                                                 (double) i / ovx::ToneResponse::fftSize);
        tone.pushSamples (x.data(), x.data(), (int) x.size(), 48000.0);
        tone.refreshSpectra();
    };
    push (0.0f);
    window.paintDirty();
    // Bin 100 is the shapes' highest point; the outline reaches some 3.5 px above it.
    const auto needed = [&] (float dB)
    {
        return std::max (plot.getY() - 3.0f,
                         plot.getY() - std::min (dB, 0.0f) / 96.0f * plot.getHeight() - 4.0f);
    };
    float drawn = tone.inputSpectrum[100];
    for (const float amplitude : {0.001f, 1.0f, 0.0f, 0.0f, 0.01f})
    {
        push (amplitude);
        const auto painted = window.paintDirty().getBounds();
        const float top = needed (std::max (drawn, tone.inputSpectrum[100]));
        EXPECT_LE ((float) painted.getY(), top) << amplitude;
        EXPECT_GE ((float) painted.getY(), top - 3.0f) << amplitude;
        EXPECT_GE ((float) painted.getBottom(), plot.getBottom() + 3.0f) << amplitude;
        EXPECT_EQ (ov::testing::pixelsDiffering (window.picture, window.paintedWhole(), 0), 0)
            << amplitude;
        drawn = tone.inputSpectrum[100];
    }
}
