/*
 * Paints the kit's controls, header, panels and dialogs into images and writes them as
 * screenshots, with a few checks on pixels and files. The first test builds one Board, renders it
 * with neon on and then off, and compares regions cut from the two pictures. The second takes one
 * editor component through header states, a settings panel, a popup and a dialog, hiding the panel
 * and the popup again before the next picture. Each test declares its look-and-feel first, so that
 * it outlives the components that point to it.
 */
#include "TestHelpers.h"
#include "ov_ui/Controls.h"
#include "ov_ui/Dialogs.h"
#include "ov_ui/Header.h"

using namespace ov::ui;
using namespace ov::ui::test;

namespace
{
// Every kit control on one board, for a person to look at with the glow on and off.
struct Board : juce::Component
{
    explicit Board (OrvaneLookAndFeel& lf)
        : knob (
              "Gain",
              [] (double v) {
                  return formatValue (v, {1, true, "dB"});
              },
              44)
        , cycle ("Mode",
                 {{"Stereo", "Both channels", true, {}, {}}, {"Mid/Side", "", true, {}, {}}})
        , locked ("Phase", {{"Linear", "", true, {}, {}}})
        , io (lf, {"IN", "OUT"})
    {
        // Set on the board alone: children without a look-and-feel of their own take their
        // parent's.
        setLookAndFeel (&lf);
        setSize (900, 560);
        addAndMakeVisible (header);
        header.leftInset = 200;
        header.bypassButton.setToggleState (true, juce::dontSendNotification);
        header.settingsButton.setToggleState (true, juce::dontSendNotification);
        header.setBounds (0, 16, 900, 44);

        const char* styles[] = {"chip", "learn", "arrow", "preset", "icon", ""};
        int x = 20;
        // Each style fills a column of three: off, on, disabled. A button's index is therefore 3 *
        // style + state, which the test relies on: 1 is the lit chip and 15 (3 * 5 + 0) the idle
        // PLAIN button. Reordering the styles or adding a state shifts those indices.
        for (auto* style : styles)
            for (int state = 0; state < 3; ++state)
            {
                auto& b = buttons.emplace_back (std::make_unique<juce::TextButton> (
                    juce::String (style).isEmpty() ? "PLAIN" : juce::String (style).toUpperCase()));
                b->getProperties().set ("dg.style", style);
                b->setToggleState (state == 1, juce::dontSendNotification);
                b->setEnabled (state != 2);
                addAndMakeVisible (*b);
                b->setBounds (x, 90 + state * 40, 120, 30);
                // x moves on only after the third state, so the columns start at 20, 160 and so on
                // up to 720, and the last ends at 840, inside the board's 900.
                if (state == 2)
                    x += 140;
            }
        // Added after the loop, as index 18, so the indices of the styled buttons stay as they
        // are.
        auto& trim = buttons.emplace_back (std::make_unique<juce::TextButton> ("I/O"));
        trim->getProperties().set ("dg.style", "chip");
        trim->getProperties().set ("dg.icon", true);
        trim->setToggleState (true, juce::dontSendNotification);
        addAndMakeVisible (*trim);
        trim->setBounds (20, 220, 90, 30);

        // Gives a pill on, a pill off, a plain toggle on and a plain toggle off, from left to
        // right.
        for (int i = 0; i < 4; ++i)
        {
            auto& t = toggles.emplace_back (
                std::make_unique<juce::ToggleButton> (i < 2 ? "ENABLE NEON" : "ON"));
            if (i < 2)
                t->getProperties().set ("dg.style", "pill");
            t->setToggleState (i % 2 == 0, juce::dontSendNotification);
            addAndMakeVisible (*t);
            t->setBounds (130 + i * 190, 220, 180, 34);
        }

        field.setText ("+3.0 dB", juce::dontSendNotification);
        field.getProperties().set ("dg.field", true);
        field.setJustificationType (juce::Justification::centred);
        styleLabel (caption, false, 15.0f, lf.textColour, juce::Justification::centredLeft, true);
        caption.setText ("Caption label", juce::dontSendNotification);
        addAndMakeVisible (field);
        addAndMakeVisible (caption);
        field.setBounds (20, 270, 90, 24);
        caption.setBounds (130, 270, 200, 24);

        // The range goes first because setValue clamps to the range in force.
        knob.slider.setRange (-24.0, 24.0);
        knob.slider.setValue (9.0, juce::sendNotificationSync);
        addAndMakeVisible (knob);
        knob.setBounds (20, 310, 120, 150);
        disabledKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        disabledKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        disabledKnob.setValue (0.7);
        disabledKnob.setEnabled (false);
        addAndMakeVisible (disabledKnob);
        disabledKnob.setBounds (150, 320, 110, 110);

        addAndMakeVisible (cycle);
        cycle.setBounds (280, 320, 180, 30);
        locked.setLocked (true, "Stop the transport first");
        addAndMakeVisible (locked);
        locked.setBounds (280, 360, 180, 30);

        io.rows[0]->slider.setValue (6.0, juce::sendNotificationSync);
        io.setVisible (true);
        addAndMakeVisible (io);
        io.setBounds (480, 290, 2 * 110 + 28, 264);

        card.note.body = "Rest the mouse on a control to read what it does.";
        // The layout is computed from the note's text and the card's size from the layout, so
        // these steps must keep their order.
        card.layout = layoutHoverNote (card.note);
        card.setSize (card.layout.width + 28, card.layout.height + 28);
        addAndMakeVisible (card);
        card.setTopLeftPosition (140, 460);
    }

