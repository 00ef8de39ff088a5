/*
 * Builds the rows that the editor's cycle buttons step through, each a short label with a longer
 * description. Every function returns a new vector by value, so no state is shared between calls.
 * A row's position is its meaning: callers work with the index, so reordering rows changes what a
 * button sets. The figures in the descriptions are plain text and do not follow the processing
 * code if that is retuned.
 */
#include "EditorChoices.h"

namespace oveq::editor
{
namespace
{
using Choice = ov::ui::CycleButton::Choice;

// Wraps one row so that the lists below need to give just the two texts. The description goes
// through fromUTF8, which keeps it intact if a text ever holds characters beyond ASCII.
Choice choice (const char* label, const char* description)
{
    // The values fill Choice by position, so this line depends on the order of its members.
    return {label, juce::String::fromUTF8 (description), true, {}, {}};
}
} // namespace

// The order must match keyChoiceForValue and keyValueForChoice: row 1, Key 3/4, stands for
// parameter value 2, and row 2, Off, for value 1.
std::vector<Choice> keyChoices()
{
    return {
        choice ("Internal", "Internal: listens to its own signal (a dynamic band: the audio it "
                            "shapes; KickPocket: the bass)"),
        choice ("Key 3/4",
                "Key 3/4: listens to the sidechain input on pins 3/4 (e.g. the kick track)"),
        choice ("Off", "Off: listens to nothing; it stays at its own setting (no dynamic "
                       "movement, no ducking)"),
    };
}

// Row 1 must stay KickPocket: the sidechain panel switches kpEnabled on for index 1 and off for
// any other.
std::vector<Choice> sidechainModeChoices()
{
    return {
        choice ("Off",
                "Off: no sidechain mode (dynamic bands still listen to the key they choose)"),
        choice ("KickPocket", "KickPocket: the bass ducks under the kick -- a low dip keyed by "
                              "its SIDECHAIN (Key 3/4 by default)"),
    };
}

std::vector<Choice> characterButtonChoices()
{
    return {
        choice ("Clean", "Clean: the EQ exactly as set. No contour, no color, bells as drawn."),
        choice ("Gentle", "Gentle: slightly wider bells, the top 0.2 dB softer from 6 kHz, a "
                          "faint harmonic sheen. Calibrated output matching."),
        choice ("Cool", "Cool: 0.35 dB less low end (150 Hz shelf) and 0.35 dB more air (6 kHz "
                        "shelf), a faint odd-harmonic edge; bells as drawn. Calibrated output "
                        "matching."),
        choice ("Warm", "Warm: 0.5 dB more low end (150 Hz shelf) and 0.5 dB less top (6 kHz "
                        "shelf), boosts that tighten as they grow, the most second-harmonic "
                        "warmth. Calibrated output matching."),
        choice ("Aggressive", "Aggressive: bells that tighten as they grow, the most "
                              "odd-harmonic bite, no tonal tilt. Calibrated output matching."),
    };
}

std::vector<Choice> qualityButtonChoices()
{
    return {
        choice ("Live", "Live: no added latency. Minimum phase only; the character's color runs "
                        "at the base rate."),
        choice ("Standard", "Standard: 128 samples of latency. Adds Natural phase; the "
                            "character's color runs at 2x."),
        choice ("Premium", "Premium: 128 samples of latency (Linear phase: about 91 ms at "
                           "48 kHz). Adds Linear phase; the character's color runs at 4x."),
    };
}

std::vector<Choice> phaseButtonChoices()
{
    return {
        choice ("Minimum", "Minimum: the classic digital EQ, with the phase shift of a "
                           "minimum-phase filter. No latency of its own."),
        choice ("Natural", "Natural: the analog curve right up to the top octave, run at 2x or "
                           "4x. Natural matches the analog magnitude; steep cuts near Nyquist "
                           "approximate its phase at 44.1/48 kHz."),
        choice ("Linear", "Linear: no phase shift, static bands only; about 91 ms of latency at "
                          "48 kHz, and steep curves can pre-ring. With a character on, Linear "
                          "describes the EQ curve; the color runs after it."),
    };
}

} // namespace oveq::editor
