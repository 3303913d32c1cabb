#pragma once

// Drives a vector's filter holder as the voice DSP does: Sync and
// ComputeRamps on blocks with new sub-rate values, Reset on the first block
// without, ClearLanes on later ones, then Sync and ProcessBlock.

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterAudioRateRecord.h"
#include "SubRate/Components/Filter/FilterDspHolder.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane::FilterTest {

class FilterVoiceDriver {
public:
    FilterDspHolder holder;

    // Lanes that start a note this block (after their sub-rate start).
    void StartLanes(const FilterAudioRateRecord& record, Float4 lanes)
    {
        if (holder.Sync(record) || holder.GetDsp() == nullptr)
            return;
        FilterDspBase& dsp = *holder.GetDsp();
        dsp.StartLanes(*record.GetBlock(), lanes);
        dsp.SetRampHoldLanes(AndNot(lanes, dsp.GetRampHoldLanes()));
    }

    void RenderBlock(const FilterAudioRateRecord& record, Float4* frames, bool stereo, bool newValues = true,
                     Float4 activeLanes = FilterLanes::AllLanes())
    {
        if (newValues) {
            holder.Sync(record);
            if (FilterDspBase* dsp = holder.GetDsp())
                dsp->SetRampHoldLanes(dsp->ComputeRamps(*record.GetBlock(), 1.0f / 64.0f));
            mHeld = true;
        } else if (mHeld) {
            mHeld = false;
            if (FilterDspBase* dsp = holder.GetDsp())
                dsp->Reset();
        } else {
            holder.Sync(record);
            FilterDspBase* dsp = holder.GetDsp();
            if (dsp && FilterLanes::MaskBits(And(dsp->GetRampHoldLanes(), activeLanes)) != 0) {
                dsp->ClearLanes(*record.GetBlock());
                dsp->SetRampHoldLanes(Float4(0.0f));
            }
        }
        holder.Sync(record);
        if (FilterDspBase* dsp = holder.GetDsp())
            dsp->ProcessBlock(*record.GetBlock(), frames, stereo, activeLanes);
    }

private:
    bool mHeld = false;
};

} // namespace Quorvane::FilterTest