    // Lets go of the look-and-feel before the board's members and base are destroyed.
    ~Board() override { setLookAndFeel (nullptr); }

    // Reads the palette at each paint, so one board can be rendered again after a palette change.
    void paint (juce::Graphics& g) override { g.fillAll (activePalette->background); }

    Header header;
    // The board's child list holds raw pointers, so the buttons live on the heap, where they stay
    // put when the vector grows.
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    std::vector<std::unique_ptr<juce::ToggleButton>> toggles;
    juce::Label field, caption;
    KnobWithValue knob;
    juce::Slider disabledKnob;
    CycleButton cycle, locked;
    IoPopup io;
    HoverNoteCard card;
};

juce::Image render (juce::Component& c)
{
    // At scale 1 a pixel of the image is a unit of the component, so a child's bounds can be used
    // to cut its region out of the picture.
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}
} // namespace

TEST (Gallery, KitControlsWithGlowOnAndOff)
{
    OrvaneLookAndFeel lf;
    auto prefs = appearance::Prefs::getShared();
    Board board (lf);

    // Sets both the shared preference and the palette before rendering, so the whole board is
    // painted in one neon state.
    auto shoot = [&] (bool neon)
    {
        prefs->neon = neon;
        OrvaneLookAndFeel::applyPalette (lf, defaultPalette(), neon);
        return render (board);
    };
    const auto on = shoot (true);
    const auto off = shoot (false);
    writeScreenshot (on, "kit-gallery-neon-on");
    writeScreenshot (off, "kit-gallery-neon-off");

    // The glow adds light around the lit chip; the button face itself is the same.
    const auto chipLit = board.buttons[1]->getBounds();
    // The chip covers y 130 to 160, and its neighbours end at 120 and start at 170. Six pixels of
    // margin take in the glow without reaching another button's face.
    EXPECT_FALSE (identical (on.getClippedImage (chipLit.expanded (6)),
                             off.getClippedImage (chipLit.expanded (6))));
    // A control that never glows is painted the same either way.
    const auto plain = board.buttons[15]->getBounds();
    // Cut to the button's exact bounds; glow spilling in from a neighbour would fail this too.
    EXPECT_TRUE (identical (on.getClippedImage (plain), off.getClippedImage (plain)));

    // Undoes the neon-off shot, leaving neon on with the default palette.
    prefs->neon = true;
    OrvaneLookAndFeel::applyPalette (lf, defaultPalette(), true);
}

