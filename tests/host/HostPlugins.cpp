// What each plug-in of the family must show a host. To add one: in CMakeLists.txt pass its
// module path (`if(TARGET <Target>_VST3)`), commit its expected parameter table under expected/,
// write its row below and push it in buildRows().

#include "HostPlugins.h"
#include "HostHarness.h"

#include <map>
#include <tuple>

namespace ov::hosttest
{
namespace
{
using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layoutOf (Set in, Set key, Set out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.inputBuses.add (key);
    layout.outputBuses.add (out);
    return layout;
}

//==============================================================================
// Orvane EQ

const char* const eqPhaseNames[] = {"Minimum", "Linear", "Natural"};
const char* const eqQualityNames[] = {"Live", "Standard", "Premium"};

// Latency a host must see: nothing at Live; Linear needs Premium, otherwise every phase runs a
// 128-sample path; Linear at Premium adds its half FIR length (4096 samples at 48 kHz, rounded up
// at other rates, the rate limited to 384 kHz) to 256.
int eqExpectedLatency (int phase, int quality, double rate)
{
    if (quality == 0)
        return 0;
    if (phase != 1 || quality != 2)
        return 128;
    static const std::map<double, int> linearPremium{
        {44100.0, 4020}, {48000.0, 4352}, {96000.0, 8448}, {768000.0, 33024}};
    return linearPremium.at (rate);
}

Configuration eqMode (int phase, int quality)
{
    Configuration c;
    c.name = juce::String (eqPhaseNames[phase]) + eqQualityNames[quality];
    c.stateProperties.set ("oveqPhase", phase);
    c.stateProperties.set ("oveqQuality", quality);
    return c;
}

// Three bands of different kinds, one of them dynamic, a character and an input gain: enough for
// every path of every mode to do real work.
Configuration eqBusy (int phase, int quality, bool withDynamics)
{
    auto c = eqMode (phase, quality);
    c.parameters = {
        {"b1On", 1.0f, {}},
        {"b1Gain", 0.0f, "6"},
        {"b1Q", 0.0f, "2"},
        {"b2On", 1.0f, {}},
        {"b2Type", 3.0f / 5.0f, {}},
        {"b2Freq", 0.0f, "80"},
        {"b2Slope", 3.0f / 7.0f, {}},
        {"b3On", 1.0f, {}},
        {"b3Type", 2.0f / 5.0f, {}},
        {"b3Freq", 0.0f, "6000"},
        {"b3Gain", 0.0f, "-4"},
        {"b3Thresh", 0.0f, "-30"},
        {"eqCharacter", 3.0f / 4.0f, {}},
        {"inGainDb", 0.0f, "2"},
    };
    if (withDynamics)
        c.parameters.push_back ({"b3Dyn", 1.0f, {}});
    else
        c.name << "Static";
    return c;
}

// One band of a factory preset as its load leaves it: switched on and static; cut bands carry
// no gain and their slope index, the other types the 12 dB/oct index.
struct EqPresetBand
{
    int type; // 0 Bell, 1 Low Shelf, 2 High Shelf, 3 Low Cut, 4 High Cut, 5 Notch
    float freq, gain, q;
    int slopeIndex; // into 6, 12, 18, 24, 36, 48, 72, 96 dB/oct
};

[[maybe_unused]] PresetStateCase eqPresetState (const juce::String& caseName,
                                                const juce::String& presetName, bool edited,
                                                int bandAlloc, int phase, int quality,
                                                const std::vector<EqPresetBand>& bands)
{
    PresetStateCase c;
    c.name = caseName;
    c.stateProperties.set ("oveqPresetName", presetName);
    c.stateProperties.set ("oveqPresetEdited", edited);
    c.stateProperties.set ("oveqBandAlloc", bandAlloc);
    c.stateProperties.set ("oveqPhase", phase);
    c.stateProperties.set ("oveqQuality", quality);
    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto b = "b" + juce::String ((int) i + 1);
        const auto& band = bands[i];
        c.values.insert (c.values.end(), {{b + "On", 1.0f},
                                          {b + "Type", (float) band.type},
                                          {b + "Freq", band.freq},
                                          {b + "Gain", band.gain},
                                          {b + "Q", band.q},
                                          {b + "Slope", (float) band.slopeIndex},
                                          {b + "Dyn", 0.0f}});
    }
    return c;
}

[[maybe_unused]] std::vector<PresetStateCase> eqPresetStates()
{
    // Five bands, the last a bell at 0 dB that is on but does nothing: allocated all the same.
    // The project's input gain is its own (presets never touch it).
    auto vocal = eqPresetState ("LeadVocalMale", "Lead Vocal Male", false, 31, 2, 1,
                                {{3, 70.0f, 0.0f, 0.707f, 1},
                                 {0, 300.0f, -1.5f, 1.0f, 1},
                                 {0, 3000.0f, 1.2f, 0.9f, 1},
                                 {2, 11000.0f, 0.7f, 0.707f, 1},
                                 {0, 6500.0f, 0.0f, 2.0f, 1}});
    vocal.values.insert (vocal.values.end(),
                         {{"kpEnabled", 0.0f}, {"outGainDb", 0.0f}, {"inGainDb", 2.0f}});

    // No bands and no output gain in the preset: the bands are at their defaults, nothing is
    // allocated, and the output gain the project had before the load stays.
    auto kick = eqPresetState ("KickPocketDeep", "KickPocket Deep", false, 0, 0, 2, {});
    kick.values = {{"kpEnabled", 1.0f},      {"kpFreqHz", 55.0f},       {"kpQ", 0.7f},
                   {"kpDepthDb", -5.0f},     {"kpThresholdDb", -24.0f}, {"kpAttackMs", 8.0f},
                   {"kpRecoveryMs", 220.0f}, {"kpKneeDb", 6.0f},        {"kpBypass", 0.0f},
                   {"kpAudition", 0.0f},     {"outGainDb", -3.5f}};

    // Edited after the load (band 3 turned up) and band 4 allocated in the editor without a
    // parameter change: the stored mask keeps band 4, the parameters alone would not.
    auto phone = eqPresetState (
        "TelephoneLoFiEdited", "Telephone Lo-fi", true, 15, 1, 2,
        {{3, 300.0f, 0.0f, 0.707f, 3}, {4, 3400.0f, 0.0f, 0.707f, 3}, {0, 1500.0f, 1.0f, 0.9f, 1}});
    phone.values.insert (phone.values.end(),
                         {{"kpEnabled", 0.0f}, {"outGainDb", 0.0f}, {"b3Gain", 3.0f}});

    return {vocal, kick, phone};
}

[[maybe_unused]] PluginRow makeEqRow (const juce::File& module)
{
    PluginRow row;
    row.key = "OrvaneEQ";
    row.moduleFile = module;
    row.bundle = bundleOf (module);
    row.name = "Orvane EQ";
    row.vendor = "Orvane Audio";
    row.version = "1.0.0";
    row.category = "Fx|EQ";
    row.manufacturerCode = "Orvn";
    row.pluginCode = "OvEq";

    row.parameterTable =
        juce::File (OV_TEST_SOURCE_DIR).getChildFile ("expected/orvane_eq_parameters.tsv");
    row.bypassParameterId = "eqBypass";
    // A band's host switch is named "Bypass": its text reads "On" while the band is switched on
    // (value false) and "Off" otherwise; only the word On, in any case, gives false.
    row.textCases = {
        {"b1On", "On", 0.0f},     {"b1On", " on ", 0.0f},      {"b4On", "ON", 0.0f},
        {"b8On", "Off", 1.0f},    {"b8On", "yes", 1.0f},       {"scHpfHz", "10", 0.0f},
        {"scHpfHz", "200", 1.0f}, {"b5Freq", "632.456", 0.5f},
    };

    row.inputBuses = {{"Input", Set::stereo(), true}, {"Sidechain", Set::stereo(), false}};
    row.outputBuses = {{"Output", Set::stereo(), true}};

    const auto off = Set::disabled();
    const auto mono = Set::mono();
    const auto stereo = Set::stereo();
    const auto surround = Set::create5point1();
    row.layouts = {
        {"MonoNoKey", layoutOf (mono, off, mono), true},
        {"MonoMonoKey", layoutOf (mono, mono, mono), true},
        {"MonoStereoKey", layoutOf (mono, stereo, mono), true},
        {"StereoNoKey", layoutOf (stereo, off, stereo), true},
        {"StereoMonoKey", layoutOf (stereo, mono, stereo), true},
        {"StereoStereoKey", layoutOf (stereo, stereo, stereo), true},
        {"StereoToMono", layoutOf (stereo, off, mono), false},
        {"MonoToStereo", layoutOf (mono, off, stereo), false},
        {"Surround", layoutOf (surround, off, surround), false},
        {"SurroundKey", layoutOf (stereo, surround, stereo), false},
    };

    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int phase = 0; phase < 3; ++phase)
            for (int quality = 0; quality < 3; ++quality)
            {
                auto config = eqMode (phase, quality);
                row.latencyCases.push_back ({config.name + juce::String (juce::roundToInt (rate)),
                                             rate, config,
                                             eqExpectedLatency (phase, quality, rate)});
            }
    // In real time the first blocks play before any background design exists: the stand-in
    // paths must already sit at the reported latency.
    for (int phase = 0; phase < 3; ++phase)
        for (int quality = 0; quality < 3; ++quality)
        {
            auto config = eqMode (phase, quality);
            row.latencyCases.push_back ({config.name + "Realtime48000", 48000.0, config,
                                         eqExpectedLatency (phase, quality, 48000.0), false});
        }
    // A state loaded while playing, and a new host rate, re-report the latency the audio gets.
    for (auto [phase, quality, rate] : {std::tuple{1, 2, 44100.0}, std::tuple{1, 2, 96000.0},
                                        std::tuple{2, 1, 48000.0}, std::tuple{0, 0, 48000.0}})
    {
        auto config = eqMode (phase, quality);
        const auto suffix = juce::String (juce::roundToInt (rate));
        const int expected = eqExpectedLatency (phase, quality, rate);
        row.latencyCases.push_back ({config.name + "LoadedWhilePrepared" + suffix, rate, config,
                                     expected, true, LatencyOrder::prepareThenState});
        row.latencyCases.push_back ({config.name + "PreparedAgainAt" + suffix, rate, config,
                                     expected, true, LatencyOrder::preparedAt44100First});
    }
    // A host rate beyond what the engine runs at must still be reported as the delay it gets.
    row.latencyCases.push_back (
        {"LinearPremium768000", 768000.0, eqMode (1, 2), eqExpectedLatency (1, 2, 768000.0)});

