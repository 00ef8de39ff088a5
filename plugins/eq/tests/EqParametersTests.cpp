/*
 * Checks the EQ's parameter layout, the functions that turn parameter values into engine settings,
 * and the way value changes are signalled. The table-driven tests build a TreeHost, move
 * parameters by id in plain units, and compare what the read functions return with expected rows.
 * Two later tests depend on order: one gives the processor and a bare engine the same moves and
 * the same audio and compares their output bit for bit, the other registers its listener before
 * the change bits exist. Phase and quality are not filled in by the tree read, so they are handled
 * apart from it.
 */
#include "EqParameters.h"
#include "PluginProcessor.h"
#include <ov_params/ParameterChanges.h>
#include <ov_test_lists.h>
#include <ov_test_processor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
// A bare processor that only owns a tree with the EQ's layout.
struct TreeHost : ov::testing::StubProcessor
{
    // The tree registers its parameters with this processor, so getParameters() lists them in
    // layout order. The null argument means there is no undo manager.
    TreeHost()
        : tree (*this, nullptr, "OVEQ", oveq::createParameterLayout())
    {
    }

    // Takes a plain value (Hz, dB, a choice index) and sends it normalised, as a host would. The
    // ASSERT only leaves this function: with an unknown id the test is marked failed but carries
    // on without the move.
    void set (const char* id, float plain)
    {
        auto* p = tree.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // The id must exist, because the pointer is dereferenced unchecked.
    juce::RangedAudioParameter& param (const char* id) { return *tree.getParameter (id); }

    juce::AudioProcessorValueTreeState tree;
};

// Line order matters: the position in the list is compared with the parameter's index.
std::vector<std::string> committedIds()
{
    return ov::testing::readListFile (std::string (OV_TEST_SOURCE_DIR) +
                                      "/tests/parameter_ids.txt");
}
} // namespace

// A renamed or reordered id silently breaks host automation and saved sessions.
TEST (EqParameters, IdsMatchCommittedList)
{
    TreeHost host;
    const auto& params = host.getParameters();
    const auto expected = committedIds();
    // These two sizes must hold before the loop, which uses one index for both lists.
    ASSERT_EQ (expected.size(), 113u);
    ASSERT_EQ (params.size(), 113);

    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID().toStdString(), expected[(size_t) i]) << "index " << i;
    }
    // Pins the band block independently of the file: 8 bands of 11 fields fill 88 places, so from
    // index 12 the last one is 12 + 7 * 11 + 10 = 99.
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[12])->getParameterID(), "b1On");
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[99])->getParameterID(),
               "b8Release");
}

