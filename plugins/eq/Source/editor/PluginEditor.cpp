/*
 * Builds the equaliser's window, lays it out and keeps it in step with the processor. The
 * constructor wires the controls and overlays, then setSize triggers the first layout, so
 * everything that resized touches must exist by then. From there control comes from two sides:
 * clicks and keys write to the parameters or switch overlays through showPopup, while a 30 Hz tick
 * reads the processor and repaints what changed. Both sides share openPopup, selectedBand and
 * popupBand, where band 0 means none. The destructor unwinds in a fixed order: timer, listener,
 * attachments, look-and-feel.
 */
#include "PluginEditor.h"

#include "EditorChoices.h"
#include "EqFormat.h"
#include "EqGraph.h"
#include "EqPopups.h"

#include <ov_help/BindHelpPanel.h>
#include <ov_ui/Rendering.h>
#include <ov_ui/Sight.h>

#include <cmath>

namespace
{
using oveq::editor::keyChoices;

constexpr int editorWidth = 900;
constexpr int editorHeight = 620;
// Must match the rate given to startTimerHz, because the CLIP hold is counted down by this amount
// per tick: 1.5 s lasts about 45 ticks.
constexpr float tickSeconds = 1.0f / 30.0f; // 0.033333335 as a float
constexpr float clipHoldSeconds = 1.5f;

// Measures both footer lines in their own fonts and keeps the wider, rounded up with 2 px to spare
// so the last glyph is not cut.
int footerTextWidth()
{
    const auto company =
        ov::ui::sansFont (9.5f, false)
            .getStringWidthFloat (OrvaneEQAudioProcessorEditor::companyLine());
    const auto product = ov::ui::sansFont (11.0f, false).getStringWidthFloat ("Orvane EQ");
    return (int) std::ceil (std::max (company, product)) + 2;
}

// Cuts a slice off r and shrinks r itself, so the order of calls is the order of the layout. A
// call whose result is dropped just leaves a gap. The width is clamped: asking for 6 px when 4 are
// left returns 4 and leaves r empty.
juce::Rectangle<int> take (juce::Rectangle<int>& r, int n, bool fromRight = false)
{
    n = std::min (n, r.getWidth());
    return fromRight ? r.removeFromRight (n) : r.removeFromLeft (n);
}

// Marks a button as a chip through a property. isLitChip looks for the same property, so a button
// without it gets no glow from glowLitChips. Without an id the component ID is left alone.
void chip (juce::Button& b, const char* id = nullptr)
{
    b.getProperties().set ("dg.style", "chip");
    if (id != nullptr)
        b.setComponentID (id);
}
} // namespace