    for (int phase = 0; phase < 3; ++phase)
        for (int quality = 0; quality < 3; ++quality)
            row.processing.push_back (eqBusy (phase, quality, true));
    row.processing.push_back (eqBusy (1, 2, false));

    // The sidechain bus in use: KickPocket and a dynamic band keyed from it, key high-pass on.
    for (int quality = 0; quality < 3; ++quality)
    {
        auto keyed = eqBusy (2, quality, true);
        keyed.name << "Keyed";
        keyed.layout = layoutOf (Set::stereo(), Set::stereo(), Set::stereo());
        keyed.parameters.push_back ({"b3Key", 2.0f / 4.0f, {}}); // Key 3/4
        keyed.parameters.push_back ({"kpEnabled", 1.0f, {}});    // kpKey defaults to Key 3/4
        keyed.parameters.push_back ({"scHpfOn", 1.0f, {}});
        row.processing.push_back (keyed);
    }

    row.presetStates = eqPresetStates();

    // Gains and frequencies glide; switches and choices (a band's type and slope, a dynamic band,
    // a band and KickPocket switched, the character) change the structure while it plays.
    row.automated = {"b1Gain", "b1Freq", "outGainDb", "b1Type",     "b2Slope",
                     "b3Dyn",  "b4On",   "kpEnabled", "eqCharacter"};
    row.editorSize = {900, 620};
    row.helpButton = {755, 34};
    return row;
}

