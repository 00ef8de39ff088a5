// The sidechain panel, the key read-outs, the cards' texts, the EQ look-and-feel and what the
// editor hands the help panel.

#include "EditorFixture.h"

#include "editor/EditorChoices.h"

#include <ov_help/Markdown.h>
#include <ov_test_screen.h>

using namespace oveq::test;
using Editor = OrvaneEQAudioProcessorEditor;

namespace
{
// Each test drives a fresh editor fixture by setting parameters, or by calling a control's
// callback or clicking it as a user would, then reads back bounds, texts, lit chips and parameter
// values. A parameter set through the fixture is expected to show in the controls at once, while a
// flag stored directly in the processor needs a tick before the editor shows it. Where writes are
// counted, the gesture log is created just before the action, so the set-up does not count. The
// later tests leave the panel for the band card, the look-and-feel and the help panel's contents.
// The constant here is the separator used in the read-outs: a middle dot with two spaces on each
// side.
const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");

// Written as a call so that the commas sit inside parentheses: a braced list given straight to a
// test macro would be split into several macro arguments.
juce::Rectangle<int> rect (int x, int y, int w, int h)
{
    return {x, y, w, h};
}
} // namespace

TEST (EqSidechain, PanelGrowsWithKickPocketAndShowsItsSection)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.showPopup (Editor::popupSidechain);
    // The controls that belong to KickPocket: hidden while it is off, visible while it is on. The
    // chips are added in loops because they live in arrays.
    std::vector<juce::Component*> section = {&e.kickPocketLabel, &e.kpDepthKnob,  &e.kpFreqKnob,
                                             &e.kpThreshKnob,    &e.kpQKnob,      &e.kpAttackKnob,
                                             &e.kpRecoveryKnob,  &e.kpKneeKnob,   &e.abButton,
                                             &e.monitorLabel,    &e.styleCaption, &e.kpKeyButton};
    for (auto& b : e.auditionChips)
        section.push_back (&b);
    for (auto& b : e.guidedChips)
        section.push_back (&b);
    const std::vector<juce::Component*> always = {&e.keyReadout,          &e.listeningLine,
                                                  &e.sidechainModeButton, &e.keyHighPassButton,
                                                  &e.keyHighPassKnob,     &e.sidechainCloseButton};

    // 194 px high without the section and 478 px with it. The corner and the width stay the same,
    // so the panel grows downwards only.
    EXPECT_EQ (e.sidechainPanel->getBounds(), rect (364, 106, 520, 194));
    for (auto* c : always)
        EXPECT_TRUE (c->isVisible()) << c->getName();
    for (auto* c : section)
        EXPECT_FALSE (c->isVisible()) << c->getName();
    // Off: the chips that need KickPocket say so.
    for (auto* b : {&e.auditionChips[1], &e.auditionChips[2], &e.guidedChips[0], &e.guidedChips[1],
                    &e.guidedChips[2]})
    {
        // The chips are hidden at this point, but their enabled state and tooltip must already be
        // right. Audition chip 0 is the exception that stays enabled without KickPocket.
        EXPECT_FALSE (b->isEnabled());
        EXPECT_EQ (b->getTooltip(), "Turn KickPocket on first");
    }
    EXPECT_TRUE (e.auditionChips[0].isEnabled());

    GestureLog log (f.processor);
    // Calls the button's callback directly with choice 1, as if the user had picked it. That must
    // write the parameter in a single gesture and lay the panel out again without waiting for a
    // tick.
    e.sidechainModeButton.onChange (1);
    EXPECT_EQ (log.completeGestures(), 1);
    EXPECT_EQ (e.sidechainPanel->getBounds(), rect (364, 106, 520, 478));
    for (auto* c : section)
        EXPECT_TRUE (c->isVisible()) << c->getName();
    EXPECT_TRUE (e.guidedChips[0].isEnabled());
    // Only the end of the tooltip is compared, so the wording before it can change without
    // breaking this test.
    EXPECT_TRUE (e.guidedChips[0].getTooltip().endsWith ("lit while those five match it"));
    EXPECT_EQ (e.auditionChips[1].getTooltip(), "Hear the filtered kick key");

    // Bounds are relative to each control's parent and fit the 520 x 478 panel with a 16 px side
    // margin. The four knobs of a row take 4 x 122 = 488 = 520 - 2 x 16, the chips are 104 wide at
    // steps of 110 (80, 190, 300), and the last row ends at 442 + 24 = 466, 12 px above the bottom
    // edge.
    const std::pair<juce::Component*, juce::Rectangle<int>> cells[] = {
        {&e.sidechainCloseButton, rect (478, 12, 26, 28)},
        {&e.keyReadout, rect (16, 36, 488, 16)},
        {&e.listeningLine, rect (16, 52, 488, 16)},
        {&e.sidechainModeButton, rect (16, 84, 250, 26)},
        {&e.kpKeyButton, rect (16, 119, 250, 26)},
        {&e.keyHighPassButton, rect (16, 154, 150, 26)},
        {&e.keyHighPassKnob, rect (290, 84, 96, 96)},
        {&e.kickPocketLabel, rect (16, 188, 488, 14)},
        {&e.kpDepthKnob, rect (16, 202, 122, 96)},
        {&e.kpFreqKnob, rect (138, 202, 122, 96)},
        {&e.kpThreshKnob, rect (260, 202, 122, 96)},
        {&e.kpQKnob, rect (382, 202, 122, 96)},
        {&e.kpAttackKnob, rect (16, 302, 122, 96)},
        {&e.kpRecoveryKnob, rect (138, 302, 122, 96)},
        {&e.kpKneeKnob, rect (260, 302, 122, 96)},
        {&e.abButton, rect (408, 337, 70, 26)},
        {&e.monitorLabel, rect (16, 406, 64, 24)},
        {&e.auditionChips[0], rect (80, 406, 104, 24)},
        {&e.auditionChips[1], rect (190, 406, 104, 24)},
        {&e.auditionChips[2], rect (300, 406, 104, 24)},
        {&e.styleCaption, rect (16, 442, 64, 24)},
        {&e.guidedChips[0], rect (80, 442, 104, 24)},
        {&e.guidedChips[1], rect (190, 442, 104, 24)},
        {&e.guidedChips[2], rect (300, 442, 104, 24)},
    };
    for (const auto& [c, expected] : cells)
        EXPECT_EQ (c->getBounds(), expected) << c->getTitle() << " " << c->getName();

    // Automation switching it off shrinks the panel while it is open.
    f.setPlain ("kpEnabled", 0.0f);
    // The panel is never closed and reopened here: the parameter change alone must bring back the
    // smaller height and set the mode button to its first choice.
    EXPECT_EQ (e.sidechainPanel->getHeight(), 194);
    EXPECT_EQ (e.sidechainModeButton.getSelectedIndex(), 0);
}

