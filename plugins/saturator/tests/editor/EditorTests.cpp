// The saturator's window: layout, value texts, the quality rule, Studio / Live, the analysis
// queue's drain, the I/O trims and the controls' wiring to the parameters.

#include "EditorTestSupport.h"

#include <ov_test_files.h>

#include "editor/EditorText.h"

#include <functional>

namespace
{
using ov::ui::test::mouseEvent;
using R = juce::Rectangle<int>;
namespace ids = ovsat::ids;

// The value texts carry a true minus sign, not the ASCII hyphen, so expected strings are joined
// from these constants. A case written with a plain "-" would fail although both look alike in the
// output.
const juce::String minus = utf8 ("\xe2\x88\x92");
const juce::String times = utf8 ("\xc3\x97");
const juce::String dot = utf8 ("\xc2\xb7");

// The three properties of a menu entry that the quality rule decides, copied out so a test can
// compare them after the menu is gone.
struct MenuItem
{
    juce::String text;
    bool enabled, ticked;
};

// Copies the top-level entries in menu order. The copy matters: the caller passes the result of
// buildMenu() directly, and that temporary menu is destroyed at the end of the statement.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    // The iterator starts before the first entry, so next() has to succeed once before getItem()
    // may be called; an empty menu gives an empty list.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({item.text, item.isEnabled, item.isTicked});
    }
    return items;
}
} // namespace

//==============================================================================
TEST (SaturatorEditor, LayoutAt940x600)
{
    EditorFixture f;
    auto& e = *f.editor;
    // Every rectangle below is absolute and holds for this size only, so a wrong size stops the
    // test here and doesn't fail each row in turn.
    ASSERT_EQ (e.getBounds(), R (0, 0, 940, 600));
    EXPECT_FALSE (e.isResizable());

    // The sections keep a 14 px gap inside 20 px side margins, which helps when one of them has to
    // move. In the upper row the display ends at 20 + 434 = 454, the input section runs from 468
    // to 794 and the output section from 808 to 920. Downwards, the header ends at 64, the upper
    // row runs from 78 to 340 and the lower one starts at 354.
    std::vector<std::tuple<juce::String, R, R>> rects = {
        {"footer", e.footerArea, {0, 568, 940, 32}},
        {"footer inner", e.footerInner, {10, 570, 920, 28}},
        {"header area", e.headerArea, {20, 20, 900, 44}},
        {"header", e.header.getBounds(), {20, 20, 900, 44}},
        {"STUDIO", e.modeButtons[0].getBounds(), {180, 27, 62, 30}},
        {"LIVE", e.modeButtons[1].getBounds(), {246, 27, 48, 30}},
        {"settings panel", e.settingsPanel.getBounds(), {0, 0, 940, 600}},
        {"help panel", e.helpPanel.getBounds(), {0, 0, 940, 600}},
        {"display area", e.displayArea, {20, 78, 434, 262}},
        {"display", e.display.getBounds(), {20, 78, 434, 262}},
        {"input section", e.inputSection, {468, 78, 326, 262}},
        {"output section", e.outputSection, {808, 78, 112, 262}},
        {"Drive", e.driveKnob.getBounds(), {484, 114, 160, 212}},
        {"Dynamics", e.dynamicsKnob.getBounds(), {658, 114, 120, 106}},
        {"Hi-Cut", e.hiCutKnob.getBounds(), {658, 220, 120, 106}},
        {"meters", e.meters.getBounds(), {818, 112, 92, 214}},
        {"character section", e.characterSection, {20, 354, 706, 202}},
        {"blend section", e.blendSection, {740, 354, 180, 202}},
        {"Mix", e.mixKnob.getBounds(), {756, 386, 148, 160}},
        {"I/O button", e.ioButton.getBounds(), {860, 571, 70, 26}},
        {"footer text", e.footerTextArea, {10, 571, 840, 26}},
        {"quality", e.qualityMenu.getBounds(), {10, 571, 168, 26}},
        {"I/O popup", e.ioPopup.getBounds(), {682, 296, 248, 264}},
    };
    // Chips 128 px wide with 8 px between them give the step of 136. The fifth starts at 36 + 4 *
    // 136 = 580 and ends at 708, inside the character section, which ends at 726.
    for (int i = 0; i < 5; ++i)
        rects.push_back ({"character " + juce::String (i),
                          e.characterButtons[(size_t) i].getBounds(),
                          {36 + i * 136, 392, 128, 32}});
    // The same 8 px gap with 96 px chips: a step of 104, the last chip running from 348 to 444.
    for (int i = 0; i < 4; ++i)
        rects.push_back ({"flavour " + juce::String (i),
                          e.flavourButtons[(size_t) i].getBounds(),
                          {36 + i * 104, 432, 96, 28}});
    for (const auto& [name, got, want] : rects)
        EXPECT_EQ (got, want) << name << " is " << got.toString() << ", not " << want.toString();

    // The knobs' dials: the Drive knob's larger.
    EXPECT_EQ (e.driveKnob.slider.getWidth(), 148);
    EXPECT_EQ (e.mixKnob.slider.getWidth(), 102);
}

