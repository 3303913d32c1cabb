#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "SubRate/Components/Filter/CascadeLowPassFilterAudioRateParams.h"
#include "SubRate/Components/Filter/DravnikFilterAudioRateParams.h"
#include "SubRate/Components/Filter/FilterBaseAudioRateParams.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterAudioRateParams.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilterAudioRateParams.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterAudioRateParams.h"
#include "SubRate/Components/Filter/VantrelFilterAudioRateParams.h"
#include "SubRate/Components/Filter/ZR90FilterCommonAudioRateParams.h"

namespace Quorvane {

// Room for the audio-rate block of any filter model: the largest size and
// alignment of the model blocks.
inline constexpr std::size_t kFilterBlockStorageSize = std::max({
    sizeof(CascadeLowPassFilterAudioRateParams),
    sizeof(TwoPoleResonantFilterAudioRateParams),
    sizeof(FourPoleResonantFilterAudioRateParams),
    sizeof(TwoPoleMultiFilterAudioRateParams),
    sizeof(ZR90FilterCommonAudioRateParams),
    sizeof(DravnikFilterAudioRateParams),
    sizeof(VantrelFilterAudioRateParams),
});
inline constexpr std::size_t kFilterBlockStorageAlignment = std::max({
    alignof(CascadeLowPassFilterAudioRateParams),
    alignof(TwoPoleResonantFilterAudioRateParams),
    alignof(FourPoleResonantFilterAudioRateParams),
    alignof(TwoPoleMultiFilterAudioRateParams),
    alignof(ZR90FilterCommonAudioRateParams),
    alignof(DravnikFilterAudioRateParams),
    alignof(VantrelFilterAudioRateParams),
    alignof(std::max_align_t),
});

// A voice vector's filter record, part of the vector's audio-rate data: the
// filter type whose audio-rate block it holds (0: none), that block, built
// in place in the record's own storage, and a generation that changes every
// time the block is built anew, so that the vector's DSP holder restarts
// its DSP also when the type stayed the same.
//
// Only the filter slot writes it (sub-rate pass at voice start, and the
// synthesis thread that owns the vector during its sub-rate stage); the DSP
// holder reads it on that same thread. No lock; nothing here allocates.
// Trivially destructible: the engine overwrites it without a destructor.
class FilterAudioRateRecord {
public:
    FilterAudioRateRecord() = default;
    FilterAudioRateRecord(const FilterAudioRateRecord&) = delete;
    FilterAudioRateRecord& operator=(const FilterAudioRateRecord&) = delete;

    std::int32_t GetType() const { return mType; }
    FilterBaseAudioRateParams* GetBlock() const { return mBlock; }
    std::uint32_t GetGeneration() const { return mGeneration; }
    // Where a model builds its block (kFilterBlockStorageSize bytes, aligned
    // to kFilterBlockStorageAlignment).
    void* GetStorage() { return mStorage; }

    // No type, no block.
    void Clear()
    {
        mType = 0;
        mBlock = nullptr;
    }
    // The record now holds `block`, just built in GetStorage() for `type`
    // (a null block leaves the record empty).
    void Hold(std::int32_t type, FilterBaseAudioRateParams* block)
    {
        mType = block ? type : 0;
        mBlock = block;
        ++mGeneration;
        mRestartPending = false;
    }

    // A voice started while the slot could not reach its model: the next
    // synchronisation rebuilds the block and starts every active lane.
    void MarkRestartPending() { mRestartPending = true; }
    bool IsRestartPending() const { return mRestartPending; }

    // This record becomes a copy of `source`, its block cloned into this
    // record's storage (the voice model's block clone).
    void CloneFrom(const FilterAudioRateRecord& source)
    {
        mType = source.mType;
        mGeneration = source.mGeneration;
        mRestartPending = source.mRestartPending;
        mBlock = source.mBlock ? source.mBlock->CloneInto(mStorage) : nullptr;
    }
    // Copies one lane of `source`'s block (voice hand-over between vectors)
    // when both records hold blocks of the same type; answers whether it
    // copied. Otherwise nothing changes: the destination lane keeps its own
    // block's start values, from which the DSP holder starts it.
    bool CopyLane(int destinationLane, int sourceLane, const FilterAudioRateRecord& source)
    {
        if (mBlock == nullptr || source.mBlock == nullptr || mType != source.mType)
            return false;
        mBlock->CopyLane(destinationLane, sourceLane, *source.mBlock);
        return true;
    }

private:
    std::int32_t mType = 0;
    std::uint32_t mGeneration = 0;
    bool mRestartPending = false;
    FilterBaseAudioRateParams* mBlock = nullptr;
    alignas(kFilterBlockStorageAlignment) unsigned char mStorage[kFilterBlockStorageSize] = {};
};

// The size the voice-model manager reserves for a vector's filter record.
inline constexpr std::size_t kFilterAudioRateRecordSize = sizeof(FilterAudioRateRecord);

} // namespace Quorvane