//==============================================================================
OrvaneEQAudioProcessorEditor::OrvaneEQAudioProcessorEditor (OrvaneEQAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , eqProcessor (p)
    , presetBox (*p.presetManager, eqLookAndFeel)
    , appearance (ov::ui::appearance::Prefs::getShared())
    , graph (std::make_unique<Graph> (*this))
    , bandPopup (std::make_unique<BandPopup> (*this))
    , bandKeyButton ("Sidechain", keyChoices())
    , bandFreqKnob ("Freq", oveq::formatFrequency, 50)
    , bandGainKnob ("Gain", oveq::formatGainDb, 50)
    , bandQKnob ("Q", oveq::formatQ, 50)
    , bandThreshKnob ("Thresh", oveq::formatThresholdDb, 38)
    , bandRangeKnob ("Range", oveq::formatGainDb, 38)
    , bandAttackKnob ("Attack", oveq::formatTimeMs, 38)
    , bandReleaseKnob ("Release", oveq::formatTimeMs, 38)
    , sidechainModeButton ("Mode", oveq::editor::sidechainModeChoices())
    , kpKeyButton ("Sidechain", keyChoices())
    , keyHighPassKnob ("Freq", oveq::formatFrequency, 46)
    , kpDepthKnob ("Depth", oveq::formatGainDb, 42)
    , kpFreqKnob ("Freq", oveq::formatFrequency, 42)
    , kpThreshKnob ("Thresh", oveq::formatThresholdDb, 42)
    , kpQKnob ("Q", oveq::formatQ, 42)
    , kpAttackKnob ("Attack", oveq::formatTimeMs, 42)
    , kpRecoveryKnob ("Recovery", oveq::formatTimeMs, 42)
    , kpKneeKnob (
          "Knee", [] (double v) { return oveq::formatSigned (v, 1, false) + " dB"; }, 42)
    , sidechainPanel (std::make_unique<PlainPopup> (eqLookAndFeel, "SIDECHAIN", juce::String()))
    , characterButton ("Character", oveq::editor::characterButtonChoices())
    , qualityButton ("Quality", oveq::editor::qualityButtonChoices())
    , phaseButton ("Phase", oveq::editor::phaseButtonChoices())
{
    hoverNotes.setOpaque (false);

    // eqLookAndFeel is a member of this editor, so the destructor has to detach it again before
    // the members go.
    setLookAndFeel (&eqLookAndFeel);
    setWantsKeyboardFocus (true);

    // Spectrum buffers: a Hann window that is 0 at both ends.
    fftReal.assign (spectrumSize, 0.0f);
    fftImag.assign (spectrumSize, 0.0f);
    fftWindow.resize (spectrumSize);
    // Dividing by spectrumSize - 1 is what brings the last sample back to 0: at i = 4095 the
    // cosine is cos(2π) = 1, giving 0.5 - 0.5. Near the middle, i = 2047, the weight is almost 1.
    for (int i = 0; i < spectrumSize; ++i)
        fftWindow[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi *
                                                               i / (spectrumSize - 1)));
    // One level for each of the 2048 bins below half the sample rate, in dB, starting at a very
    // low level so the first picture rises from the bottom.
    spectrumLevel.assign (spectrumSize / 2, -120.0f);

    eqProcessor.presetManager->ensureScanned();
    presetBox.refresh();
    addAndMakeVisible (*graph);

    // Header: the logo and the CLIP light are painted in the reserve at its left.
    header.leftReserve = 208;
    header.resized();
    header.setSlot (ov::ui::Header::presetSlotIndex, &presetBox);
    ov::ui::bindSettingsPanel (header, settingsPanel, header.settingsButton);
    ov::ui::bindHelpPanel (header, helpPanel, header.helpButton);
    header.bypassButton.setTooltip ("Bypass (host-linked): output is the input, untouched");
    if (auto* bypass = eqProcessor.parameters.getParameter (oveq::ids::eqBypass))
        bypassAttachment =
            std::make_unique<juce::ButtonParameterAttachment> (*bypass, header.bypassButton);
    addAndMakeVisible (header);

    neonToggle = settingsPanel.addToggle ("ENABLE NEON", glowHint());
    // The tooltip is read again after setNeon because glowHint words itself by
    // appearance->lastSaveOk, which may differ once the choice has been stored.
    neonToggle->onClick = [this]
    {
        appearance->setNeon (neonToggle->getToggleState());
        neonToggle->setTooltip (glowHint());
    };

    helpPanel.product = {"Orvane EQ",
                         "A clean parametric equalizer for shaping tone on any track or bus.",
                         "1.0.0",
                         "b4d5779",
                         true,
                         false,
                         ov::help::familyNotices(),
                         false};
    helpPanel.refresh();
    helpPanel.pluginDocument = ov::help::embeddedDocument ("eq.md");
    helpPanel.refresh();
    helpPanel.systemInfoProvider = [this] { return makeSystemInfo(); };

    // The face's buttons.
    ioButton.setComponentID ("ioButton");
    ioButton.setTitle ("I/O trim");
    chip (ioButton);
    ioButton.getProperties().set ("dg.icon", true);
    ioButton.setTooltip ("Input and output trims, in dB");
    // The button toggles: while the trims are open, a click asks for popupNone instead.
    ioButton.onClick = [this] { showPopup (openPopup == popupIoTrims ? popupNone : popupIoTrims); };
    addAndMakeVisible (ioButton);

    chip (clearAllButton, "clearAllButton");
    clearAllButton.setTooltip ("Delete every band, including bypassed bands (asks first)");
    clearAllButton.onClick = [this] { promptClearAll(); };
    // Only the starting state; the tick refreshes it as bands come and go.
    clearAllButton.setEnabled (eqProcessor.anyBandInUse());
    addAndMakeVisible (clearAllButton);

    // Band editor card.
    addChildComponent (*bandPopup);
    {
        auto& card = *bandPopup;
        // Gives a button its chip style, tooltip and click action and makes it a visible child of
        // the card. The buttons stay members of the editor; the card is only their parent.
        auto wire = [&card] (juce::TextButton& b, const char* tip, std::function<void()> click)
        {
            chip (b);
            b.setTooltip (tip);
            b.onClick = std::move (click);
            card.addAndMakeVisible (b);
        };
        wire (previousBandButton, "Previous band", [this] { stepBand (-1); });
        wire (nextBandButton, "Next band", [this] { stepBand (1); });
        // The button toggles before onClick runs, so getToggleState is already the new state: lit
        // means bypassed, which writes 0 to the band's On parameter. The complete gesture lets the
        // host record one change. With no band bound the attachment is null and the click changes
        // no parameter.
        wire (bandBypassButton, "Bypass the band (it keeps every setting). Lit while bypassed.",
              [this]
              {
                  if (bandOnAttachment != nullptr)
                      bandOnAttachment->setValueAsCompleteGesture (
                          bandBypassButton.getToggleState() ? 0.0f : 1.0f);
              });
        bandBypassButton.setClickingTogglesState (true);
        bandBypassButton.setComponentID ("muteButton");
        bandBypassButton.setTitle ("Bypass band");
        // popupBand is read at click time, so one handler serves whichever band the card is bound
        // to.
        wire (bandDeleteButton, "Delete the band", [this] { deleteBand (popupBand); });

        bandCloseButton.getProperties().set ("dg.style", "icon");
        bandCloseButton.setTitle ("Close");
        bandCloseButton.setTooltip ("Close");
        bandCloseButton.onClick = [this] { showPopup (popupNone); };
        card.addAndMakeVisible (bandCloseButton);

        static const char* const typeTips[] = {
            "Bell: a boost or cut around the frequency; Q sets how wide",
            "Low shelf: a boost or cut of everything below the frequency",
            "High shelf: a boost or cut of everything above the frequency",
            "Low cut: removes everything below the frequency; the slope chips set how steeply",
            "High cut: removes everything above the frequency; the slope chips set how steeply",
            "Notch: a narrow cut at the frequency"};
        const auto& types = oveq::bandTypeChoices();
        // The loop index is also the value written to the Type parameter, so the tips, the chips
        // and bandTypeChoices must keep the same order.
        for (int i = 0; i < 6; ++i)
        {
            auto& b = typeChips[(size_t) i];
            b.setButtonText (types[i].toUpperCase());
            b.setClickingTogglesState (true);
            // JUCE clears the other buttons of a group among siblings. Type and slope chips share
            // the card as parent, so they need different group ids, or picking a slope would
            // unlight the type.
            b.setRadioGroupId (1);
            b.setTitle ("Type " + types[i]);
            wire (b, typeTips[i],
                  [this, i]
                  {
                      if (bandTypeAttachment != nullptr)
                          bandTypeAttachment->setValueAsCompleteGesture ((float) i);
                      refreshBandEditor();
                  });
        }

        // Short captions for the narrow chips; the full names from slopeChoices serve as title and
        // tooltip. Both lists must stay in parameter order, since the index is written as the
        // value.
        static const char* const slopeTexts[] = {"6",  "12", "18", "24",
                                                 "36", "48", "72", "BRICKWALL"};
        const auto& slopes = oveq::slopeChoices();
        for (int i = 0; i < 8; ++i)
        {
            auto& b = slopeChips[(size_t) i];
            b.setButtonText (slopeTexts[i]);
            b.setClickingTogglesState (true);
            b.setRadioGroupId (2);
            b.setTitle ("Slope " + slopes[i]);
            wire (b, "",
                  [this, i]
                  {
                      if (bandSlopeAttachment != nullptr)
                          bandSlopeAttachment->setValueAsCompleteGesture ((float) i);
                      refreshBandEditor();
                  });
            // Set after wire, which has just put its empty tip on the button.
            b.setTooltip (slopes[i]);
            // Also has to follow wire, which makes each button visible. The slope chips start
            // hidden.
            b.setVisible (false);
        }

        // No click action is passed: the toggle state is meant to be bound to its parameter by
        // bandDynAttachment.
        wire (dynamicButton,
              "Dynamic: the band moves by Range when the signal in its region crosses the "
              "Threshold",
              {});
        dynamicButton.setClickingTogglesState (true);
        // Runs for any change of the button's state, whether from a click or from code. JUCE also
        // calls it on hover and press, so refreshBandEditor must tolerate being called often with
        // nothing new.
        dynamicButton.onStateChange = [this] { refreshBandEditor(); };

        bandKeyButton.setComponentID ("bandKeyButton");
        // The position in the choice list is not written directly; keyValueForChoice turns it into
        // the parameter's value first.
        bandKeyButton.onChange = [this] (int index)
        {
            if (bandKeyAttachment != nullptr)
                bandKeyAttachment->setValueAsCompleteGesture (
                    (float) oveq::editor::keyValueForChoice (index));
        };
        card.addChildComponent (bandKeyButton);

        for (auto* knob : {&bandFreqKnob, &bandGainKnob, &bandQKnob, &bandThreshKnob,
                           &bandRangeKnob, &bandAttackKnob, &bandReleaseKnob})
            prepareKnob (*knob, card);
    }

    // Sidechain panel (its contents are built with it).
    chip (sidechainButton, "sidechainButton");
    sidechainButton.setTooltip (
        "The sidechain key: its high-pass, and which bands and KickPocket listen to it");
    sidechainButton.onClick = [this]
    { showPopup (openPopup == popupSidechain ? popupNone : popupSidechain); };
    addAndMakeVisible (sidechainButton);
    addChildComponent (*sidechainPanel);
    buildSidechainPanel();

    // I/O trims.
    ioTrims.attachRow (0, eqProcessor.parameters, oveq::ids::inGainDb);
    ioTrims.attachRow (1, eqProcessor.parameters, oveq::ids::outGainDb);
    ioTrims.rows[0]->slider.setTooltip ("Input trim, in dB, before the EQ (double-click: 0 dB)");
    ioTrims.rows[1]->slider.setTooltip ("Output trim, in dB, after the EQ (double-click: 0 dB)");
    // Acts only while the trims are the open overlay. showPopup stores the new kind before it
    // hides anything, so a close that arrives during a switch cannot shut the overlay that
    // replaces the trims.
    ioTrims.onClose = [this]
    {
        if (openPopup == popupIoTrims)
            showPopup (popupNone);
    };
    // Finds the close button by elimination: a direct child button with no tooltip gets this one,
    // while buttons that already have a text keep it.
    for (auto* child : ioTrims.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
            if (b->getTooltip().isEmpty())
                b->setTooltip ("Close");

    // Footer mode buttons and the status line under the graph.
    characterButton.setComponentID ("characterButton");
    qualityButton.setComponentID ("qualityButton");
    phaseButton.setComponentID ("phaseButton");
    characterButton.onChange = [this] (int i) { chooseCharacter (i); };
    qualityButton.onChange = [this] (int i) { chooseQuality (i); };
    phaseButton.onChange = [this] (int i) { choosePhase (i); };
    addAndMakeVisible (characterButton);
    addAndMakeVisible (qualityButton);
    addAndMakeVisible (phaseButton);
    phaseStatus.setComponentID ("phaseStatus");
    ov::ui::styleLabel (phaseStatus, true, 9.5f, ov::ui::activePalette->amber,
                        juce::Justification::centredLeft, false);
    addChildComponent (phaseStatus);

    // Overlays over everything, the preset name dialog topmost.
    addChildComponent (ioTrims);
    addChildComponent (settingsPanel);
    addChildComponent (helpPanel);
    addChildComponent (confirmDialog);
    addChildComponent (presetBox.dialog);

    // Knob tooltips and labels.
    const std::pair<ov::ui::KnobWithValue*, const char*> bandTips[] = {
        {&bandFreqKnob, "The band's frequency, in Hz: the center of a bell or notch, the corner "
                        "of a shelf or cut"},
        {&bandGainKnob, "How much the band boosts or cuts, in dB"},
        {&bandQKnob, "Q: how narrow the band is; higher is narrower"},
        {&bandThreshKnob, "Dynamic: the level in the band's region, in dB, above which the band "
                          "starts to move"},
        {&bandRangeKnob, "Dynamic: how far the band moves when the signal passes Threshold, in dB"},
        {&bandAttackKnob,
         "Dynamic: how fast the band moves once the signal passes Threshold, in ms"},
        {&bandReleaseKnob,
         "Dynamic: how fast the band comes back once the signal falls under Threshold, in ms"},
    };
    for (auto [knob, tip] : bandTips)
        knob->slider.setTooltip (tip);

    const auto label = eqLookAndFeel.labelColour();
    // keyHighPassKnob is not in this list, so its labels are not styled here.
    for (auto* knob : {&bandFreqKnob, &bandGainKnob, &bandQKnob, &bandThreshKnob, &bandRangeKnob,
                       &bandAttackKnob, &bandReleaseKnob, &kpDepthKnob, &kpFreqKnob, &kpThreshKnob,
                       &kpQKnob, &kpAttackKnob, &kpRecoveryKnob, &kpKneeKnob})
    {
        // The three main band knobs get a larger value text, 11.5 against 10.5.
        const bool large = knob == &bandFreqKnob || knob == &bandGainKnob || knob == &bandQKnob;
        ov::ui::styleLabel (knob->nameLabel, true, 9.5f, label, juce::Justification::centred,
                            false);
        ov::ui::styleLabel (knob->valueLabel, true, large ? 11.5f : 10.5f, eqLookAndFeel.textColour,
                            juce::Justification::centred, false);
    }

    // Starts on the first band in use, or on 0 when there is none.
    const auto inUse = getBandsInUse();
    selectedBand = inUse.empty() ? 0 : inUse.front();

    setOpaque (true);
    applyAppearance();
    // Registered after applyAppearance, so the first palette is applied by the direct call and
    // later changes come through appearanceChanged.
    appearance->addListener (this);
    // The preferences object is shared between editors, so another one may already have started
    // its timer; starting it again would restart the interval.
    if (!appearance->isTimerRunning())
        appearance->startTimer (1000);
    // Calls resized at once, which uses the graph, the cards and the panels, so it stays below
    // their creation.
    setSize (editorWidth, editorHeight);
    // Runs one tick by hand so that, if the window can already be seen, the button states and the
    // status line do not wait for the timer.
    timerCallback();
    startTimerHz (30);
}

OrvaneEQAudioProcessorEditor::~OrvaneEQAudioProcessorEditor()
{
    // Stopped first, so no tick runs while the attachments below are being released.
    stopTimer();
    appearance->removeListener (this);

    // Attachments call back into the controls and the editor when a parameter changes, so they are
    // dropped while all of those still exist.
    for (auto* knob : {&bandFreqKnob, &bandGainKnob, &bandQKnob, &bandThreshKnob, &bandRangeKnob,
                       &bandAttackKnob, &bandReleaseKnob, &kpDepthKnob, &kpFreqKnob, &kpThreshKnob,
                       &kpQKnob, &kpAttackKnob, &kpRecoveryKnob, &kpKneeKnob, &keyHighPassKnob})
        knob->attachment.reset();
    bypassAttachment.reset();
    bandOnAttachment.reset();
    bandTypeAttachment.reset();
    bandSlopeAttachment.reset();
    bandDynAttachment.reset();
    bandKeyAttachment.reset();
    for (auto& a : kpChipAttachments)
        a.reset();
    auditionAttachment.reset();
    kpKeyAttachment.reset();
    kpModeAttachment.reset();
    keyHighPassAttachment.reset();
    abAttachment.reset();
    // The Component base outlives eqLookAndFeel, so it must let go of the pointer here.
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::String OrvaneEQAudioProcessorEditor::glowHint() const
{
    if (appearance->lastSaveOk)
        return "The glow around lit controls, in every Orvane plug-in. Off removes only the glow";
    return "The glow around lit controls. This choice could not be saved: it lasts until the "
           "plug-in is closed";
}

void OrvaneEQAudioProcessorEditor::applyAppearance()
{
    // Recolours the existing look-and-feel object in place, so components keep the same pointer
    // and are not told of the change by this call alone; appearanceChanged does that.
    ov::ui::OrvaneLookAndFeel::applyPalette (eqLookAndFeel, ov::ui::defaultPalette(),
                                             appearance->neon);
    helpPanel.theme = ov::help::HelpTheme::fromPalette (ov::ui::defaultPalette());
    helpPanel.themeSupplied = true;
    helpPanel.applyTheme();
    if (neonToggle != nullptr)
    {
        // Without notification, or showing the stored choice would fire onClick and store it
        // again.
        neonToggle->setToggleState (appearance->neon, juce::dontSendNotification);
        neonToggle->setButtonText (appearance->neon ? "ON" : "OFF");
        neonToggle->setTooltip (glowHint());
    }
}

void OrvaneEQAudioProcessorEditor::appearanceChanged()
{
    applyAppearance();
    // The look-and-feel pointer stays the same when its colours change, so children must be told
    // explicitly to pick up the new ones.
    sendLookAndFeelChange();
    repaint();
}

void OrvaneEQAudioProcessorEditor::visibilityChanged()
{
    ov::ui::useSoftwareRenderer (*this);
}

void OrvaneEQAudioProcessorEditor::parentHierarchyChanged()
{
    // Repeated here as well as in visibilityChanged, because a new parent can place the editor in
    // a different native window.
    ov::ui::useSoftwareRenderer (*this);
}

//==============================================================================
void OrvaneEQAudioProcessorEditor::resized()
{
    // Slices the window from the outside in, with each cut clamped to what is left. At 900 x 620
    // the footer is the bottom 32 px, the header strip runs from y 12 to 56, and the graph gets
    // 868 x 512 at (16, 66).
    const auto bounds = getLocalBounds();
    confirmDialog.setBounds (bounds);

    auto rest = bounds;
    footerArea = rest.removeFromBottom (std::min (32, rest.getHeight()));
    {
        auto strip = footerArea.reduced (10, 2);
        // Centres a 24 px high control in the strip. Only the strip's y and height are read, which
        // the horizontal cuts leave unchanged, so it gives the same row however much of the strip
        // is used up.
        const auto row = [&strip] (juce::Rectangle<int> r)
        { return r.withHeight (24).withY (strip.getY() + (strip.getHeight() - 24) / 2); };
        characterButton.setBounds (row (take (strip, 180)));
        take (strip, 6);
        qualityButton.setBounds (row (take (strip, 150)));
        take (strip, 6);
        phaseButton.setBounds (row (take (strip, 136)));
        take (strip, 12);
        // The text block sits flush right and is no wider than its text. The buttons and gaps
        // before it use 490 px of the 880, so normally there is ample room; otherwise it shrinks
        // to what is left.
        const int tw = std::min (footerTextWidth(), strip.getWidth());
        footerTextArea = {strip.getRight() - tw, strip.getY(), tw, 28};
    }

    auto body = rest;
    body.removeFromLeft (std::min (16, body.getWidth()));
    body.removeFromRight (std::min (16, body.getWidth()));
    body.removeFromTop (std::min (12, body.getHeight()));
    body.removeFromBottom (std::min (10, body.getHeight()));
    headerStrip = body.removeFromTop (std::min (44, body.getHeight()));
    body.removeFromTop (std::min (10, body.getHeight()));
    graphArea = body;
    graph->setBounds (graphArea);
    header.setBounds (headerStrip);

    clipArea = {headerStrip.getX() + 150, headerStrip.getY() + (headerStrip.getHeight() - 24) / 2,
                46, 24};

    settingsPanel.setBounds (bounds);
    helpPanel.setBounds (bounds);
    presetBox.dialog.setBounds (bounds);

    // Filled from the right edge inwards, over the top of the graph. At the default size I/O spans
    // x 802 to 872, SIDECHAIN 682 to 794 and CLEAR ALL 574 to 674.
    auto topRow = graphArea.reduced (12, 8);
    topRow = topRow.removeFromTop (std::min (26, topRow.getHeight()));
    ioButton.setBounds (take (topRow, 70, true));
    take (topRow, 8, true);
    sidechainButton.setBounds (take (topRow, 112, true));
    take (topRow, 8, true);
    clearAllButton.setBounds (take (topRow, 100, true));

    // Must come after graph->setBounds, because the card's place depends on the graph's height and
    // on where the band's node lies in it.
    placeBandPopup();
    layoutBandEditor();
    layoutSidechainPopup();

    // Two rows give 2 * 110 + 28 = 248 px. The popup's right edge lines up with the I/O button and
    // it hangs 6 px below it.
    const int trimsWidth = (int) ioTrims.rows.size() * 110 + 28;
    ioTrims.setBounds (ioButton.getRight() - trimsWidth, ioButton.getBottom() + 6, trimsWidth, 264);
}

// Centres the 600 px card over the graph, near the bottom by default. If the node of the bound
// band lies in the lower half, the card moves to the top so as not to cover it. At the default
// size the card's y is 356, or 106, which just clears the button row ending at 100.
void OrvaneEQAudioProcessorEditor::placeBandPopup()
{
    const int x = graphArea.getX() + graphArea.getWidth() / 2 - 300;
    int y = graphArea.getY() + graphArea.getHeight() - 222;
    if (popupBand > 0 && graph->nodePosition (popupBand).y > graph->getHeight() / 2.0f)
        y = graphArea.getY() + 40;
    bandPopup->setBounds (x, y, 600, 208);
}

void OrvaneEQAudioProcessorEditor::timerCallback()
{
    // Out of sight the tick ends here, so everything below pauses too: the CLIP hold does not run
    // down, and bands switched on by the host are not marked allocated until a tick runs in full.
    if (!ov::ui::canBeSeenOrSlow (*this, *this))
    {
        spectrumPaused = true;
        return;
    }

    // Glows are painted by the parent around its chips, outside the chips' own bounds, so a chip
    // repainting itself does not update them. The signature limits these full repaints to ticks
    // where it changed.
    const auto signature = computeLitSignature();
    if (signature != litSignature)
    {
        litSignature = signature;
        bandPopup->repaint();
        sidechainPanel->repaint();
        graph->repaint();
        repaint();
    }

    updateSpectrum();

    clearAllButton.setEnabled (eqProcessor.anyBandInUse());
    if (openPopup == popupSidechain)
        refreshKeyChips();

    graph->updateBandNodes();
    graph->repaintIfChanged();

    // CLIP: a float hold counted down a tick at a time.
    const bool wasLit = isClipLit();
    // A peak at or above full scale (1.0) restarts the whole hold, so the light goes out only
    // after 1.5 s of ticks without another one.
    if (eqProcessor.takeOutputPeak() >= 1.0f)
        clipHold = clipHoldSeconds;
    else
    {
        clipHold -= tickSeconds;
        // Clamped to exactly 0, so the value does not keep sinking while the light is dark.
        if (!(clipHold > 0.0f))
            clipHold = 0.0f;
    }
    // Repaints only when the light turns on or off, not on each step of the countdown.
    if (wasLit != isClipLit())
        repaint (clipArea);

    const auto* kp = eqProcessor.parameters.getRawParameterValue (oveq::ids::kpEnabled);
    // Lit while KickPocket is on or its panel is open. showPopup sets the button from the panel
    // alone, and this brings the KickPocket part back on the next tick.
    const bool sidechainLit = (kp != nullptr && kp->load() >= 0.5f) || openPopup == popupSidechain;
    if (sidechainButton.getToggleState() != sidechainLit)
        sidechainButton.setToggleState (sidechainLit, juce::dontSendNotification);

    // Trims within 0.05 dB of zero count as untouched: 0.03 dB leaves the caption plain, -0.5 dB
    // adds the star.
    auto trimmed = [this] (const char* id)
    {
        const auto* v = eqProcessor.parameters.getRawParameterValue (id);
        return v != nullptr && std::abs (v->load()) > 0.05f;
    };
    const juce::String ioText =
        trimmed (oveq::ids::inGainDb) || trimmed (oveq::ids::outGainDb) ? "I/O *" : "I/O";
    if (ioButton.getButtonText() != ioText)
        ioButton.setButtonText (ioText);

    // A band switched on (by automation or a host) is also allocated.
    for (int band = 1; band <= oveq::kNumBands; ++band)
        if (isBandOn (band) && !isBandAllocated (band))
            eqProcessor.bandAllocMask.fetch_or (1 << (band - 1));

    // The selected band can disappear by other means than this editor, so selection falls back to
    // the first band in use. An open card follows to that band, or closes if none is left.
    if (!isBandInUse (selectedBand))
    {
        const auto inUse = getBandsInUse();
        selectedBand = inUse.empty() ? 0 : inUse.front();
        if (openPopup == popupBandEditor)
        {
            if (selectedBand > 0)
                bindBandEditor (selectedBand);
            else
                showPopup (popupNone);
        }
    }

    if (openPopup == popupBandEditor)
    {
        // The card's title row shows its band and that band's place among the bands in use.
        ov::ui::KeyHash key;
        // Hashes the bound band and then the list of bands in use. If band 1 of 1, 3, 5 goes while
        // band 3 is shown, the band stays the same but its place changes from second of three to
        // first of two, so the card must repaint.
        key.add (popupBand);
        for (int band : getBandsInUse())
            key.add (band);
        if (key.value() != bandCardKey)
        {
            bandCardKey = key.value();
            bandPopup->repaint();
        }
    }
    // Checked on each visible tick, because the parameters and the engine can change without a
    // click in this window.
    refreshModeStatus();
}

//==============================================================================
void OrvaneEQAudioProcessorEditor::clearClip()
{
    // Reads the peak and drops it before clearing the hold. A peak of 1.0 or more seen by a later
    // tick lights the light again.
    eqProcessor.takeOutputPeak();
    clipHold = 0.0f;
    repaint (clipArea);
}

void OrvaneEQAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (clipArea.contains (e.getPosition()))
        clearClip();
}

bool OrvaneEQAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // An open dialog gets the key first and its answer is final, so Delete typed in the preset
    // name dialog never reaches the band deletion below.
    if (confirmDialog.isVisible())
        return confirmDialog.keyPressed (key);
    if (presetBox.dialog.isVisible())
        return presetBox.dialog.keyPressed (key);

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        if (selectedBand > 0 && isBandInUse (selectedBand))
        {
            deleteBand (selectedBand);
            return true;
        }
        // Returning false lets the key travel on to the parent or the host when there is no band
        // to delete.
        return false;
    }
    // Escape is used up only when there is an overlay to close; otherwise it is passed on.
    if (code == juce::KeyPress::escapeKey && openPopup != popupNone)
    {
        showPopup (popupNone);
        return true;
    }
    return false;
}