// The harmonics card sits above its chip, inside the editor by 8 px.
TEST (SaturatorEditor, HarmonicsCardPlacement)
{
    // The card is 216 x 132, centred on the chip with its bottom 8 px above it, then pushed inside
    // the margin. For the first chip the centre is 172 + 64 = 236, so x is 236 - 108 = 128, and y
    // is 392 - 8 - 132 = 252. At the right edge x would be 812 and is held at 940 - 8 - 216 = 716.
    // Near the top y is held at 8, so the card covers its chip. An editor too small for it shrinks
    // the card to 200 - 16 by 100 - 16.
    const R B (0, 0, 940, 600);
    const struct
    {
        const char* name;
        R editor, chip, card;
    } cases[] = {
        {"a chip of the row", B, {172, 392, 128, 32}, {128, 252, 216, 132}},
        {"near the left edge", B, {36, 392, 128, 32}, {8, 252, 216, 132}},
        {"near the right edge", B, {900, 392, 40, 32}, {716, 252, 216, 132}},
        {"near the top edge", B, {300, 60, 128, 32}, {256, 8, 216, 132}},
        {"a small editor", {0, 0, 200, 100}, {50, 50, 40, 20}, {8, 8, 184, 84}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (Editor::fingerprintBounds (c.editor, c.chip), c.card) << c.name;
}

//==============================================================================
TEST (SaturatorEditor, ValueTexts)
{
    EditorFixture f;
    auto& e = *f.editor;
    // The formatters are called directly, so no parameter moves. The rows sit on the edges: Hi-Cut
    // reads OFF from 19999.5 up, while 19999.4 still rounds to 20.0 kHz. The unit is chosen before
    // rounding, so 999.6 stays in Hz and reads 1000 Hz. A negative value that rounds to zero loses
    // its sign, as -0.04 does on Drive.
    const struct
    {
        ov::ui::KnobWithValue& knob;
        double value;
        juce::String text;
    } cases[] = {
        {e.hiCutKnob, 20000.0, "OFF"},
        {e.hiCutKnob, 19999.5, "OFF"},
        {e.hiCutKnob, 19999.4, "20.0 kHz"},
        {e.hiCutKnob, 12500.0, "12.5 kHz"},
        {e.hiCutKnob, 1000.0, "1.0 kHz"},
        {e.hiCutKnob, 999.6, "1000 Hz"},
        {e.hiCutKnob, 500.0, "500 Hz"},
        {e.driveKnob, 6.0, "+6.0 dB"},
        {e.driveKnob, -3.5, minus + "3.5 dB"},
        {e.driveKnob, -0.04, "0.0 dB"},
        {e.driveKnob, 36.0, "+36.0 dB"},
        {e.dynamicsKnob, 0.25, "+0.25"},
        {e.dynamicsKnob, -1.0, minus + "1.00"},
        {e.dynamicsKnob, -0.004, "0.00"},
        {e.mixKnob, 100.0, "100 %"},
        {e.mixKnob, 49.6, "50 %"},
        {e.mixKnob, 0.0, "0 %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.knob.formatter (c.value), c.text)
            << c.knob.nameLabel.getText() << " " << c.value;

    // Asking for a sign gives none when the rounded number is zero, and a half rounds up: 2.5
    // without decimals is 3, not the even neighbour 2.
    EXPECT_EQ (ovsat::formatNumber (-0.0001, 2, true), "0.00");
    EXPECT_EQ (ovsat::formatNumber (2.5, 0, false), "3");
    EXPECT_EQ (ovsat::qualityMenuText (0), "STANDARD (2" + times + ")");
    EXPECT_EQ (ovsat::qualityMenuText (1), "HIGH (4" + times + ")");
    EXPECT_EQ (ovsat::qualityMenuText (2), "PREMIUM (8" + times + " HQ)");

    // Each value field shows its parameter and takes a typed value as one gesture.
    EXPECT_EQ (e.hiCutKnob.valueLabel.getText(), "OFF");
    EXPECT_EQ (e.mixKnob.valueLabel.getText(), "100 %");
    const struct
    {
        ov::ui::KnobWithValue& knob;
        const char* id;
        // Raw UTF-8, converted at the point of use. In the Drive row the minus and the digits are
        // separate literals because a hex escape takes every hex digit that follows: written as
        // one literal, the 3 of 3.5 would become part of the last escape.
        const char* typed;
        float value;
        juce::String shown;
    } typed[] = {
        {e.hiCutKnob, ids::toneHz, "12.5 kHz", 12500.0f, "12.5 kHz"},
        {e.driveKnob, ids::drive,
         "\xe2\x88\x92"
         "3.5",
         -3.5f, minus + "3.5 dB"},
        {e.mixKnob, ids::mix, "40", 40.0f, "40 %"},
    };
    for (const auto& t : typed)
    {
        // The label tells its listeners before setText returns, so the parameter can be read on
        // the next line without running messages. The field then shows the formatted value and not
        // the typed text: "40" comes back as "40 %".
        t.knob.valueLabel.setText (utf8 (t.typed), juce::sendNotificationSync);
        EXPECT_NEAR (f.get (t.id), t.value, 1e-3) << t.id;
        EXPECT_EQ (t.knob.valueLabel.getText(), t.shown) << t.id;
    }
}

//==============================================================================
// What the quality button shows and offers for each character and flavour, and the tooltip's
// need text and runs-at line, with the latency the processor reports.
TEST (SaturatorEditor, QualityRule)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.prepare (48000.0);
    // Read once and expected in all rows below, so the test also requires that the latency shown
    // stays the same whatever the character, flavour or quality.
    const int latency = f.processor.reportedLatency.load();
    // With a latency of zero the text comparisons could pass without showing that a real figure
    // reaches the tooltip.
    ASSERT_GT (latency, 0);
    const auto latencyText = juce::String (latency * 1000.0 / 48000.0, 1) + " ms latency";

    const struct
    {
        // The oversample column is the index the user chose; shown is the larger of it and the
        // minimum. Index 0, 1, 2 stands for 2, 4 and 8 times. Tape with Warm at index 0 is raised
        // to 1, so the line says 4 times and names the minimum. Transistor with Hot at index 1
        // already meets its minimum, so no such note appears. When both the flavour and the
        // character need more, Broken is the one named.
        int character, flavour, oversample;
        int shown, minimum;
        const char* need; // empty: no need text
        juce::String runsAt;
    } cases[] = {
        {ovsat::tape, ovsat::warm, 0, 1, 1, "Tape", "4" + times + " (Tape minimum) " + dot},
        {ovsat::modern, ovsat::broken, 0, 1, 1, "Broken", "4" + times + " (Broken minimum) " + dot},
        {ovsat::tape, ovsat::broken, 0, 1, 1, "Broken", "4" + times + " (Broken minimum) " + dot},
        {ovsat::modern, ovsat::subtle, 0, 0, 0, "", "2" + times + " " + dot},
        {ovsat::modern, ovsat::warm, 2, 2, 0, "", "8" + times + " " + dot},
        {ovsat::transistor, ovsat::hot, 1, 1, 1, "Transistor", "4" + times + " " + dot},
        {ovsat::transistor, ovsat::subtle, 2, 2, 1, "Transistor", "8" + times + " " + dot},
        {ovsat::tube, ovsat::broken, 0, 1, 1, "Broken", "4" + times + " (Broken minimum) " + dot},
        {ovsat::polynomial, ovsat::hot, 1, 1, 0, "", "4" + times + " " + dot},
        {ovsat::tube, ovsat::hot, 0, 0, 0, "", "2" + times + " " + dot},
    };
    for (const auto& c : cases)
    {
        // No tick follows these three calls: the button, its tooltip and the runs-at text have to
        // be up to date as soon as the parameter change returns.
        f.set (ids::character, (float) c.character);
        f.set (ids::flavor, (float) c.flavour);
        f.set (ids::oversample, (float) c.oversample);
        const auto name = juce::String (c.character) + "/" + juce::String (c.flavour) + "/" +
                          juce::String (c.oversample);
        EXPECT_EQ (e.qualityMenu.current, c.shown) << name;
        EXPECT_EQ (e.qualityMenu.minimum, c.minimum) << name;
        EXPECT_EQ (e.qualityMenu.getDescription(), "Quality: " + ovsat::qualityMenuText (c.shown))
            << name;

        const auto items = itemsOf (e.qualityMenu.buildMenu());
        // Fatal on purpose, because the loop below indexes three entries. Choices under the
        // minimum stay in the menu, disabled, so the count doesn't depend on the rule.
        ASSERT_EQ (items.size(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (items[(size_t) i].text, ovsat::qualityMenuText (i));
            EXPECT_EQ (items[(size_t) i].enabled, i >= c.minimum) << name << " item " << i;
            EXPECT_EQ (items[(size_t) i].ticked, i == c.shown) << name << " item " << i;
        }

        const auto tip = e.qualityMenu.getTooltip();
        const juce::String need (c.need);
        if (need.isEmpty())
            EXPECT_FALSE (tip.contains ("needs")) << name;
        else
            EXPECT_TRUE (tip.contains (" with HQ filters. " + need +
                                       " needs HIGH at least; the choices below it are grayed.\n"))
                << name << ": " << tip;
        EXPECT_TRUE (tip.startsWith ("Quality: how much oversampling.")) << name;
        EXPECT_TRUE (tip.endsWith ("\nRuns at " + c.runsAt + " " + latencyText))
            << name << ": " << tip;
        EXPECT_EQ (e.runsAtText, "Runs at " + c.runsAt + " " + latencyText) << name;
    }

    // A new rate shows on the next tick; an unprepared processor counts as 48 kHz.
    f.prepare (96000.0);
    f.tick();
    EXPECT_TRUE (e.qualityMenu.getTooltip().endsWith (
        juce::String (f.processor.reportedLatency.load() * 1000.0 / 96000.0, 1) + " ms latency"));
    const auto rule = ovsat::qualityRule (ovsat::modern, ovsat::warm, 0);
    // 32 samples at an unknown rate are counted at 48 kHz: 32 * 1000 / 48000 = 0.67, shown as 0.7
    // ms. Dividing by the rate of 0 as given would yield no usable figure.
    EXPECT_EQ (ovsat::runsAtLine (rule, 0, 32, 0.0),
               "Runs at 2" + times + " " + dot + " 0.7 ms latency");
}

// A character or flavour change that keeps the runs-at line still changes the need text.
TEST (SaturatorEditor, QualityTooltipFollowsTheNeedWhenTheRunsAtLineStays)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.prepare (48000.0);
    // Index 1 meets every minimum used in the steps, so nothing is raised and the runs-at line
    // reads the same throughout. Only the need text differs, which exposes a tooltip that is
    // refreshed only when that line changes.
    f.set (ids::oversample, 1.0f);
    const struct
    {
        int character, flavour;
        const char* need; // empty: no need text
    } steps[] = {
        {ovsat::modern, ovsat::warm, ""},
        {ovsat::tape, ovsat::warm, "Tape"},
        {ovsat::transistor, ovsat::warm, "Transistor"},
        {ovsat::transistor, ovsat::broken, "Broken"},
        {ovsat::modern, ovsat::warm, ""},
    };
    for (const auto& s : steps)
    {
        f.set (ids::character, (float) s.character);
        f.set (ids::flavor, (float) s.flavour);
        f.tick();
        const auto rule = ovsat::qualityRule (s.character, s.flavour, 1);
        // This only proves that the tooltip agrees with the function that builds it, so the need
        // text is also checked below against words written in the table. The last step returns to
        // the first state to show that the text goes away again.
        EXPECT_EQ (e.qualityMenu.getTooltip(), ovsat::qualityTooltip (rule, e.runsAtText))
            << s.character << "/" << s.flavour;
        const juce::String need (s.need);
        const auto tip = e.qualityMenu.getTooltip();
        if (need.isEmpty())
        {
            EXPECT_FALSE (tip.contains (" needs HIGH")) << tip;
        }
        else
        {
            EXPECT_TRUE (tip.contains (" " + need + " needs HIGH")) << tip;
        }
    }
}

// Menu results select an index only inside 1..3 and at or above the minimum, each as one gesture.
TEST (SaturatorEditor, QualityMenuResults)
{
    EditorFixture f;
    auto& e = *f.editor;
    ov::ui::test::GestureLog log;
    f.processor.addListener (&log);

    f.set (ids::character, (float) ovsat::tape);
    // Setting the character is logged as well; without the clear, its events would be counted
    // against the first result.
    log.events.clear();
    const struct
    {
        // A result is the index plus one, and 0 is what JUCE returns for a menu dismissed without
        // a choice. Tape has minimum 1, so result 1 (index 0) is refused like 0, 4 and -1, leaving
        // the parameter at 0 and the log empty. Results 3 and 2 come last and set 2 and then 1, so
        // each is a real change of value.
        int result;
        float oversample;
        const char* events;
    } cases[] = {
        {0, 0.0f, ""},  {1, 0.0f, ""},    {4, 0.0f, ""},
        {-1, 0.0f, ""}, {3, 2.0f, "bve"}, {2, 1.0f, "bve"},
    };
    for (const auto& c : cases)
    {
        e.qualityMenu.handleMenuResult (c.result);
        EXPECT_EQ (f.get (ids::oversample), c.oversample) << c.result;
        EXPECT_EQ (log.joined(), c.events) << c.result;
        log.events.clear();
    }
    EXPECT_EQ (e.qualityMenu.current, 1);
    // The log is declared after the fixture and so is destroyed first; left registered, the
    // processor would keep a pointer to a dead listener while the editor is torn down.
    f.processor.removeListener (&log);

    // The accessible value is the menu text of what is shown.
    const auto handler = e.qualityMenu.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_TRUE (handler->getActions().contains (juce::AccessibilityActionType::press));
    EXPECT_TRUE (handler->getActions().contains (juce::AccessibilityActionType::showMenu));
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::comboBox);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), ovsat::qualityMenuText (1));
    EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
}