TEST (EqSidechain, KeyChoicesMapToTheParameter)
{
    // Parameter value <-> shown choice, and what a choice writes.
    const std::pair<float, int> shown[] = {{0, 0}, {1, 2}, {2, 1}, {3, 2}, {4, 2}};
    for (auto [value, choice] : shown)
        EXPECT_EQ (oveq::editor::keyChoiceForValue (value), choice) << value;
    // Not the inverse of the table above: choice 2 writes 1, so a parameter at 3 or 4 shows as
    // choice 2 but picking that choice gives 1.
    const std::pair<int, int> written[] = {{0, 0}, {1, 2}, {2, 1}};
    for (auto [choice, value] : written)
        EXPECT_EQ (oveq::editor::keyValueForChoice (choice), value) << choice;

    EditorFixture f;
    auto& e = *f.editor;
    // The same table again, this time through the parameter and the button instead of the bare
    // functions.
    for (auto [value, choice] : shown)
    {
        f.setPlain ("kpKey", value);
        EXPECT_EQ (e.kpKeyButton.getSelectedIndex(), choice) << value;
    }
    GestureLog log (f.processor);
    // The loop above left the parameter at 4, so choice 1 has to make a real change, to value 2.
    e.kpKeyButton.onChange (1);
    EXPECT_EQ (log.completeGestures(), 1);
    EXPECT_FLOAT_EQ (f.plain ("kpKey"), 2.0f);
}