// Switches overlays so that at most one of the band card, the sidechain panel and the trims is
// visible; popupNone hides all three. It does not choose the band for the card, so bind one with
// bindBandEditor when opening popupBandEditor.
void OrvaneEQAudioProcessorEditor::showPopup (int kind)
{
    if (kind == popupKickPocket)
        kind = popupSidechain;
    // Stored before any visibility changes, so callbacks fired by hiding a component already see
    // the new overlay.
    openPopup = kind;

    bandPopup->setVisible (kind == popupBandEditor);
    sidechainPanel->setVisible (kind == popupSidechain);
    sidechainButton.setToggleState (kind == popupSidechain, juce::dontSendNotification);

    if (kind == popupSidechain)
    {
        refreshKeyChips();
        // Raised without taking keyboard focus, unlike the trims, which are opened to be used from
        // the keyboard.
        sidechainPanel->toFront (false);
        ioButton.setToggleState (false, juce::dontSendNotification);
        ioTrims.setVisible (false);
    }
    else
    {
        ioButton.setToggleState (kind == popupIoTrims, juce::dontSendNotification);
        if (kind == popupBandEditor)
        {
            bandPopup->toFront (false);
            ioTrims.setVisible (false);
        }
        else if (kind == popupIoTrims)
        {
            // Set before the popup shows, naming the button as the place for the focus to go back
            // to.
            ioTrims.returnFocus = &ioButton;
            ioTrims.setVisible (true);
            ioTrims.toFront (true);
            // JUCE expects a component to be showing before it takes the focus, which is not so
            // while the editor itself is hidden.
            if (ioTrims.isShowing())
                ioTrims.grabKeyboardFocus();
        }
        else
        {
            ioTrims.setVisible (false);
        }
    }
    repaint();
}

