#pragma once

#include <cstdint>

#include "SubRate/Mixer/InsertChain.h"

namespace Quorvane {

class EffectSlotManager;
struct MixerEqStageState;
struct ThreeBandEQBlock;

// Runs a rack on one block: the EQ stage when `eqPosition` puts it ahead of
// the chain, the chain's effect slots in order (slot numbers that are not
// effect slots are skipped like empty places), the EQ stage when
// `eqPosition` puts it after the chain. The first stage reads `input`; the
// stages write `output` and `scratch` in turn, and the result ends in
// `output` (a copy of the input when nothing runs). The three buffers hold
// 64 interleaved stereo frames each and are different from one another.
// With a null `eq` the rack has no EQ stage.
//
// Threads: "Mixer" thread. Nothing here allocates, locks or makes a system
// call.
void RunInsertChain(EffectSlotManager& slots, const InsertChain& chain, std::uint32_t eqPosition,
                    MixerEqStageState* eq, const ThreeBandEQBlock* eqBlock, const float* input, float* output,
                    float* scratch);

} // namespace Quorvane
