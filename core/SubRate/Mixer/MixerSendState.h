#pragma once

#include <array>

#include "SubRate/Mixer/SendBlock.h"

namespace Quorvane {

class BusBufferSet;

// The audio side of one send of a mixer channel: the four smoothed matrix
// gains (left to left, left to right, right to left, right to right).
//
// Threads: "Mixer" thread (Start also from the sub-rate pass before the
// mixer is released). Nothing here allocates, locks or makes a system call.
struct MixerSendState {
    std::array<double, 4> gains{};

    // The block's gains as they are (no smoothing from zero).
    void Start(const SendBlock& block);
    // Sends one block of `source` to the block's target in the current frame
    // set of `buffers`: a channel buffer, a bus or an output write buffer of
    // performance slot `slot`. Per frame the level g steps by `gainStep`
    // from `gain` and each smoothed gain moves 1/256 of the way to the
    // block's; the first writer of the target in a period stores, later ones
    // add, and the target is flagged. A send that is off (or names a target
    // that does not exist) writes nothing and clears its smoothed gains, so
    // it fades in from silence when it is switched on.
    void Process(const SendBlock& block, const float* source, BusBufferSet& buffers, int slot, float gain,
                 float gainStep);
};

} // namespace Quorvane