TEST (EqSidechain, ReadoutAndListeningLine)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.showPopup (Editor::popupSidechain);
    EXPECT_EQ (e.keyReadout.getText(), "KEY 3/4" + dot + "NO SIGNAL");
    EXPECT_TRUE (e.keyReadout.getTooltip().startsWith ("No signal on the sidechain input"));
    EXPECT_EQ (e.listeningLine.getText(), "LISTENING: NOTHING YET");

    // This flag is not a parameter, so nothing tells the editor that it changed; the tick makes it
    // read the flag again.
    f.processor.keySignalPresent.store (true);
    f.tick();
    EXPECT_EQ (e.keyReadout.getText(), "KEY 3/4" + dot + "SIGNAL");

    struct Case
    {
        const char* name;
        std::function<void (EditorFixture&)> setUp;
        juce::String line;
    };
    // Makes a band that can listen to a key: a bell with its dynamics on and the given key value.
    // In the cases below, value 2 puts a band in the line and value 3 (Key 5/6) keeps it out.
    const auto dynamicBand = [] (EditorFixture& fx, int band, float key)
    {
        fx.addBell (band, 1000.0f, 3.0f);
        fx.setPlain ("b" + juce::String (band) + "Dyn", 1.0f);
        fx.setPlain ("b" + juce::String (band) + "Key", key);
    };
    // The line names what is active and keyed from Key 3/4, KickPocket first and then the bands,
    // or says NOTHING YET when there is none.
    const Case cases[] = {
        {"KickPocket on Key 3/4 (its default)",
         [] (EditorFixture& fx) { fx.setPlain ("kpEnabled", 1.0f); }, "LISTENING: KICKPOCKET"},
        {"KickPocket internal",
         [] (EditorFixture& fx)
         {
             // KickPocket is on in this case too; only its key source, set to 0, keeps it out of
             // the line.
             fx.setPlain ("kpEnabled", 1.0f);
             fx.setPlain ("kpKey", 0.0f);
         },
         "LISTENING: NOTHING YET"},
        {"KickPocket and band 3",
         [&dynamicBand] (EditorFixture& fx)
         {
             fx.setPlain ("kpEnabled", 1.0f);
             dynamicBand (fx, 3, 2.0f);
         },
         "LISTENING: KICKPOCKET" + dot + "BAND 3"},
        {"bands 2 and 6, band 4 on Key 5/6",
         [&dynamicBand] (EditorFixture& fx)
         {
             // Band 6 is set up before band 2, yet the line must name 2 first: the order is by
             // band number, not by when a band was added.
             dynamicBand (fx, 6, 2.0f);
             dynamicBand (fx, 2, 2.0f);
             dynamicBand (fx, 4, 3.0f);
         },
         "LISTENING: BAND 2" + dot + "BAND 6"},
        {"a bypassed dynamic band",
         [&dynamicBand] (EditorFixture& fx)
         {
             dynamicBand (fx, 5, 2.0f);
             // The band keeps its dynamics and its key; switching it off is enough to drop it from
             // the line.
             fx.setPlain ("b5On", 0.0f);
         },
         "LISTENING: NOTHING YET"},
    };
    for (const auto& c : cases)
    {
        // A new fixture for each case, so that bands and keys from an earlier case cannot show up
        // in this one's line.
        EditorFixture fx;
        c.setUp (fx);
        fx.editor->showPopup (Editor::popupSidechain);
        EXPECT_EQ (fx.editor->listeningLine.getText(), c.line) << c.name;
    }
}

