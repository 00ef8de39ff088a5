// The 33 ms tick: the preset's edited marker from the processor's publications, the AUTO
// buttons, the quality lock, lit chips; the appearance preference and the pop-ups.

#include "EditorTestSupport.h"

#include <ov_test_files.h>

#include "editor/ValueText.h"

namespace
{
using namespace ovc::testing;
namespace ids = ovc::ids;

// What the preset label appends to the name while the preset counts as edited.
const juce::String star = " *";

//==============================================================================
TEST (CompressorEditorEdited, KnobMovesMarkThePresetAndMovingBackDoesNot)
{
    EditorFixture f;
    const juce::String name = juce::String::fromUTF8 (ovc::factoryPresets[3].name);

    // No current preset: changes mark nothing.
    f.set (ids::threshold, -30.0f);
    f.tick();
    EXPECT_EQ (f.presetLabel(), "PRESETS");
    EXPECT_FALSE (f.processorEdited());

    f.loadFactory (3);
    f.tick();
    EXPECT_EQ (f.presetLabel(), name);

    // Read back from the loaded preset, so the test holds whatever threshold that preset carries
    // and can later return to exactly this value.
    const float threshold = plain (*f.processor, ids::threshold);
    f.set (ids::threshold, threshold - 6.0f);
    f.tick();
    EXPECT_EQ (f.presetLabel(), name + star); // within one tick
    EXPECT_TRUE (f.processorEdited());

    // The mark stays although the values match the preset again. It records that something
    // changed, and the extra ticks give a wrong comparison the chance to clear it.
    f.set (ids::threshold, threshold);
    f.tick (3);
    EXPECT_EQ (f.presetLabel(), name + star);

    // A load clears it; so does a learn method change, which only user presets carry.
    f.loadFactory (3);
    EXPECT_EQ (f.presetLabel(), name);
    // The click changes the learn method while a factory preset is current, so the label must stay
    // plain.
    click (f.editor->learnButton);
    f.tick();
    EXPECT_EQ (f.presetLabel(), name);

    // Makes a user preset current without any file behind it. The same click as before now counts
    // as an edit, because the id starts with U: instead of F:.
    f.editor->markPresetClean ("U:Mine");
    f.editor->refreshPresetLabel();
    click (f.editor->learnButton);
    f.tick();
    EXPECT_EQ (f.presetLabel(), "Mine" + star);
}

TEST (CompressorEditorEdited, LoadsAndRestoresAreNotEdits)
{
    EditorFixture f;
    f.loadFactory (0);
    f.tick();

    // A knob moving while the next preset loads: the loading ticks compare nothing, and the new
    // preset starts clean.
    f.loadFactory (7,
                   [&]
                   {
                       // Runs in the middle of the load, so the knob moves and a tick passes
                       // before the new preset is complete.
                       f.set (ids::makeup, 9.0f);
                       f.tick();
                       EXPECT_FALSE (f.processorEdited());
                   });
    // Ticks after the load compare again. A reference taken too early, before the load had
    // finished, would show up here as an edit.
    f.tick (2);
    EXPECT_EQ (f.presetLabel(), juce::String::fromUTF8 (ovc::factoryPresets[7].name));
    EXPECT_FALSE (f.processorEdited());

    // A restored host state is published: its values become the reference, not an edit.
    auto other = makeProcessor();
    // The other processor differs in two values but carries the same preset id, F:7, and is not
    // edited. Only taking the restored values as the new reference keeps the mark off; comparing
    // them with the old one would set it.
    setPlain (*other, ids::threshold, -40.0f);
    setPlain (*other, ids::mix, 60.0f);
    other->setCurrentPreset ("F:7", false);
    restore (*f.processor, saveState (*other));
    f.tick (2);
    EXPECT_FALSE (f.processorEdited());
}

TEST (CompressorEditorEdited, PublicationsInProgressAndTornSnapshotsSkipTheTick)
{
    EditorFixture f;
    f.loadFactory (2);
    f.tick();
    // The value at rest, which belongs to the snapshot the editor holds. It is even, and one whole
    // publication moves it on by two.
    const auto counter = f.processor->changeCounter.load();

    struct Case
    {
        const char* what;
        std::int32_t counterDuringTick;
    };
    // Odd: an update is being published. Even but not the snapshot's own: the copy would mix
    // two publications.
    const Case cases[] = {{"odd counter", counter + 1}, {"torn snapshot", counter + 2}};
    float threshold = -50.0f;
    for (const auto& c : cases)
    {
        // Clears the mark the previous case ended with. The threshold then moves to a new value,
        // -51 for the first case and -52 for the second, so there is a real change to overlook
        // each time.
        f.editor->markPresetClean ("F:2");
        f.set (ids::threshold, threshold -= 1.0f);
        f.processor->changeCounter = c.counterDuringTick;
        f.tick (2);
        EXPECT_FALSE (f.processorEdited()) << c.what;

        // With the counter back in place the next tick compares again and finds the change.
        // Skipping a tick only delays the mark; it must not swallow the edit.
        f.processor->changeCounter = counter;
        f.tick();
        EXPECT_TRUE (f.processorEdited()) << c.what;
    }
}

//==============================================================================
TEST (CompressorEditorAuto, LearningPulsesBetweenSixTenthsAndOne)
{
    EditorFixture f;
    auto& button = f.editor->autoThresholdButton;
    click (button); // one complete gesture switches the learner on
    ASSERT_GE (plain (*f.processor, ids::autoThreshold), 0.5f);
    EXPECT_FALSE (f.editor->thresholdKnob.dial.isEnabled());

    std::vector<float> alpha;
    // At 17.95 ticks a period, 60 ticks hold about 3.3 periods, enough for the three peaks
    // required below.
    for (int i = 0; i < 60; ++i)
    {
        f.tick();
        alpha.push_back (button.getAlpha());
        EXPECT_EQ (button.getButtonText(), utf8 ("LEARNING\xe2\x80\xa6"));
    }
    const auto [lo, hi] = std::minmax_element (alpha.begin(), alpha.end());
    EXPECT_NEAR (*lo, 0.6f, 0.01f);
    EXPECT_NEAR (*hi, 1.0f, 0.01f);
    // A component keeps its alpha in 8 bits, so the lower limit allows one step of 1/255 for
    // rounding.
    EXPECT_GE (*lo, 0.6f - 1.0f / 255.0f);

    // cos (0.35 n) peaks every 2 pi / 0.35 = 17.95 ticks.
    std::vector<int> peaks;
    // Rounded alphas can repeat at the top of a pulse. With >= on the left and > on the right such
    // a plateau counts once, at its last tick: 0.99, 1.0, 1.0, 0.99 gives only the second 1.0. The
    // first and last ticks are left out because they lack a neighbour.
    for (int i = 1; i + 1 < (int) alpha.size(); ++i)
        if (alpha[(size_t) i] >= alpha[(size_t) i - 1] && alpha[(size_t) i] > alpha[(size_t) i + 1])
            peaks.push_back (i);
    ASSERT_GE (peaks.size(), 3u);
    for (size_t k = 1; k < peaks.size(); ++k)
    {
        // Peaks fall on whole ticks, so a period of 17.95 may read one tick short or long.
        EXPECT_GE (peaks[k] - peaks[k - 1], 17);
        EXPECT_LE (peaks[k] - peaks[k - 1], 19);
    }

    // The parameter is changed directly, not by a click. The button must return to full alpha
    // wherever the pulse stood, and the dial must work again.
    f.set (ids::autoThreshold, 0.0f); // the learner ends
    f.tick();
    EXPECT_EQ (button.getButtonText(), "AUTO");
    EXPECT_EQ (button.getAlpha(), 1.0f);
    EXPECT_TRUE (f.editor->thresholdKnob.dial.isEnabled());
}

TEST (CompressorEditorAuto, ReleaseReadoutFollowsTheScale)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& box = e.releaseKnob.valueBox;
    const juce::String times = utf8 (" \xc3\x97");
    f.set (ids::release, 80.0f);
    f.tick();
    EXPECT_EQ (box.getText(), "80 ms");

