#pragma once

// The values of one user preset and their file: an OVCOMP_PRESET text that the other plug-ins'
// preset engine also imports, so the writer's output is fixed character for character.

#include <array>
#include <cstdint>
#include <string>

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace ovc
{
struct PresetValues
{
    std::int32_t charMode = 0;
    std::int32_t instrument = 0;
    std::int32_t drumSub = 0;
    float threshold = -18.0f;
    float ratio = 4.0f;
    float attack = 10.0f;
    float release = 100.0f;
    float knee = 6.0f;
    float makeup = 0.0f;
    float mix = 100.0f; // percent
    bool hpfOn = false;
    float hpfHz = 80.0f;
    bool autoTC = false;
    float colour = 50.0f; // percent
    bool bypass = false;
    bool autoThreshold = false;
    float inputGain = 0.0f;
    float outputGain = 0.0f;
    std::int32_t vcaAttack = 4; // step indices from here on, except the FET times and vmAttack
    std::int32_t vcaRelease = 1;
    bool vcaAuto = true;
    std::int32_t vcaRatio = 1;
    float fetAttack = 0.8f;
    float fetRelease = 100.0f;
    std::int32_t fetRatio = 0;
    float vmAttack = 50.0f;
    std::int32_t vmRecovery = 2;
    std::int32_t vmMode = 0;
    bool optoLearn = true; // the processor's Opto learn mode, not a parameter

    /** The value of index 0..27 (the tag table's numbering) as a number: switches 1 or 0;
        0 for any other index. */
    double valueAt (int index) const noexcept;

    /** Writes every value but bypass, Auto Threshold and the I/O gains into the tree, one host
        gesture per parameter (the tree's own parameters only; a missing one is skipped). */
    void applyTo (juce::AudioProcessorValueTreeState& tree) const;

    bool operator== (const PresetValues&) const = default;
};

inline constexpr int kNumPresetValues = 28;

/** Indices 0..27 in file and apply order. */
extern const std::array<int, kNumPresetValues> presetTagTable;

/** The parameter id that is also the XML tag of value index 0..27; empty for any other index. */
std::string presetParamName (int index);

inline constexpr const char* optoLearnTag = "optoLearn";

/** The file text: 28 lines, each ended by a line feed. */
std::string presetToXml (const PresetValues& values);

/** Reads versions 1 to 3. On failure values are left as they were and error holds one of
    "foreign or corrupt preset", "unsupported preset version", "corrupt preset",
    "preset value out of range"; on success error is cleared. */
bool presetFromXml (const std::string& text, PresetValues& values, std::string& error);

/** The number between the first "<tag>" and the "</tag>" after it, in the C locale; false when
    either is missing, nothing converts, anything is left over or the result is not finite. */
bool readPresetNumber (const std::string& text, const std::string& tag, double& value);
} // namespace ovc
