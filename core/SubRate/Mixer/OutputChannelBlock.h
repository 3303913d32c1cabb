#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "SubRate/Mixer/InsertChain.h"
#include "SubRate/Mixer/ThreeBandEQBlock.h"

namespace Quorvane {

// What an audio output channel of a sounding performance tells the audio
// side each block, inside the performance's mixer record: the pre-fader
// chain with its EQ, the fader's gain and the post-fader chain. The defaults
// are the neutral content: empty chains, the EQ ahead of the pre-fader chain
// and off with identity sections, and the fader closed (the gain an output
// channel's activation starts from).
struct OutputChannelBlock {
    InsertChain preChain;
    // kEqStageBeforeChain, kEqStageAfterChain or no EQ stage.
    std::uint32_t eqPosition = kEqStageBeforeChain;
    ThreeBandEQBlock eq;
    // Linear gain of the fader.
    float volumeGain = 0.0f;
    InsertChain postChain;
};

static_assert(offsetof(OutputChannelBlock, eqPosition) == 4 && offsetof(OutputChannelBlock, eq) == 8 &&
              offsetof(OutputChannelBlock, volumeGain) == 68 && offsetof(OutputChannelBlock, postChain) == 72);
static_assert(sizeof(OutputChannelBlock) == 76 && alignof(OutputChannelBlock) == 4);
static_assert(std::is_trivially_copyable_v<OutputChannelBlock> &&
              std::is_trivially_destructible_v<OutputChannelBlock>);

} // namespace Quorvane
