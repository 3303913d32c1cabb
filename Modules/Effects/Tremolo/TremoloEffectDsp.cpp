/*
 * Lowers each channel's volume by an LFO shape whose depth and rate follow the loudness of the
 * input. Every frame updates the trim, the envelope, the depth and the phase in that order, then
 * shapes and mixes the two channels. Both channels share one envelope and one phase and differ
 * only in phase offset and shape states. The envelope is taken before the trim, so input trim does
 * not change how strongly it reacts.
 */
#include "Modules/Effects/Tremolo/TremoloEffectDsp.h"

#include <algorithm>
#include <cmath>

#include "Modules/Effects/Tremolo/TremoloLfoWaveformParameterDescriptor.h"
#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"
#include "SubRate/Components/EffectOwnLfo/LfoWaveformLaws.h"
#include "SubRate/Fx/EffectSlotLfoContext.h"

namespace Quorvane {

namespace {

constexpr double kSmoothing = 1.0 / 256.0;
constexpr float kTwoPowMinus31 = 4.65661287e-10f;
constexpr double kTwoPow31 = 2147483648.0;

// The volume shape at position p (-1 .. 1) with the channel's shape states.
float WaveformValue(int waveform, float p, float vintage, float ramp)
{
    switch (static_cast<TremoloLfoWaveform>(waveform)) {
    case TremoloLfoWaveform::Sine:
        return LfoWaveformLaws::Sine(p);
    case TremoloLfoWaveform::Vintage: {
        // Bends the charge into an S-curve: 0, 0.5 and 1 stay where they are, while 0.25 becomes
        // 0.125.
        const float u = vintage - 0.5f;
        return 0.5f + 2.0f * u * (1.0f - std::fabs(u));
    }
    // The result is subtracted from the volume, so a falling value here makes the loudness rise.
    case TremoloLfoWaveform::Up:
        return 1.0f - ramp;
    case TremoloLfoWaveform::Down:
        return ramp;
    case TremoloLfoWaveform::Triangle:
    default:
        return LfoWaveformLaws::Triangle(p);
    }
}

} // namespace

void TremoloEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const TremoloAudioRateParams& params = GetParams(fader);
    const LfoClockState clock = GetCommonFxLfoSyncState(mPhase, GetEffectLfoAudioContext(fader), params.lfo.clock);
    std::uint32_t phase = clock.phase;
    // In this scale 1.0 is an increment of 2^31, half a cycle per sample.
    const float baseRate = static_cast<float>(clock.increment) * kTwoPowMinus31;
    const float rateAmount = static_cast<float>(params.rateEnvelopeAmount) * kTwoPowMinus31;
    const std::int32_t offsets[2] = {params.lfo.phaseLeft, params.lfo.phaseRight};
    const int waveform = params.waveform;
    const float shape = params.lfo.shape;
    const double wetGain = params.wetGain;
    const double dryGain = params.dryGain;

    for (int k = 0; k < EffectSlotFader::kFrames; ++k) {
        const float left = input[2 * k];
        const float right = input[2 * k + 1];

        mSmoothedTrim += (static_cast<double>(params.trimGain) - mSmoothedTrim) * kSmoothing;
        const float trim = static_cast<float>(mSmoothedTrim);

        // The peak follower on the raw input, bent and smoothed.
        const float level = std::min(std::fabs(2.0f * params.sensitivity * (left + right)), 1.0f);
        // Rises at once and falls slowly. At full sensitivity, 0.25 on both channels already gives
        // level 1.
        mEnvelope = std::max(level, kEnvelopeRelease * mEnvelope);
        // The ends 0 and 1 stay fixed; an envelope of 0.5 becomes 0.75 with shape 1 and 0.25 with
        // shape -1.
        const float shaped = mEnvelope * (1.0f + params.envelopeShape * (1.0f - mEnvelope));
        mSmoothedEnvelope = static_cast<double>(shaped) + kEnvelopeKeep * (mSmoothedEnvelope - shaped);
        const float envelope = static_cast<float>(mSmoothedEnvelope);

        mSmoothedDepth += (static_cast<double>(params.depth) - mSmoothedDepth) * kSmoothing;
        const float depth =
            std::clamp(static_cast<float>(mSmoothedDepth) + params.depthEnvelopeAmount * envelope, 0.0f, 1.0f);

        // The LFO's rate, moved by the envelope but never backwards.
        const float rate = std::clamp(baseRate + rateAmount * envelope, 0.0f, 1.0f);
        // At rate 1.0 the product is 2^31, one more than a signed 32-bit integer holds, so it is
        // computed in double and capped before the cast.
        const double scaled = static_cast<double>(rate) * kTwoPow31;
        const std::int32_t increment = scaled >= kTwoPow31 - 1.0 ? 2147483647 : static_cast<std::int32_t>(scaled);
        phase += static_cast<std::uint32_t>(increment);
        mPhase = phase;
        // The cap affects only the vintage state; the phase above keeps the full increment.
        const float speed = static_cast<float>(std::min(increment, kFiftyHertzIncrement)) * kTwoPowMinus31;

        const float in[2] = {left, right};
        for (int c = 0; c < 2; ++c) {
            const float p = LfoWaveformLaws::SignedPhase(phase, offsets[c]);
            // The charge rate exceeds the largest decay, so the minimum is what stops the state at
            // 1.
            mVintage[c] = std::min(1.0f, mVintage[c] * (1.0f - kVintageDecay * speed) +
                                             (p >= 0.5f ? kVintageCharge * speed : 0.0f));
            const float ramp = (p + 1.0f) * 0.5f;
            // Rounds off the ramp's jump from 1 to 0 at the wrap, over about 127 samples to 63 %.
            mRamp[c] = ramp + kRampKeep * (mRamp[c] - ramp);
            const float w = LfoWaveformLaws::Shape(WaveformValue(waveform, p, mVintage[c], mRamp[c]), shape);
            const float tremolo = in[c] * trim * (1.0f - depth * w);

            // The mix gains step once per frame, so both channels use the same value.
            if (c == 0) {
                smoothedWetGain += (wetGain - smoothedWetGain) * kSmoothing;
                smoothedDryGain += (dryGain - smoothedDryGain) * kSmoothing;
            }
            output[2 * k + c] = in[c] + static_cast<float>(smoothedWetGain) * (tremolo - in[c]);
        }
    }
}

void TremoloEffectDsp::Reset(EffectSlotFader& fader)
{
    const TremoloAudioRateParams& params = GetParams(fader);
    // Otherwise a new instance would fade its trim and depth in from zero.
    mSmoothedTrim = params.trimGain;
    mSmoothedDepth = params.depth;
}

} // namespace Quorvane
