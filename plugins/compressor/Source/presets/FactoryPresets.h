#pragma once

// The thirty factory presets: constant rows compiled into the plug-in, never files. A row is a
// starting point for one kind of source; loading it writes only what the row stands for.

#include <array>
#include <cstdint>

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace ovc
{
struct FactoryPreset
{
    const char* name;
    std::int32_t charMode; // 0 Modern, 1 VCA / Bus, 2 FET, 3 Opto, 4 Tube
    float colour;          // percent
    float threshold;       // dB
    float ratio;           // also the base of the derived character values
    float attack;          // ms
    float release;         // ms
    float knee;            // dB
    float makeup;          // dB
    bool hpfOn;
    float hpfHz;
    bool autoTC;
    std::int32_t instrument;    // 0 Guitar, 1 Bass, 2 Drums, 3 Vocals
    std::int32_t drumSubCode;   // -1 leaves "drumSub" alone; 0 Kick, 1 Snare, 2 Bus
    float mix;                  // percent
    float inputGain = 0.0f;     // never applied
    float outputGain = 0.0f;    // never applied
    bool bypass = false;        // never applied
    bool autoThreshold = false; // never applied
};

inline constexpr int kNumFactoryPresets = 30;
inline constexpr int kNumFactoryCategories = 7;

/** Indexed by the factory index of "F:" ids. */
extern const std::array<FactoryPreset, kNumFactoryPresets> factoryPresets;

/** "Bus & Master", "Drums", "Bass", "Guitar", "Keys", "Vocals", "Utility": the menu's order. */
extern const std::array<const char*, kNumFactoryCategories> factoryCategoryNames;

/** The category index of each row. */
extern const std::array<int, kNumFactoryPresets> factoryPresetCategory;

/** The "drumSub" choice a drum-sub code writes, or -1 for none. */
int drumSubForCode (int drumSubCode) noexcept;

/** Writes the row into the tree, one host gesture per parameter: the character, source,
    threshold, makeup, mix and detector high-pass; Modern's own controls for a Modern row; the
    derived controls of a VCA / Bus, FET or Tube row's own character; "drumSub" when the row has
    a code; Auto Threshold off. I/O gains, bypass and the Opto learn mode are never touched.
    Callers bracket it in one settings update of the processor. */
void applyFactoryPreset (juce::AudioProcessorValueTreeState& tree, const FactoryPreset& row);
} // namespace ovc
