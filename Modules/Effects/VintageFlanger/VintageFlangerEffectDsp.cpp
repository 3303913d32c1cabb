/*
 * Runs a mono feedback delay whose swept tap is added to both dry channels. Each frame reads the
 * tap, removes DC, limits it, mixes it with the input, low-passes the sum and writes it to the
 * line, so the read comes before the write. Reset has to run before Process, because it supplies
 * the delay memory. The write counter and the filled flag together decide whether the tap may be
 * read.
 */
#include "Modules/Effects/VintageFlanger/VintageFlangerEffectDsp.h"

#include "Engine/Context/Float4.h"

namespace Quorvane {

namespace {

constexpr double kSmoothing = 1.0 / 256.0;
constexpr float kPhaseScale = 4.65661287e-10f;  // 2^-31
constexpr float kTapGain = 0.99479115f;
constexpr float kDcBlockerPole = 0.98958254f;
constexpr float kInputLimit = 10000.0f;

} // namespace

float VintageFlangerEffectDsp::SweepTarget(std::uint32_t phase, float depthComplement, float manualPosition)
{
    // Read as signed, one cycle runs from -1 to 1, and its magnitude is a triangle without a jump
    // at the wrap. Phase 2^30 gives x = 0.5 and lfo = 0.125; with depthComplement 0.5 and
    // manualPosition 0.0625 the target is 0.09375.
    const float x = static_cast<float>(static_cast<std::int32_t>(phase)) * kPhaseScale;
    const float magnitude = x < 0.0f ? -x : x;
    const float lfo = magnitude * magnitude * magnitude;
    return lfo + depthComplement * (manualPosition - lfo);
}

void VintageFlangerEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const VintageFlangerAudioRateParams& params = GetParams(fader);
    // Any difference restarts the LFO once, so several firings since the last block count as one
    // and a wrapped counter does no harm.
    if (params.resetCount != mSeenResetCount) {
        mSeenResetCount = params.resetCount;
        mPhase = params.resetPhase;
    }
    const auto rate = static_cast<std::uint32_t>(params.rate);
    const float depthComplement = params.depthComplement;
    const float manualPosition = params.manualPosition;
    const float resonanceGain = params.resonanceGain;
    const double wetGain = params.wetGain;
    const double dryGain = params.dryGain;
    const float* const line = mDelayMemory;
    // The low-pass's older taps, as one product with u[n−1], y[n−1], u[n−2],
    // y[n−2].
    const Float4 taps(0.22585869f, 0.30756617f, 0.11292934f, -0.18834543f);

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float inLeft = input[2 * frame];
        const float inRight = input[2 * frame + 1];

        mPhase += rate;
        const float target = SweepTarget(mPhase, depthComplement, manualPosition);
        // The slew's time constant is about 8200 samples, so the tap glides even when a restart
        // makes the target jump.
        mPosition += (target - mPosition) * kSlew;

        // Position 0.501 gives 397.744: whole is 397 and fraction 0.744, blending the samples 397
        // and 398 back.
        const float d = 744.0f * mPosition + 25.0f;
        const auto whole = static_cast<std::uint32_t>(d);
        const float fraction = d - static_cast<float>(whole);
        float r = 0.0f;
        // The older of the two samples lies whole + 1 back, so that many must have been written;
        // before that, the line's leftover contents would be heard.
        if (mFilled || mWriteCounter >= whole + 1u) {
            const float a = line[(mWriteCounter - whole) & kLineMask];
            const float b = line[(mWriteCounter - whole - 1u) & kLineMask];
            r = (a + fraction * (b - a)) * kTapGain;
        }

        // The unlimited result is what feeds back here; limiting it first would disturb the DC
        // blocker's recursion.
        const float e = r - mPreviousTap + kDcBlockerPole * mDcBlockedTap;
        mPreviousTap = r;
        mDcBlockedTap = e;
        // Small signals leave almost doubled, 0.5 gives 0.75, and from 1 upwards the result stays
        // at 1, which bounds the feedback.
        const float t = e < -1.0f ? -1.0f : (e > 1.0f ? 1.0f : (2.0f - (e < 0.0f ? -e : e)) * e);

        float u = resonanceGain * t + (inLeft + inRight) * 0.5f;
        u = u < -kInputLimit ? -kInputLimit : (u > kInputLimit ? kInputLimit : u);

        const Float4 older = Float4::Load(mFilter) * taps;
        const float y = 0.11292934f * u + older.GetLane(0) + older.GetLane(1) + older.GetLane(2) + older.GetLane(3);
        // The history shifts before the new pair is stored; the other order would lose the
        // previous frame's values.
        mFilter[2] = mFilter[0];
        mFilter[3] = mFilter[1];
        mFilter[0] = u;
        mFilter[1] = y;

        mDelayMemory[mWriteCounter & kLineMask] = y;
        ++mWriteCounter;
        // The flag latches because the counter returns to 0 after 2^32 samples, when the
        // comparison alone would silence the tap.
        if (mWriteCounter > kLineMask)
            mFilled = true;

        smoothedWetGain += (wetGain - smoothedWetGain) * kSmoothing;
        smoothedDryGain += (dryGain - smoothedDryGain) * kSmoothing;
        const float wet = t * static_cast<float>(smoothedWetGain);
        const auto dry = static_cast<float>(smoothedDryGain);
        output[2 * frame] = wet + inLeft * dry;
        output[2 * frame + 1] = wet + inRight * dry;
    }
}

void VintageFlangerEffectDsp::Reset(EffectSlotFader& fader)
{
    const VintageFlangerAudioRateParams& params = GetParams(fader);
    // Adopting the count keeps the next Process from restarting again for a firing already
    // covered. The phase must be set before the position derived from it, which would otherwise
    // glide slowly to its target.
    mSeenResetCount = params.resetCount;
    mPhase = params.resetPhase;
    mPosition = SweepTarget(mPhase, params.depthComplement, params.manualPosition);
    mDelayMemory = reinterpret_cast<float*>(fader.GetDelayMemory());
}

} // namespace Quorvane
