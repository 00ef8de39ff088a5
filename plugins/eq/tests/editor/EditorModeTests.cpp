// Character, Quality and Phase: what each button offers, the lock while the transport runs, the
// status line and the switch to Linear phase.

#include "EditorFixture.h"

using namespace oveq::test;
using Editor = OrvaneEQAudioProcessorEditor;

TEST (EqEditorModes, PhaseChoicesFollowTheQuality)
{
    struct Case
    {
        int quality;
        bool natural, linear;
        int nextFromMinimum; // the phase a click on the Phase button asks for, -1 none
    };
    // Each quality step adds one choice: 0 offers only the first phase, 1 adds Natural and 2 adds
    // Linear. The enabled flags follow button order, but the last column holds processor phases,
    // where Natural is 2.
    const Case cases[] = {{0, false, false, -1}, {1, true, false, 2}, {2, true, true, 2}};
    for (const auto& c : cases)
    {
        EditorFixture f;
        auto& e = *f.editor;
        e.chooseQuality (c.quality);
        EXPECT_EQ (f.processor.quality.load(), c.quality);
        EXPECT_EQ (e.qualityButton.getSelectedIndex(), c.quality);
        EXPECT_TRUE (e.phaseButton.choices[0].enabled);
        EXPECT_EQ (e.phaseButton.choices[1].enabled, c.natural) << c.quality;
        EXPECT_EQ (e.phaseButton.choices[2].enabled, c.linear) << c.quality;

        // Only the Natural phase the processor stores at Standard and above is offered next.
        f.processor.setPhaseAndQuality (0, c.quality);
        // The line above changes the processor directly, so the button has to be brought up to
        // date before it can step on from phase 0. At quality 0 both other choices are disabled
        // and the step leaves the phase at 0.
        e.refreshModeStatus();
        e.phaseButton.selectNext();
        EXPECT_EQ (f.processor.phaseMode.load(), c.nextFromMinimum < 0 ? 0 : c.nextFromMinimum);
        EXPECT_EQ (e.phaseButton.getSelectedIndex(),
                   Editor::phaseToChoice (f.processor.phaseMode.load()));
    }
}

TEST (EqEditorModes, PhaseButtonOrderAndProcessorPhases)
{
    // The button lists Natural before Linear while the processor numbers them the other way round.
    // Mixing up the two numberings would silently pick the wrong phase, so each choice is sent
    // through both conversions and must come back unchanged.
    for (int choice = 0; choice < 3; ++choice)
        EXPECT_EQ (Editor::phaseToChoice (Editor::choiceToPhase (choice)), choice);
    EXPECT_EQ (Editor::choiceToPhase (1), 2); // Natural
    EXPECT_EQ (Editor::choiceToPhase (2), 1); // Linear

    EditorFixture f;
    f.editor->chooseQuality (2);
    f.editor->choosePhase (2);
    EXPECT_EQ (f.processor.phaseMode.load(), 1);
    EXPECT_EQ (f.editor->phaseButton.getSelectedIndex(), 2);
    // Changing phase changes the plug-in's latency, so the figure reported to the host must match
    // the new mode as soon as the choice is made.
    EXPECT_EQ (f.processor.getLatencySamples(), f.processor.computeLatency());
}

TEST (EqEditorModes, TransportLockLocksQualityAndPhase)
{
    EditorFixture f;
    auto& e = *f.editor;
    // The editor picks the flag up on its tick, so a tick must follow each change before the
    // buttons are read.
    f.processor.transportLocked.store (true);
    f.tick();
    EXPECT_TRUE (e.qualityButton.isLocked());
    EXPECT_TRUE (e.phaseButton.isLocked());
    EXPECT_TRUE (
        e.phaseButton.getHoverText().contains ("Stop the transport to change quality or "
                                               "phase: they change the plug-in's latency."));
    // A locked button must not step at all: the processor's quality stays at 0. The same call
    // after unlocking moves it to 1, which shows that the lock was what held it.
    e.qualityButton.selectNext();
    EXPECT_EQ (f.processor.quality.load(), 0);
    EXPECT_FALSE (e.characterButton.isLocked());

    f.processor.transportLocked.store (false);
    f.tick();
    EXPECT_FALSE (e.qualityButton.isLocked());
    e.qualityButton.selectNext();
    EXPECT_EQ (f.processor.quality.load(), 1);
}