    // Without a notification the button lights but its click callbacks do not run. The factor
    // still appears at the next tick, so the readout goes by the button's state.
    e.autoReleaseButton.setToggleState (true, juce::dontSendNotification);
    f.tick();
    EXPECT_EQ (box.getText(), "80 ms" + times + "1.0"); // no audio yet: the neutral scale

    // Auto TC on a sine: the crest factor of 3.01 dB against 9 dB gives 2^((9 - 3.01) / 6).
    f.set (ids::autoTC, 1.0f);
    f.processor->prepareToPlay (48000.0, 512);
    // One second of a 200 Hz sine, the same in both channels. A sine's crest factor is 20 log10
    // (sqrt 2) = 3.01 dB at any level, so the amplitude of 0.5 does not enter the expected scale.
    juce::AudioBuffer<float> audio (2, 48000);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / 48000.0));
    processInBlocks (*f.processor, audio, 512);
    f.tick();
    const double scale = std::pow (2.0, (9.0 - 3.0103) / 6.0);
    EXPECT_EQ (box.getText(), "80 ms" + times + juce::String (scale, 1));
    // Pins the computed text: 2^(5.99 / 6) = 1.998, shown as 2.0. That differs from the neutral
    // 1.0, so a readout that ignored the audio would fail.
    EXPECT_EQ (juce::String (scale, 1), "2.0");

    // Switching Auto TC's button off, or another character, restores the plain text.
    e.autoReleaseButton.setToggleState (false, juce::dontSendNotification);
    f.tick();
    EXPECT_EQ (box.getText(), "80 ms");
    // The factor is brought back and checked first; otherwise the plain text after the character
    // change would prove nothing.
    e.autoReleaseButton.setToggleState (true, juce::dontSendNotification);
    f.tick();
    EXPECT_NE (box.getText(), "80 ms");
    f.set (ids::charMode, 2.0f);
    f.tick();
    EXPECT_EQ (box.getText(), "100 ms"); // FET's own release
    f.processor->releaseResources();
}

