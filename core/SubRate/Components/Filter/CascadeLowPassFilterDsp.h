/*
 * Runs the one-pole cascade over a block of frames, four lanes at a time, with gains and pole
 * ramped on every frame. StartLanes takes a lane's start pole and clears its history, ComputeRamps
 * sets the ramps toward the block's targets, and ProcessBlock then steps them while filtering. The
 * sub-rate side must have written the block's values before these calls read them. Ramps and
 * channel states persist between blocks, so each block continues where the last one stopped.
 */
#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterAudioRateParams.h"
#include "SubRate/Components/Filter/FilterDspBase.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/RampRule.h"

namespace Quorvane {

// The DSP of the simple low-pass models: Stages (2 or 4) identical one-pole
// low-pass stages y = a y + (1 - a) / 2 (x + previous x), without
// resonance, with the pole a ramped per frame. Blocks are
// CascadeLowPassFilterAudioRateParams. See FilterDspBase for the threading
// and storage rules.
template <int Stages>
class CascadeLowPassFilterDsp : public FilterDspBase {
    static_assert(Stages >= 1, "at least one stage");

public:
    struct ChannelState {
        // The previous input of stage 1.
        Float4 previousInput;
        Float4 output[Stages];
        // Stage s's output of the frame before, the previous input of
        // stage s + 1.
        Float4 previousOutput[Stages > 1 ? Stages - 1 : 1];
    };

    explicit CascadeLowPassFilterDsp(float gainSplit) : FilterDspBase(gainSplit) {}

    // The source must have the same stage count, since the cast is unchecked. The filter history
    // moves along with the pole ramp, so the lane goes on sounding without a restart.
    void CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source) override
    {
        const auto& other = static_cast<const CascadeLowPassFilterDsp&>(source);
        CopyCommonLane(destinationLane, sourceLane, other);
        mCoefficient.CopyLane(destinationLane, sourceLane, other.mCoefficient);
        for (int channel = 0; channel < kChannels; ++channel) {
            ChannelState& to = mState[channel];
            const ChannelState& from = other.mState[channel];
            FilterLanes::CopyLane(to.previousInput, destinationLane, from.previousInput, sourceLane);
            for (int s = 0; s < Stages; ++s)
                FilterLanes::CopyLane(to.output[s], destinationLane, from.output[s], sourceLane);
            for (int s = 0; s + 1 < Stages; ++s)
                FilterLanes::CopyLane(to.previousOutput[s], destinationLane, from.previousOutput[s], sourceLane);
        }
    }

    void ProcessBlock(const FilterBaseAudioRateParams&, Float4* frames, bool stereo, Float4) override
    {
        if (stereo) {
            Run<2>(frames);
        } else {
            Run<1>(frames);
            // A mono block does not run channel 1, so its state is replaced by a fresh one;
            // otherwise a later stereo block would resume from the history of an earlier one.
            mState[1] = ChannelState{};
        }
    }

    void StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask) override
    {
        const auto& params = static_cast<const CascadeLowPassFilterAudioRateParams&>(block);
        StartGains(params, laneMask);
        mCoefficient.Start(laneMask, params.startCoefficient);
        for (ChannelState& state : mState) {
            // AndNot zeroes the starting lanes and keeps the others, so a new voice does not
            // inherit a ringing tail while its neighbours play on undisturbed.
            state.previousInput = AndNot(laneMask, state.previousInput);
            for (Float4& value : state.output)
                value = AndNot(laneMask, value);
            for (Float4& value : state.previousOutput)
                value = AndNot(laneMask, value);
        }
    }

    Float4 ComputeRamps(const FilterBaseAudioRateParams& block, float fraction) override
    {
        const auto& params = static_cast<const CascadeLowPassFilterAudioRateParams&>(block);
        const Float4 common(fraction);
        ComputeGainRamps(params, common);
        // Ramp-hold lanes use the fixed fraction 1/64 for the pole instead of the caller's; the
        // gains follow the caller's fraction in all lanes.
        mCoefficient.Compute(params.targetCoefficient, Select(params.rampHoldMask, Float4(1.0f / 64.0f), common));
        return params.rampHoldMask;
    }

    void ClearLanes(const FilterBaseAudioRateParams& block) override
    {
        // The mask is read from the block again, so it must still be the one ComputeRamps used for
        // the same lanes to be cleared. The gain ramps are not touched here.
        mCoefficient.ClearIncrement(static_cast<const CascadeLowPassFilterAudioRateParams&>(block).rampHoldMask);
    }

    void Reset() override
    {
        ResetGains();
        // The pole's increment is zeroed but its value and the channel states stay; clearing
        // history is left to StartLanes.
        mCoefficient.increment = Float4(0.0f);
    }

    const LaneRamp& GetCoefficient() const { return mCoefficient; }
    const ChannelState& GetChannelState(int channel) const { return mState[channel & 1]; }

private:
    template <int Channels>
    void Run(Float4* frames)
    {
        // Ramps and states are worked on as local copies and written back after the last frame, so
        // the members keep their values from before the block until then.
        LaneRamp input = mInputGain;
        LaneRamp output = mOutputGain;
        LaneRamp pole = mCoefficient;
        ChannelState state[Channels];
        for (int c = 0; c < Channels; ++c)
            state[c] = mState[c];
        const Float4 half(0.5f);
        const Float4 one(1.0f);
        for (int f = 0; f < kBlockFrames; ++f) {
            // The ramps step before the frame is computed, so frame 0 already uses the stepped
            // values, and both channels share them.
            input.Step();
            output.Step();
            pole.Step();
            // Both gains are applied ahead of stage 1, so the stage history holds samples that are
            // already scaled.
            const Float4 gain = input.value * output.value;
            const Float4 a = pole.value;
            // This factor gives each stage unity gain for a constant input: with a = 0.5, h is
            // 0.25, and an input of 1 settles at y = 0.5 y + 0.5, which is 1.
            const Float4 h = (one - a) * half;
            for (int c = 0; c < Channels; ++c) {
                ChannelState& s = state[c];
                // Frames are interleaved with a stride of two even in mono, where the odd entries
                // are left as they are.
                Float4& sample = frames[2 * f + c];
                const Float4 x = sample * gain;
                // The old output must be saved before it is overwritten, because stage 2 needs it
                // as its previous input.
                Float4 previous = s.output[0];
                s.output[0] = a * s.output[0] + h * (x + s.previousInput);
                s.previousInput = x;
                for (int stage = 1; stage < Stages; ++stage) {
                    const Float4 current = s.output[stage];
                    // The stage before has already been updated, so its output is this frame's
                    // input, while `previous` still holds its output of the frame before. The
                    // cascade thus adds no extra frame of delay per stage.
                    s.output[stage] = a * current + h * (s.output[stage - 1] + previous);
                    previous = current;
                }
                sample = s.output[Stages - 1];
            }
        }
        for (int c = 0; c < Channels; ++c) {
            for (int stage = 0; stage + 1 < Stages; ++stage)
                state[c].previousOutput[stage] = state[c].output[stage];
            mState[c] = state[c];
        }
        mInputGain = input;
        mOutputGain = output;
        mCoefficient = pole;
    }

    LaneRamp mCoefficient;
    ChannelState mState[kChannels];
};

} // namespace Quorvane