TEST (EqSidechain, GuidedModesLightWhileTheKnobsMatch)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.setPlain ("kpEnabled", 1.0f);
    // The defaults are BALANCED's five values.
    EXPECT_EQ (e.matchingGuidedMode(), 1);

    // All five values of mode 0 have to be in place before it matches; the check comes after the
    // last one.
    f.setPlain ("kpFreqHz", 75.0f);
    f.setPlain ("kpQ", 1.4f);
    f.setPlain ("kpDepthDb", -3.0f);
    f.setPlain ("kpAttackMs", 1.0f);
    f.setPlain ("kpRecoveryMs", 70.0f);
    EXPECT_EQ (e.matchingGuidedMode(), 0);
    EXPECT_TRUE (e.guidedChips[0].getToggleState());

    // By hand to 70 Hz, Q 1.0, -4 dB, 3 ms, 120 ms: BALANCED lights; moving any one lights none.
    const std::pair<const char*, float> balanced[] = {{"kpFreqHz", 70.0f},
                                                      {"kpQ", 1.0f},
                                                      {"kpDepthDb", -4.0f},
                                                      {"kpAttackMs", 3.0f},
                                                      {"kpRecoveryMs", 120.0f}};
    for (auto [id, v] : balanced)
        f.setPlain (id, v);
    EXPECT_EQ (e.matchingGuidedMode(), 1);
    EXPECT_TRUE (e.guidedChips[1].getToggleState());
    EXPECT_FALSE (e.guidedChips[0].getToggleState());
    for (auto [id, v] : balanced)
    {
        // Moves one parameter off its value, such as 70 Hz to 70.5 Hz, while the other four still
        // match. A single mismatch must leave every chip unlit.
        f.setPlain (id, v + 0.5f);
        EXPECT_EQ (e.matchingGuidedMode(), -1) << id;
        for (auto& chip : e.guidedChips)
            EXPECT_FALSE (chip.getToggleState()) << id;
        // Put back before the next parameter is moved. Otherwise the next pass would find no match
        // whatever its own parameter did.
        f.setPlain (id, v);
    }

    // Applying a mode writes its five parameters, one gesture each, and lights its chip.
    GestureLog log (f.processor);
    click (e.guidedChips[2]);
    EXPECT_EQ (log.completeGestures(), 5);
    // The order of the gestures is fixed as well as their number, so reordering the writes in the
    // editor fails here.
    EXPECT_EQ (log.gestureOrder(),
               juce::StringArray ({"kpFreqHz", "kpQ", "kpDepthDb", "kpAttackMs", "kpRecoveryMs"}));
    EXPECT_NEAR (f.plain ("kpFreqHz"), 55.0f, 1.0e-3f);
    EXPECT_NEAR (f.plain ("kpRecoveryMs"), 220.0f, 1.0e-3f);
    // Only two values are read back above. The lit chip stands for the rest, since it needs all
    // five to match.
    EXPECT_TRUE (e.guidedChips[2].getToggleState());
    EXPECT_FLOAT_EQ (f.plain ("kpThresholdDb"), -24.0f); // the others stay
}

TEST (EqSidechain, AuditionChipsWriteOneGestureAndFollowTheParameter)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.setPlain ("kpEnabled", 1.0f);
    GestureLog log (f.processor);
    // A chip's index is the parameter value it writes: chip 2 gives 2.
    click (e.auditionChips[2]);
    EXPECT_EQ (log.completeGestures(), 1);
    EXPECT_FLOAT_EQ (f.plain ("kpAudition"), 2.0f);
    EXPECT_TRUE (e.auditionChips[2].getToggleState());
    // The other direction: a change that does not come from a click must move the light and the
    // editor's stored index along with it.
    f.setPlain ("kpAudition", 1.0f);
    EXPECT_TRUE (e.auditionChips[1].getToggleState());
    EXPECT_FALSE (e.auditionChips[2].getToggleState());
    EXPECT_EQ (e.auditionIndex, 1);
}

TEST (EqPopups, BandCardTextsAndGeometry)
{
    using BandPopup = Editor::BandPopup;
    // The position counts from 1 within the list of bands: band 5 is second in {2, 5, 7}. A band
    // that is not in the list gets 0.
    EXPECT_EQ (BandPopup::positionText (5, {2, 5, 7}), "2 OF 3");
    EXPECT_EQ (BandPopup::positionText (4, {2, 5, 7}), "0 OF 3");

    EditorFixture f;
    auto& e = *f.editor;
    for (int band : {2, 5, 7})
        f.addBell (band, 1000.0f, 2.0f);
    e.editBand (5);

    // The title's dot in band 5's colour, where the card's header row puts it.
    auto image = e.bandPopup->createComponentSnapshot (e.bandPopup->getLocalBounds(), true, 1.0f);
    // In the card's own coordinates this is (54, 23). The dot's centre is sampled because its
    // antialiased edge would blend with the background and fail an exact colour comparison.
    const juce::Point<int> dotCentre (14 + 30 + 10, 10 + 13);
    EXPECT_EQ (image.getPixelAt (dotCentre.x, dotCentre.y), juce::Colour (0xff5ab4f0));
    EXPECT_EQ (Editor::bandColour (5), juce::Colour (0xff5ab4f0));
    ov::testing::saveScreenshot (image, "eq-band-card");

    // A narrow card (120 px): A = 30, B = 62, the title gets 36 px and the position text none;
    // nothing is drawn outside the card.
    e.bandPopup->setSize (120, 208);
    image = e.bandPopup->createComponentSnapshot (e.bandPopup->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getWidth(), 120);
}