TEST (EqEditorModes, CharacterIsOneGestureAndFollowsTheParameter)
{
    EditorFixture f;
    auto& e = *f.editor;
    // The log is created after the editor, so it counts only the gestures made from here on. A
    // host needs each begin matched by an end to record the change as one edit.
    GestureLog log (f.processor);
    e.chooseCharacter (3);
    EXPECT_EQ (log.completeGestures(), 1);
    EXPECT_FLOAT_EQ (f.plain ("eqCharacter"), 3.0f);
    EXPECT_EQ (e.characterButton.getSelectedIndex(), 3);
    e.chooseCharacter (3); // unchanged: no gesture
    EXPECT_EQ (log.completeGestures(), 1);

    f.setPlain ("eqCharacter", 4.0f); // automation
    f.tick();
    EXPECT_EQ (e.characterButton.getSelectedIndex(), 4);
}

TEST (EqEditorModes, StatusLinePerEngineState)
{
    struct Case
    {
        int phase, mode;
        bool dynamics, failed, naturalInPlace;
        const char* text;
    };
    // In these rows the dynamics flag decides the text only with mode 6; with mode 5 the failure
    // text wins. After a failure, Natural is named when it is in place or the mode is 4 or 5. With
    // mode 6 or 0 and no Natural in place, the line says that the last valid curve plays on.
    const Case cases[] = {
        {1, 6, true, false, false, "LINEAR NEEDS STATIC BANDS - NATURAL RUNS"},
        {1, 6, true, true, true, "LINEAR NEEDS STATIC BANDS - NATURAL RUNS"},
        {1, 6, false, true, true, "LINEAR NEEDS NATURAL - NATURAL RUNS"},
        {1, 4, false, true, false, "LINEAR NEEDS NATURAL - NATURAL RUNS"},
        {1, 5, true, true, false, "LINEAR NEEDS NATURAL - NATURAL RUNS"},
        {1, 6, false, true, false, "LINEAR NEEDS NATURAL - LAST VALID CURVE"},
        {1, 0, false, true, false, "LINEAR NEEDS NATURAL - LAST VALID CURVE"},
        {1, 6, false, false, true, ""},
        {2, 6, true, true, true, ""}, // only while the stored phase is Linear
        {0, 6, true, true, true, ""},
    };
    for (const auto& c : cases)
    {
        const auto line =
            Editor::phaseStatusFor (c.phase, c.mode, c.dynamics, c.failed, c.naturalInPlace);
        EXPECT_EQ (line.text, c.text) << c.phase << " " << c.mode;
        // The tooltip must be empty exactly when the line is, so a hidden line leaves no stray
        // explanation behind.
        EXPECT_EQ (line.tooltip.isEmpty(), juce::String (c.text).isEmpty());
        if (line.text.contains ("STATIC"))
        {
            EXPECT_TRUE (line.tooltip.startsWith ("Linear is static only"));
        }
        if (line.text.endsWith ("CURVE"))
        {
            EXPECT_TRUE (line.tooltip.endsWith ("the last valid Linear curve keeps playing."));
        }
    }
}

// The real engine: Linear asked for with a dynamic band runs Natural, and the line says so.
TEST (EqEditorModes, StatusLineShowsWhatTheEngineRuns)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.addBell (1, 1000.0f, 3.0f);
    f.setPlain ("b1Dyn", 1.0f);
    f.processor.setPhaseAndQuality (1, 2);
    f.processor.prepareToPlay (48000.0, 512);
    // Silence is enough, because what the engine runs here depends on the settings and not on the
    // signal.
    juce::AudioBuffer<float> buffer (4, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // The engine has to process blocks before the editor's tick can read which mode it really
    // runs.
    for (int i = 0; i < 4; ++i)
        f.processor.processBlock (buffer, midi);
    f.tick();
    EXPECT_EQ (e.phaseStatus.getText(), "LINEAR NEEDS STATIC BANDS - NATURAL RUNS");
    EXPECT_TRUE (e.phaseStatus.isVisible());
    // The line sits in the plot's lower left corner. It starts 18 px above the lower edge and is
    // 16 px high, which leaves 2 px beneath it, and it may take up at most half the plot's width.
    const auto plot = e.graph->plotArea();
    EXPECT_EQ (e.phaseStatus.getX(), e.graph->getX() + 44);
    EXPECT_EQ (e.phaseStatus.getY(), e.graph->getY() + 34 + (int) plot.getHeight() - 18);
    EXPECT_EQ (e.phaseStatus.getHeight(), 16);
    EXPECT_LE (e.phaseStatus.getWidth(), (int) plot.getWidth() / 2);

    // No further block is processed: once the stored phase is no longer Linear, the tick alone
    // must hide the line, whatever the engine last reported.
    f.processor.setPhaseAndQuality (2, 2);
    f.tick();
    EXPECT_FALSE (e.phaseStatus.isVisible());
    f.processor.releaseResources();
}