//==============================================================================
// Orvane Saturator

juce::AudioProcessor::BusesLayout ioLayout (Set in, Set out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// Studio: 128 samples of oversampling path plus the tape transport's delay, which grows with
// the rate; Live: 32 at every rate.
int saturatorExpectedLatency (bool live, double rate)
{
    if (live)
        return 32;
    static const std::map<double, int> studio{{44100.0, 248}, {48000.0, 258}, {96000.0, 384}};
    return studio.at (rate);
}

Configuration saturatorMode (bool live)
{
    Configuration c;
    c.name = live ? "Live" : "Studio";
    c.stateProperties.set ("liveMode", live ? 1 : 0);
    return c;
}

// The latency a host compensates, seen by an impulse: at mix 0 the output is the input delayed
// by exactly that much. (The saturated path is lined up with it by linear-phase filters, but its
// DC blockers and Hi-Cut are minimum-phase: an impulse through it peaks up to a sample later.)
Configuration saturatorLatencyMode (bool live)
{
    auto c = saturatorMode (live);
    c.parameters = {{"mix", 0.0f, {}}};
    return c;
}

// A character, flavour and factor with drive, mix, tone, dynamics and both trims in use.
Configuration saturatorBusy (bool live, int character, int flavour, int factor)
{
    static const char* const characters[] = {"Modern", "Tube", "Transistor", "Polynomial", "Tape"};
    static const char* const flavours[] = {"Subtle", "Warm", "Hot", "Broken"};
    auto c = saturatorMode (live);
    c.name << characters[character] << flavours[flavour] << (2 << factor) << "x";
    c.parameters = {
        {"character", (float) character / 4.0f, {}},
        {"flavor", (float) flavour / 3.0f, {}},
        {"oversample", (float) factor / 2.0f, {}},
        {"drive", 0.0f, "9"},
        {"mix", 0.0f, "70"},
        {"toneHz", 0.0f, "8000"},
        {"dynamics", 0.0f, "0.3"},
        {"inputGain", 0.0f, "3"},
        {"outputGain", 0.0f, "-2"},
    };
    return c;
}

PresetStateCase saturatorPresetState (const juce::String& caseName, const juce::String& presetName,
                                      bool edited, bool live,
                                      std::vector<std::pair<juce::String, float>> values)
{
    PresetStateCase c;
    c.name = caseName;
    c.stateProperties.set ("coreVersion", 13);
    c.stateProperties.set ("liveMode", live ? 1 : 0);
    c.stateProperties.set ("ovPresetName", presetName);
    c.stateProperties.set ("ovPresetEdited", edited);
    c.values = std::move (values);
    return c;
}

[[maybe_unused]] PluginRow makeSaturatorRow (const juce::File& module)
{
    PluginRow row;
    row.key = "OrvaneSaturator";
    row.moduleFile = module;
    row.bundle = bundleOf (module);
    row.name = "Orvane Saturator";
    row.vendor = "Orvane Audio";
    row.version = "1.0.0";
    row.category = "Fx";
    row.manufacturerCode = "Orvn";
    row.pluginCode = "OvSa";

    row.parameterTable =
        juce::File (OV_TEST_SOURCE_DIR).getChildFile ("expected/orvane_saturator_parameters.tsv");
    row.bypassParameterId = "bypass";
    row.textCases = {
        {"character", "Tape", 1.0f},   {"flavor", "Hot", 2.0f / 3.0f}, {"oversample", "8x", 1.0f},
        {"drive", "-12", 0.0f},        {"drive", "36", 1.0f},          {"mix", "50", 0.5f},
        {"toneHz", "3191", 0.499986f}, {"toneHz", "20000", 1.0f},      {"bypass", "On", 1.0f},
    };

    row.inputBuses = {{"Input", Set::stereo(), true}};
    row.outputBuses = {{"Output", Set::stereo(), true}};
    row.layouts = {
        {"Mono", ioLayout (Set::mono(), Set::mono()), true},
        {"Stereo", ioLayout (Set::stereo(), Set::stereo()), true},
        {"StereoToMono", ioLayout (Set::stereo(), Set::mono()), false},
        {"MonoToStereo", ioLayout (Set::mono(), Set::stereo()), false},
        {"Surround", ioLayout (Set::create5point1(), Set::create5point1()), false},
    };

    for (bool live : {false, true})
    {
        for (double rate : {44100.0, 48000.0, 96000.0})
            row.latencyCases.push_back (
                {saturatorMode (live).name + juce::String (juce::roundToInt (rate)), rate,
                 saturatorLatencyMode (live), saturatorExpectedLatency (live, rate)});
        row.latencyCases.push_back ({saturatorMode (live).name + "Realtime48000", 48000.0,
                                     saturatorLatencyMode (live),
                                     saturatorExpectedLatency (live, 48000.0), false});
        row.latencyCases.push_back ({saturatorMode (live).name + "PreparedAgainAt96000", 96000.0,
                                     saturatorLatencyMode (live),
                                     saturatorExpectedLatency (live, 96000.0), true,
                                     LatencyOrder::preparedAt44100First});
    }
    // Live restored while playing in Studio: the host hears the new latency at once.
    row.latencyCases.push_back ({"LiveLoadedWhilePrepared48000", 48000.0,
                                 saturatorLatencyMode (true), 32, true,
                                 LatencyOrder::prepareThenState});

    row.processing = {
        saturatorBusy (false, 0, 1, 0), saturatorBusy (false, 1, 2, 2),
        saturatorBusy (false, 4, 3, 1), saturatorBusy (true, 2, 1, 0),
        saturatorBusy (true, 3, 0, 2),
    };

    row.presetStates = {
        // The trims are the project's own: presets never touch them.
        saturatorPresetState ("TapeFinish", "Tape Finish", false, false,
                              {{"character", 4.0f},
                               {"flavor", 0.0f},
                               {"drive", 3.0f},
                               {"dynamics", 0.0f},
                               {"toneHz", 19000.0f},
                               {"mix", 25.0f},
                               {"oversample", 1.0f},
                               {"inputGain", 2.0f}}),
        // Edited after the load (more drive), in Live mode.
        saturatorPresetState ("SnareGlowEditedLive", "Snare Glow", true, true,
                              {{"character", 1.0f},
                               {"flavor", 1.0f},
                               {"drive", 9.0f},
                               {"dynamics", 0.1f},
                               {"toneHz", 15000.0f},
                               {"mix", 16.0f},
                               {"oversample", 1.0f},
                               {"outputGain", -1.5f}}),
    };

    row.automated = {"drive", "mix", "toneHz", "inputGain", "outputGain"};
    row.editorSize = {940, 600};
    row.helpButton = {791, 42};
    return row;
}

//==============================================================================
// Orvane DrumGate


// At 0 dB range the gate's gain stays at unity, so an impulse comes through as it went in.
Configuration drumGateUnity()
{
    Configuration c;
    c.name = "UnityRange";
    c.parameters = {{"range", 0.0f, "0"}};
    return c;
}

[[maybe_unused]] PluginRow makeDrumGateRow (const juce::File& module)
{
    PluginRow row;
    row.key = "OrvaneDrumGate";
    row.moduleFile = module;
    row.bundle = bundleOf (module);
    row.name = "Orvane DrumGate";
    row.vendor = "Orvane Audio";
    row.version = "1.0.0";
    row.category = "Fx";
    row.manufacturerCode = "Orvn";
    row.pluginCode = "OvDg";

    row.parameterTable =
        juce::File (OV_TEST_SOURCE_DIR).getChildFile ("expected/orvane_drumgate_parameters.tsv");
    row.bypassParameterId = "bypass";
    // Values snap to the parameter's grid; skewed times put their middle where the skew says.
    row.textCases = {
        {"threshold", "-30", 0.625f}, {"threshold", "-90", 0.0f},  {"hold", "62.5", 0.5f},
        {"attack", "1.776", 0.5f},    {"release", "5", 0.0f},      {"ioGainDb", "24", 1.0f},
        {"rangeInf", "On", 1.0f},     {"bypass", "Off", 0.0f},
    };

    row.inputBuses = {{"Input", Set::stereo(), true}};
    row.outputBuses = {{"Output", Set::stereo(), true}};
    row.layouts = {
        {"Mono", ioLayout (Set::mono(), Set::mono()), true},
        {"Stereo", ioLayout (Set::stereo(), Set::stereo()), true},
        {"StereoToMono", ioLayout (Set::stereo(), Set::mono()), false},
        {"MonoToStereo", ioLayout (Set::mono(), Set::stereo()), false},
        {"Surround", ioLayout (Set::create5point1(), Set::create5point1()), false},
    };

    for (double rate : {44100.0, 48000.0, 96000.0})
        row.latencyCases.push_back ({"UnityRange" + juce::String (juce::roundToInt (rate)), rate,
                                     drumGateUnity(), 0});
    row.latencyCases.push_back ({"UnityRangeLoadedWhilePrepared", 48000.0, drumGateUnity(), 0,
                                 true, LatencyOrder::prepareThenState});

    Configuration defaults;
    defaults.name = "Default";
    Configuration tight;
    tight.name = "TightSilentFloor";
    tight.parameters = {{"threshold", 0.0f, "-20"}, {"attack", 0.0f, "0.01"},
                        {"hold", 0.0f, "0"},        {"release", 0.0f, "5"},
                        {"rangeInf", 1.0f, {}},     {"ioGainDb", 0.0f, "6"}};
    Configuration mono = defaults;
    mono.name = "MonoSlowOpen";
    mono.layout = ioLayout (Set::mono(), Set::mono());
    mono.parameters = {{"threshold", 0.0f, "-24.5"}, {"hysteresis", 0.0f, "0"},
                       {"attack", 0.0f, "7.5"},      {"hold", 0.0f, "180"},
                       {"release", 0.0f, "420"},     {"range", 0.0f, "-12.25"},
                       {"ioGainDb", 0.0f, "-3.5"}};
    row.processing = {defaults, tight, mono};

    // A project saved after "Kick Tight" was loaded over the user's own threshold and trim.
    PresetStateCase kick;
    kick.name = "KickTight";
    kick.stateProperties.set ("presetName", "Kick Tight");
    kick.stateProperties.set ("ovPresetEdited", false);
    kick.values = {{"threshold", -24.0f}, {"hysteresis", 6.0f}, {"attack", 0.5f},
                   {"hold", 20.0f},       {"release", 60.0f},   {"range", -60.0f},
                   {"rangeInf", 0.0f},    {"ioGainDb", -3.0f}};
    PresetStateCase burst;
    burst.name = "RoomHeldBurstEdited";
    burst.stateProperties.set ("presetName", "Room - Held Burst");
    burst.stateProperties.set ("ovPresetEdited", true);
    burst.values = {{"threshold", -21.5f}, {"hysteresis", 4.0f}, {"attack", 0.25f},
                    {"hold", 200.0f},      {"release", 30.0f},   {"range", -80.0f},
                    {"rangeInf", 1.0f}};
    row.presetStates = {kick, burst};

    row.automated = {"threshold", "release", "ioGainDb"};
    row.editorSize = {940, 620};
    row.helpButton = {791, 42};
    return row;
}

//==============================================================================
// Orvane Distortion

// The wet path is delayed by as much as the dry one; with the mix at 0 an impulse comes back
// unchanged, exactly that late.
Configuration distortionSetting (const juce::String& name, int mode, int quality, bool dryOnly)
{
    Configuration c;
    c.name = name;
    c.parameters = {{"mode", (float) mode / 3.0f, {}}, {"quality", (float) quality / 2.0f, {}}};
    if (dryOnly)
        c.parameters.push_back ({"mix", 0.0f, {}});
    return c;
}

[[maybe_unused]] PluginRow makeDistortionRow (const juce::File& module)
{
    PluginRow row;
    row.key = "OrvaneDistortion";
    row.moduleFile = module;
    row.bundle = bundleOf (module);
    row.name = "Orvane Distortion";
    row.vendor = "Orvane Audio";
    row.version = "1.0.0";
    row.category = "Fx|Distortion";
    row.manufacturerCode = "Orvn";
    row.pluginCode = "OvDi";

    row.parameterTable =
        juce::File (OV_TEST_SOURCE_DIR).getChildFile ("expected/orvane_distortion_parameters.tsv");
    row.bypassParameterId = "bypass";
    // The gain reads a percentage, or a drive in dB in the current mode (GREEN: 0 to 36 dB).
    row.textCases = {
        {"gain", "18 dB", 0.5f},
        {"gain", "55 %", 0.55f},
        {"gain", "db 20", 1.0f / 3.0f},
        {"level", juce::String::fromUTF8 ("\xe2\x88\x92" "3,5 dB"), 21.0f / 36.0f},
        {"inputGain", "+30", 1.0f},
        {"quality", "PREVIEW", 0.0f},
        {"quality", "High", 0.5f},
        {"mode", "PINK", 1.0f},
    };

    row.inputBuses = {{"Input", Set::stereo(), true}};
    row.outputBuses = {{"Output", Set::stereo(), true}};
    row.layouts = {
        {"Mono", ioLayout (Set::mono(), Set::mono()), true},
        {"Stereo", ioLayout (Set::stereo(), Set::stereo()), true},
        {"StereoToMono", ioLayout (Set::stereo(), Set::mono()), false},
        {"MonoToStereo", ioLayout (Set::mono(), Set::stereo()), false},
        {"Surround", ioLayout (Set::create5point1(), Set::create5point1()), false},
    };

    // 96 samples at every mode, quality and rate, however the host gets there.
    const char* const modeNames[] = {"Green", "Red", "Black", "Pink"};
    const char* const qualityNames[] = {"Standard", "High", "Ultra"};
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (int mode : {0, 3})
            for (int quality = 0; quality < 3; ++quality)
            {
                const auto name = juce::String (modeNames[mode]) + qualityNames[quality] + "Dry" +
                                  juce::String (juce::roundToInt (rate));
                row.latencyCases.push_back ({name, rate, distortionSetting (name, mode, quality, true), 96});
            }
    row.latencyCases.push_back ({"BlackStandardDryRealtime48000", 48000.0,
                                 distortionSetting ("BlackStandardDry", 2, 0, true), 96, false});
    row.latencyCases.push_back ({"RedUltraDryLoadedWhilePrepared", 48000.0,
                                 distortionSetting ("RedUltraDry", 1, 2, true), 96, true,
                                 LatencyOrder::prepareThenState});
    row.latencyCases.push_back ({"PinkUltraDryPreparedAgainAt96000", 96000.0,
                                 distortionSetting ("PinkUltraDry", 3, 2, true), 96, true,
                                 LatencyOrder::preparedAt44100First});

    for (int mode = 0; mode < 4; ++mode)
        row.processing.push_back (distortionSetting (juce::String (modeNames[mode]) + "Ultra", mode, 2, false));
    row.processing.push_back (distortionSetting ("GreenStandard", 0, 0, false));
    auto busy = distortionSetting ("PinkHighBusy", 3, 1, false);
    busy.parameters.insert (busy.parameters.end(), {{"gain", 0.0f, "80"}, {"tone", 0.0f, "20"},
                                                    {"lowCut", 0.0f, "150"}, {"mix", 0.0f, "60"},
                                                    {"level", 0.0f, "-4"}, {"inputGain", 0.0f, "3"},
                                                    {"outputGain", 0.0f, "-2"}});
    row.processing.push_back (busy);
    auto mono = distortionSetting ("RedHighMono", 1, 1, false);
    mono.layout = ioLayout (Set::mono(), Set::mono());
    row.processing.push_back (mono);

    // Projects saved after a preset load, one of them edited since.
    PresetStateCase fuzz;
    fuzz.name = "VocalFuzz";
    fuzz.stateProperties.set ("ovPresetName", "Vocal Fuzz");
    fuzz.stateProperties.set ("ovPresetEdited", false);
    fuzz.values = {{"mode", 3.0f}, {"gain", 0.0f}, {"tone", 25.0f}, {"lowCut", 180.0f}, {"mix", 8.0f}, {"level", 0.0f}};
    PresetStateCase lead;
    lead.name = "GuitarThickLeadEdited";
    lead.stateProperties.set ("ovPresetName", "Guitar Thick Lead");
    lead.stateProperties.set ("ovPresetEdited", true);
    lead.values = {{"mode", 2.0f}, {"gain", 100.0f / 3.0f}, {"tone", 70.0f}, {"lowCut", 80.0f},
                   {"mix", 100.0f}, {"level", 0.0f}, {"quality", 1.0f}};
    row.presetStates = {fuzz, lead};

    // Mode and quality automation starts crossfades between the two mode slots.
    row.automated = {"mode", "quality", "tone", "outputGain"};
    row.editorSize = {940, 620};
    row.helpButton = {795, 34};
    return row;
}

//==============================================================================
// Orvane Compressor

// Quality is the compressor's own state (colour at 1x, 2x, 4x).
Configuration compressorQuality (int quality)
{
    static const char* const names[] = {"Standard", "High", "Ultra"};
    Configuration c;
    c.name = names[quality];
    c.stateProperties.set ("ovcQuality", quality);
    return c;
}

// A character at full colour with no reduction of a 0 dBFS impulse to speak of: the impulse
// comes out at the latency the host is told, through the colour path of each quality.
Configuration compressorNearUnity (int quality, int character)
{
    static const char* const characters[] = {"Modern", "Vca", "Fet", "Opto", "Tube"};
    auto c = compressorQuality (quality);
    c.name << characters[character] << "NearUnity";
    c.parameters = {{"charMode", (float) character / 4.0f, {}},
                    {"colour", 1.0f, {}},
                    {"threshold", 1.0f, {}},
                    {"ratio", 0.0f, {}},
                    {"makeup", 0.0f, "0"}};
    return c;
}

// A character working hard: reduction, colour, the detector high-pass, both trims and the mix.
Configuration compressorBusy (int quality, int character)
{
    static const char* const characters[] = {"Modern", "Vca", "Fet", "Opto", "Tube"};
    auto c = compressorQuality (quality);
    c.name << characters[character] << "Busy";
    c.parameters = {{"charMode", (float) character / 4.0f, {}},
                    {"colour", 0.0f, "80"},
                    {"threshold", 0.0f, "-36"},
                    {"hpfHz", 0.0f, "150"},
                    {"inputGain", 0.0f, "4"},
                    {"outputGain", 0.0f, "-3"},
                    {"mix", 0.0f, "70"},
                    {"vmMode", 1.0f, {}},
                    {"vcaAuto", 1.0f, {}},
                    {"autoTC", 1.0f, {}}};
    return c;
}

PresetStateCase compressorPresetState (const juce::String& caseName, const juce::String& presetId,
                                       bool edited, int quality,
                                       std::vector<std::pair<juce::String, float>> values)
{
    PresetStateCase c;
    c.name = caseName;
    c.stateProperties.set ("ovcLayout", 4);
    c.stateProperties.set ("ovcQuality", quality);
    c.stateProperties.set ("ovcPreset", presetId);
    c.stateProperties.set ("ovcPresetDirty", edited ? 1 : 0);
    c.values = std::move (values);
    return c;
}

[[maybe_unused]] PluginRow makeCompressorRow (const juce::File& module)
{
    PluginRow row;
    row.key = "OrvaneCompressor";
    row.moduleFile = module;
    row.bundle = bundleOf (module);
    row.name = "Orvane Compressor";
    row.vendor = "Orvane Audio";
    row.version = "1.0.0";
    row.category = "Fx|Dynamics";
    row.manufacturerCode = "Orvn";
    row.pluginCode = "OvCo";

    row.parameterTable =
        juce::File (OV_TEST_SOURCE_DIR).getChildFile ("expected/orvane_compressor_parameters.tsv");
    row.bypassParameterId = "bypass";
    row.stateRoot = StateRoot::anyTag;
    // Values snap to the parameter's grid; skewed ranges put their middle where the skew says,
    // logarithmic ones at the geometric mean.
    row.textCases = {
        {"threshold", "-30", 0.5f},     {"threshold", "-75", 0.0f},  {"fetAttack", "0.1265", 0.5f},
        {"vmAttack", "41.833", 0.5f},   {"charMode", "Opto", 0.75f}, {"vcaRelease", "1.2 s", 1.0f},
        {"fetRatio", "12:1", 2.0f / 3}, {"bypass", "On", 1.0f},      {"mix", "50", 0.5f},
    };

    row.inputBuses = {{"Input", Set::stereo(), true}};
    row.outputBuses = {{"Output", Set::stereo(), true}};
    row.layouts = {
        {"Mono", ioLayout (Set::mono(), Set::mono()), true},
        {"Stereo", ioLayout (Set::stereo(), Set::stereo()), true},
        {"StereoToMono", ioLayout (Set::stereo(), Set::mono()), false},
        {"MonoToStereo", ioLayout (Set::mono(), Set::stereo()), false},
        {"Surround", ioLayout (Set::create5point1(), Set::create5point1()), false},
    };

    // 32 samples at every rate, quality and character.
    for (int quality = 0; quality < 3; ++quality)
    {
        for (double rate : {44100.0, 48000.0, 96000.0})
        {
            auto config = compressorNearUnity (quality, 1);
            row.latencyCases.push_back (
                {config.name + juce::String (juce::roundToInt (rate)), rate, config, 32});
        }
        for (int character : {0, 2, 3, 4})
        {
            auto config = compressorNearUnity (quality, character);
            row.latencyCases.push_back ({config.name + "48000", 48000.0, config, 32});
        }
    }
    row.latencyCases.push_back ({"UltraLoadedWhilePrepared48000", 48000.0,
                                 compressorNearUnity (2, 2), 32, true,
                                 LatencyOrder::prepareThenState});
    row.latencyCases.push_back ({"HighPreparedAgainAt96000", 96000.0, compressorNearUnity (1, 4),
                                 32, true, LatencyOrder::preparedAt44100First});
    row.latencyCases.push_back (
        {"StandardRealtime48000", 48000.0, compressorNearUnity (0, 1), 32, false});

    Configuration defaults;
    defaults.name = "Default";
    auto mono = compressorBusy (0, 3);
    mono.name << "Mono";
    mono.layout = ioLayout (Set::mono(), Set::mono());
    row.processing = {defaults, compressorBusy (0, 0), compressorBusy (1, 1), compressorBusy (2, 2),
                      mono,     compressorBusy (1, 4)};

    row.presetStates = {
        // A factory preset as loaded, the trims the project's own.
        compressorPresetState ("FactoryPresetAtHigh", "F:7", false, 1,
                               {{"charMode", 1.0f},
                                {"threshold", -22.0f},
                                {"vcaAttack", 3.0f},
                                {"vcaRelease", 2.0f},
                                {"vcaRatio", 0.0f},
                                {"colour", 40.0f},
                                {"inputGain", 1.5f}}),
        // A user preset edited afterwards (more reduction).
        compressorPresetState ("UserPresetEdited", "U:Vocal Leveler", true, 0,
                               {{"charMode", 3.0f},
                                {"threshold", -31.0f},
                                {"makeup", 5.5f},
                                {"mix", 85.0f},
                                {"hpfOn", 0.0f}}),
    };

    row.automated = {"threshold", "mix", "outputGain", "charMode", "colour"};
    row.followedOnATick = {"character", "opto", "autoThreshold"};
    row.writtenOnATick = {"charMode", "autoThreshold", "threshold"};
    row.editorSize = {940, 620};
    row.helpButton = {795, 32};
    return row;
}

//==============================================================================
// Orvane Transient Shaper

// Every stage at work: both amounts, a slower timing, the detector high-pass, a partial mix and
// an output trim.
Configuration transientBusy (const juce::String& name, bool mono)
{
    Configuration c;
    c.name = name;
    c.parameters = {{"attack", 0.0f, "9"},      {"sustain", 0.0f, "-6"}, {"timing", 0.0f, "1.5"},
                    {"detectHpf", 0.0f, "120"}, {"mix", 0.0f, "70"},     {"output", 0.0f, "-2"},
                    {"gainSmooth", 0.0f, "8"}};
    if (mono)
        c.layout = ioLayout (Set::mono(), Set::mono());
    return c;
}

PresetStateCase transientPresetState (const juce::String& caseName, const juce::String& presetName,
                                      bool edited,
                                      std::vector<std::pair<juce::String, float>> values)
{
    PresetStateCase c;
    c.name = caseName;
    c.stateProperties.set ("ovPresetName", presetName);
    c.stateProperties.set ("ovPresetEdited", edited);
    c.values = std::move (values);
    return c;
}

[[maybe_unused]] PluginRow makeTransientRow (const juce::File& module)
{
    PluginRow row;
    row.key = "OrvaneTransientShaper";
    row.moduleFile = module;
    row.bundle = bundleOf (module);
    row.name = "Orvane Transient Shaper";
    row.vendor = "Orvane Audio";
    row.version = "1.0.0";
    row.category = "Fx|Dynamics|Drum";
    row.manufacturerCode = "Orvn";
    row.pluginCode = "OvTr";

    row.parameterTable =
        juce::File (OV_TEST_SOURCE_DIR).getChildFile ("expected/orvane_transient_parameters.tsv");
    row.bypassParameterId = "bypass";
    row.stateRoot = StateRoot::ownTagInAnyCase;
    // The plug-in's own texts read back: a U+2212 minus, a times sign before the factor, units.
    const auto minus = juce::String::fromUTF8 ("\xe2\x88\x92");
    const auto times = juce::String::fromUTF8 ("\xc3\x97");
    row.textCases = {
        {"attack", minus + "6.0 dB", 1.0f / 3.0f}, {"attack", "+6.0 dB", 2.0f / 3.0f},
        {"sustain", "-12", 0.0f},                  {"output", minus + "24.0 dB", 0.0f},
        {"timing", times + "1.00", 0.5f},          {"timing", "2", 1.0f},
        {"mix", "50 %", 0.5f},                     {"detectHpf", "80 Hz", 0.5f},
        {"detectHpf", "Off", 0.0f},                {"gainSmooth", "8.5 ms", 0.5f},
        {"bypass", "On", 1.0f},
    };

    row.inputBuses = {{"Input", Set::stereo(), true}};
    row.outputBuses = {{"Output", Set::stereo(), true}};
    row.layouts = {
        {"Mono", ioLayout (Set::mono(), Set::mono()), true},
        {"Stereo", ioLayout (Set::stereo(), Set::stereo()), true},
        {"StereoToMono", ioLayout (Set::stereo(), Set::mono()), false},
        {"MonoToStereo", ioLayout (Set::mono(), Set::stereo()), false},
        {"Surround", ioLayout (Set::create5point1(), Set::create5point1()), false},
    };

    // The audio is only ever scaled: no latency at any setting or rate.
    for (double rate : {44100.0, 48000.0, 96000.0})
        row.latencyCases.push_back (
            {"Busy" + juce::String (juce::roundToInt (rate)), rate, transientBusy ("Busy", false), 0});
    row.latencyCases.push_back ({"BusyLoadedWhilePrepared", 48000.0, transientBusy ("Busy", false),
                                 0, true, LatencyOrder::prepareThenState});
    row.latencyCases.push_back ({"BusyPreparedAgainAt96000", 96000.0,
                                 transientBusy ("Busy", false), 0, true,
                                 LatencyOrder::preparedAt44100First});

    Configuration defaults;
    defaults.name = "Default";
    row.processing = {defaults, transientBusy ("Busy", false), transientBusy ("BusyMono", true)};

    // Projects saved after a factory preset was loaded; the second edited afterwards.
    row.presetStates = {
        transientPresetState ("Overheads", "Overheads", false,
                              {{"attack", -2.0f},
                               {"sustain", 0.0f},
                               {"timing", 0.7f},
                               {"output", 0.0f},
                               {"mix", 50.0f},
                               {"detectHpf", 120.0f},
                               {"gainSmooth", 5.0f}}),
        transientPresetState ("KickEditedBypassed", "Kick", true,
                              {{"attack", 4.0f},
                               {"sustain", -4.5f},
                               {"timing", 1.2f},
                               {"output", 0.0f},
                               {"mix", 100.0f},
                               {"detectHpf", 0.0f},
                               {"gainSmooth", 8.0f},
                               {"bypass", 1.0f}}),
    };

    row.automated = {"attack", "sustain", "timing", "detectHpf", "mix", "output"};
    row.editorSize = {940, 650};
    row.helpButton = {795, 34};
    return row;
}

// OV_HOST_BUNDLE_FOLDER names a folder of installed bundles (the installer's test points it at
// the VST3 folder it installed into): each row then loads its bundle of the same name from there.
[[maybe_unused]] juce::File moduleOf (const char* builtModule)
{
    const juce::File built (builtModule);
    const auto folder = juce::SystemStats::getEnvironmentVariable ("OV_HOST_BUNDLE_FOLDER", {});
    if (folder.isEmpty())
        return built;
    const auto bundle = bundleOf (built);
    return juce::File (folder).getChildFile (bundle.getFileName())
        .getChildFile (built.getRelativePathFrom (bundle));
}

std::vector<PluginRow> buildRows()
{
    std::vector<PluginRow> rows;
#ifdef OV_PLUGIN_MODULE_ORVANE_EQ
    rows.push_back (makeEqRow (moduleOf (OV_PLUGIN_MODULE_ORVANE_EQ)));
#endif
#ifdef OV_PLUGIN_MODULE_ORVANE_SATURATOR
    rows.push_back (makeSaturatorRow (moduleOf (OV_PLUGIN_MODULE_ORVANE_SATURATOR)));
#endif
#ifdef OV_PLUGIN_MODULE_ORVANE_DRUMGATE
    rows.push_back (makeDrumGateRow (moduleOf (OV_PLUGIN_MODULE_ORVANE_DRUMGATE)));
#endif
#ifdef OV_PLUGIN_MODULE_ORVANE_DISTORTION
    rows.push_back (makeDistortionRow (moduleOf (OV_PLUGIN_MODULE_ORVANE_DISTORTION)));
#endif
#ifdef OV_PLUGIN_MODULE_ORVANE_COMPRESSOR
    rows.push_back (makeCompressorRow (moduleOf (OV_PLUGIN_MODULE_ORVANE_COMPRESSOR)));
#endif
#ifdef OV_PLUGIN_MODULE_ORVANE_TRANSIENT
    rows.push_back (makeTransientRow (moduleOf (OV_PLUGIN_MODULE_ORVANE_TRANSIENT)));
#endif
    return rows;
}
} // namespace

const std::vector<PluginRow>& pluginRows()
{
    static const std::vector<PluginRow> rows = buildRows();
    return rows;
}

const PluginRow* findRow (const juce::String& key)
{
    for (auto& row : pluginRows())
        if (row.key == key)
            return &row;
    return nullptr;
}
} // namespace ov::hosttest
