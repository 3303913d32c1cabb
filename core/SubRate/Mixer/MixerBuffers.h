#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "Engine/AudioBlock.h"

namespace Quorvane {

// One block of the mixer: 64 interleaved stereo float frames (512 bytes),
// aligned to 64 bytes.
struct alignas(64) MixerBuffer {
    std::array<float, AudioBlock::kSamples> frames;
};

// A mixer buffer with a written flag. A buffer whose flag is clear holds
// nothing this block and reads as silence; the first writer of a block
// stores into it and sets the flag, later writers add.
struct alignas(64) FlaggedMixerBuffer {
    std::array<float, AudioBlock::kSamples> frames;
    bool written;
};

// One output of a performance slot: what the slot's sends wrote (flagged),
// and the block after the output stage (read by side chains in the next
// block).
struct MixerOutputBuffers {
    FlaggedMixerBuffer write;
    MixerBuffer read;
};

static_assert(sizeof(MixerBuffer) == 512 && alignof(MixerBuffer) == 64);
static_assert(alignof(FlaggedMixerBuffer) == 64 && sizeof(FlaggedMixerBuffer) % 64 == 0);
static_assert(std::is_trivially_copyable_v<FlaggedMixerBuffer> && std::is_trivially_destructible_v<FlaggedMixerBuffer>);

} // namespace Quorvane