//==============================================================================
const std::array<juce::Colour, 11>& OrvaneEQAudioProcessorEditor::bandColours()
{
    static const std::array<juce::Colour, 11> colours{
        juce::Colour (0xff3ac8bd), juce::Colour (0xffe6ae42), juce::Colour (0xffe97a5b),
        juce::Colour (0xffa58bf2), juce::Colour (0xff5ab4f0), juce::Colour (0xff9ccc5a),
        juce::Colour (0xffe57fb0), juce::Colour (0xfff09a3e), juce::Colour (0xff8fa6a2),
        juce::Colour (0xffbd9cf7), juce::Colour (0xffffffff)};
    return colours;
}

juce::Colour OrvaneEQAudioProcessorEditor::bandColour (int band)
{
    // Bands count from 1 and the table from 0. Values outside 1 to 8 are clamped, so band 0 gets
    // the first colour; the last three entries are never returned here.
    return bandColours()[(size_t) (juce::jlimit (1, 8, band) - 1)];
}

bool OrvaneEQAudioProcessorEditor::isLitChip (const juce::Component& component)
{
    // A null cast means the component is not a button. A button that never had the style property
    // yields an empty string, which does not match.
    const auto* b = dynamic_cast<const juce::Button*> (&component);
    return b != nullptr && b->isVisible() && b->isEnabled() && b->getToggleState() &&
           b->getProperties()["dg.style"].toString() == "chip";
}