//==============================================================================
TEST (CompressorEditorControls, QualityLocksWhilePlaying)
{
    EditorFixture f;
    auto& e = *f.editor;
    std::vector<juce::Button*> buttons{&e.qualityButtons[0], &e.qualityButtons[1],
                                       &e.qualityButtons[2], &e.renderUltraButton};

    // Both choices are made while stopped, since the buttons are disabled once playback locks
    // them.
    click (e.qualityButtons[2]);
    EXPECT_EQ (f.processor->quality.load(), 2);
    click (e.renderUltraButton);
    EXPECT_TRUE (f.processor->renderUltra.load());
    EXPECT_TRUE (e.qualityButtons[2].getToggleState());
    EXPECT_FALSE (e.qualityButtons[0].getToggleState());

    // True comes first, then false, so the second round shows that the lock is also released.
    for (bool playing : {true, false})
    {
        f.processor->transportActive = playing;
        f.tick();
        EXPECT_EQ (e.qualityLockedShown, playing);
        for (auto* b : buttons)
        {
            EXPECT_EQ (b->isEnabled(), !playing) << b->getButtonText();
            // Alpha is stored in steps of 1/255: 0.45 x 255 = 114.75 is kept as 115, which reads
            // back as 0.451. Hence the tolerance of one step.
            EXPECT_NEAR (b->getAlpha(), playing ? 0.45f : 1.0f, 1.0f / 255.0f);
        }
    }
}

TEST (CompressorEditorControls, PopupsExcludeEachOther)
{
    EditorFixture f;
    auto& e = *f.editor;
    // Packs the whole pop-up state into one string: the open pop-up's number, a capital for each
    // visible card, then a small letter for each lit button. "2-I-i-" is the I/O card open with
    // its button lit. Comparing all of it also catches a second card left open. DETECTOR's light
    // is left out because it does not follow its card.
    auto state = [&]
    {
        return juce::String (e.openPopup) + (e.detectorPopup.isVisible() ? "D" : "-") +
               (e.ioTrimPopup.isVisible() ? "I" : "-") + (e.settingsPopup.isVisible() ? "S" : "-") +
               (e.ioButton.getToggleState() ? "i" : "-") +
               (e.header.settingsButton.getToggleState() ? "s" : "-");
    };

    EXPECT_EQ (state(), "0-----");
    // Each step starts from the state the one before it left, so the order matters. Between them
    // they switch straight from one card to another, close a card with the button that opened it,
    // and close one with its own close button.
    const struct
    {
        juce::Button* click;
        const char* after;
    } steps[] = {
        {&e.header.settingsButton, "3--S-s"}, {&e.ioButton, "2-I-i-"},
        {&e.ioButton, "0-----"},              {&e.detectorButton, "1D----"},
        {&e.header.settingsButton, "3--S-s"}, {&e.settingsCloseButton, "0-----"},
        {&e.detectorButton, "1D----"},        {&e.detectorButton, "0-----"},
        {&e.ioButton, "2-I-i-"},              {&e.ioCloseButton, "0-----"},
    };
    for (const auto& s : steps)
    {
        click (*s.click);
        EXPECT_EQ (state(), s.after) << s.click->getName();
    }

    // DETECTOR is lit by the filter, not by its card.
    f.set (ids::hpfOn, 0.0f);
    // No tick runs in between: the button follows the parameter straight away, and all the cards
    // are closed.
    EXPECT_FALSE (e.detectorButton.getToggleState());
    f.set (ids::hpfOn, 1.0f);
    EXPECT_TRUE (e.detectorButton.getToggleState());
}

