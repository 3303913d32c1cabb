#pragma once

#include <array>

#include "SubRate/Mixer/MixerChannelBlock.h"
#include "SubRate/Mixer/MixerEqStage.h"
#include "SubRate/Mixer/MixerSendState.h"

namespace Quorvane {

class BusBufferSet;
class EffectSlotManager;

// The audio side of one of the eight mixer channels: whether it runs, its EQ
// stage, its five sends, the gain it has reached and the peaks after its
// rack.
//
// Each block the channel reads its channel buffer in the current frame set
// (silence when nothing wrote it this period), runs its rack (insert chain
// and EQ stage), and sends the result through the main send and the four aux
// sends, all with one gain ramp from the gain reached to the block's gain.
// A block that asks for a last block finishes the channel: it is skipped
// from then on until it is started again.
//
// Threads: "Mixer" thread; Start and Stop from the sub-rate pass (or a
// sub-rate transaction) before the mixer is released. Nothing here
// allocates, locks or makes a system call.
struct MixerChannelState {
    int index = 0;
    bool active = false;
    bool finished = false;
    MixerEqStageState eq;
    std::array<MixerSendState, MixerChannelBlock::kSendCount> sends{};
    float gain = 0.0f;
    // Largest magnitude of each side after the rack, before the gain.
    std::array<float, 2> peaks{};

    // Active and not finished, the EQ stage, sends and gain as the block
    // holds them (no fade from silence).
    void Start(const MixerChannelBlock& block);
    void Stop() { active = false; }

    // One block in performance slot `slot` (0 or 1).
    void ProcessBlock(const MixerChannelBlock& block, int slot, BusBufferSet& buffers, EffectSlotManager& slots);
};

} // namespace Quorvane