TEST (EqParameters, NamesRangesDefaultsAndVersions)
{
    struct Row
    {
        const char* id;
        const char* name;
        float min, max, def;
        const char* label;
        // The hint differs by group here: 1 for KickPocket and the gains, 3 for the bands and the
        // bypass, 4 for the character, 5 for the sidechain keys and their high-pass.
        int version;
    };
    // min, max and def are plain values; for choices and switches they are indexes, so a Type
    // range of 0 to 5 means six choices.
    const Row rows[] = {
        {"kpEnabled", "KickPocket Enable", 0, 1, 0, "", 1},
        {"kpFreqHz", "KickPocket Freq", 30, 180, 70, "Hz", 1},
        {"kpQ", "KickPocket Q", 0.4f, 4, 1, "", 1},
        {"kpDepthDb", "KickPocket Depth", -12, 0, -4, "dB", 1},
        {"kpThresholdDb", "KickPocket Threshold", -60, 0, -24, "dB", 1},
        {"kpAttackMs", "KickPocket Attack", 0.1f, 30, 3, "ms", 1},
        {"kpRecoveryMs", "KickPocket Recovery", 20, 500, 120, "ms", 1},
        {"kpKneeDb", "KickPocket Knee", 0, 12, 6, "dB", 1},
        {"kpBypass", "KickPocket Bypass", 0, 1, 0, "", 1},
        {"kpAudition", "KickPocket Audition", 0, 2, 0, "", 1},
        {"inGainDb", "Input Gain", -24, 24, 0, "dB", 1},
        {"outGainDb", "Output Gain", -24, 24, 0, "dB", 1},
        {"b3On", "Band 3 Bypass", 0, 1, 0, "", 3},
        {"b3Type", "Band 3 Type", 0, 5, 0, "", 3},
        {"b3Freq", "Band 3 Freq", 20, 20000, 1000, "Hz", 3},
        {"b3Gain", "Band 3 Gain", -24, 24, 0, "dB", 3},
        {"b3Q", "Band 3 Q", 0.1f, 18, 1, "", 3},
        {"b3Slope", "Band 3 Slope", 0, 7, 1, "", 3},
        {"b3Dyn", "Band 3 Dynamic", 0, 1, 0, "", 3},
        {"b3Thresh", "Band 3 Threshold", -60, 0, -24, "dB", 3},
        {"b3Range", "Band 3 Range", -24, 24, -6, "dB", 3},
        {"b3Attack", "Band 3 Attack", 0.1f, 500, 10, "ms", 3},
        {"b8Release", "Band 8 Release", 5, 2000, 150, "ms", 3},
        {"eqBypass", "Bypass", 0, 1, 0, "", 3},
        {"eqCharacter", "Character", 0, 4, 0, "", 4},
        {"b7Key", "Band 7 Sidechain", 0, 4, 0, "", 5},
        {"kpKey", "KickPocket Sidechain", 0, 4, 2, "", 5},
        {"scHpfOn", "Key High-Pass", 0, 1, 0, "", 5},
        {"scHpfHz", "Key High-Pass Freq", 30, 200, 80, "Hz", 5},
    };

    TreeHost host;
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        auto& p = host.param (r.id);
        EXPECT_EQ (p.getName (100), r.name);
        EXPECT_EQ (p.getLabel(), r.label);
        EXPECT_EQ (p.getVersionHint(), r.version);
        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, r.min);
        EXPECT_FLOAT_EQ (range.end, r.max);
        // The default is stored normalised, so converting it back costs a little float precision.
        // The tolerance grows with the value: about 0.0011 for a default of 1000 Hz.
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), r.def,
                     1e-4f + std::abs (r.def) * 1e-6f);
    }
}