//==============================================================================
TEST (SaturatorEditor, ModeButtonsFollowTheLock)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& studio = e.modeButtons[0];
    auto& live = e.modeButtons[1];
    EXPECT_TRUE (studio.getToggleState());
    EXPECT_FALSE (live.getToggleState());
    EXPECT_TRUE (studio.getTooltip().endsWith ("for mixing, where the host compensates."));
    EXPECT_TRUE (live.getTooltip().endsWith ("monitoring through the plug-in."));

    // While the transport plays the chips take no click.
    f.processor.transportLocked = true;
    f.tick();
    for (auto* b : {&studio, &live})
    {
        EXPECT_FALSE (b->isEnabled());
        EXPECT_EQ (b->getTooltip(),
                   "Locked while the transport plays: stop to switch Studio / Live.");
    }
    // triggerClick only posts the click. The messages have to run before the checks, or the mode
    // would look unchanged simply because the click had not arrived yet.
    live.triggerClick();
    runPendingMessages();
    EXPECT_FALSE (f.processor.liveMode.load());
    EXPECT_TRUE (studio.getToggleState());

    f.processor.transportLocked = false;
    f.tick();
    EXPECT_TRUE (studio.isEnabled() && live.isEnabled());
    EXPECT_EQ (studio.getTooltip(), "Studio: full-quality oversampling filters and tape wow & "
                                    "flutter. About 5 ms of latency (4 ms at 96 kHz).");
    EXPECT_EQ (live.getTooltip(),
               "Live / Tracking: short filters, no wow & flutter. 0.7 ms of latency at 48 kHz.");

    // A click updates both chips as it is handled, with no tick, unlike a mode set on the
    // processor further down.
    live.triggerClick();
    runPendingMessages();
    EXPECT_TRUE (f.processor.liveMode.load());
    EXPECT_TRUE (live.getToggleState());
    EXPECT_FALSE (studio.getToggleState());

    // A mode restored from the host shows on the next tick.
    f.processor.setLiveMode (false);
    f.tick();
    EXPECT_TRUE (studio.getToggleState());
}

