#pragma once

#include <atomic>

namespace ovx
{

/** What the processor shares with the parameter texts and the editor's displays. */
struct DisplayState
{
    /** The "mode" parameter's raw value (0 ... 3); set once, at the end of the processor's
        construction, null before. */
    const std::atomic<float>* mode = nullptr;

    /** The host rate; 48 kHz until the first prepareToPlay stores the real one. */
    std::atomic<double> sampleRate{48000.0};
};

} // namespace ovx