// Skewed ranges put the geometric mean of the range at the middle of the host's slider.
TEST (EqParameters, SkewCentres)
{
    struct Row
    {
        const char* id;
        float centre;
    };
    // Each centre is sqrt (min * max): 20 to 20000 gives 632.456, 0.1 to 18 gives 1.34164, 0.1 to
    // 500 gives 7.07107, 5 to 2000 gives 100 and 30 to 200 gives 77.4597.
    const Row rows[] = {{"b5Freq", 632.456f},  {"b5Q", 1.34164f},    {"b5Attack", 7.07107f},
                        {"b5Release", 100.0f}, {"b1Freq", 632.456f}, {"scHpfHz", 77.4597f}};
    TreeHost host;
    for (const auto& r : rows)
        EXPECT_NEAR (host.param (r.id).convertFrom0to1 (0.5f), r.centre, r.centre * 1e-4f) << r.id;

    auto& hpf = host.param ("scHpfHz");
    // A value below the range is pulled up to its start, and the skew must still map both ends of
    // the range onto 0 and 1.
    EXPECT_FLOAT_EQ (hpf.getNormalisableRange().snapToLegalValue (10.0f), 30.0f);
    EXPECT_NEAR (hpf.convertTo0to1 (200.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (hpf.convertTo0to1 (30.0f), 0.0f, 1e-6f);
}

// The parameter is shown to the user as a band's bypass, so its text runs opposite to its value:
// 0, with the band inactive, reads "On", and 1, with the band in use, reads "Off".
TEST (EqParameters, BandOnTextReadsAsBypass)
{
    TreeHost host;
    auto& on = host.param ("b1On");
    EXPECT_EQ (on.getText (on.getDefaultValue(), 100), "On");
    EXPECT_EQ (on.getText (1.0f, 100), "Off");

    struct Row
    {
        const char* text;
        float value;
    };
    // Parsing ignores case and surrounding spaces. Text that is not "on", such as "yes", gives 1,
    // the same as "Off".
    const Row rows[] = {{"On", 0.0f}, {"on", 0.0f}, {"  oN ", 0.0f}, {"yes", 1.0f}, {"Off", 1.0f}};
    for (const auto& r : rows)
        EXPECT_EQ (on.getValueForText (r.text), r.value) << r.text;
}

TEST (EqParameters, BandParamIdTable)
{
    // Bands count from 1 and fields from 0, so the last valid pair is (8, 10).
    EXPECT_STREQ (oveq::bandParamId (1, 0), "b1On");
    EXPECT_STREQ (oveq::bandParamId (8, 10), "b8Release");
    EXPECT_STREQ (oveq::bandParamId (3, 2), "b3Freq");
    // Out-of-range lookups return an empty string rather than null; EXPECT_STREQ tells the two
    // apart.
    EXPECT_STREQ (oveq::bandParamId (0, 0), "");
    EXPECT_STREQ (oveq::bandParamId (9, 0), "");
    EXPECT_STREQ (oveq::bandParamId (1, 11), "");
    EXPECT_STREQ (oveq::bandParamId (1, -1), "");
    EXPECT_STREQ (oveq::bandKeyParamId (4), "b4Key");
    EXPECT_STREQ (oveq::bandKeyParamId (0), "");
}

TEST (EqParameters, ReadBandParamsCases)
{
    struct Setting
    {
        // The id without its band prefix: "Gain" becomes "b2Gain" in the loop below.
        const char* field;
        float value;
    };
    struct Case
    {
        const char* what;
        std::vector<Setting> set; // on band 2
        bool active;
        // The engine's type number, which is not always the parameter's index: Type 3 (low cut)
        // reads as 4 and Type 4 (high cut) as 3, while 2 and 5 stay the same.
        int filterType;
        float gainDb;
        bool dynamic;
        // 1 only in the case with Key at 2. Keys 1 and 3 instead turn the band's dynamics off.
        int externalKey;
    };
    // A static bell at 0 dB changes nothing, so it counts as inactive even when switched on;
    // dynamics make the same bell active. When a key choice removes the dynamics, the bell at 0 dB
    // falls back to inactive. Cuts and the notch are active without any gain.
    const Case cases[] = {
        {"on bell 0 dB is inactive", {{"On", 1}}, false, 0, 0, false, 0},
        {"on bell 0.1 dB", {{"On", 1}, {"Gain", 0.1f}}, true, 0, 0.1f, false, 0},
        {"off bell with gain", {{"Gain", 6}}, false, 0, 6, false, 0},
        {"low cut drops gain and dyn",
         {{"On", 1}, {"Type", 3}, {"Gain", 6}, {"Dyn", 1}},
         true,
         4,
         0,
         false,
         0},
        {"high cut", {{"On", 1}, {"Type", 4}}, true, 3, 0, false, 0},
        {"notch", {{"On", 1}, {"Type", 5}}, true, 5, 0, false, 0},
        {"dynamic bell 0 dB is active", {{"On", 1}, {"Dyn", 1}}, true, 0, 0, true, 0},
        {"dynamic keyed 5/6 is static", {{"On", 1}, {"Dyn", 1}, {"Key", 3}}, false, 0, 0, false, 0},
        {"dynamic keyed off is static", {{"On", 1}, {"Dyn", 1}, {"Key", 1}}, false, 0, 0, false, 0},
        {"dynamic keyed 3/4", {{"On", 1}, {"Dyn", 1}, {"Key", 2}}, true, 0, 0, true, 1},
        {"high shelf", {{"On", 1}, {"Type", 2}, {"Gain", -3}}, true, 2, -3, false, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new host for each case, so settings from one row cannot leak into the next.
        TreeHost host;
        // The temporary string lives until the call to set returns, so the raw pointer taken from
        // it stays valid for that long.
        for (const auto& s : c.set)
            host.set ((juce::String ("b2") + s.field).toRawUTF8(), s.value);
        const auto p = oveq::readBandParams (host.tree, 2);
        EXPECT_EQ (p.active, c.active);
        EXPECT_EQ (p.filterType, c.filterType);
        EXPECT_NEAR (p.gainDb, c.gainDb, 1e-4f);
        EXPECT_EQ (p.dynamic, c.dynamic);
        EXPECT_EQ (p.externalKey, c.externalKey);
    }
}

TEST (EqParameters, ReadBandOutsideTableGivesDefaults)
{
    TreeHost host;
    // The nearest band numbers on either side of the valid 1 to 8. The expected values match the
    // band defaults in the layout, with slope index 1 given as 12 dB per octave.
    for (int band : {0, 9})
    {
        const auto p = oveq::readBandParams (host.tree, band);
        EXPECT_FALSE (p.active);
        EXPECT_EQ (p.freqHz, 1000.0f);
        EXPECT_EQ (p.q, 1.0f);
        EXPECT_EQ (p.slopeDbPerOct, 12);
        EXPECT_EQ (p.thresholdDb, -24.0f);
        EXPECT_EQ (p.rangeDb, -6.0f);
        EXPECT_EQ (p.attackMs, 10.0f);
        EXPECT_EQ (p.releaseMs, 150.0f);
    }
}

TEST (EqParameters, SlopeIndexToDbPerOct)
{
    TreeHost host;
    // The steps are uneven above 24, so the slope cannot be computed as 6 * (index + 1): index 4
    // would give 30 instead of 36.
    const int expected[] = {6, 12, 18, 24, 36, 48, 72, 96};
    for (int i = 0; i < 8; ++i)
    {
        host.set ("b6Slope", (float) i);
        EXPECT_EQ (oveq::readBandParams (host.tree, 6).slopeDbPerOct, expected[i]);
    }
}

TEST (EqParameters, ReadKickPocketKeySources)
{
    struct Case
    {
        float key;
        bool enabled, internalKey;
    };
    // Only keys 0 (internal) and 2 leave KickPocket enabled. The others report it disabled
    // although kpEnabled is 1, so the key choice overrides the switch.
    const Case cases[] = {
        {0, true, true}, {1, false, false}, {2, true, false}, {3, false, false}, {4, false, false}};
    for (const auto& c : cases)
    {
        TreeHost host;
        host.set ("kpEnabled", 1);
        host.set ("kpKey", c.key);
        const auto k = oveq::readKickPocketParams (host.tree);
        EXPECT_EQ (k.enabled, c.enabled) << c.key;
        EXPECT_EQ (k.internalKey, c.internalKey) << c.key;
    }

    TreeHost host;
    const auto k = oveq::readKickPocketParams (host.tree);
    EXPECT_FALSE (k.enabled);
    EXPECT_FALSE (k.internalKey); // default key is Key 3/4
    EXPECT_EQ (host.param ("kpKey").convertFrom0to1 (host.param ("kpKey").getDefaultValue()), 2.0f);
    // Band keys default to index 0, unlike KickPocket's 2.
    for (int b = 1; b <= 8; ++b)
        EXPECT_EQ (host.param (oveq::bandKeyParamId (b)).getDefaultValue(), 0.0f);
}

TEST (EqParameters, ReadEqSettings)
{
    TreeHost host;
    host.set ("inGainDb", 3);
    host.set ("outGainDb", -2);
    host.set ("eqBypass", 1);
    host.set ("eqCharacter", 3);
    host.set ("b8On", 1);
    host.set ("b8Type", 3);
    const auto s = oveq::readEqSettings (host.tree);
    EXPECT_FLOAT_EQ (s.inGainDb, 3);
    EXPECT_FLOAT_EQ (s.outGainDb, -2);
    EXPECT_TRUE (s.bypass);
    EXPECT_EQ (s.character, 3);
    // The tree read leaves phase and quality at 0. A caller has to fill them in afterwards, as the
    // comparison with the processor further down does.
    EXPECT_EQ (s.phaseMode, 0);
    EXPECT_EQ (s.quality, 0);
    // The array counts from 0, so band 8 is bands[7]. Its Type 3 arrives as engine type 4.
    EXPECT_TRUE (s.bands[7].active);
    EXPECT_EQ (s.bands[7].filterType, 4);
    EXPECT_FALSE (s.bands[0].active);
}

TEST (EqParameters, EffectivePhaseRule)
{
    // Rows are the phase, columns the quality. Quality 0 always gives phase 0, and phase 1 takes
    // effect only at quality 2; at quality 1 it becomes 2.
    const int table[3][3] = {{0, 0, 0}, {0, 2, 1}, {0, 2, 2}};
    for (int phase = 0; phase < 3; ++phase)
        for (int quality = 0; quality < 3; ++quality)
            EXPECT_EQ (oveq::effectivePhaseMode (phase, quality), table[phase][quality])
                << phase << quality;
    EXPECT_EQ (oveq::effectivePhaseMode (7, 0), 0);
    // An unknown phase is treated like phase 2, not clamped to the nearest one: clamping -1 to 0
    // would give 0 here.
    EXPECT_EQ (oveq::effectivePhaseMode (-1, 2), 2);
}

// Saving and restoring a state goes value -> normalised -> value; a second trip must not move
// the value again, or a saved, restored and saved state is not byte-identical.
TEST (EqParameters, ValueRoundTripIsStable)
{
    TreeHost host;
    for (auto* p : host.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (p);
        int moved = 0;
        const auto& range = r->getNormalisableRange();
        for (int i = 0; i <= 20000; ++i)
        {
            // Every third value comes from a plain value, as an older state or a text entry gives
            // it.
            const float plain = range.start + (range.end - range.start) * (float) i / 20000.0f;
            // The first trip from v0 to v1 may move the value, since v0 need not be one the
            // conversion can return. Only v1 against v2 is checked, and exactly.
            const float v0 = i % 3 == 0 ? plain : r->convertFrom0to1 ((float) i / 20000.0f);
            const float v1 = r->convertFrom0to1 (r->convertTo0to1 (v0));
            const float v2 = r->convertFrom0to1 (r->convertTo0to1 (v1));
            moved += v1 != v2;
        }
        // Moves are counted and reported once per parameter, so a bad range does not print
        // thousands of failures.
        EXPECT_EQ (moved, 0) << r->getParameterID();
        const float def = r->convertFrom0to1 (r->getDefaultValue());
        // The default gets no settling trip: it must survive the first one unchanged.
        EXPECT_EQ (r->convertFrom0to1 (r->convertTo0to1 (def)), def) << r->getParameterID();
        // A fresh float parameter holds its declared default; setting that value again (a reset
        // to default, or the editor writing 1000 Hz) must not move it.
        if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (p))
        {
            EXPECT_EQ (def, f->get()) << r->getParameterID();
            EXPECT_EQ (r->convertFrom0to1 (r->convertTo0to1 (f->get())), f->get())
                << r->getParameterID();
        }
    }
}

// The processor reads the parameters through values kept from construction and rebuilds only the
// parts of its snapshot whose parameters moved, handing it to the engine only when something
// did; an engine given the whole snapshot read by id before every block must play the same bits.
// Random moves of random parameters (choices and switches too), quality changes, blocks in which
// nothing moves, and a release and prepare in the middle.
TEST (EqParameters, KeptValuesPlayAsReadingByIdEveryBlock)
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    OrvaneEQAudioProcessor proc;
    oveq::EqEngine reference;
    proc.prepareToPlay (rate, block);
    reference.prepare (rate, block);

    std::vector<juce::RangedAudioParameter*> params;
    for (auto* p : proc.getParameters())
        params.push_back (dynamic_cast<juce::RangedAudioParameter*> (p));
    const auto set = [&proc] (const char* id, float plain)
    {
        auto* p = proc.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };
    // A few bands on, so most moves are heard.
    for (int b = 1; b <= 4; ++b)
    {
        set (oveq::bandParamId (b, oveq::kFieldOn), 1.0f);
        // Gives -4, -1, 2 and 5 dB. None is 0, because a static bell at 0 dB would be inactive.
        set (oveq::bandParamId (b, oveq::kFieldGain), 3.0f * (float) b - 7.0f);
    }

    // The fixed seed makes every run play the same moves and noise, so a failing block number can
    // be reproduced.
    std::mt19937 rng (55);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
    juce::AudioBuffer<float> played (2, block), expected (2, block);
    juce::MidiBuffer midi;
    for (int n = 0; n < 800; ++n)
    {
        // Both sides prepare again at the same block, because filter state kept by only one of
        // them would make the outputs differ.
        if (n == 400)
        {
            proc.releaseResources();
            proc.prepareToPlay (rate, block);
            reference.prepare (rate, block);
        }
        // About 60% of the blocks get one to three moves; the others test that skipping the
        // hand-over changes nothing. The modulo keeps the index inside the list should the product
        // round up to its size.
        if (unit (rng) < 0.6f)
            for (int k = 1 + (int) (3.0f * unit (rng)); k > 0; --k)
                params[(size_t) (unit (rng) * (float) params.size()) % params.size()]
                    ->setValueNotifyingHost (unit (rng));
        if (unit (rng) < 0.05f)
            proc.quality = (int) (3.0f * unit (rng)) % 3;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                played.setSample (ch, i, sample (rng));
        // Processing works in place, so the input has to be copied before the processor overwrites
        // it.
        expected.makeCopyOf (played);

        proc.processBlock (played, midi);
        auto s = oveq::readEqSettings (proc.parameters);
        s.quality = proc.quality;
        s.phaseMode = oveq::effectivePhaseMode (proc.phaseMode, s.quality);
        {
            // As the processor runs its engine.
            const juce::ScopedNoDenormals noDenormals;
            // Applied before every block, even when nothing moved, which is the plain behaviour
            // the processor's shortcut has to match. Denormals are off here too, as flushing them
            // can change the bits.
            reference.applySettings (s);
            reference.process (expected.getArrayOfWritePointers(), 2, nullptr, 0, block);
        }

        // Compares bits rather than values, so even 0 against -0 counts as a difference.
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (played.getReadPointer (ch), expected.getReadPointer (ch),
                                    sizeof (float) * block),
                       0)
                << "block " << n << ", channel " << ch;
    }
}