//==============================================================================
// The tick drains the analysis queue in chunks of 8192 pairs, every chunk one push; a tick
// without data pushes one empty block, so the display keeps moving.
TEST (SaturatorEditor, AnalysisQueueDrain)
{
    EditorFixture f;
    auto& e = *f.editor;
    const struct
    {
        // The pushes are the queue length over 8192, rounded up, and never less than one. 20000
        // pairs make 8192 + 8192 + 3616, so 3; 16384 make exactly 2 with no empty push after them;
        // 32767 make three full chunks and one of 8191, so 4.
        int queued, pushes;
    } cases[] = {{20000, 3}, {16384, 2}, {8192, 1}, {1, 1}, {0, 1}, {32767, 4}};
    for (const auto& c : cases)
    {
        // The queue reports how many pairs it accepted. A short write would make the expected
        // number of pushes wrong, so the case stops here. It needs the queue empty beforehand,
        // which the last check of each round confirms.
        ASSERT_EQ (f.queue (c.queued), c.queued);
        // Only the difference counts, as the counter has already moved in the constructor's tick
        // and in earlier cases.
        const int before = e.display.frameCounter;
        f.tick();
        EXPECT_EQ (e.display.frameCounter - before, c.pushes) << c.queued;
        EXPECT_EQ (f.processor.analysisFifo.getNumReady(), 0) << c.queued;
    }
}

