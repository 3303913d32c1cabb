#pragma once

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

// The records of all voice modulator slots of a patch, by slot index. The
// voice model's sub-rate block of a vector begins with this area (the model
// lays out its own state after it), so that the voice slots find their
// record through the vector alone.
struct VoiceModulatorRecords {
    static constexpr int kSlotCount = 32;
    VoiceModulatorRecord records[kSlotCount];
};

// The vector's records: the start of its sub-rate block, null while the
// vector has none. Audio side.
inline VoiceModulatorRecords* GetVoiceModulatorRecords(const SoundingVoiceVector& vector)
{
    return static_cast<VoiceModulatorRecords*>(vector.GetSubRateBlock());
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