// The change bits stand for "this group's raw values are new": every way a value arrives (a
// host's automation, the editor, a restored state) must raise the bit, and only once the raw
// value is stored. A processor listener added before the change bits hears each change after
// them, so at that moment the bit must be up and the raw value already the new one.
TEST (EqParameters, ChangeBitsRiseAfterTheValueArrives)
{
    TreeHost host;
    struct After : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            // take() also clears the bits, so each entry in seen holds only what was raised since
            // the previous take.
            const auto bits = changes->take();
            seen.push_back ({index, bits, raw (index)});
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::function<float (int)> raw;
        // Null until the change bits are built below, and raw is empty until then too. No
        // parameter may move between adding this listener and setting both.
        ov::params::ParameterChanges* changes = nullptr;
        struct Seen
        {
            int index;
            std::uint32_t bits;
            float raw;
        };
        std::vector<Seen> seen;
    } after;
    // Must come before the change bits are constructed: the order of registration decides who
    // hears a change first, and this listener has to hear it last.
    host.addListener (&after);
    // 113 parameters share 32 bits, so indexes 32 apart raise the same one: 5 and 37 both raise
    // bit 5.
    ov::params::ParameterChanges changes (host, [] (juce::AudioProcessorParameter& p)
                                          { return 1u << (p.getParameterIndex() % 32); });
    after.changes = &changes;
    after.raw = [&host] (int index)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (host.getParameters()[index]);
        return host.tree.getRawParameterValue (p->paramID)->load();
    };
    EXPECT_NE (changes.take(), 0u); // every bit starts raised
    EXPECT_EQ (changes.take(), 0u);

    auto& gain = host.param ("b3Gain");
    const int gainIndex = gain.getParameterIndex();
    // Checks the latest change only, then clears the list so that the next route has to produce an
    // entry of its own. The exact match on bits also fails if another group's bit is up.
    const auto expectSeen = [&] (float plain)
    {
        ASSERT_FALSE (after.seen.empty());
        const auto& last = after.seen.back();
        EXPECT_EQ (last.index, gainIndex);
        EXPECT_EQ (last.bits, 1u << (gainIndex % 32));
        EXPECT_FLOAT_EQ (last.raw, plain);
        after.seen.clear();
    };

    // The editor.
    gain.setValueNotifyingHost (gain.convertTo0to1 (5.0f));
    expectSeen (5.0f);
    // A host's automation as JUCE's VST3 wrapper delivers it.
    gain.setValue (gain.convertTo0to1 (-7.0f));
    // setValue alone tells no listener, so the message is a separate step, and both carry the same
    // normalised value.
    gain.sendValueChangedMessageToListeners (gain.convertTo0to1 (-7.0f));
    expectSeen (-7.0f);
    // A restored state.
    auto state = host.tree.copyState();
    // A ValueTree is a handle to shared data, so writing through the loop's copy edits state
    // itself. The live tree does not change until replaceState, because copyState made a separate
    // copy.
    for (auto child : state)
        if (child.getProperty ("id").toString() == "b3Gain")
            child.setProperty ("value", 2.5f, nullptr);
    host.tree.replaceState (state);
    expectSeen (2.5f);

    // The listener is declared after the host and so is destroyed first; without this the host
    // would keep a dangling pointer to it.
    host.removeListener (&after);
}
