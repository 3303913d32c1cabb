#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/Modulator/ModulatorBase.h"

namespace Quorvane {

// What a voice vector keeps for one voice modulator slot: the slot type its
// block was built for (-1: none), the block, and the storage the block is
// built in.
struct alignas(16) VoiceModulatorRecord {
    std::int32_t builtType = -1;
    ModulatorBaseSubRateParams* block = nullptr;
    ModulatorParamsStorage storage;
};

// The records of all voice modulator slots of a patch, by slot index. They
// sit at the start of a vector's sub-rate storage; the voice model builds
// its own sub-rate block after them (kVoiceModelSubRateBlockOffset bytes
// in), so that the voice slots find their record through the vector alone
// and the model's block never overlaps them.
struct VoiceModulatorRecords {
    static constexpr int kSlotCount = 32;
    VoiceModulatorRecord records[kSlotCount];
};

// Where a voice model with voice modulator slots builds its sub-rate block
// in the vector's sub-rate storage; its block size counts these bytes too.
inline constexpr std::size_t kVoiceModelSubRateBlockOffset = sizeof(VoiceModulatorRecords);

// The vector's records: the start of its sub-rate storage (for a vector
// without storage of its own, its sub-rate block itself); null while the
// vector has no sub-rate block and for storage too small to hold them.
// Audio side.
inline VoiceModulatorRecords* GetVoiceModulatorRecords(const SoundingVoiceVector& vector)
{
    void* block = vector.GetSubRateBlock();
    if (block == nullptr)
        return nullptr;
    const SoundingVoiceVector::Storage& storage = vector.GetStorage();
    if (storage.subRate == nullptr)
        return static_cast<VoiceModulatorRecords*>(block);
    return storage.subRateSize >= sizeof(VoiceModulatorRecords) ? static_cast<VoiceModulatorRecords*>(storage.subRate)
                                                                : nullptr;
}

// The record of slot `index` of the vector, null without records or for an
// index out of range.
inline VoiceModulatorRecord* GetVoiceModulatorRecord(const SoundingVoiceVector& vector, int index)
{
    VoiceModulatorRecords* records = GetVoiceModulatorRecords(vector);
    if (records == nullptr || index < 0 || index >= VoiceModulatorRecords::kSlotCount)
        return nullptr;
    return &records->records[index];
}

} // namespace Quorvane
