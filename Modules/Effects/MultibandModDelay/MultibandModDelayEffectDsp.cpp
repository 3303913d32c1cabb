#include "Modules/Effects/MultibandModDelay/MultibandModDelayEffectDsp.h"

#include <algorithm>
#include <cstdlib>

#include "Engine/Context/Float4.h"
#include "Modules/Effects/DelayLine/DelayTimeSmoothing.h"
#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"
#include "SubRate/Fx/EffectSlotLfoContext.h"

namespace Quorvane {

namespace {

constexpr double kGainSmoothing = 1.0 / 256.0;
constexpr float kPhaseScale = 1.0f / 2147483648.0f;

// One first-order stage per lane: y = A·u + B·u' + C·y'.
struct Stage {
    Float4 a;
    Float4 b;
    Float4 c;

    Float4 Run(Float4 u, Float4 previousInput, Float4 previousOutput) const
    {
        return a * u + b * previousInput + c * previousOutput;
    }
};

} // namespace

void MultibandModDelayEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const MultibandModDelayAudioRateParams& params = GetParams(fader);

    // The crossover's five stages from the three splits' a, b and c.
    const float a1 = params.crossover[0][0], b1 = params.crossover[0][1], c1 = params.crossover[0][2];
    const float a2 = params.crossover[1][0], b2 = params.crossover[1][1], c2 = params.crossover[1][2];
    const float a3 = params.crossover[2][0], b3 = params.crossover[2][1], c3 = params.crossover[2][2];
    const Stage stage1{Float4(a2, b2, 0.0f, 0.0f), Float4(a2, -b2, 0.0f, 0.0f), Float4(-c2, -c2, 0.0f, 0.0f)};
    const Stage stage2{Float4(a2, -b2, 0.0f, 0.0f), Float4(a2, b2, 0.0f, 0.0f), Float4(-c2, -c2, 0.0f, 0.0f)};
    const Stage stage3{Float4(c3, c1, 0.0f, 0.0f), Float4(1.0f, 1.0f, 0.0f, 0.0f), Float4(-c3, -c1, 0.0f, 0.0f)};
    const Stage stage4{Float4(a1, b1, a3, b3), Float4(a1, -b1, a3, -b3), Float4(-c1, -c1, -c3, -c3)};
    const Stage stage5{Float4(a1, -b1, a3, -b3), Float4(a1, b1, a3, b3), Float4(-c1, -c1, -c3, -c3)};

    // The band LFOs: a band synced to a common effect LFO takes its phase
    // (plus the offset) and increment at the block start.
    const EffectLfoAudioContext lfoContext = GetEffectLfoAudioContext(fader);
    std::uint32_t increments[kBands];
    for (int band = 0; band < kBands; ++band) {
        const LfoClockState clock = GetCommonFxLfoSyncState(mPhase[band], lfoContext, params.lfoClock[band]);
        mPhase[band] = clock.phase;
        increments[band] = static_cast<std::uint32_t>(clock.increment);
    }

    Float4 previousInput = Float4::Load(mCrossover[0]);
    Float4 out1 = Float4::Load(mCrossover[1]);
    Float4 out2 = Float4::Load(mCrossover[2]);
    Float4 out3 = Float4::Load(mCrossover[3]);
    Float4 previousInput4 = Float4::Load(mCrossover[4]);
    Float4 out4 = Float4::Load(mCrossover[5]);
    Float4 out5 = Float4::Load(mCrossover[6]);
    Float4 dampingLow = Float4::Load(mDampingLow);
    Float4 bandOutput = Float4::Load(mBandOutput);
    const Float4 highDamping = Float4::Load(params.highDamping);
    const Float4 lowDamping = Float4::Load(params.lowDamping);
    const Float4 half(0.5f);
    const float smoothing = params.smoothing;
    const double inputGain = params.inputGain;
    const double wetGain = params.wetGain;
    const double dryGain = params.dryGain;

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float inLeft = input[2 * frame];
        const float inRight = input[2 * frame + 1];

        mInputGain += (inputGain - mInputGain) * kGainSmoothing;
        const float x = (inLeft + inRight) * static_cast<float>(mInputGain) * 0.5f;

