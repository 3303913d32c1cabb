/*
 * Picks, in a fixed order of precedence, the scale holder that tunes a track's voices, then turns
 * keys into pitch offsets through it. Choose leaves the holder with its list and selection in
 * members, and GetPitchOffset works from them until the next Choose; before the first one each
 * lookup gives 0.
 */
#include "Bank/TrackVoiceScale.h"

#include "Bank/GlobalScaleSettings.h"
#include "Bank/GlobalScaleSlot.h"
#include "Bank/Program.h"
#include "Bank/ScaleAndKeyList.h"
#include "Engine/Voice/SoundingVoiceVector.h"

namespace Quorvane {

namespace {

bool HasEntries(const ScaleAndKeyList& list)
{
    const ServerObject::ChildList* entries = list.GetChildList();
    return entries != nullptr && !entries->empty();
}

bool IsModulated(const ModulatableIntParameterBase& selection)
{
    const ServerObject::ChildList* modulations = selection.GetChildList();
    return modulations != nullptr && !modulations->empty();
}

} // namespace

TrackVoiceScale::TrackVoiceScale(Context& context, Program& program)
    : mGlobal(GlobalScaleSlot::Find(context)), mProgramList(program.GetScaleList()), mProgramSelection(program.GetScale())
{
}

bool TrackVoiceScale::Choose(const ScaleAndKeyList* performanceList,
                             const ModulatableIntParameterBase* performanceSelection)
{
    const GlobalScaleSettings* global = mGlobal != nullptr ? mGlobal->Get() : nullptr;
    if (global != nullptr && global->IsOn()) {
        mHolder = Holder::GLOBAL;
        // The global settings are read through mGlobal, so the pointers an earlier block took from
        // a performance or program are dropped.
        mList = nullptr;
        mSelection = nullptr;
        return true;
    }
    if (performanceList != nullptr && performanceSelection != nullptr) {
        mHolder = Holder::PERFORMANCE;
        mList = performanceList;
        mSelection = performanceSelection;
        return true;
    }
    mHolder = Holder::PROGRAM;
    mList = &mProgramList;
    mSelection = &mProgramSelection;
    return HasEntries(mProgramList);
}

std::int32_t TrackVoiceScale::GetPitchOffset(const SoundingVoiceVector& vector, int lane, int key) const
{
    if (mHolder == Holder::GLOBAL) {
        // Loaded for this lookup only: the settings may go between blocks.
        const GlobalScaleSettings* global = mGlobal->Get();
        // Settings that went after Choose give 0 for the rest of the block; the lookup does not
        // fall back to another holder.
        return global != nullptr ? global->GetPitchOffset(key) : 0;
    }
    if (mList == nullptr)
        return 0;
    // mSelection needs no check of its own: Choose sets it and mList together, both null or both
    // valid.
    if (IsModulated(*mSelection))
        return mList->GetModulatedPitchOffset(&vector, lane, *mSelection, key);
    return mList->GetPitchOffset(key, *mSelection);
}

} // namespace Quorvane