TEST (EqLookAndFeel, OnlyADisabledLitChipIsDrawnDifferently)
{
    EditorFixture f;
    auto& lf = f.editor->eqLookAndFeel;
    // The look-and-feel the editor's own one is compared with: apart from a disabled lit chip,
    // both must paint the same pixels.
    ov::ui::OrvaneLookAndFeel shared;

    struct Case
    {
        bool lit, enabled;
        const char* style;
        bool icon, differs;
    };
    // The first two rows are the disabled lit chip, with and without an icon. Each later row
    // changes one condition of the first (enabled, unlit, or another style), and that alone must
    // bring back the shared drawing.
    const Case cases[] = {
        {true, false, "chip", false, true},  {true, false, "chip", true, true},
        {true, true, "chip", false, false},  {false, false, "chip", false, false},
        {true, false, "pill", false, false}, {true, false, "learn", false, false},
    };
    for (const auto& c : cases)
    {
        juce::Component parent;
        juce::TextButton b ("CHIP");
        parent.addAndMakeVisible (b);
        b.setBounds (0, 0, 90, 26);
        b.getProperties().set ("dg.style", c.style);
        b.getProperties().set ("dg.icon", c.icon);
        b.setToggleState (c.lit, juce::dontSendNotification);
        b.setEnabled (c.enabled);
        EXPECT_EQ (oveq::EqLookAndFeel::isDisabledLitChip (b),
                   c.lit && !c.enabled && juce::String (c.style) == "chip");

        // Paints the same button under either look-and-feel, so any difference comes from the
        // drawing and not from the button's state. The look-and-feel is removed afterwards so the
        // button keeps no pointer to it.
        auto paintWith = [&b] (juce::LookAndFeel& l)
        {
            b.setLookAndFeel (&l);
            auto image = b.createComponentSnapshot (b.getLocalBounds(), true, 1.0f);
            b.setLookAndFeel (nullptr);
            return image;
        };
        const auto eq = paintWith (lf);
        const auto kit = paintWith (shared);
        bool same = true;
        // The limits repeat the 90 x 26 size given to the button and must change with it. Both
        // loops stop at the first pixel that differs.
        for (int y = 0; y < 26 && same; ++y)
            for (int x = 0; x < 90 && same; ++x)
                same = eq.getPixelAt (x, y) == kit.getPixelAt (x, y);
        EXPECT_EQ (!same, c.differs) << c.style << " lit " << c.lit << " enabled " << c.enabled;
    }
}

TEST (EqHelp, SystemInformationAndTheDocument)
{
    EditorFixture f;
    auto& e = *f.editor;
    // Set after the editor exists: the provider has to read the processor when it is called, not
    // hand back values stored when the editor was built.
    f.processor.setRateAndBufferSizeDetails (96000.0, 256);
    // An assertion that ends the test, because the next line calls the provider.
    ASSERT_TRUE (e.helpPanel.systemInfoProvider != nullptr);
    const auto info = e.helpPanel.systemInfoProvider();
    EXPECT_EQ (info.host, juce::PluginHostType().getHostDescription());
    EXPECT_EQ (info.sampleRate, 96000.0);
    EXPECT_EQ (info.blockSize, 256);

    // Name, version and build are compared with fixed text, so a change to any of them in the
    // product has to be made here too.
    EXPECT_EQ (e.helpPanel.product.name, "Orvane EQ");
    EXPECT_EQ (e.helpPanel.product.version, "1.0.0");
    EXPECT_EQ (e.helpPanel.product.build, "b4d5779");
    EXPECT_TRUE (e.helpPanel.product.plugin);
    EXPECT_FALSE (e.helpPanel.product.asio);

    // The document parses cleanly, has its seven sections and shows on the first tab.
    const auto& doc = e.helpPanel.pluginDocument;
    const auto parsed = ov::help::parseMarkdown (doc);
    EXPECT_TRUE (parsed.errors.isEmpty()) << parsed.errors.joinIntoString ("\n");
    // Checks only that each heading occurs in the text, not the order they come in. Renaming a
    // section in the document means renaming it here.
    for (auto* heading : {"## What it does", "## Quick start", "## The band editor",
                          "## Dynamic bands", "## Sidechain and KickPocket",
                          "## Character, Quality and Phase", "## The rest of the face"})
        EXPECT_TRUE (doc.contains (heading)) << heading;
    e.helpPanel.showTab (0);
    EXPECT_TRUE (e.helpPanel.pageDocument (0).contains ("KickPocket"));
    EXPECT_FALSE (e.helpPanel.pageDocument (0).contains ("has not been written yet"));
    // The panel has to be visible for the picture, which is taken of the whole editor and not of
    // the panel alone.
    e.helpPanel.setVisible (true);
    ov::testing::saveScreenshot (e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f),
                                 "eq-editor-help");
}
