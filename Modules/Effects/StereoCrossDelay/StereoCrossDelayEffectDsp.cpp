/*
 * Runs a two-channel delay frame by frame: each ring takes its scaled input plus the feedback kept
 * from the frame before and gives back a delayed tap, which is damped and becomes the next
 * feedback source. Reset has to come before the first Process, because it attaches both rings to
 * the slot's delay memory. The targets stay fixed for a whole Process call, while gains and delay
 * lengths glide towards them inside the loop.
 */
#include "Modules/Effects/StereoCrossDelay/StereoCrossDelayEffectDsp.h"

#include "Modules/Effects/DelayLine/DelayTimeSmoothing.h"

namespace Quorvane {

namespace {

// (2^19 − 1) / 2^31: how far the input gain and the feedbacks move per frame.
constexpr double kGainFollow = 0.0002441401593387127;

} // namespace

void StereoCrossDelayEffectDsp::Reset(EffectSlotFader& fader)
{
    const StereoCrossDelayAudioRateParams& params = GetParams(fader);
    mDampingLeft = DampingFilterPair{};
    mDampingRight = DampingFilterPair{};
    mSourceLeft = 0.0f;
    mSourceRight = 0.0f;
    mRingLeft.Attach(fader.GetDelayMemory());
    mRingRight.Attach(fader.GetDelayMemory() + kRingSize);
    // Starting on the targets avoids a glide from stale gains or delay lengths.
    mInputGain = params.inputGain;
    mFeedbackLeft = params.feedbackLeft;
    mFeedbackRight = params.feedbackRight;
    mDelayLeft = params.delayLeft;
    mDelayRight = params.delayRight;
}

void StereoCrossDelayEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const StereoCrossDelayAudioRateParams& params = GetParams(fader);
    const double wetTarget = params.wetGain;
    const double dryTarget = params.dryGain;
    const float spread = params.spread;
    const float opposite = 1.0f - spread;
    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float left = input[2 * frame];
        const float right = input[2 * frame + 1];

        // Each frame covers about 1/4096 of the remaining distance, so a jump in the target
        // spreads over thousands of frames.
        mInputGain += (static_cast<double>(params.inputGain) - mInputGain) * kGainFollow;
        mFeedbackLeft += (static_cast<double>(params.feedbackLeft) - mFeedbackLeft) * kGainFollow;
        mFeedbackRight += (static_cast<double>(params.feedbackRight) - mFeedbackRight) * kGainFollow;

        const float gain = static_cast<float>(mInputGain);
        // The sources still hold the previous frame's values here. Both rings advance only after
        // their reads, so write and read refer to the same position.
        mRingLeft.Write(left * gain + static_cast<float>(mFeedbackLeft) * mSourceLeft);
        mRingRight.Write(right * gain + static_cast<float>(mFeedbackRight) * mSourceRight);

        DelayTimeSmoothing::Follow(mDelayLeft, params.delayLeft, params.smoothing);
        DelayTimeSmoothing::Follow(mDelayRight, params.delayRight, params.smoothing);
        const float tapLeft = mRingLeft.Read(static_cast<float>(mDelayLeft));
        const float tapRight = mRingRight.Read(static_cast<float>(mDelayRight));
        mRingLeft.Advance();
        mRingRight.Advance();

        const float dampedLeft = mDampingLeft.Process(tapLeft, params.highDamping, params.lowDamping);
        const float dampedRight = mDampingRight.Process(tapRight, params.highDamping, params.lowDamping);
        // This picks the feedback path as well as the output: in cross mode the left ring receives
        // the right tap on the next frame.
        if (params.cross) {
            mSourceLeft = dampedRight;
            mSourceRight = dampedLeft;
        } else {
            mSourceLeft = dampedLeft;
            mSourceRight = dampedRight;
        }
        // Spread 1 keeps the two sources apart, 0 swaps them, and 0.5 gives both outputs the same
        // mix.
        const float wetLeft = spread * mSourceLeft + opposite * mSourceRight;
        const float wetRight = spread * mSourceRight + opposite * mSourceLeft;

        smoothedWetGain += (wetTarget - smoothedWetGain) / 256.0;
        smoothedDryGain += (dryTarget - smoothedDryGain) / 256.0;
        const float wet = static_cast<float>(smoothedWetGain);
        const float dry = static_cast<float>(smoothedDryGain);
        output[2 * frame] = left * dry + wetLeft * wet;
        output[2 * frame + 1] = right * dry + wetRight * wet;
    }
}

} // namespace Quorvane
