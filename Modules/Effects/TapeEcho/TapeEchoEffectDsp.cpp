/*
 * Runs the echo as a frame-by-frame loop: what the heads read in one frame is scaled by the
 * feedbacks and joins the next frame's input before shaping and recording. Reset has to run before
 * Process, because it attaches the ring to the slot's delay memory. The filter, phase, gain and
 * length states carry over from block to block.
 */
#include "Modules/Effects/TapeEcho/TapeEchoEffectDsp.h"

#include <cmath>

namespace Quorvane {

namespace {

// How far tap 1's length glides per frame (a single-precision constant used
// in double precision): about 160 ms to 63 %.
constexpr double kDelayGlide = static_cast<double>(0.00013053370639681816f);

// 2^-31: a signed 32-bit phase to -1 .. 1.
constexpr float kPhaseToUnit = 4.656612873077393e-10f;

} // namespace

void TapeEchoEffectDsp::Reset(EffectSlotFader& fader)
{
    const TapeEchoAudioRateParams& params = GetParams(fader);
    mRing.Attach(fader.GetDelayMemory());
    mFeedback1 = params.feedback * params.tap1Feedback;
    mFeedback2 = params.feedback * params.tap2Feedback;
    mFeedback3 = params.feedback * params.tap3Feedback;
    // Starting at the target keeps the heads from sweeping through the ring, heard as a pitch
    // slide, while the length glides there.
    mDelay = params.tap1Delay;
}

void TapeEchoEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const TapeEchoAudioRateParams& params = GetParams(fader);
    const double wetTarget = params.wetGain;
    const double dryTarget = params.dryGain;
    const float tone = params.preTone;
    const float saturation = params.saturation;
    const double feedbackTarget1 = params.feedback * params.tap1Feedback;
    const double feedbackTarget2 = params.feedback * params.tap2Feedback;
    const double feedbackTarget3 = params.feedback * params.tap3Feedback;
    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float left = input[2 * frame];
        const float right = input[2 * frame + 1];

        const float x0 = (left + right) * params.inputGain;
        mTone1 = mTone1 + tone * (x0 - mTone1);
        mTone2 = mTone2 + tone * (mTone1 - mTone2);

        // Wow: a parabola close to 0.5 − 0.5 sin(πq), 0 to 1, so the heads only
        // ever move later than the set length.
        mLfoPhase += static_cast<std::uint32_t>(params.lfoIncrement);
        // Reading the wrapped phase as signed gives q from -1 to 1: q = 0 makes w 0.5, q = 0.5
        // makes it 0 and q = -0.5 makes it 1.
        const float q = static_cast<float>(static_cast<std::int32_t>(mLfoPhase)) * kPhaseToUnit;
        const float w = (std::fabs(q) - 1.0f) * (2.0f * q) + 0.5f;
        const float m = w * params.lfoDepth;

        // The state is double because a float near 48000 moves in steps of 1/256, so the glide
        // would stall about 15 samples short.
        mDelay += kDelayGlide * (static_cast<double>(params.tap1Delay) - mDelay);
        const float d = static_cast<float>(mDelay);

        mFeedback1 += (feedbackTarget1 - mFeedback1) / 256.0;
        mFeedback2 += (feedbackTarget2 - mFeedback2) / 256.0;
        mFeedback3 += (feedbackTarget3 - mFeedback3) / 256.0;
        const float fed = static_cast<float>(mFeedback1) * mTap1 + static_cast<float>(mFeedback2) * mTap2 +
                          static_cast<float>(mFeedback3) * mTap3;

        const float x = fed + mTone2;
        float y;
        // The cubic gives exactly 1 at x = 1 for any saturation, so the limits join it without a
        // step. With saturation 0.5, x = 0.5 becomes 0.5 * (1.5 - 0.125) = 0.6875.
        if (x < -1.0f)
            y = -1.0f;
        else if (x > 1.0f)
            y = 1.0f;
        else
            y = x * ((saturation + 1.0f) - saturation * x * x);

        mRing.Write(mDamping.Process(y, params.highDamping, params.lowDamping));
        mTap1 = mRing.Read(d + m);
        // The position scales only the gliding length, and the wow is added whole: d = 10000,
        // position 0.5 and m = 100 read 5100 samples back.
        mTap2 = mRing.Read(params.tap2Position * d + m);
        mTap3 = mRing.Read(params.tap3Position * d + m);
        mRing.Advance();

        const float wetLeft = params.tap1LeftGain * mTap1 + params.tap2LeftGain * mTap2 + params.tap3LeftGain * mTap3;
        const float wetRight =
            params.tap1RightGain * mTap1 + params.tap2RightGain * mTap2 + params.tap3RightGain * mTap3;

        smoothedWetGain += (wetTarget - smoothedWetGain) / 256.0;
        smoothedDryGain += (dryTarget - smoothedDryGain) / 256.0;
        const float wet = static_cast<float>(smoothedWetGain);
        const float dry = static_cast<float>(smoothedDryGain);
        output[2 * frame] = left * dry + wetLeft * wet;
        output[2 * frame + 1] = right * dry + wetRight * wet;
    }
}

} // namespace Quorvane
