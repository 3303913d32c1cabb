#pragma once

#include <cstdint>

#include "SubRate/Components/Modulator/ModulatorWithTriggerBase.h"

namespace Quorvane {

// The running state of an envelope for one four-lane vector (a voice vector,
// or a common slot's channel in lane 0). Output 0 is the envelope's value,
// its companion the jump of the current block (0 unless a zero-time segment
// ran in it). The trigger's fired word is the lane's running flag (all ones
// while the envelope runs). Every field below is one 32-bit word per lane.
struct EGSubRateParams final : ModulatorWithTriggerBaseSubRateParams {
    static constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

    // Builds a zeroed block in `memory` (a ModulatorParamsStorage), seeded
    // from its address and the cycle counter. Audio side; no allocation.
    static EGSubRateParams* Create(void* memory);

    // Every word of the base, the trigger and the envelope; flag words come
    // out all ones or zero.
    void CopyLane(int lane, const ModulatorBaseSubRateParams& source, int sourceLane) override;
    // Every envelope word of the lane := 0 (stage Idle; the running flag is
    // the trigger's).
    void ClearLane(int lane);

    bool IsRunning(int lane) const { return trigger.fired[lane & 3] != 0; }
    void SetRunning(int lane, bool running) { trigger.fired[lane & 3] = running ? kAllOnes : 0u; }

    // The level the current segment ends at, or the level held in Sustain
    // and Finished.
    alignas(16) float targetLevel[4] = {};
    // The time value the current segment was built from.
    alignas(16) std::int32_t stageTime[4] = {};
    // -1 .. 1, added to the Release macro when the release time is computed.
    // Owners that want a per-lane release offset write it; a restart clears
    // it.
    alignas(16) float releaseTimeOffset[4] = {};
    // Steps.
    alignas(16) std::int32_t segmentLength[4] = {};
    alignas(16) std::int32_t stepsDone[4] = {};
    // 2^31 / segment length, 2^31 for a length of 0.
    alignas(16) std::uint32_t phaseIncrement[4] = {};
    // 0 .. 2^31.
    alignas(16) std::uint32_t phase[4] = {};
    alignas(16) float startLevel[4] = {};
    // Target level minus start level.
    alignas(16) float levelChange[4] = {};
    // 0 .. 10.
    alignas(16) std::int32_t curve[4] = {};
    // 0 Idle .. 6 Finished.
    alignas(16) std::int32_t stage[4] = {};
    // All ones when the current segment was built from a time of 0.
    alignas(16) std::uint32_t zeroTime[4] = {};
    // Engine block count at the end of Release plus the step interval.
    alignas(16) std::uint32_t finishStamp[4] = {};
};

static_assert(sizeof(EGSubRateParams) <= kModulatorParamsStorageSize, "an envelope block fits a slot's storage");

} // namespace Quorvane