// Draws on the panel's own graphics, because a chip cannot paint beyond its bounds. The chips'
// bounds are in panel coordinates, so g must have the panel's origin.
void OrvaneEQAudioProcessorEditor::glowLitChips (juce::Graphics& g, juce::Component& panel)
{
    if (!ov::ui::glowEnabled)
        return;
    for (auto* child : panel.getChildren())
        if (isLitChip (*child))
        {
            juce::Path shape, outline;
            shape.addRoundedRectangle (child->getBounds().toFloat(), 6.0f);
            // Turns the rounded rectangle into a 2 px ring, so the glow follows the chip's edge
            // rather than its whole face.
            juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath (outline, shape);
            ov::ui::drawGlow (g, outline, ov::ui::activePalette->glow, true, 0.8f, 12);
        }
}

void OrvaneEQAudioProcessorEditor::drawPopupCard (juce::Graphics& g, juce::Rectangle<int> area,
                                                  juce::Colour fill, juce::Colour outline)
{
    // Inset by 1 px on each side so the outline stays inside the area: 600 x 208 becomes 598 x
    // 206. Areas under 2 px give a size of 0 instead of a negative one.
    const juce::Rectangle<float> r ((float) area.getX() + 1.0f, (float) area.getY() + 1.0f,
                                    (float) std::max (0, area.getWidth() - 2),
                                    (float) std::max (0, area.getHeight() - 2));
    g.setColour (fill);
    g.fillRoundedRectangle (r, 12.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (r, 12.0f, 1.0f);
}

juce::Component* OrvaneEQAudioProcessorEditor::bandNode (int band) const
{
    // Takes band numbers from 1 and returns null for 0, the "no band" value, so callers must
    // check. The graph keeps ownership of the node.
    if (band < 1 || band > oveq::kNumBands)
        return nullptr;
    return graph->nodes[(size_t) (band - 1)].get();
}

oveq::BandDynamicGain OrvaneEQAudioProcessorEditor::bandDynamicGain (int index) const
{
    // A provider that is set replaces the processor's reading entirely. The index is passed on
    // unchanged either way.
    if (dynamicGainProvider)
        return dynamicGainProvider (index);
    return eqProcessor.getBandDynamicGains (index);
}

float OrvaneEQAudioProcessorEditor::kickPocketDucking() const
{
    if (duckingProvider)
        return duckingProvider();
    return eqProcessor.getKickPocketDuckingDb();
}