//==============================================================================
TEST (SaturatorEditor, IoButtonMarksATrim)
{
    const struct
    {
        // A trim is marked when either one is more than 0.05 dB from zero, in either direction.
        // The output rows use 0.05f, which as a double lies slightly above 0.05 and must still
        // read as no trim, while 0.0500001 must be marked. A plain comparison of doubles with 0.05
        // would fail those two rows.
        double in, out;
        const char* text;
    } cases[] = {
        {0.0, 0.0, "I/O"},   {0.05, 0.0, "I/O"},   {-0.05, 0.0, "I/O"},
        {0.0, 0.05f, "I/O"}, {0.0, -0.05f, "I/O"}, {0.0500001, 0.0, "I/O *"},
        {0.1, 0.0, "I/O *"}, {0.0, -0.1, "I/O *"}, {-24.0, 24.0, "I/O *"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (ovsat::ioButtonText (c.in, c.out), c.text) << c.in << " " << c.out;

    // The button follows the trims however they move.
    EditorFixture f;
    auto& e = *f.editor;
    f.set (ids::outputGain, -0.1f);
    EXPECT_EQ (e.ioButton.getButtonText(), "I/O *");
    f.set (ids::outputGain, 0.0f);
    EXPECT_EQ (e.ioButton.getButtonText(), "I/O");
    // This goes the long way round: the popup's slider moves the parameter and the parameter
    // updates the button. The value is sent synchronously, so both can be checked at once.
    e.ioPopup.rows[0]->slider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ (e.ioButton.getButtonText(), "I/O *");
    EXPECT_NEAR (f.get (ids::inputGain), 3.0f, 1e-4);
}

// The popup lights the I/O chip: the lit-chip signature changes once, so the editor repaints
// its glow; the popup's close button puts the chip out.
TEST (SaturatorEditor, IoPopupLightsItsChip)
{
    EditorFixture f;
    auto& e = *f.editor;
    // The signature is brought up to date by the tick, so one is needed before reading the value
    // to compare with.
    f.tick();
    const auto closed = e.litChipSignature;

    e.ioButton.onClick();
    EXPECT_TRUE (e.ioPopup.isVisible());
    EXPECT_TRUE (e.ioButton.getToggleState());
    f.tick();
    const auto open = e.litChipSignature;
    EXPECT_NE (open, closed);
    f.tick();
    EXPECT_EQ (e.litChipSignature, open);

    e.ioPopup.closeButton.onClick();
    EXPECT_FALSE (e.ioPopup.isVisible() || e.ioButton.getToggleState());
    f.tick();
    // Back to the very same value, so the signature has to depend on which chips are lit and not
    // count the changes.
    EXPECT_EQ (e.litChipSignature, closed);
    EXPECT_EQ (e.ioPopup.closeButton.getTooltip(), "Close");

    // The same button opens and closes the popup, so two calls end where they began, with the chip
    // out.
    e.ioButton.onClick();
    e.ioButton.onClick();
    EXPECT_FALSE (e.ioPopup.isVisible() || e.ioButton.getToggleState());
}

//==============================================================================
// A chip click is one complete gesture on its parameter; the chips follow the parameters,
// and the flavour notes follow the character.
TEST (SaturatorEditor, ChipsAndTheirParameters)
{
    EditorFixture f;
    auto& e = *f.editor;
    ov::ui::test::GestureLog log;
    f.processor.addListener (&log);

    EXPECT_TRUE (e.characterButtons[0].getToggleState());
    EXPECT_TRUE (e.flavourButtons[1].getToggleState());

    // The click is posted, so the messages have to run before the parameter, the log and the chips
    // are read.
    e.characterButtons[2].triggerClick();
    runPendingMessages();
    EXPECT_EQ (f.get (ids::character), 2.0f);
    EXPECT_EQ (log.joined(), "bve");
    EXPECT_EQ (e.character, 2);
    EXPECT_TRUE (e.characterButtons[2].getToggleState());
    EXPECT_FALSE (e.characterButtons[0].getToggleState());
    log.events.clear();

    e.flavourButtons[3].triggerClick();
    runPendingMessages();
    EXPECT_EQ (f.get (ids::flavor), 3.0f);
    EXPECT_EQ (log.joined(), "bve");
    EXPECT_TRUE (e.flavourButtons[3].getToggleState());
    f.processor.removeListener (&log);

    const struct
    {
        // Three characters have their own text for Broken; Modern and Polynomial share the general
        // one. Only the start is compared, since the note may go on after it. The Warm note is
        // checked in each round to show that it doesn't vary with the character.
        int character;
        const char* broken;
    } notes[] = {
        {ovsat::tube, "Broken: a starved tube"},
        {ovsat::transistor, "Broken: dying battery"},
        {ovsat::tape, "Broken: chewed tape"},
        {ovsat::modern, "Broken: a harsh, metallic overload"},
        {ovsat::polynomial, "Broken: a harsh, metallic overload"},
    };
    for (const auto& n : notes)
    {
        // Changed through the parameter, as a host would do it, so this covers the way from
        // parameter to chips that a click alone doesn't prove. Exactly one chip may be lit after
        // each change.
        f.set (ids::character, (float) n.character);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (e.characterButtons[(size_t) i].getToggleState(), i == n.character);
        EXPECT_TRUE (e.flavourButtons[3].getTooltip().startsWith (n.broken)) << n.character;
        EXPECT_EQ (e.flavourButtons[1].getTooltip(), "Warm: the classic voicing.");
    }
    f.set (ids::flavor, 0.0f);
    EXPECT_TRUE (e.flavourButtons[0].getToggleState());
    EXPECT_FALSE (e.flavourButtons[3].getToggleState());
}

// Double-click or Alt-click returns a knob to its parameter's default; a trim to 0 dB.
TEST (SaturatorEditor, KnobsResetToTheirDefaults)
{
    EditorFixture f;
    auto& e = *f.editor;
    const struct
    {
        juce::Slider* slider;
        const char* id;
        // The moved value must differ from the fallback, or a reset that does nothing would pass.
        float moved, fallback;
    } knobs[] = {
        {&e.driveKnob.slider, ids::drive, 12.0f, 0.0f},
        {&e.dynamicsKnob.slider, ids::dynamics, -0.5f, 0.0f},
        {&e.hiCutKnob.slider, ids::toneHz, 2000.0f, 20000.0f},
        {&e.mixKnob.slider, ids::mix, 30.0f, 100.0f},
        {&e.ioPopup.rows[0]->slider, ids::inputGain, 5.0f, 0.0f},
        {&e.ioPopup.rows[1]->slider, ids::outputGain, -5.0f, 0.0f},
    };
    for (const auto& k : knobs)
    {
        f.set (k.id, k.moved);
        k.slider->mouseDoubleClick (mouseEvent (*k.slider, 10.0f, 10.0f));
        EXPECT_NEAR (f.get (k.id), k.fallback, 1e-3) << k.id << " double-click";
        if (k.slider->isRotary())
        {
            // The double-click has already put the knob at its default, so it is moved away again;
            // otherwise the Alt-click would have nothing to prove.
            f.set (k.id, k.moved);
            k.slider->mouseDown (
                mouseEvent (*k.slider, 10.0f, 10.0f,
                            juce::ModifierKeys (juce::ModifierKeys::altModifier |
                                                juce::ModifierKeys::leftButtonModifier)));
            EXPECT_NEAR (f.get (k.id), k.fallback, 1e-3) << k.id << " alt-click";
        }
    }
}

//==============================================================================
TEST (SaturatorEditor, NeonToggleAndAFailedSave)
{
    EditorFixture f;
    auto& toggle = *f.editor->neonToggle;
    const auto file = ov::ui::appearance::Prefs::appearanceFile();

    // The neon choice is shared by the whole process and saved to a file, not kept per editor, so
    // this test has to leave it on: other tests assert that it is.
    toggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (ov::ui::glowEnabled);
    EXPECT_EQ (toggle.getButtonText(), "OFF");
    EXPECT_EQ (toggle.getTooltip(),
               "The glow around lit controls, in every Orvane plug-in. Off removes only the glow");

    // Something in the way of the file: the write fails, the choice still applies.
    const juce::File blocked (
        ov::testing::blockWritesTo (file.getFullPathName().toWideCharPointer()).wstring().c_str());
    // An empty File means nothing could be put in the way. The save would then succeed and the
    // failure text expected below would never appear.
    ASSERT_NE (blocked, juce::File());
    toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (ov::ui::glowEnabled);
    EXPECT_EQ (toggle.getButtonText(), "ON");
    EXPECT_EQ (toggle.getTooltip(),
               "The glow around lit controls. This choice could not be saved: "
               "it lasts until the plug-in is closed");
    blocked.deleteRecursively();
    // The obstacle has to be gone before this call. Neon is already on, so the call has to save
    // again even without a change of value; that is what replaces the failure text with the usual
    // one.
    ov::ui::appearance::Prefs::getShared()->setNeon (true);
    EXPECT_TRUE (toggle.getTooltip().startsWith ("The glow around lit controls, in every"));
}

TEST (SaturatorEditor, HelpPanelProductAndSystemInfo)
{
    EditorFixture f;
    auto& panel = f.editor->helpPanel;
    EXPECT_EQ (panel.product.name, "Orvane Saturator");
    EXPECT_EQ (panel.product.version, "1.0.0");
    EXPECT_TRUE (panel.pluginDocument.startsWith ("## What it does"));
    EXPECT_TRUE (panel.themeSupplied);

    // Set after the editor was built and with no tick in between, so the provider has to ask the
    // processor each time it is called; figures stored at construction would fail here.
    f.processor.setRateAndBufferSizeDetails (96000.0, 256);
    const auto info = panel.systemInfoProvider();
    EXPECT_EQ (info.sampleRate, 96000.0);
    EXPECT_EQ (info.blockSize, 256);
}