TEST (CompressorEditorControls, LitChipsAreHashedAndGlowOnlyWithNeon)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.setVisible (true);
    const auto& p = ov::ui::defaultPalette();

    // Counts greenish pixels in the chip's bounds grown by 6 px and subtracts those inside the
    // chip, which leaves the ring. For DETECTOR, 104 x 30, that ring is 116 x 42 less the chip,
    // 1752 pixels.
    auto glowAround = [&] (const juce::Image& image, const juce::Component& c)
    {
        // The ring just outside the chip, where only its glow reaches.
        const auto outer = c.getBounds().expanded (6);
        return ov::ui::test::countPixels (image, outer, [&] (juce::Colour col)
                                          { return col.getGreen() > p.background.getGreen() + 6; }) -
               ov::ui::test::countPixels (image, c.getBounds(), [&] (juce::Colour col)
                                          { return col.getGreen() > p.background.getGreen() + 6; });
    };

    f.set (ids::hpfOn, 1.0f); // DETECTOR lit
    f.tick();
    {
        // The glow setting lasts for the enclosing braces, so each snapshot is taken under its own
        // setting.
        ov::ui::test::ScopedGlow glow (true);
        const auto shot = ov::ui::test::snapshot (e);
        EXPECT_GT (glowAround (shot, e.detectorButton), 40);
        EXPECT_EQ (glowAround (shot, e.ioButton), 0); // not lit
    }
    // The hash from the tick above, with DETECTOR lit, kept for all the comparisons that follow.
    const auto hashWithDetector = e.litChipHash;
    {
        ov::ui::test::ScopedGlow glow (false);
        const auto shot = ov::ui::test::snapshot (e);
        EXPECT_EQ (glowAround (shot, e.detectorButton), 0);
        // No graph frame either.
        EXPECT_TRUE (ov::ui::test::near (shot.getPixelAt (15, 200), p.background, 1));
    }
    f.tick();
    EXPECT_EQ (e.litChipHash, hashWithDetector); // computed whether or not it glows

    // No tick follows yet, so the list of lit chips is already new while the stored hash is still
    // the old one.
    f.set (ids::hpfOn, 0.0f);
    const std::vector<juce::Button*> expected{&e.characterButtons[0], &e.qualityButtons[0]};
    EXPECT_EQ (e.litChipButtons(), expected); // MODERN and STANDARD
    // The tick keeps the hash: a paint (most are a chip's own, partial) leaves it alone.
    ov::ui::test::snapshot (e);
    EXPECT_EQ (e.litChipHash, hashWithDetector);
    f.tick();
    EXPECT_NE (e.litChipHash, hashWithDetector);
}