TEST (EqEditorModes, LinearNeedsStaticBandsTexts)
{
    struct Case
    {
        std::vector<int> bands;
        bool kickPocket;
        const char* reason;
        const char* remedy;
    };
    // The rows cover the grammar: three bands take a comma and then "and", one band takes "is" and
    // "that band", several take "are" and "those bands". An empty list must leave KickPocket as
    // the only subject, with no mention of bands.
    const Case cases[] = {
        {{2, 5, 7},
         true,
         "Bands 2, 5 and 7 are dynamic and KickPocket is on",
         "makes those bands static and turns KickPocket off"},
        {{4}, false, "Band 4 is dynamic", "makes that band static"},
        {{1, 3}, false, "Bands 1 and 3 are dynamic", "makes those bands static"},
        {{}, true, "KickPocket is on", "turns KickPocket off"},
        {{6},
         true,
         "Band 6 is dynamic and KickPocket is on",
         "makes that band static and turns KickPocket off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (Editor::linearNeedsStaticMessage (c.bands, c.kickPocket),
                   juce::String ("Linear phase is static only: it can't run dynamic bands or "
                                 "KickPocket. ") +
                       c.reason + ". Switching " + c.remedy + " so Linear can run.");
}

TEST (EqEditorModes, ChoosingLinearWithDynamicsAsksAndCancelKeepsThePhase)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.addBell (2, 1000.0f, 3.0f);
    f.setPlain ("b2Dyn", 1.0f);
    f.setPlain ("kpEnabled", 1.0f);
    // Starting from Natural gives Cancel a phase other than 0 to keep, so a fall back to 0 would
    // show up.
    f.processor.setPhaseAndQuality (2, 2); // Natural at Premium
    e.refreshModeStatus();
    ASSERT_EQ (f.processor.phaseMode.load(), 2);

    // The argument is a button choice, where 2 is Linear, while the stored phase 2 checked just
    // above is Natural.
    e.choosePhase (2);
    ASSERT_TRUE (e.confirmDialog.isVisible());
    EXPECT_EQ (e.confirmDialog.getTitleText(), "Linear needs static bands");
    EXPECT_EQ (e.confirmDialog.getStyle().width, 480);
    EXPECT_EQ (e.confirmDialog.getStyle().messageLines, 4);
    EXPECT_EQ (e.confirmDialog.getStyle().cancelLabel, "Stay in Natural");
    e.confirmDialog.cancel();
    EXPECT_EQ (f.processor.phaseMode.load(), 2);
    // Choice 1 and stored phase 2 are both Natural, so the button must not be left showing the
    // Linear that was refused.
    EXPECT_EQ (e.phaseButton.getSelectedIndex(), 1);
    EXPECT_FLOAT_EQ (f.plain ("b2Dyn"), 1.0f);

    e.choosePhase (2);
    // Logging starts once the dialog is open, so only the work done by accepting is counted: one
    // gesture for each parameter switched off. The phase is stored outside the parameters and adds
    // none.
    GestureLog log (f.processor);
    e.confirmDialog.accept();
    EXPECT_EQ (log.completeGestures(), 2); // b2Dyn and kpEnabled
    EXPECT_EQ (f.processor.phaseMode.load(), 1);
    EXPECT_EQ (e.phaseButton.getSelectedIndex(), 2);
    EXPECT_FLOAT_EQ (f.plain ("b2Dyn"), 0.0f);
    EXPECT_FLOAT_EQ (f.plain ("kpEnabled"), 0.0f);
}
