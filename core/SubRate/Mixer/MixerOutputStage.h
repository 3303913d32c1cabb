#pragma once

#include "SubRate/Mixer/MixerEqStage.h"
#include "SubRate/Mixer/OutputChannelBlock.h"

namespace Quorvane {

class EffectSlotManager;
struct MixerOutputBuffers;

// The audio side of one audio output channel of a performance slot: the
// pre-fader rack with its EQ stage, the fader (its gain smoothed per frame by
// 1/256 of the remaining distance) and the post-fader rack.
//
// Threads: "Mixer" thread (Start also from the sub-rate pass before the
// mixer is released). Nothing here allocates, locks or makes a system call.
struct MixerOutputStageState {
    MixerEqStageState eq;
    double volume = 0.0;

    // The EQ stage and the fader as the block holds them.
    void Start(const OutputChannelBlock& block);
    // What the sends wrote into `buffers` (silence when nothing did) through
    // both racks and the fader into the read buffer.
    void Process(const OutputChannelBlock& block, MixerOutputBuffers& buffers, EffectSlotManager& slots);
};

} // namespace Quorvane