        // The crossover.
        const Float4 u(x);
        const Float4 y1 = stage1.Run(u, previousInput, out1);
        const Float4 y2 = stage2.Run(y1, out1, out2);
        const Float4 y3 = stage3.Run(y2, out2, out3);
        const Float4 u4(y3.GetLane(0), y3.GetLane(0), y3.GetLane(1), y3.GetLane(1));
        const Float4 y4 = stage4.Run(u4, previousInput4, out4);
        const Float4 y5 = stage5.Run(y4, out4, out5);
        previousInput = u;
        out1 = y1;
        out2 = y2;
        out3 = y3;
        previousInput4 = u4;
        out4 = y4;
        out5 = y5;

        float bands[kBands];
        y5.Store(bands);
        float sources[kBands];
        bandOutput.Store(sources);
        float read[kBands];
        for (int band = 0; band < kBands; ++band) {
            mFeedback[band] += (params.feedback[band] - mFeedback[band]) * kGainSmoothing;
            DelayTimeSmoothing::Follow(mDelay[band], params.delay[band], smoothing);
            DelayTimeSmoothing::Follow(mDepth[band], params.depth[band], smoothing);
            const float feedback = sources[params.feedbackSource[band] & 3];
            mPhase[band] += increments[band];

            const float dry = params.inputSource[band] != 0 ? x : bands[band];
            const float in = std::clamp(dry + static_cast<float>(mFeedback[band]) * feedback, -kInputLimit,
                                        kInputLimit);
            DelayRing<kRingWords>& ring = mRings[band];
            ring.Write(in);
            // The triangle: 0 at phase 0, 1 at half a cycle; it only
            // lengthens the delay.
            const auto signedPhase = static_cast<std::int32_t>(mPhase[band]);
            const float triangle = static_cast<float>(std::abs(static_cast<std::int64_t>(signedPhase))) * kPhaseScale;
            read[band] = ring.Read(static_cast<float>(mDelay[band]) + static_cast<float>(mDepth[band]) * triangle);
            ring.Advance();
        }

        // The damping pair per lane: its output is the next frame's
        // feedback source.
        const Float4 value = Float4::Load(read);
        const Float4 d = (value - dampingLow) * highDamping;
        const Float4 halfD = d * half;
        bandOutput = halfD - (halfD + bandOutput) * lowDamping;
        dampingLow = dampingLow + d;

        float leftSum = 0.0f;
        float rightSum = 0.0f;
        for (int band = 0; band < kBands; ++band) {
            mLeftGain[band] += (params.leftGain[band] - mLeftGain[band]) * kGainSmoothing;
            mRightGain[band] += (params.rightGain[band] - mRightGain[band]) * kGainSmoothing;
            leftSum += static_cast<float>(mLeftGain[band]) * read[band];
            rightSum += static_cast<float>(mRightGain[band]) * read[band];
        }

        smoothedWetGain += (wetGain - smoothedWetGain) * kGainSmoothing;
        smoothedDryGain += (dryGain - smoothedDryGain) * kGainSmoothing;
        const auto wet = static_cast<float>(smoothedWetGain);
        const auto dry = static_cast<float>(smoothedDryGain);
        output[2 * frame] = inLeft * dry + leftSum * wet;
        output[2 * frame + 1] = inRight * dry + rightSum * wet;
    }

    previousInput.Store(mCrossover[0]);
    out1.Store(mCrossover[1]);
    out2.Store(mCrossover[2]);
    out3.Store(mCrossover[3]);
    previousInput4.Store(mCrossover[4]);
    out4.Store(mCrossover[5]);
    out5.Store(mCrossover[6]);
    dampingLow.Store(mDampingLow);
    bandOutput.Store(mBandOutput);
}

void MultibandModDelayEffectDsp::Reset(EffectSlotFader& fader)
{
    const MultibandModDelayAudioRateParams& params = GetParams(fader);
    mInputGain = params.inputGain;
    std::uint32_t* memory = fader.GetDelayMemory();
    for (int band = 0; band < kBands; ++band) {
        mFeedback[band] = params.feedback[band];
        mDelay[band] = params.delay[band];
        mDepth[band] = params.depth[band];
        mLeftGain[band] = params.leftGain[band];
        mRightGain[band] = params.rightGain[band];
        mRings[band].Attach(memory + band * kRingWords);
    }
}

} // namespace Quorvane
