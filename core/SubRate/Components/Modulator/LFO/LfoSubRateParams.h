#pragma once

#include <cstdint>

#include "SubRate/Components/Modulator/ModulatorWithTriggerBase.h"

namespace Quorvane {

// The running state of one LFO for a four-lane vector (a voice vector, or a
// common slot's channel in lane 0), on top of the triggered block: per lane
// the phase (one cycle = 2^31, always below it) and the phase before the
// last step, the tempo accumulator in tempo ticks, the random "from" and
// "to" (or held) values, the random time factor (13 fraction bits), the
// wrap flag (all ones when the phase passed the end of a cycle in the last
// step, or at the lane's start), the delay counter in steps and the fade
// level with its increment per step.
//
// Built in place and never destroyed (it holds no resources). Audio side:
// read and written only by the thread that steps its vector or channel.
struct LfoSubRateParams final : ModulatorWithTriggerBaseSubRateParams {
    static constexpr std::uint32_t kCycle = 0x80000000u;
    static constexpr std::uint32_t kPhaseMask = 0x7FFFFFFFu;

    // The base block's lane words, the trigger's (fired and gate words
    // normalised to all ones or 0) and every lane array below (the wrap
    // flag normalised). The common random state stays.
    void CopyLane(int lane, const ModulatorBaseSubRateParams& source, int sourceLane) override;

    alignas(16) std::uint32_t phase[kLaneCount] = {};
    alignas(16) std::uint32_t previousPhase[kLaneCount] = {};
    alignas(16) double tempoAccumulator[kLaneCount] = {};
    alignas(16) float randomFrom[kLaneCount] = {};
    alignas(16) float randomTo[kLaneCount] = {};
    alignas(16) std::int32_t timeFactor[kLaneCount] = {};
    alignas(16) std::uint32_t wrap[kLaneCount] = {};
    alignas(16) std::int32_t delay[kLaneCount] = {};
    alignas(16) float fadeLevel[kLaneCount] = {};
    alignas(16) float fadeIncrement[kLaneCount] = {};
};

} // namespace Quorvane
