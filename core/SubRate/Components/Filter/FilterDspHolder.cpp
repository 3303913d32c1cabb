/*
 * Maps a filter type number to a DSP built in caller storage and keeps a vector's holder in step
 * with its filter record. Sync compares type and generation, rebuilds on a difference and starts
 * all four lanes; CopyLane moves or restarts one lane without rebuilding. Both rely on mType and
 * mGeneration naming the block that the present DSP was started from.
 */
#include "SubRate/Components/Filter/FilterDspHolder.h"

#include <new>
#include <type_traits>

namespace Quorvane {

namespace {

template <class Dsp>
FilterDspBase* Build(void* storage, float gainSplit)
{
    // The holder reuses its bytes without a destructor call, so a DSP that owned a resource would
    // leak it.
    static_assert(std::is_trivially_destructible_v<Dsp>, "a filter DSP is overwritten, never destroyed");
    static_assert(sizeof(Dsp) <= kFilterDspStorageSize && alignof(Dsp) <= kFilterDspStorageAlignment);
    return new (storage) Dsp(gainSplit);
}

} // namespace

FilterDspBase* ConstructFilterDsp(std::int32_t type, void* storage, float gainSplit)
{
    switch (type) {
    case 1:
        return Build<CascadeLowPassFilterDsp<2>>(storage, gainSplit);
    case 2:
        return Build<CascadeLowPassFilterDsp<4>>(storage, gainSplit);
    // These types share one class and the number is not passed on to it. The holder's mType still
    // tells them apart, so CopyLane copies between two holders of type 8 but not from type 3 to 8.
    case 3:
    case 8:
    case 11:
    case 13:
        return Build<TwoPoleResonantFilterDsp>(storage, gainSplit);
    case 4:
    case 9:
    case 12:
    case 14:
        return Build<FourPoleResonantFilterDsp>(storage, gainSplit);
    case 5:
        return Build<ZR90LowPassFilterDsp>(storage, gainSplit);
    case 6:
        return Build<DravnikFilterDsp>(storage, gainSplit);
    case 7:
        return Build<VantrelRev3FilterDsp>(storage, gainSplit);
    case 10:
        return Build<ZR90HighPassFilterDsp>(storage, gainSplit);
    case 15:
        return Build<TwoPoleMultiFilterDsp>(storage, gainSplit);
    default:
        return nullptr;
    }
}

bool FilterDspHolder::Sync(const FilterAudioRateRecord& record)
{
    const FilterBaseAudioRateParams* block = record.GetBlock();
    // With no block the generation is ignored and the type alone decides.
    if (record.GetType() == mType && (block == nullptr || record.GetGeneration() == mGeneration))
        return false;
    Clear();
    if (block == nullptr)
        return true;
    FilterDspBase* dsp = ConstructFilterDsp(record.GetType(), mStorage, mGainSplit);
    // Clear has already run, so a type without a DSP leaves type 0 and a null pointer.
    if (dsp == nullptr)
        return true;
    mType = record.GetType();
    mGeneration = record.GetGeneration();
    mDsp = dsp;
    mDsp->StartLanes(*block, FilterLanes::AllLanes());
    mDsp->SetRampHoldLanes(Float4(0.0f));
    return true;
}

void FilterDspHolder::CopyLane(int destinationLane, int sourceLane, const FilterDspHolder& source,
                               const FilterAudioRateRecord& record)
{
    if (mDsp == nullptr)
        return;
    if (source.mDsp != nullptr && source.mType == mType) {
        mDsp->CopyLane(destinationLane, sourceLane, *source.mDsp);
        return;
    }
    const FilterBaseAudioRateParams* block = record.GetBlock();
    if (block == nullptr || record.GetType() != mType || record.GetGeneration() != mGeneration)
        return;
    // Lane 2 gives the bits 0100, which select that lane alone; `& 3` keeps the shift within the
    // four lanes.
    const Float4 lane = FilterLanes::MaskFromBits(1u << (destinationLane & 3));
    mDsp->StartLanes(*block, lane);
    // AndNot clears the hold of this lane and keeps that of the other three.
    mDsp->SetRampHoldLanes(AndNot(lane, mDsp->GetRampHoldLanes()));
}

} // namespace Quorvane
