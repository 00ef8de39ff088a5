#include "editor/TransientEditor.h"

#include "graph/GraphStyle.h"

#include <ov_help/BindHelpPanel.h>
#include <ov_help/HelpTheme.h>
#include <ov_ui/Sight.h>

#include <cmath>

namespace ovt
{
using namespace ov::ui::graph;

namespace
{
struct KnobRow
{
    const char* id;
    const char* label;
    const char* hoverNote;
    int decimals;
    const char* unit;
    bool plus;
    bool timing;
};

// In the order of the editor's knobs vector.
const KnobRow knobRows[] = {
    {ids::attack, "ATTACK",
     "Shapes the start of each hit. Turn down to soften hits, up to add punch.", 1, "dB", true,
     false},
    {ids::sustain, "SUSTAIN",
     "Shapes what follows each hit. Turn down to tighten, up to add body and room.", 1, "dB", true,
     false},
    {ids::timing, "TIMING",
     "Adjusts how quickly the detector responds. Higher values respond more slowly.", 2, "", false,
     true},
    {ids::output, "OUTPUT", "Sets the output level.", 1, "dB", true, false},
    {ids::mix, "MIX",
     "Blends original and processed audio. 0% is the original, at the OUTPUT level you set; 100% "
     "is fully processed.",
     0, "%", false, false},
};
} // namespace

//==============================================================================
juce::String TransientEditor::formatKnobValue (double v, int decimals, const char* unit, bool plus)
{
    double a = 1.0;
    for (int i = 0; i < decimals; ++i)
        a *= 10.0;
    double rounded = std::round (a * v) / a;
    if (rounded == 0.0 || !std::isfinite (rounded))
        rounded = 0.0; // no negative zero
    juce::String text;
    if (rounded < 0.0)
        text << juce::String::fromUTF8 ("\xe2\x88\x92");
    else if (rounded > 0.0 && plus)
        text << "+";
    text << juce::String (std::abs (rounded), decimals);
    if (unit != nullptr && *unit != 0)
        text << " " << juce::String::fromUTF8 (unit);
    return text;
}

juce::String TransientEditor::formatTiming (double v)
{
    return juce::String::fromUTF8 ("\xc3\x97") + juce::String (v, 2);
}

//==============================================================================
TransientEditor::TransientEditor (TransientProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , prefs (ov::ui::appearance::Prefs::getShared())
    , frameReader (&p.capture, 1024)
    , graph (model, [this] { pumpCapture(); })
    , graphControls (graph)
    , presetHeader (p.presetManager, lookAndFeel)
    , settingsPanel (lookAndFeel, "SETTINGS")
    , hoverNotes (this)
{
    hoverNotes.setOpaque (false);

    applyAppearance();
    prefs->addListener (this);
    if (!prefs->isTimerRunning())
        prefs->startTimer (1000);
    setLookAndFeel (&lookAndFeel);
    // A closing overlay hands the keyboard to its parent, the editor: taking it here keeps it off
    // the first button of the header, where Return would load the previous preset.
    setWantsKeyboardFocus (true);

    processor.presetManager.ensureScanned();

    // The graph starts with what arrives after the window opened.
    processor.capture.discardBacklog();

    addChildComponent (presetHeader.dialog);

    addKnobs();
    addSettingsRows();

    header.leftInset = 188;
    header.resized();
    header.setSlot (ov::ui::Header::presetSlotIndex, &presetHeader);
    header.setSlot (ov::ui::Header::sideSlotIndex, &undoButtons, 74);
    ov::ui::bindSettingsPanel (header, settingsPanel, header.settingsButton);
    ov::ui::bindHelpPanel (header, helpPanel, header.helpButton);

    header.bypassButton.setTooltip ("Bypass: the sound passes through unchanged.");
    if (auto* bypass = processor.parameters.getParameter (ids::bypass))
    {
        bypassAttachment =
            std::make_unique<juce::ButtonParameterAttachment> (*bypass, header.bypassButton);
        bypassAttachment->sendInitialUpdate();
    }

    setUpHelp();
    setUpLabels();

    model.channel = channelBoth;
    graph.rebuild();
    graph.setRepeat (true); // arms TRIGGER when it is the view and nothing runs; rebuilds
    model.gainRangeDb = 24.0f;
    graph.rebuild();
    graphControls.refresh();

    // The graph paints what lies beneath it, so its repaints leave the editor's paint alone.
    graph.behind = {[this] (juce::Graphics& g) { drawBackdrop (g); },
                    [this] { return backdropKey(); }};
    graph.setOpaque (true);
    addAndMakeVisible (graph);
    addAndMakeVisible (graphControls);
    addAndMakeVisible (header);
    addChildComponent (settingsPanel);
    addChildComponent (helpPanel);

    undoButtons.attach (&processor.undoHistory, this);

    setResizable (false, false);
    setSize (940, 650);

    syncDetectHpfChoice();
    updateLatencyLabel();
    updatePausedLabel();
    litChips = litChipRects(); // the first paint shows these
    startTimer (66);
}

TransientEditor::~TransientEditor()
{
    // A knob still held when the window closes would leave the host and the undo history
    // waiting for the end of its gesture.
    dragTracker.endOpenGestures();

    stopTimer();
    prefs->removeListener (this);
    undoButtons.attach (nullptr, nullptr);
    setLookAndFeel (nullptr);
}

void TransientEditor::addKnobs()
{
    for (const auto& row : knobRows)
    {
        std::function<juce::String (double)> formatter;
        if (row.timing)
            formatter = [] (double v) { return formatTiming (v); };
        else
            formatter = [row] (double v)
            { return formatKnobValue (v, row.decimals, row.unit, row.plus); };

        auto knob = std::make_unique<ov::ui::KnobWithValue> (row.label, std::move (formatter), 52);
        auto* parameter = processor.parameters.getParameter (row.id);
        if (parameter != nullptr)
        {
            knob->attachment =
                std::make_unique<juce::SliderParameterAttachment> (*parameter, knob->slider);
            knob->updateValueText();
        }
        dragTracker.track (knob->slider, parameter);
        knob->slider.setTooltip (row.hoverNote);
        knob->valueLabel.setTooltip ("Click to type a value");
        addAndMakeVisible (*knob);
        knobs.push_back (std::move (knob));
    }
}

//==============================================================================
void TransientEditor::timerCallback()
{
    if (!ov::ui::canBeSeenOrSlow (*this, *this))
        return;
    processor.presetManager.checkEdited();
    syncDetectHpfChoice();
    updateLatencyLabel();
    graphControls.refresh();

    // A chip lit, moved or gone out: its glow is the editor's paint and reaches past the strip,
    // so the areas of the old and the new glows are repainted.
    auto lit = litChipRects();
    if (lit != litChips)
    {
        for (const auto* rects : {&litChips, &lit})
            for (const auto& chip : *rects)
                repaint (chip.expanded (chipGlowRadius + 2));
        litChips = std::move (lit);
    }
}

void TransientEditor::appearanceChanged()
{
    applyAppearance();
    updateNeonToggle();
    sendLookAndFeelChange();
    repaint();
}

void TransientEditor::applyAppearance()
{
    const auto& palette = ov::ui::defaultPalette();
    ov::ui::OrvaneLookAndFeel::applyPalette (lookAndFeel, palette, prefs->neon);
    applyGraphColours (palette);

    helpPanel.theme = ov::help::HelpTheme::fromPalette (palette);
    helpPanel.themeSupplied = true;
    helpPanel.applyTheme();

    latencyLabel.setColour (juce::Label::textColourId, palette.entry (9));
    pausedLabel.setColour (juce::Label::textColourId, palette.entry (9));

    graph.repaint();
    graphControls.repaint();
}

} // namespace ovt
