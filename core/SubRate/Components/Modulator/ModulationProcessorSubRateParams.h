#pragma once

#include <cstdint>

#include "SubRate/Components/Modulator/ModulationProcessBase.h"
#include "SubRate/Components/Modulator/ModulatorBaseSubRateParams.h"

namespace Quorvane {

// The running state of a modulation processor for one vector: the base
// block (output 0 is the chain's result, its companion 0) and one record per
// process slot position, in which that position's process state is built
// when it is first used or its kind changed.
struct ModulationProcessorSubRateParams final : ModulatorBaseSubRateParams {
    static constexpr int kSlotCount = 5;

    struct alignas(16) SlotRecord {
        // The kind the state was built for.
        std::int32_t type = 0;
        ModulationProcessBaseSubRateParams* state = nullptr;
        alignas(16) unsigned char storage[ModulationProcessBaseSubRateParams::kStorageSize];
    };

    // The base block's lane words, then each slot state present on both
    // sides.
    void CopyLane(int lane, const ModulatorBaseSubRateParams& source, int sourceLane) override;

    SlotRecord slots[kSlotCount];
};

static_assert(sizeof(ModulationProcessorSubRateParams::SlotRecord) == 64, "a slot record is 64 bytes");

} // namespace Quorvane