TEST (Gallery, PanelsAndDialogs)
{
    OrvaneLookAndFeel lf;
    struct Editor : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (activePalette->background); }
    } editor;
    editor.setLookAndFeel (&lf);
    editor.setSize (900, 560);

    Header header;
    editor.addAndMakeVisible (header);
    header.leftInset = 200;
    header.setBounds (0, 10, 900, 44);
    // The middle dot is two bytes in UTF-8, so the text needs fromUTF8; the plain char constructor
    // expects ASCII.
    juce::TextButton presetBox (juce::String::fromUTF8 ("USER \xc2\xb7 Warm pad"));
    presetBox.getProperties().set ("dg.style", "preset");
    header.setPresetBox (&presetBox);

    // The flags follow the order settings, help, bypass; the last row lights help and bypass
    // together.
    const struct
    {
        const char* name;
        bool settings, help, bypass;
    } headerStates[] = {{"header-idle", false, false, false},
                        {"header-settings-lit", true, false, false},
                        {"header-bypassed", false, false, true},
                        {"header-help-lit", false, true, true}};
    for (const auto& s : headerStates)
    {
        header.settingsButton.setToggleState (s.settings, juce::dontSendNotification);
        header.helpButton.setToggleState (s.help, juce::dontSendNotification);
        header.bypassButton.setToggleState (s.bypass, juce::dontSendNotification);
        // The toggles above change without notifying listeners, so the halo is refreshed
        // explicitly, once all three have their new state.
        header.refreshHalo();
        // The header spans y 10 to 54, so a strip 80 high holds it with room below.
        writeScreenshot (editor.createComponentSnapshot ({0, 0, 900, 80}, true, 1.0f), s.name);
    }

    SettingsPanel panel (lf, "Settings");
    // Added hidden, and shown only once its rows are in place.
    editor.addChildComponent (panel);
    panel.setBounds (editor.getLocalBounds());
    panel.addToggle ("Enable neon", "Glow around lit controls")
        ->setToggleState (true, juce::sendNotificationSync);
    panel.addChoice ("Detect HPF", {{"Off", "", true, {}, {}}, {"80 Hz", "", true, {}, {}}},
                     [] (int) {});
    panel.addLabel ("Latency")->setText ("0 samples", juce::dontSendNotification);
    panel.setVisible (true);
    writeScreenshot (render (editor), "settings-panel");
    panel.setVisible (false);

    IoPopup io (lf, {"IN", "OUT"});
    editor.addAndMakeVisible (io);
    io.setBounds (600, 60, 2 * 110 + 28, 264);
    io.rows[1]->slider.setValue (-4.5, juce::sendNotificationSync);
    writeScreenshot (render (editor), "io-popup");
    io.setVisible (false);

    ov::presets::PresetDialog dialog (lf);
    editor.addChildComponent (dialog);
    dialog.setBounds (editor.getLocalBounds());
    dialog.showConfirm (
        "Delete preset",
        "Delete \"Warm pad\"? It goes to the trash, so it can be restored from there.", "Delete",
        {}, {}, {});
    writeScreenshot (render (editor), "dialog-confirm");
    // The error is raised on the open prompt before the picture is taken, so dialog-name records
    // the two together.
    dialog.showNamePrompt ("Save preset", "Name this preset.", "Warm pad", "Save", {}, {}, {}, {});
    dialog.showError ("A preset with that name already exists");
    writeScreenshot (render (editor), "dialog-name");
    dialog.showMessage ("Saved", "The preset was saved.", {});
    writeScreenshot (render (editor), "dialog-message");
    dialog.closeQuietly();

    const auto folder = juce::File (OV_BUILD_DIR).getChildFile ("screenshots");
    // The only check this test makes itself; the pictures are there to be looked at.
    EXPECT_TRUE (folder.getChildFile ("dialog-name.png").existsAsFile());
    // Editor has no destructor that lets go of lf, as Board has, so it is detached by hand.
    editor.setLookAndFeel (nullptr);
}
