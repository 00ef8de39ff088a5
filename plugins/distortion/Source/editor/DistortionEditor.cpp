/*
 * Assembles the editor window, lays it out and keeps it in step with the processor. Controls write
 * to the parameters and refreshControls reads them back, from the constructor, after clicks and on
 * timer ticks, so host automation, presets and undo reach the screen by the same route as clicks.
 * The tick also moves audio samples to the spectrum and the output peak to the meter. The editor
 * and its three opaque displays paint one shared backdrop, kept under a key of the state it shows.
 * Construction order matters: controls first, then the size, then the first refresh, then the
 * timer.
 */
#include "editor/DistortionEditor.h"

#include "dsp/DistortionEngine.h"

#include <ov_help/HelpDocuments.h>
#include <ov_help/HelpTheme.h>
#include <ov_help/PluginSystemInfo.h>
#include <ov_ui/Sight.h>

#include <algorithm>
#include <cmath>

namespace ovx
{

namespace
{
const ov::ui::Palette& palette()
{
    return ov::ui::defaultPalette();
}

// Counts from an arbitrary start, so a single reading means nothing; timerCallback uses the
// difference between two.
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}
} // namespace

DistortionEditor::DistortionEditor (DistortionProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , prefs (ov::ui::appearance::Prefs::getShared())
    , presetHeader (p.presetManager, lookAndFeel)
    , settingsPanel (lookAndFeel, "SETTINGS")
    , ioPopup (lookAndFeel, {"IN", "OUT"})
    , hoverNotes (this)
    , inputSamples ((size_t) displayBufferSize, 0.0f)
    , outputSamples ((size_t) displayBufferSize, 0.0f)
{
    setLookAndFeel (&lookAndFeel);
    // A closing overlay hands the keyboard to its parent, the editor: taking it here keeps it off
    // the first button of the header, where Return would load the previous preset.
    setWantsKeyboardFocus (true);
    processor.presetManager.ensureScanned();
    addChildComponent (presetHeader.dialog);

    // Leaves room for the mark and title that paintBackdrop draws: 36 px up to the text plus its
    // 154 px box make 190.
    header.leftInset = 190;
    header.resized();
    header.setSlot (ov::ui::Header::presetSlotIndex, &presetHeader);
    header.setSlot (ov::ui::Header::sideSlotIndex, &undoButtons, 74);
    // The layout always has this id.
    bypassAttachment = std::make_unique<juce::ButtonParameterAttachment> (
        *processor.parameters.getParameter (ids::bypass), header.bypassButton);
    header.bypassButton.setTooltip (hoverText ("BYPASS", "The sound passes through unchanged.",
                                               "The latency stays 96 samples (2 ms at 48 kHz)"));
    addAndMakeVisible (header);

    // These helpers create what later steps reach through pointers: setSize runs resized, which
    // needs the pills and knobs, while refreshControls and refreshNeonToggle need the settings
    // rows. Keep them ahead of those calls.
    makePillsAndKnobs();
    addSettingsRows();
    bindPanels();
    setUpHelp();
    wireIo();
    setDisplayHoverTexts();

    // The displays paint what lies beneath them, so their repaints leave the editor's paint alone.
    const ov::ui::Backdrop behind{[this] (juce::Graphics& g) { drawBackdrop (g); },
                                  [this] { return backdropKey(); }};
    // JUCE leaves out the parent's painting under an opaque child, so each display must fill every
    // pixel of its own bounds, corners included.
    for (auto* display : {(juce::Component*) &clippingCurve, (juce::Component*) &toneResponse,
                          (juce::Component*) &outMeter})
        display->setOpaque (true);
    clippingCurve.behind = behind;
    toneResponse.behind = behind;
    outMeter.behind = behind;
    addAndMakeVisible (clippingCurve);
    addAndMakeVisible (toneResponse);
    addAndMakeVisible (outMeter);
    // Added after the displays, so these stack above them, and with addChildComponent, so they
    // start hidden.
    addChildComponent (ioPopup);
    addChildComponent (settingsPanel);
    addChildComponent (helpPanel);

    prefs->addListener (this);
    refreshNeonToggle();
    undoButtons.attach (&processor.undoHistory, this);

    setResizable (false, false);
    setSize (940, 620);
    // lastMode and lastGain start at -1, which no real mode or gain equals, so this first pass
    // also writes GAIN's hover text without waiting for a tick.
    refreshControls();
    // The first tick would otherwise measure its elapsed time from 0.
    lastTickSeconds = nowSeconds();
    startTimer (33);
}

DistortionEditor::~DistortionEditor()
{
    // Members are destroyed in reverse order of declaration, so the header and its bypass button
    // would go before the attachment, which still has to unregister from that button. Resetting it
    // here avoids that.
    bypassAttachment.reset();
    // The preferences are shared and can outlive this editor, so they must not keep a pointer to
    // it.
    prefs->removeListener (this);
    // A drag still open would leave the host and the undo history waiting for its end.
    dragTracker.endOpenGestures();
    stopTimer();
    // Before the look-and-feel member goes, nothing may still point at it.
    setLookAndFeel (nullptr);
}

// The theme steps are repeated in appearanceChanged, so a change to one belongs in both.
void DistortionEditor::setUpHelp()
{
    helpPanel.theme = ov::help::HelpTheme::fromPalette (palette());
    helpPanel.themeSupplied = true;
    helpPanel.applyTheme();

    ov::help::HelpPanel::ProductInfo product;
    product.name = "Orvane Distortion";
    product.tagline =
        "Four modes of distortion, from warm overdrive to bright fuzz, with a parallel blend.";
    product.version = "1.0.0";
    product.build = "7dcd654";
    product.plugin = true;
    product.asio = false;
    product.notices = ov::help::familyNotices();
    helpPanel.product = product;
    helpPanel.refresh();
    helpPanel.pluginDocument = ov::help::embeddedDocument ("distortion.md");
    helpPanel.refresh();
    // A callback rather than a stored value, so the panel gets the processor's details as they are
    // when it asks.
    helpPanel.systemInfoProvider = [this] { return ov::help::systemInfoOf (processor); };
}

// Reads the parameter's plain value (a percentage, Hz or an index, not 0 to 1) from its atomic.
// The id must exist in the tree, because the pointer is used unchecked.
float DistortionEditor::rawValue (const char* id) const
{
    return processor.parameters.getRawParameterValue (id)->load();
}

//==============================================================================
void DistortionEditor::resized()
{
    // Slices the window from the outside in, limiting each cut to what is left so that small sizes
    // give empty areas, not negative ones. At 940 x 620 the displays get 908 x 344 px, starting
    // 108 px down.
    auto all = getLocalBounds();
    footer = all.removeFromBottom (std::min (32, all.getHeight()));
    footerContent = footer.reduced (10, 2);

    auto content = all;
    content.removeFromLeft (std::min (16, content.getWidth()));
    content.removeFromRight (std::min (16, content.getWidth()));
    content.removeFromTop (std::min (14, content.getHeight()));
    // Cuts a strip off the top or bottom of what remains; calls that ignore the result just make
    // gaps.
    const auto take = [&content] (bool top, int n)
    {
        n = std::min (n, content.getHeight());
        return top ? content.removeFromTop (n) : content.removeFromBottom (n);
    };
    headerArea = take (true, 40);
    take (true, 12);
    modeRow = take (true, 30);
    take (true, 12);
    take (false, 12);
    knobRow = take (false, 112);
    take (false, 12);
    auto displays = content;

    header.setBounds (headerArea);

    // The pills start 10 px after the 62 px MODE label that paintBackdrop draws.
    int x = modeRow.getX() + 72;
    for (auto& pill : modePills)
    {
        const int w = std::max (std::min (104, modeRow.getRight() - x), 0);
        pill->setBounds (x, modeRow.getY(), w, modeRow.getHeight());
        x += w + 10;
    }

    // The curve and the meter have fixed widths and the tone response takes the rest: 908 - 270 -
    // 12 - 78 - 12 = 536 px.
    clippingCurve.setBounds (displays.removeFromLeft (std::min (270, displays.getWidth())));
    displays.removeFromLeft (std::min (12, displays.getWidth()));
    outMeter.setBounds (displays.removeFromRight (std::min (78, displays.getWidth())));
    displays.removeFromRight (std::min (12, displays.getWidth()));
    toneResponse.setBounds (displays);

    // Five equal whole-pixel cells: 908 - 60 = 848, and 848 / 5 gives 169, leaving 3 px unused at
    // the right. The lower bound of 1 avoids dividing by zero when there are no knobs.
    const int total = std::max (knobRow.getWidth() - 60, 0);
    const int cell = total / (int) std::max<size_t> (knobs.size(), 1);
    int left = total;
    x = knobRow.getX() + 30;
    for (auto& knob : knobs)
    {
        const int w = std::min (cell, left);
        // Each knob reaches 12 px above its row, because its dial is larger than the slot reserved
        // for it.
        knob->setBounds (x, knobRow.getY() - 12, w, knobRow.getHeight() + 12);
        x += w;
        left -= w;

        // The editor places the knob's parts: dial slot, name under it, value field under that.
        const int h = knob->getHeight();
        // At the full height of 124 px: the slot is 68, the gap 4, the name runs from 84 to 100
        // and the field from 102 to 124, which fits exactly.
        const int a = std::max (h - 12, 0);
        const int s = std::min (68, a);
        const int g = std::min (4, a - s);
        const int nameY = 12 + s + g;
        const int nameH = std::max (std::min (16, h - nameY), 0);
        knob->nameLabel.setBounds (0, nameY, w, nameH);
        const int fieldW = std::min (90, w);
        const int fieldY = nameY + nameH + 2;
        // When fewer than 22 px remain for the field, it keeps its height and moves up by half the
        // shortfall.
        const int missing = std::max (22 - (h - fieldY), 0);
        knob->valueLabel.setBounds ((w - fieldW) / 2, fieldY - missing / 2, fieldW, 22);
        // The 96 px dial is centred on the 68 px slot: its top is (68 - 96) / 2 + 12 = -2 and its
        // middle 46, the same as the slot's.
        knob->slider.setBounds ((w - 96) / 2, (s - 96) / 2 + 12, 96, 96);
    }

    ioButton.setBounds (footerContent.getRight() - 70,
                        footerContent.getY() + (footerContent.getHeight() - 26) / 2, 70, 26);
    // Two rows make 248 px. The popup is right-aligned with the I/O button and ends 10 px above
    // the footer's content.
    const int popupWidth = (int) ioPopup.rows.size() * 110 + 28;
    ioPopup.setBounds (footerContent.getRight() - popupWidth, footerContent.getY() - 274,
                       popupWidth, 264);

    settingsPanel.setBounds (getLocalBounds());
    helpPanel.setBounds (getLocalBounds());
}

//==============================================================================
std::uint64_t DistortionEditor::backdropKey() const
{
    // Whatever changing state paintBackdrop reads, apart from size and appearance, has to be added
    // here, or the stored image would go on showing the old state.
    ov::ui::KeyHash key;
    for (auto& pill : modePills)
        key.add (pill->getToggleState());
    return key.add (ioPopup.isVisible()).add (ioPopup.getBounds()).value();
}

void DistortionEditor::drawBackdrop (juce::Graphics& g)
{
    backdrop.draw (g, getLocalBounds(), backdropKey());
}

void DistortionEditor::paint (juce::Graphics& g)
{
    drawBackdrop (g);
}

void DistortionEditor::paintBackdrop (juce::Graphics& g)
{
    const auto& p = palette();
    const bool neon = prefs->neon;
    g.fillAll (p.entry (0));

    // These glows spread beyond the displays, where a component cannot paint, so the editor draws
    // them. The lit pill's glow is here for the same reason.
    for (juce::Component* display : {(juce::Component*) &clippingCurve,
                                     (juce::Component*) &toneResponse, (juce::Component*) &outMeter})
        ov::ui::drawGlowRoundedRect (g, display->getBounds().toFloat().reduced (0.5f), 10.0f,
                                     p.entry (17), neon, 0.5f, 12);
    for (auto& pill : modePills)
        if (pill->getToggleState())
            ov::ui::drawGlowRoundedRect (g, pill->getBounds().toFloat().reduced (0.5f), 6.0f,
                                         p.entry (17), neon, 0.85f, 12);

    // The mark: a soft clipping knee.
    const auto x = (float) headerArea.getX();
    const auto y0 = (float) (headerArea.getY() + (headerArea.getHeight() - 26) / 2);
    juce::Path mark;
    mark.startNewSubPath (x + 2.0f, y0 + 22.0f);
    mark.cubicTo (x + 8.0f, y0 + 22.0f, x + 8.0f, y0 + 5.0f, x + 14.0f, y0 + 5.0f);
    mark.lineTo (x + 24.0f, y0 + 5.0f);
    ov::ui::drawGlowStroke (g, mark, p.entry (17), 2.2f, neon, 0.9f, 10);
    g.setColour (p.entry (neon ? 14 : 13));
    g.strokePath (mark, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    // Splits the header's 40 px into 22 for the title, sitting on the bottom of its box, and 18
    // for the line beneath.
    const int t = std::min (headerArea.getHeight(), 22);
    g.setColour (p.entry (8));
    g.setFont (ov::ui::monoFont (17.0f).boldened());
    g.drawText ("DISTORTION",
                juce::Rectangle<int> (headerArea.getX() + 36, headerArea.getY() + 2, 154,
                                      std::max (t - 2, 0)),
                juce::Justification::bottomLeft, false);
    const auto brandFont = ov::ui::monoFont (10.0f).withExtraKerningFactor (0.15f);
    const juce::Rectangle<int> brandBox (headerArea.getX() + 36, headerArea.getY() + t, 154,
                                         headerArea.getHeight() - t);
    // The outlines use the same font, box and justification as the text drawn afterwards, so the
    // glow lies exactly behind the letters.
    if (neon)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (brandFont, "ORVANE", (float) brandBox.getX(), (float) brandBox.getY(),
                              (float) brandBox.getWidth(), (float) brandBox.getHeight(),
                              juce::Justification::topLeft, 1, 1.0f);
        juce::Path outlines;
        glyphs.createPath (outlines);
        ov::ui::drawGlow (g, outlines, p.entry (17), true, 0.55f, 8);
    }
    g.setColour (p.entry (13));
    g.setFont (brandFont);
    g.drawText ("ORVANE", brandBox, juce::Justification::topLeft, false);

    g.setColour (p.entry (10));
    g.setFont (ov::ui::monoFont (11.0f).withExtraKerningFactor (0.1f));
    g.drawText ("MODE", juce::Rectangle<int> (modeRow.getX(), modeRow.getY(), 62, modeRow.getHeight()),
                juce::Justification::centredLeft, false);

    // The shadow falls outside the popup, hence its place here. It reaches 24 + 10 - 4 = 30 px
    // below the popup's edge, the margin that setIoPopupOpen repaints.
    if (ioPopup.isVisible())
        juce::DropShadow (p.entry (7).withAlpha ((juce::uint8) 0x73), 24, {0, 10})
            .drawForRectangle (g, ioPopup.getBounds().reduced (4));

    g.setColour (p.entry (1));
    g.fillRect (footer);
    g.setColour (p.entry (3));
    g.fillRect (footer.withHeight (std::min (1, footer.getHeight())));
    g.setColour (p.entry (9));
    const int textY = footerContent.getY() + (footerContent.getHeight() - 26) / 2;
    // Keeps the text clear of the I/O button: 70 px of button and a 10 px gap.
    const int textW = std::max (footerContent.getWidth() - 80, 0);
    g.setFont (ov::ui::sansFont (11.0f, false));
    g.drawFittedText ("Orvane Distortion", {footerContent.getX(), textY, textW, 13},
                      juce::Justification::centredRight, 1, 1.0f);
    g.setFont (ov::ui::sansFont (9.5f, false));
    g.drawFittedText ("Orvane Audio   1.0.0", {footerContent.getX(), textY + 13, textW, 13},
                      juce::Justification::centredRight, 1, 1.0f);
}

//==============================================================================
void DistortionEditor::timerCallback()
{
    // A skipped tick leaves lastTickSeconds alone, so the next one that runs measures the whole
    // pause.
    if (!ov::ui::canBeSeenOrSlow (*this, *this))
        return;
    processor.presetManager.checkEdited();
    // Must precede setPeak below, which takes the lastMode that this call updates.
    refreshControls();

    // The buffers were sized in the constructor, so a tick allocates nothing here. At 48 kHz, 33
    // ms is 1584 samples, so 32768 covers about 20 ticks.
    const int count = processor.readDisplaySamples (inputSamples.data(), outputSamples.data(),
                                                    displayBufferSize);
    toneResponse.pushSamples (inputSamples.data(), outputSamples.data(), count,
                              processor.displayState->sampleRate.load());
    toneResponse.refreshSpectra();

    const double now = nowSeconds();
    // JUCE timers can fire late, so the elapsed time is measured rather than taken as 33 ms.
    outMeter.setPeak (processor.takeOutputPeak(), lastMode,
                      OutMeter::tickSeconds (now - lastTickSeconds));
    lastTickSeconds = now;
}

void DistortionEditor::refreshControls()
{
    // Rounded because the parameter is a float, and clamped because the result serves as an index.
    const int mode = std::clamp ((int) std::lround (rawValue (ids::mode)), 0, 3);
    const int quality = std::clamp ((int) std::lround (rawValue (ids::quality)), 0, 2);

    for (size_t i = 0; i < modePills.size(); ++i)
    {
        const bool lit = mode == (int) i;
        // No notification, or relighting a pill after a host change would count as a click and
        // write the parameter again.
        modePills[i]->setToggleState (lit, juce::dontSendNotification);
        // The pill's onClick checks this copy to tell whether its mode is already active.
        pillLit[i] = lit;
    }

    const double rate = processor.displayState->sampleRate.load();
    qualityButton->setSelectedIndex (quality);
    const int factor = oversamplingFactorFor (mode, quality, rate);
    // The multiplication sign, given as UTF-8 because a plain char pointer is expected to hold
    // ASCII.
    const auto times = juce::String::fromUTF8 ("\xc3\x97");
    oversamplingLabel->setText (times + juce::String (factor) + juce::String::fromUTF8 (" \xc2\xb7 ") +
                                    kHzText (factor * rate),
                                juce::dontSendNotification);
    oversamplingLabel->setTooltip ("Oversampling " + times + juce::String (factor) + " (" +
                                   kHzText (factor * rate) + " at " + kHzText (rate) +
                                   "). Higher = smoother highs, more CPU.");
    const int latency = processor.getLatencySamples();
    // For example, 96 samples at 48000 Hz give 1000 * 96 / 48000 = 2.0 ms. The lower bound of 1
    // prevents a division by zero while the rate is still 0.
    latencyLabel->setText (juce::String (1000.0 * latency / std::max (rate, 1.0), 1) + " ms",
                           juce::dontSendNotification);
    latencyLabel->setTooltip (juce::String (latency) + " samples, the same at every setting");

    const float gain = rawValue (ids::gain);
    // Rebuilt just on a change, as this runs on every tick. GAIN is the first knob because
    // knobSpecs lists it first.
    if (mode != lastMode || gain != lastGain)
        knobs.front()->slider.setTooltip (gainHoverText (gain, mode));
    lastGain = gain;

    // Has to compare before lastMode is overwritten; the 16 px margin covers the glow around the
    // pills.
    if (mode != lastMode)
        repaint (modeRow.expanded (16)); // the pills' glow
    lastMode = mode;
    lastQuality = quality;

    // The curve and the response take fractions, so 50% is passed as 0.5.
    clippingCurve.setCurve (mode, driveDbForGain (mode, gain * 0.01));
    toneResponse.setResponse (mode, rawValue (ids::tone) * 0.01, rawValue (ids::lowCut));
}

void DistortionEditor::appearanceChanged()
{
    helpPanel.theme = ov::help::HelpTheme::fromPalette (palette());
    helpPanel.themeSupplied = true;
    helpPanel.applyTheme();
    refreshNeonToggle();
    // The palette and neon affect the whole backdrop, so a partial repaint would not do.
    repaint();
}

} // namespace ovx
