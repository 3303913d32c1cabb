/*
 * Reduces the rate and resolution of a stereo block frame by frame. Each frame steps the LFO,
 * whose value both opens the pre-filter and shifts the advance of the sampling phase. The filtered
 * input is quantised, held when that phase wraps, damped and mixed with the dry signal. Targets
 * come ready-made from the block's parameter record, while filter states, phases and smoothed
 * gains carry over between blocks.
 */
#include "Modules/Effects/Decimator/DecimatorEffectDsp.h"

#include <algorithm>

#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"
#include "SubRate/Components/EffectOwnLfo/LfoWaveformLaws.h"
#include "SubRate/Fx/EffectSlotLfoContext.h"

namespace Quorvane {

namespace {

constexpr float kFixedPointScale = 8388608.0f;       // 2^23
constexpr float kFixedPointUnscale = 1.1920929e-7f;  // 2^-23
constexpr float kTwoTo31 = 2147483648.0f;
constexpr std::int64_t kWholeTurn = std::int64_t{1} << 32;

// m × 2^31 as a 32-bit integer, saturated at both ends (NaN gives 0).
std::int32_t SaturateToInt32(float value)
{
    const float scaled = value * kTwoTo31;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= kTwoTo31)
        return 0x7fffffff;
    if (scaled <= -kTwoTo31)
        return static_cast<std::int32_t>(0x80000000u);
    return static_cast<std::int32_t>(scaled);
}

} // namespace

std::int32_t DecimatorEffectDsp::MaskForBits(int bits)
{
    // The limit keeps the shift within 0 .. 23, below the word width. With 4 bits the shift is 20,
    // leaving three fraction bits and steps of 1/8.
    const int kept = std::clamp(bits, 1, 24);
    return static_cast<std::int32_t>(0xffffffffu << (24 - kept));
}

Float4 DecimatorEffectDsp::Quantise(Float4 x, Int4 mask)
{
    const Float4 scaled = x * Float4(kFixedPointScale);
    // Truncation gives 0x80000000 for every value out of range; the
    // positive ones saturate to the largest value instead.
    // (The largest float below 2^31 is 2^31 - 128.)
    const Int4 truncated = Int4::Truncate(scaled);
    // Only the positive side needs a replacement: 0x80000000 is already the smallest int32, the
    // right end for negative overflow.
    const Int4 positiveOverflow = Int4::BitsOf(CompareLess(Float4(2147483520.0f), scaled));
    const Int4 saturated = Select(positiveOverflow, Int4(0x7fffffff), truncated);
    // On two's complement values the AND rounds toward minus infinity: at 4 bits 0.3 becomes 0.25,
    // but -0.3 becomes -0.375.
    return (saturated & mask).ToFloat() * Float4(kFixedPointUnscale);
}

void DecimatorEffectDsp::Reset(EffectSlotFader& fader)
{
    // Without this jump the level would glide in from the previous gain, since Process closes just
    // 1/256 of the gap per frame.
    mOutputGain = GetParams(fader).outputGain;
}

void DecimatorEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const DecimatorAudioRateParams& params = GetParams(fader);
    const LfoClockState clock = GetCommonFxLfoSyncState(mLfoPhase, GetEffectLfoAudioContext(fader), params.lfo.clock);
    std::uint32_t lfoPhase = clock.phase;
    const std::uint32_t lfoIncrement = static_cast<std::uint32_t>(clock.increment);
    const bool triangular = params.lfo.waveform == 0 || params.lfo.waveform == 2;
    const float shape = params.lfo.shape;
    const float depth = params.lfoDepth;
    const Int4 mask(MaskForBits(params.bits));
    // At 48000 Hz this is 4 × 2^30 = 2^32, which needs 64 bits.
    const std::int64_t baseIncrement = std::int64_t{4} * params.samplingIncrement;
    const float coefficient = params.preFilterCoefficient;
    const Float4 damping(params.damping);
    const Float4 inputGain(params.inputGain);
    const double targetOutputGain = params.outputGain;
    const double targetWet = params.wetGain;
    const double targetDry = params.dryGain;

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        lfoPhase += lfoIncrement;
        mLfoPhase = lfoPhase;
        const float p = LfoWaveformLaws::SignedPhase(lfoPhase, 0);
        const float u = triangular ? LfoWaveformLaws::Triangle(p) : LfoWaveformLaws::Sine(p);
        // Shape 0 leaves u as it is and shape 1 squares it: at full depth u = 0.5 gives 0.25.
        const float m = depth * u * (1.0f + shape * (u - 1.0f));

        // Squaring lets either sign of m open the filter; at 0 each stage passes its input
        // unchanged.
        const Float4 c(std::max(coefficient - m * m, 0.0f));

        // Doubling the 2^31 scale makes m a fraction of a turn: m = 0.25 adds 2^30, a quarter
        // turn.
        std::int64_t advance = baseIncrement + std::int64_t{2} * SaturateToInt32(m);
        advance = std::min(advance, kWholeTurn);
        const std::uint32_t oldPhase = mSamplingPhase;
        mSamplingPhase = oldPhase + static_cast<std::uint32_t>(advance);
        // A signed value that fails to grow marks a wrap. The comparison includes equality because
        // a whole turn leaves the phase unchanged and must still sample in every frame; a steady
        // 12000 Hz samples every fourth frame.
        const bool sample = static_cast<std::int32_t>(mSamplingPhase) <= static_cast<std::int32_t>(oldPhase);

        const Float4 dry(input[2 * frame], input[2 * frame + 1], 0.0f, 0.0f);
        const Float4 x = dry * inputGain;
        mPre[0] = x + c * (mPre[0] - x);
        mPre[1] = mPre[0] + c * (mPre[1] - mPre[0]);
        mPre[2] = mPre[1] + c * (mPre[2] - mPre[1]);

        const Float4 quantised = Quantise(mPre[2], mask);
        if (sample)
            mHeld = quantised;

        mDamp[0] = mHeld + damping * (mDamp[0] - mHeld);
        mDamp[1] = mDamp[0] + damping * (mDamp[1] - mDamp[0]);
        mDamp[2] = mDamp[1] + damping * (mDamp[2] - mDamp[1]);

        mOutputGain += (targetOutputGain - mOutputGain) / 256.0;
        smoothedWetGain += (targetWet - smoothedWetGain) / 256.0;
        smoothedDryGain += (targetDry - smoothedDryGain) / 256.0;
        // The output level scales the wet path alone, so the dry signal keeps its own gain.
        const Float4 wetGain(static_cast<float>(smoothedWetGain) * static_cast<float>(mOutputGain));
        float lanes[4];
        (Float4(static_cast<float>(smoothedDryGain)) * dry + wetGain * mDamp[2]).Store(lanes);
        output[2 * frame] = lanes[0];
        output[2 * frame + 1] = lanes[1];
    }
}

} // namespace Quorvane