//==============================================================================
TEST (CompressorEditorAppearance, NeonFromTheSharedPreferenceWithoutAClick)
{
    EditorFixture f;
    auto& e = *f.editor;
    int clicks = 0;
    // Wraps the editor's own handler instead of replacing it, so clicks are counted and still take
    // effect. The capture copies the old handler before the assignment overwrites it.
    e.neonToggle.onClick = [&, original = e.neonToggle.onClick]
    {
        ++clicks;
        original();
    };
    const bool before = e.prefs->neon;

    // Another plug-in writes the preference file; the poll picks it up.
    juce::XmlElement xml ("OV_APPEARANCE");
    {
        // Starts from the file as it stands, so only the neon attribute changes. Without a
        // readable file the bare element is written.
        auto current = juce::parseXML (ov::ui::appearance::Prefs::appearanceFile());
        if (current != nullptr)
            xml = *current;
    }
    xml.setAttribute ("neon", before ? 0 : 1);
    ASSERT_TRUE (xml.writeTo (ov::ui::appearance::Prefs::appearanceFile()));
    // A rewrite within the file system's time step could keep the old time stamp, so the time is
    // moved well past it.
    ov::ui::appearance::Prefs::appearanceFile().setLastModificationTime (
        juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    // Called directly, so the test need not wait for the timer.
    e.prefs->timerCallback();

    EXPECT_EQ (e.prefs->neon, !before);
    EXPECT_EQ (e.neonToggle.getToggleState(), !before);
    EXPECT_EQ (ov::ui::glowEnabled, !before);
    // The toggle followed the file without its handler running, so a choice read from the file is
    // not treated as the user's own.
    EXPECT_EQ (clicks, 0);

    // The toggle's own click writes the preference back.
    click (e.neonToggle);
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (e.prefs->neon, before);
    EXPECT_TRUE (e.prefs->lastSaveOk);
    EXPECT_FALSE (e.neonToggle.getTooltip().contains ("NOT SAVED"));

    // A preference that cannot be written keeps the choice and says so.
    auto file = ov::ui::appearance::Prefs::appearanceFile();
    const juce::File blocked (
        ov::testing::blockWritesTo (file.getFullPathName().toWideCharPointer()).wstring().c_str());
    // ASSERT, because the checks below mean nothing unless the write is really blocked.
    ASSERT_NE (blocked, juce::File());
    click (e.neonToggle);
    EXPECT_FALSE (e.prefs->lastSaveOk);
    EXPECT_EQ (e.prefs->neon, !before);
    EXPECT_TRUE (e.neonToggle.getTooltip().endsWith (
        " NOT SAVED: the preference file could not be written, so this choice lasts only "
        "until the plug-in is closed."));
    // The blocker goes first, so that the write restoring the initial preference can succeed.
    // Other editors read the same file.
    blocked.deleteRecursively();
    e.prefs->setNeon (before);
}

TEST (CompressorEditorPresets, WithoutAPresetFolderTheBarSaysSo)
{
    if (! ov::testing::homeDecidesUserFolder)
        GTEST_SKIP() << "takes the per-user folder away through HOME";
    // Declared outside the block so that the fixture outlives the changed HOME. The variable is
    // empty only while the editor is built, and the editor must still report no store afterwards.
    std::unique_ptr<EditorFixture> f;
    {
        ScopedEnv home ("HOME", "");
        f = std::make_unique<EditorFixture>();
    }
    EXPECT_FALSE (f->editor->hasPresetStore());
    EXPECT_EQ (f->presetLabel(), "The preset folder is not available");
    EXPECT_TRUE (f->editor->presetNameButton->getTooltip().contains (
        "The preset folder is not available"));

    // Factory presets still load and show their names.
    f->loadFactory (4);
    EXPECT_EQ (f->presetLabel(), juce::String::fromUTF8 (ovc::factoryPresets[4].name));

    // The control: built with HOME back in place, a second editor finds its folder, so the first
    // one's failure came from the variable.
    EditorFixture withHome;
    EXPECT_TRUE (withHome.editor->hasPresetStore());
    EXPECT_EQ (withHome.presetLabel(), "PRESETS");
}

TEST (CompressorEditorHelp, SystemInformationAndTheme)
{
    EditorFixture f;
    // Set after the editor was built, so the provider has to ask the processor when it is called,
    // not repeat values from construction.
    f.processor->setRateAndBufferSizeDetails (44100.0, 256);
    const auto info = f.editor->helpPanel.systemInfoProvider();
    EXPECT_EQ (info.sampleRate, 44100.0);
    EXPECT_EQ (info.blockSize, 256);
    EXPECT_TRUE (f.editor->helpPanel.themeSupplied);
    EXPECT_EQ (f.editor->helpPanel.product.name, "Orvane Compressor");
}
} // namespace
