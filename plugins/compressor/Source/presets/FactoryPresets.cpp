/*
 * Holds the factory presets as constant tables and translates their drum codes. The row table and
 * the category table are joined only by position, and a category number is in turn a position in
 * the name table, so the three have to be edited together. Rows stop at mix, which leaves the
 * remaining fields at the defaults of FactoryPreset. The tables are built from constants alone, so
 * they are ready before any run-time initialisation.
 */
#include "presets/FactoryPresets.h"

namespace ovc
{
namespace
{
// Names for the two bool columns, so that the high-pass and auto TC settings can be read in the
// table.
constexpr bool on = true;
constexpr bool off = false;

// Each value is an index into factoryCategoryNames: kDrums is 1 and finds "Drums". Reordering one
// without the other would put presets under the wrong heading.
enum Category : int
{
    kBusMaster,
    kDrums,
    kBass,
    kGuitar,
    kKeys,
    kVocals,
    // The last value is 6, in step with kNumFactoryCategories of 7; a new category needs a
    // constant here, a name at the same position and a higher count.
    kUtility
};
} // namespace

// clang-format off
// name, character, colour, threshold, ratio, attack, release, knee, makeup, hpf, hpf Hz, auto TC,
// instrument, drum-sub code, mix
const std::array<FactoryPreset, kNumFactoryPresets> factoryPresets{{
    {"Rhythm Crush",         0,  0, -22.0f, 4.0f, 10.0f,   80.0f,  3.0f, 4.0f, on,  120.0f, off, 0, -1, 100.0f},
    {"Rhythm Glue",          3,  0, -22.0f, 3.0f, 25.0f,  120.0f,  6.0f, 2.0f, on,  100.0f, on,  0, -1, 100.0f},
    {"Lead Sit",             0,  0, -22.0f, 3.0f, 15.0f,  100.0f,  4.0f, 2.0f, on,  150.0f, off, 0, -1, 100.0f},
    {"DI Tight",             0,  0, -22.0f, 6.0f,  5.0f,   60.0f,  2.0f, 6.0f, on,   80.0f, off, 0, -1, 100.0f},
    {"Bass Modern",          0,  0, -22.0f, 4.0f, 20.0f,  150.0f,  4.0f, 3.0f, on,   40.0f, off, 1, -1, 100.0f},
    {"Bass Opto",            3,  0, -22.0f, 3.0f, 30.0f,  200.0f,  6.0f, 2.0f, on,   30.0f, on,  1, -1, 100.0f},
    {"Kick Punch",           0,  0, -22.0f, 5.0f,  3.0f,   80.0f,  2.0f, 4.0f, on,   50.0f, off, 2,  0, 100.0f},
    {"Snare Crack",          0,  0, -22.0f, 4.0f,  2.0f,  100.0f,  3.0f, 3.0f, on,  150.0f, off, 2,  1, 100.0f},
    {"Bus Smash",            0,  0, -22.0f, 8.0f,  1.0f,   50.0f,  1.0f, 6.0f, on,   80.0f, off, 2,  2, 100.0f},
    {"Bus Opto",             3,  0, -22.0f, 2.5f, 20.0f,  180.0f,  8.0f, 1.0f, on,   60.0f, on,  2,  2, 100.0f},
    {"Vocal Level",          0,  0, -22.0f, 3.0f, 12.0f,   90.0f,  4.0f, 2.0f, on,  100.0f, on,  3, -1, 100.0f},
    {"Vocal Opto",           3,  0, -22.0f, 2.0f, 25.0f,  150.0f,  6.0f, 1.0f, on,   80.0f, on,  3, -1, 100.0f},
    {"Init / Gentle",        0,  0, -22.0f, 2.0f, 10.0f,  100.0f,  0.0f, 0.0f, off,  80.0f, off, 0, -1, 100.0f},
    {"Room Smashed",         0,  0, -22.0f,10.0f,  1.0f,   40.0f,  0.0f, 8.0f, on,  100.0f, off, 2,  2, 100.0f},
    {"Drum Bus Punch",       1, 50, -15.5f, 4.0f, 30.0f,  100.0f,  3.0f, 2.5f, off,  80.0f, off, 2, -1, 100.0f},
    {"Drum Bus Glue",        1, 50, -18.3f, 2.0f, 10.0f,  600.0f,  6.0f, 2.0f, on,   60.0f, on,  2, -1, 100.0f},
    {"Mix Bus Glue",         1, 50, -19.8f, 2.0f, 30.0f,  600.0f,  6.0f, 1.0f, on,   90.0f, on,  0, -1, 100.0f},
    {"Mix Bus Round",        4, 50, -20.6f, 1.5f, 50.0f,  600.0f, 12.0f, 1.5f, on,  100.0f, off, 0, -1, 100.0f},
    {"Parallel Density",     2, 50, -19.4f, 8.0f,  0.8f,   50.0f,  2.0f, 8.0f, off,  80.0f, off, 2, -1,  25.0f},
    {"Parallel Bus Sustain", 1, 50, -17.9f,10.0f,  3.0f,  100.0f,  1.0f, 6.5f, off,  80.0f, off, 2, -1,  30.0f},
    {"Master Gentle",        4, 50, -16.4f, 1.5f, 70.0f, 4000.0f, 12.0f, 1.0f, on,  100.0f, off, 0, -1, 100.0f},
    {"Master Clean Control", 0,  0, -17.9f, 1.5f, 30.0f,  200.0f,  6.0f, 1.0f, on,   80.0f, off, 0, -1, 100.0f},
    {"Piano Natural",        1, 50, -17.0f, 2.0f, 30.0f,  300.0f,  6.0f, 2.0f, off,  80.0f, off, 0, -1, 100.0f},
    {"Piano Pop Forward",    2, 50, -17.4f, 4.0f,  0.8f,  100.0f,  3.0f, 4.0f, off,  80.0f, off, 0, -1,  65.0f},
    {"Electric Piano Round", 3, 50, -15.4f, 3.0f, 10.0f,  100.0f, 10.0f, 3.0f, off,  80.0f, off, 0, -1, 100.0f},
    {"Organ Level",          3, 50, -15.4f, 3.0f, 10.0f,  100.0f, 10.0f, 3.0f, off,  80.0f, off, 0, -1, 100.0f},
    {"Synth Pluck Body",     1, 50, -18.5f, 4.0f, 10.0f,  100.0f,  3.0f, 4.0f, off,  80.0f, off, 0, -1,  70.0f},
    {"Pad Slow Level",       4, 50, -18.1f, 1.5f, 70.0f, 4000.0f, 12.0f, 2.0f, off,  80.0f, off, 0, -1, 100.0f},
    {"Keys Bus Glue",        1, 50, -16.6f, 2.0f, 30.0f,  600.0f,  6.0f, 1.5f, off,  80.0f, on,  0, -1, 100.0f},
    {"Synth Bass Even",      0,  0, -19.4f, 3.0f, 20.0f,  150.0f,  6.0f, 4.0f, off,  80.0f, off, 1, -1, 100.0f},
}};

// One entry per row, in row order. A row inserted in the middle needs its entry at the same place,
// and it also shifts the index in the "F:" id of each later row. Too few entries would still
// compile: the rest become 0, which is kBusMaster. The category is separate from the row's
// instrument: "Drum Bus Glue" (15) has instrument 2 but is listed under kBusMaster, and "Synth
// Bass Even" (29) has instrument 1 but is listed under kKeys.
const std::array<int, kNumFactoryPresets> factoryPresetCategory{
    kGuitar, kGuitar, kGuitar, kGuitar,                           //  0..3
    kBass, kBass,                                                 //  4..5
    kDrums, kDrums, kDrums, kDrums,                               //  6..9
    kVocals, kVocals,                                             // 10..11
    kUtility,                                                     // 12
    kDrums,                                                       // 13
    kBusMaster, kBusMaster, kBusMaster, kBusMaster, kBusMaster,   // 14..18
    kBusMaster, kBusMaster, kBusMaster,                           // 19..21
    kKeys, kKeys, kKeys, kKeys, kKeys, kKeys, kKeys, kKeys,       // 22..29
};
// clang-format on

const std::array<const char*, kNumFactoryCategories> factoryCategoryNames{
    "Bus & Master", "Drums", "Bass", "Guitar", "Keys", "Vocals", "Utility"};

// Maps the compact code of a row to a choice index, as the two numberings agree only for the first
// two codes.
int drumSubForCode (int drumSubCode) noexcept
{
    switch (drumSubCode)
    {
        case 0:
            return 0; // Kick
        case 1:
            return 1; // Snare
        case 2:
            // "Bus Smash" carries code 2 and gets choice 5; writing the code itself would select a
            // different choice.
            return 5; // Bus
        default:
            // Reached by -1, which "Drum Bus Punch" has although its instrument is 2, and by any
            // unknown code. The result is a marker for "write nothing", not a choice index.
            return -1;
    }
}
} // namespace ovc
