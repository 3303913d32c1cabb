#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterDsp.h"
#include "SubRate/Components/Filter/DravnikFilterDsp.h"
#include "SubRate/Components/Filter/FilterAudioRateRecord.h"
#include "SubRate/Components/Filter/FilterDspBase.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterDsp.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilterDsp.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterDsp.h"
#include "SubRate/Components/Filter/VantrelRev3FilterDsp.h"
#include "SubRate/Components/Filter/ZR90FilterDsp.h"

namespace Quorvane {

// Room for the DSP of any filter model: the largest size and alignment of
// the model DSPs.
inline constexpr std::size_t kFilterDspStorageSize = std::max({
    sizeof(CascadeLowPassFilterDsp<2>),
    sizeof(CascadeLowPassFilterDsp<4>),
    sizeof(TwoPoleResonantFilterDsp),
    sizeof(FourPoleResonantFilterDsp),
    sizeof(TwoPoleMultiFilterDsp),
    sizeof(ZR90LowPassFilterDsp),
    sizeof(ZR90HighPassFilterDsp),
    sizeof(DravnikFilterDsp),
    sizeof(VantrelRev3FilterDsp),
});
inline constexpr std::size_t kFilterDspStorageAlignment = std::max({
    alignof(CascadeLowPassFilterDsp<2>),
    alignof(CascadeLowPassFilterDsp<4>),
    alignof(TwoPoleResonantFilterDsp),
    alignof(FourPoleResonantFilterDsp),
    alignof(TwoPoleMultiFilterDsp),
    alignof(ZR90LowPassFilterDsp),
    alignof(ZR90HighPassFilterDsp),
    alignof(DravnikFilterDsp),
    alignof(VantrelRev3FilterDsp),
    alignof(std::max_align_t),
});

// Builds the DSP of filter type `type` in `storage` (at least
// kFilterDspStorageSize bytes, aligned to kFilterDspStorageAlignment) with
// gain split `gainSplit`, every value, increment and state zero. Null for
// type 0 and for any type outside 1 .. 15, which leave a vector unfiltered.
FilterDspBase* ConstructFilterDsp(std::int32_t type, void* storage, float gainSplit);

// The filter part of a voice vector's DSP: the gain split k, the type whose
// DSP it holds (0: none) and that DSP, built in place in the holder's own
// storage. The holder follows the vector's filter record (Sync) and hands a
// lane over to another vector's holder (CopyLane).
//
// Threads: only the synthesis thread that renders the vector (and the
// sub-rate pass when it moves voices between vectors); no lock, no
// allocation, no system call. Trivially destructible: a DSP is overwritten
// by the next one, never destroyed.
class FilterDspHolder {
public:
    FilterDspHolder() = default;
    FilterDspHolder(const FilterDspHolder&) = delete;
    FilterDspHolder& operator=(const FilterDspHolder&) = delete;

    float GetGainSplit() const { return mGainSplit; }
    // Takes effect with the next DSP the holder builds.
    void SetGainSplit(float gainSplit) { mGainSplit = gainSplit; }
    std::int32_t GetType() const { return mType; }
    FilterDspBase* GetDsp() const { return mDsp; }

    // Follows `record`: unchanged while it holds the same type and
    // generation; otherwise the DSP is dropped and, when the record holds a
    // block, the DSP of its type is built and every lane started from the
    // block's start values at once, with no ramp from the old state and no
    // ramp-hold lanes. Answers whether the holder changed.
    bool Sync(const FilterAudioRateRecord& record);

    // Hands lane `sourceLane` of `source` (another vector's holder) to lane
    // `destinationLane`. Only a DSP of the same type copies the lane; else,
    // when this holder's DSP matches `record` (this vector's record), the
    // lane starts from the record block's start values and leaves the
    // ramp-hold lanes; else nothing happens, and the next Sync starts it.
    void CopyLane(int destinationLane, int sourceLane, const FilterDspHolder& source,
                  const FilterAudioRateRecord& record);

    // No DSP (type 0); k stays.
    void Clear()
    {
        mType = 0;
        mDsp = nullptr;
    }

private:
    float mGainSplit = 1.0f;
    std::int32_t mType = 0;
    std::uint32_t mGeneration = 0;
    FilterDspBase* mDsp = nullptr;
    alignas(kFilterDspStorageAlignment) unsigned char mStorage[kFilterDspStorageSize] = {};
};

// The size the voice-model manager reserves for a vector's filter holder.
inline constexpr std::size_t kFilterDspHolderSize = sizeof(FilterDspHolder);

} // namespace Quorvane
