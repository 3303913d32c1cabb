/*
 * Plays the input backwards through two alternating read heads, then damps the result and echoes
 * it. Each frame records into the reverse ring, advances the heads' counters and windows, mixes
 * the heads by a cross-fade and writes the damped mix into the forward ring for three taps.
 * Feedback takes one of two routes, using values kept from the previous frame. Reset must attach
 * the rings before Process uses them.
 */
#include "Modules/Effects/ReverseDelay/ReverseDelayEffectDsp.h"

#include "Modules/Effects/DelayLine/DelayTimeSmoothing.h"

namespace Quorvane {

namespace {

constexpr std::int32_t kAllOnes = -1;

// The negated test sends NaN to 0 together with zero and negative lengths. 2147483520 is the
// largest float below 2^31, so the cast cannot overflow; 43200.7 becomes 43200.
std::int32_t TruncateLength(float length)
{
    if (!(length > 0.0f))
        return 0;
    return length < 2147483520.0f ? static_cast<std::int32_t>(length) : 2147483520;
}

} // namespace

// Gains and delays jump to their targets, so a start does not glide from old values. Zero masks
// force both counters to 0 on the first frame, and the cleared trigger state makes a trigger that
// is already high count as a rising edge.
void ReverseDelayEffectDsp::Reset(EffectSlotFader& fader)
{
    const ReverseDelayAudioRateParams& params = GetParams(fader);
    mInputGain = params.inputGain;
    mFeedback = params.feedback;
    mDampingState = 0.0f;
    mReverse.Attach(fader.GetDelayMemory());
    // The forward ring follows the reverse one directly. Together they take 0x20000 + 0x10000 =
    // 0x30000 words, the amount the algorithm's registration names, so the sizes must change
    // together.
    mForward.Attach(fader.GetDelayMemory() + kReverseRingSize);
    mDelayL = params.delayL;
    mDelayR = params.delayR;
    mDelayForward = params.forwardFeedbackDelay;
    mHeadACounter = 0;
    mHeadAInWindow = 0;
    mHeadBMask = 0;
    mHeadBCounter = 0;
    mHeadBInWindow = 0;
    mHeadAMask = 0;
    mPreviousTrigger = false;
    mCrossfade = 0.0f;
}

void ReverseDelayEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const ReverseDelayAudioRateParams& params = GetParams(fader);
    const double wetTarget = params.wetGain;
    const double dryTarget = params.dryGain;
    const std::int32_t g = TruncateLength(params.reverseLength);
    const bool trigger = params.syncTrigger;
    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float left = input[2 * frame];
        const float right = input[2 * frame + 1];

        mInputGain += (static_cast<double>(params.inputGain) - mInputGain) / 256.0;
        mFeedback += (static_cast<double>(params.feedback) - mFeedback) / 256.0;
        const float feedback = static_cast<float>(mFeedback);

        float recorded = static_cast<float>(mInputGain) * (left + right);
        if (params.feedbackIntoReversal)
            recorded += feedback * mLastDamped;
        mReverse.Write(recorded);

        // Offsets from the counters of the previous frame; a rising edge of
        // the trigger restarts both heads.
        std::uint32_t offsetA;
        std::uint32_t offsetB;
        std::int32_t continuedA;
        std::int32_t continuedB;
        // The trigger is constant within a block, so an edge can only fall on its first frame. The
        // values are those of a counter at 1: offset 2 now, counter 2 next.
        if (trigger && !mPreviousTrigger) {
            offsetA = 2;
            offsetB = 2;
            continuedA = 2;
            continuedB = 2;
        } else {
            // The write position gains one sample per frame, so the offset must grow by two for a
            // head to move back by one: counter 5 reads 10 behind, counter 6 reads 12 behind a
            // position one further on.
            offsetA = 2u * static_cast<std::uint32_t>(mHeadACounter);
            offsetB = 2u * static_cast<std::uint32_t>(mHeadBCounter);
            continuedA = mHeadACounter + 1;
            continuedB = mHeadBCounter + 1;
        }
        mPreviousTrigger = trigger;

        // Each head restarts the frame after the other leaves its window.
        const std::int32_t headAWasInWindow = mHeadAInWindow;
        const std::int32_t headBWasInWindow = mHeadBInWindow;
        std::int32_t nextHeadBMask;
        // The mask from the previous frame is either all ones, which keeps the count, or 0, which
        // restarts it.
        mHeadACounter = continuedA & mHeadAMask;
        const bool headAInside = mHeadACounter < g;
        if (headAInside) {
            // Head A's weight moves 1% of the remaining way per frame, about 63% after 100 frames.
            // Head B gets the rest.
            mCrossfade = mCrossfade + (1.0f - mCrossfade) * 0.01f;
            mHeadAInWindow = -1;
            nextHeadBMask = kAllOnes;
        } else {
            mCrossfade = mCrossfade * 0.99f;
            nextHeadBMask = headAWasInWindow != 0 ? 0 : kAllOnes;
            mHeadAInWindow = 0;
        }
        std::int32_t nextHeadAMask;
        mHeadBCounter = continuedB & mHeadBMask;
        if (mHeadBCounter < g) {
            mHeadBInWindow = -1;
            nextHeadAMask = kAllOnes;
        } else {
            mHeadBInWindow = 0;
            // Breaks the tie when both heads leave together, as after a start: only B restarts.
            // With a length of 3, both reach 3 on the fourth frame, B returns to 0 on the next,
            // and A returns to 0 four frames later.
            const bool headAStayed = headAInside || headAWasInWindow == 0;
            nextHeadAMask = headBWasInWindow != 0 && headAStayed ? 0 : kAllOnes;
        }
        mHeadAMask = nextHeadAMask;
        mHeadBMask = nextHeadBMask;

        const float headA = mReverse.ReadWhole(offsetA);
        const float headB = mReverse.ReadWhole(offsetB);
        float x = headA * mCrossfade + headB * (1.0f - mCrossfade);
        if (!params.feedbackIntoReversal)
            x += feedback * mLastForwardTap;

        // One-pole low-pass: damping 0 passes x unchanged, and 0.25 with a state of 1 and x at 0
        // gives 0.25.
        const float y = x + params.damping * (mDampingState - x);
        mDampingState = y;
        mForward.Write(y);

        DelayTimeSmoothing::Follow(mDelayL, params.delayL, params.smoothing);
        DelayTimeSmoothing::Follow(mDelayR, params.delayR, params.smoothing);
        DelayTimeSmoothing::Follow(mDelayForward, params.forwardFeedbackDelay, params.smoothing);
        const float tapL = mForward.Read(static_cast<float>(mDelayL));
        const float tapR = mForward.Read(static_cast<float>(mDelayR));
        const float tapForward = mForward.Read(static_cast<float>(mDelayForward));

        // Stored after both feedback routes have been read, so feedback is one frame late.
        mLastDamped = y;
        mLastForwardTap = tapForward;
        mReverse.Advance();
        mForward.Advance();

        const float reversed = y * params.reverseLevel;
        const float wetLeft = reversed + tapL * params.levelL;
        const float wetRight = reversed + tapR * params.levelR;

        smoothedWetGain += (wetTarget - smoothedWetGain) / 256.0;
        smoothedDryGain += (dryTarget - smoothedDryGain) / 256.0;
        const float wet = static_cast<float>(smoothedWetGain);
        const float dry = static_cast<float>(smoothedDryGain);
        output[2 * frame] = left * dry + wetLeft * wet;
        output[2 * frame + 1] = right * dry + wetRight * wet;
    }
}

} // namespace Quorvane
