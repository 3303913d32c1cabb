#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "SubRate/Mixer/InsertChain.h"
#include "SubRate/Mixer/SendBlock.h"
#include "SubRate/Mixer/ThreeBandEQBlock.h"

namespace Quorvane {

// What the control side tells one of the eight mixer channels each block, in
// the engine's audio-side data: the channel's place in its performance
// slot's channel list, its insert chain and EQ, its sends and its gain. The
// sub-rate pass writes it; the "Mixer" thread reads it in the same period.
// The defaults are the neutral content: unlinked, never allocated, an empty
// chain with the EQ behind it (a track's rack runs its insert effects ahead
// of its EQ), the EQ off, every send off and unity gain.
struct MixerChannelBlock {
    static constexpr int kSendCount = 5;
    // The main send comes first, then the four aux sends.
    static constexpr int kMainSend = 0;

    // The next and previous channel of the same performance slot's list, -1
    // for none.
    std::int16_t next = -1;
    std::int16_t previous = -1;
    // Raised by one every time the channel is allocated.
    std::uint32_t allocationCount = 0;
    // Set when the channel is to stop after this block.
    bool lastBlock = false;
    InsertChain chain;
    // kEqStageBeforeChain, kEqStageAfterChain or no EQ stage.
    std::uint32_t eqPosition = kEqStageAfterChain;
    ThreeBandEQBlock eq;
    std::array<SendBlock, kSendCount> sends{};
    // Linear.
    float gain = 1.0f;
};

static_assert(offsetof(MixerChannelBlock, previous) == 2 && offsetof(MixerChannelBlock, allocationCount) == 4 &&
              offsetof(MixerChannelBlock, lastBlock) == 8 && offsetof(MixerChannelBlock, chain) == 9 &&
              offsetof(MixerChannelBlock, eqPosition) == 12 && offsetof(MixerChannelBlock, eq) == 16 &&
              offsetof(MixerChannelBlock, sends) == 76 && offsetof(MixerChannelBlock, gain) == 176);
static_assert(sizeof(MixerChannelBlock) == 180 && alignof(MixerChannelBlock) == 4);
static_assert(std::is_trivially_copyable_v<MixerChannelBlock> &&
              std::is_trivially_destructible_v<MixerChannelBlock>);

} // namespace Quorvane
