#pragma once

// Step tables of the character controls. The layout's step choices, the derived character values
// and the engine all read these, so a step's index means the same everywhere. Single precision:
// saved presets and states store the steps as floats, and the preset core's reader derives its
// indices from float steps too, so ties resolve alike.

#include <array>

namespace ovc
{
inline constexpr std::array<float, 6> vcaAttackStepsMs{0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 30.0f};
inline constexpr std::array<float, 4> vcaReleaseStepsMs{100.0f, 300.0f, 600.0f, 1200.0f};
inline constexpr std::array<float, 3> vcaRatioSteps{2.0f, 4.0f, 10.0f};
inline constexpr std::array<float, 3> vcaKneeStepsDb{6.0f, 3.0f, 1.0f};
inline constexpr std::array<float, 4> fetRatioSteps{4.0f, 8.0f, 12.0f, 20.0f};
inline constexpr std::array<float, 4> fetKneeStepsDb{3.0f, 2.0f, 1.0f, 0.5f};
inline constexpr std::array<float, 5> tubeRecoveryStepsMs{200.0f, 400.0f, 600.0f, 4000.0f, 8000.0f};
/** Gain-reduction points of the colour calibration, dB above -18 dB of input. */
inline constexpr std::array<float, 4> calibrationOffsetsDb{0.0f, 3.0f, 6.0f, 10.0f};

/** Character numbers, as "charMode" stores them. */
enum CharacterIndex : int
{
    kModern = 0,
    kVcaBus = 1,
    kFet = 2,
    kOpto = 3,
    kTube = 4
};
inline constexpr int kNumCharacters = 5;
} // namespace ovc
