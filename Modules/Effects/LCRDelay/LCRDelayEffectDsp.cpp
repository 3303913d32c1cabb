/*
 * Mixes both inputs into one mono delay ring, reads three taps from it and spreads them over the
 * stereo output. Reset has to run first, since it attaches the ring memory, and it needs a
 * computed parameter block, because the delays, input gain and feedback start at that block's
 * values instead of gliding there. In each frame the ring is written, read and then advanced, and
 * the centre tap passes the damping filters to become the feedback of the next frame.
 */
#include "Modules/Effects/LCRDelay/LCRDelayEffectDsp.h"

#include "Modules/Effects/DelayLine/DelayTimeSmoothing.h"

namespace Quorvane {

namespace {

// (2^19 − 1) / 2^31: how far the input gain and the feedback move per frame.
constexpr double kGainFollow = 0.0002441401593387127;

} // namespace

void LCRDelayEffectDsp::Reset(EffectSlotFader& fader)
{
    const LCRDelayAudioRateParams& params = GetParams(fader);
    mDamping.low = 0.0f;
    mDamping.high = 0.0f;
    mRing.Attach(fader.GetDelayMemory());
    mDelayL = params.delayL;
    mDelayC = params.delayC;
    mDelayR = params.delayR;
    mInputGain = params.inputGain;
    mFeedback = params.feedback;
}

void LCRDelayEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const LCRDelayAudioRateParams& params = GetParams(fader);
    const double wetTarget = params.wetGain;
    const double dryTarget = params.dryGain;
    const float spread = params.spread;
    const float opposite = 1.0f - spread;
    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float left = input[2 * frame];
        const float right = input[2 * frame + 1];

        // At this rate about 63 % of a step is covered after 4096 frames, sixteen times slower
        // than the wet and dry gains below.
        mInputGain += (static_cast<double>(params.inputGain) - mInputGain) * kGainFollow;
        mFeedback += (static_cast<double>(params.feedback) - mFeedback) * kGainFollow;

        // Halving turns the sum into an average: 0.8 on both channels at unity gain is written as
        // 0.8, not 1.6.
        const float gain = static_cast<float>(mInputGain) * 0.5f;
        mRing.Write((left + right) * gain + static_cast<float>(mFeedback) * mDamping.high);

        DelayTimeSmoothing::Follow(mDelayL, params.delayL, params.smoothing);
        DelayTimeSmoothing::Follow(mDelayC, params.delayC, params.smoothing);
        DelayTimeSmoothing::Follow(mDelayR, params.delayR, params.smoothing);
        const float tapL = mRing.Read(static_cast<float>(mDelayL));
        const float tapC = mRing.Read(static_cast<float>(mDelayC));
        const float tapR = mRing.Read(static_cast<float>(mDelayR));
        mRing.Advance();

        // Only the feedback is damped; the mix below uses tapC as it was read.
        mDamping.Process(tapC, params.highDamping, params.lowDamping);

        const float l = params.levelL * tapL;
        const float c = params.levelC * tapC;
        const float r = params.levelR * tapR;
        // The two shares add up to 1, so the centre tap reaches both sides at full level whatever
        // the spread.
        const float wetLeft = spread * (l + c) + opposite * (r + c);
        const float wetRight = spread * (c + r) + opposite * (c + l);

        smoothedWetGain += (wetTarget - smoothedWetGain) / 256.0;
        smoothedDryGain += (dryTarget - smoothedDryGain) / 256.0;
        const float wet = static_cast<float>(smoothedWetGain);
        const float dry = static_cast<float>(smoothedDryGain);
        output[2 * frame] = left * dry + wetLeft * wet;
        output[2 * frame + 1] = right * dry + wetRight * wet;
    }
}

} // namespace Quorvane
