#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterBaseAudioRateParams.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/RampRule.h"

namespace Quorvane {

class FilterDspBase;

// One vector's part of FilterDspBase::ProcessBlocks: its filter DSP, the
// DSP's audio-rate block, its frames (laid out as for ProcessBlock) and its
// active lanes.
struct FilterDspPass {
    FilterDspBase* dsp = nullptr;
    const FilterBaseAudioRateParams* block = nullptr;
    Float4* frames = nullptr;
    Float4 activeLanes;
};

// The per-vector DSP of a filter model: four voices (lanes) filtered
// together, one 32-bit float lane each.
//
// A DSP is a plain block of state built in place in the vector's DSP
// holder and overwritten, never destroyed, when the model changes: every
// derived DSP must stay trivially destructible and own nothing. All
// operations run on the synthesis thread that renders the vector and never
// allocate, lock or make a system call. `block` is always the vector's
// audio-rate block of the DSP's own model.
//
// Audio frames: a block of kBlockFrames frames, each two Float4 (channel 0,
// then channel 1), so frame f of channel c is frames[2 * f + c].
//
// Common state: the gain split k (input gain ramps towards trim x k, output
// gain towards level / k), the ramp-hold lanes the caller stores from
// ComputeRamps, and the input and output gain ramps.
class FilterDspBase {
public:
    static constexpr int kBlockFrames = 64;
    static constexpr int kChannels = 2;

    // Copies one lane of every state, value and increment from a DSP of the
    // same class (voice hand-over between vectors); k is not copied.
    virtual void CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source) = 0;
    // Filters kBlockFrames frames in place. Without `stereo` only channel 0
    // is read and written, and the channel-1 state is cleared afterwards so
    // that the next stereo block starts it from silence. `activeLanes` is the
    // vector's mask of active lanes (the models that need it say so).
    virtual void ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                              Float4 activeLanes) = 0;
    // Filters the frames of `count` passes, each through its own DSP:
    // `passes[0].dsp` is this one, every other one a DSP of the same class in
    // another vector. The results are exactly those of ProcessBlock on each
    // pass in turn, which is what this base does; a model whose frame loop is
    // one long dependent chain runs the passes' chains side by side instead,
    // so that the core works on one while the others wait.
    virtual void ProcessBlocks(const FilterDspPass* passes, int count, bool stereo)
    {
        for (int i = 0; i < count; ++i)
            passes[i].dsp->ProcessBlock(*passes[i].block, passes[i].frames, stereo, passes[i].activeLanes);
    }
    // The most passes that ProcessBlocks gains from at once: 1 (this base)
    // where one at a time is as fast, so that a caller gathers vectors for it
    // only where that pays.
    virtual int GetRunWidth() const { return 1; }
    // The lanes of `laneMask` take the block's start values with zero
    // increments and a cleared signal state; other lanes keep everything.
    virtual void StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask) = 0;
    // Sets every increment toward the block's targets by the ramp rule with
    // `fraction` (1/64 on the voice DSP's blocks); returns the lanes for a
    // later ClearLanes (the block's ramp-hold mask or masks).
    virtual Float4 ComputeRamps(const FilterBaseAudioRateParams& block, float fraction) = 0;
    // Zeroes the coefficient increments in the block's ramp-hold lanes.
    virtual void ClearLanes(const FilterBaseAudioRateParams& block) = 0;
    // Zeroes every increment of every lane; values and state stay.
    virtual void Reset() = 0;

    float GetGainSplit() const { return mGainSplit; }
    Float4 GetRampHoldLanes() const { return mRampHoldLanes; }
    void SetRampHoldLanes(Float4 lanes) { mRampHoldLanes = lanes; }
    const LaneRamp& GetInputGain() const { return mInputGain; }
    const LaneRamp& GetOutputGain() const { return mOutputGain; }

protected:
    // Every value, increment, state and the ramp-hold lanes start at zero.
    explicit FilterDspBase(float gainSplit) : mGainSplit(gainSplit) {}
    FilterDspBase(const FilterDspBase&) = default;
    FilterDspBase& operator=(const FilterDspBase&) = default;
    ~FilterDspBase() = default;

    // The input and output gains of the lanes of `mask` start at
    // k x trim x inputScale and level x outputScale / k.
    void StartGains(const FilterBaseAudioRateParams& block, Float4 mask, float inputScale = 1.0f,
                    float outputScale = 1.0f)
    {
        mInputGain.Start(mask, block.inputTrim * Float4(mGainSplit * inputScale));
        mOutputGain.Start(mask, block.outputLevel * Float4(outputScale / mGainSplit));
    }
    void ComputeGainRamps(const FilterBaseAudioRateParams& block, Float4 fraction, float inputScale = 1.0f,
                          float outputScale = 1.0f, RampShortening shortening = RampShortening::SumFirst)
    {
        mInputGain.Compute(block.inputTrim * Float4(mGainSplit * inputScale), fraction, shortening);
        mOutputGain.Compute(block.outputLevel * Float4(outputScale / mGainSplit), fraction, shortening);
    }
    void ResetGains()
    {
        mInputGain.increment = Float4(0.0f);
        mOutputGain.increment = Float4(0.0f);
    }
    void CopyCommonLane(int destinationLane, int sourceLane, const FilterDspBase& source)
    {
        FilterLanes::CopyMaskLane(mRampHoldLanes, destinationLane, source.mRampHoldLanes, sourceLane);
        mInputGain.CopyLane(destinationLane, sourceLane, source.mInputGain);
        mOutputGain.CopyLane(destinationLane, sourceLane, source.mOutputGain);
    }

    float mGainSplit;
    Float4 mRampHoldLanes;
    LaneRamp mInputGain;
    LaneRamp mOutputGain;
};

} // namespace Quorvane
