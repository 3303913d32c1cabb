/*
 * Turns a block of stereo input into a dry and wet mix of four modulated delay bands, advanced
 * together as vector lanes. Process copies the object's state into locals, runs the frames and
 * writes the state back, so a new state needs both steps. In each frame the crossover feeds the
 * ring write, the write precedes the tap, and the tap drives both the output and the damping,
 * whose result waits one frame before feeding back. Reset attaches the rings to the slot's delay
 * memory and so has to run before the first Process.
 */
#include "Modules/Effects/MultibandModDelay/MultibandModDelayEffectDsp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"
#include "SubRate/Fx/EffectSlotLfoContext.h"

namespace Quorvane {

namespace {

// Each frame closes 1/256 of the remaining gap: a gain going from 0 to 1 reaches 0.0039 after one
// frame and about 0.63 after 256.
constexpr double kGainSmoothing = 1.0 / 256.0;
// 2^-31 brings the phase, read as a signed integer, into -1..1, so its magnitude is the triangle:
// 0x40000000 and 0xC0000000 both give 0.5.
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

// The bands' double-precision states, two bands to a vector (the same IEEE
// operations lane by lane as one band at a time).
typedef double Double2 __attribute__((vector_size(16)));
typedef float Float2 __attribute__((vector_size(8)));

struct BandDoubles {
    Double2 low;
    Double2 high;

    static BandDoubles Load(const double* source)
    {
        BandDoubles value;
        std::memcpy(&value.low, source, sizeof value.low);
        std::memcpy(&value.high, source + 2, sizeof value.high);
        return value;
    }
    static BandDoubles Of(const float* source)
    {
        return {Double2{source[0], source[1]}, Double2{source[2], source[3]}};
    }
    void Store(double* destination) const
    {
        std::memcpy(destination, &low, sizeof low);
        std::memcpy(destination + 2, &high, sizeof high);
    }
    // state + c × (target − state).
    void Follow(const BandDoubles& target, double c)
    {
        low = low + (target.low - low) * c;
        high = high + (target.high - high) * c;
    }
    // state + c × (target − state), c in single precision as the delay
    // smoothing takes it.
    void FollowDelay(const BandDoubles& target, float c)
    {
        const double coefficient = c;
        low = low + coefficient * (target.low - low);
        high = high + coefficient * (target.high - high);
    }
    Float4 ToFloat4() const
    {
        // The states stay in double and are narrowed only for use: in float, a small coefficient's
        // steps would round away before the target was reached.
        const Float2 a = __builtin_convertvector(low, Float2);
        const Float2 b = __builtin_convertvector(high, Float2);
        return Float4(a[0], a[1], b[0], b[1]);
    }
};

} // namespace

// Both buffers hold interleaved left and right samples, two floats for each of the fader's kFrames
// frames.
void MultibandModDelayEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const MultibandModDelayAudioRateParams& params = GetParams(fader);

    // The crossover's five stages from the three splits' a, b and c.
    const float a1 = params.crossover[0][0], b1 = params.crossover[0][1], c1 = params.crossover[0][2];
    const float a2 = params.crossover[1][0], b2 = params.crossover[1][1], c2 = params.crossover[1][2];
    const float a3 = params.crossover[2][0], b3 = params.crossover[2][1], c3 = params.crossover[2][2];
    // Lane 0 is the low-pass and lane 1 the high-pass at split 2-3. As a + b = 1 and a - b = c,
    // the two add up to the input exactly. Lanes 2 and 3 stay at 0.
    const Stage stage1{Float4(a2, b2, 0.0f, 0.0f), Float4(a2, -b2, 0.0f, 0.0f), Float4(-c2, -c2, 0.0f, 0.0f)};
    // The same filters again, the high-pass negated: with low + high = 1, low² - high² equals low
    // - high, an all-pass. Without the sign change the squared halves would cancel at the split
    // frequency.
    const Stage stage2{Float4(a2, -b2, 0.0f, 0.0f), Float4(a2, b2, 0.0f, 0.0f), Float4(-c2, -c2, 0.0f, 0.0f)};
    // Each half gets the all-pass of the split it does not go through, the low half that of 3-4
    // and the high half that of 1-2. Without it the halves would differ in phase and no longer sum
    // flat.
    const Stage stage3{Float4(c3, c1, 0.0f, 0.0f), Float4(1.0f, 1.0f, 0.0f, 0.0f), Float4(-c3, -c1, 0.0f, 0.0f)};
    // Lanes 0 and 1 cut the low half at 1-2 into bands 1 and 2, lanes 2 and 3 the high half at 3-4
    // into bands 3 and 4. Stage 5 repeats the cut with the high-passes negated, as stage 2 does.
    const Stage stage4{Float4(a1, b1, a3, b3), Float4(a1, -b1, a3, -b3), Float4(-c1, -c1, -c3, -c3)};
    const Stage stage5{Float4(a1, -b1, a3, -b3), Float4(a1, b1, a3, b3), Float4(-c1, -c1, -c3, -c3)};

    // The band LFOs: a band synced to a common effect LFO takes its phase
    // (plus the offset) and increment at the block start.
    const EffectLfoAudioContext lfoContext = GetEffectLfoAudioContext(fader);
    std::uint32_t increments[kBands];
    for (int band = 0; band < kBands; ++band) {
        const LfoClockState clock = GetCommonFxLfoSyncState(mPhase[band], lfoContext, params.lfoClock[band]);
        // This has to precede the loading of the phase lanes below. The frame loop then just adds
        // the increment, and the 32-bit overflow is the wrap from one cycle to the next.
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

    // The bands side by side in the lanes: smoothers, LFO phases, the rings'
    // counters and wrapped flags, the input choice and the clamp.
    BandDoubles feedbackState = BandDoubles::Load(mFeedback);
    BandDoubles delayState = BandDoubles::Load(mDelay);
    BandDoubles depthState = BandDoubles::Load(mDepth);
    BandDoubles leftState = BandDoubles::Load(mLeftGain);
    BandDoubles rightState = BandDoubles::Load(mRightGain);
    const BandDoubles feedbackTarget = BandDoubles::Of(params.feedback);
    const BandDoubles delayTarget = BandDoubles::Of(params.delay);
    const BandDoubles depthTarget = BandDoubles::Of(params.depth);
    const BandDoubles leftTarget = BandDoubles::Of(params.leftGain);
    const BandDoubles rightTarget = BandDoubles::Of(params.rightGain);
    Int4 phase = Int4::Load(mPhase);
    const Int4 increment = Int4::Load(increments);
    std::uint32_t counters[kBands];
    std::int32_t wrappedLanes[kBands];
    float* samples[kBands];
    int sourceOf[kBands];
    std::int32_t directLanes[kBands];
    for (int band = 0; band < kBands; ++band) {
        counters[band] = mRings[band].writeCounter;
        wrappedLanes[band] = mRings[band].wrapped ? -1 : 0;
        samples[band] = mRings[band].samples;
        // The mask holds the index within 0..3, because it picks from a four-entry array in every
        // frame.
        sourceOf[band] = params.feedbackSource[band] & 3;
        // Select works on lane masks: all bits set takes the unsplit input, 0 takes the
        // crossover's band.
        directLanes[band] = params.inputSource[band] != 0 ? -1 : 0;
    }
    Int4 counter = Int4::Load(counters);
    Int4 wrapped = Int4::Load(wrappedLanes);
    const Float4 direct = Int4::Load(directLanes).AsFloat4();
    const Int4 ringMask(static_cast<std::int32_t>(DelayRing<kRingWords>::kMask));
    const Int4 oneFrame(1);
    const Float4 inputHigh(kInputLimit);
    const Float4 inputLow(-kInputLimit);
    const Float4 zero(0.0f);
    const Float4 longest(4194304.0f);
    const Float4 phaseScale(kPhaseScale);

    double inputGainState = mInputGain;
    double wetState = smoothedWetGain;
    double dryState = smoothedDryGain;
    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float inLeft = input[2 * frame];
        const float inRight = input[2 * frame + 1];

        inputGainState += (inputGain - inputGainState) * kGainSmoothing;
        // Half the sum makes the mono mean: 0.5 and 0.25 at unity gain give 0.375.
        const float x = (inLeft + inRight) * static_cast<float>(inputGainState) * 0.5f;

        // The crossover.
        const Float4 u(x);
        const Float4 y1 = stage1.Run(u, previousInput, out1);
        const Float4 y2 = stage2.Run(y1, out1, out2);
        const Float4 y3 = stage3.Run(y2, out2, out3);
        const Float4 u4(y3.GetLane(0), y3.GetLane(0), y3.GetLane(1), y3.GetLane(1));
        const Float4 y4 = stage4.Run(u4, previousInput4, out4);
        const Float4 y5 = stage5.Run(y4, out4, out5);
        // The states move on only after all five stages have run, since a stage's previous output
        // is also the next stage's previous input. Stage 4 keeps its own previous input because
        // its lanes are a rearranged copy of stage 3's.
        previousInput = u;
        out1 = y1;
        out2 = y2;
        out3 = y3;
        previousInput4 = u4;
        out4 = y4;
        out5 = y5;

        feedbackState.Follow(feedbackTarget, kGainSmoothing);
        delayState.FollowDelay(delayTarget, smoothing);
        depthState.FollowDelay(depthTarget, smoothing);
        float sources[kBands];
        bandOutput.Store(sources);
        // Gathers for each lane the previous frame's output of the band it names; sources {1, 0,
        // 2, 3} cross-feed bands 1 and 2. All lanes read the same old values, so the order of the
        // bands has no effect.
        const Float4 feedback(sources[sourceOf[0]], sources[sourceOf[1]], sources[sourceOf[2]], sources[sourceOf[3]]);
        phase = phase + increment;

        // Each band's input, clamped (NaN passes, as std::clamp lets it).
        const Float4 bandInput = Select(direct, Float4(x), y5);
        const Float4 sum = bandInput + feedbackState.ToFloat4() * feedback;
        const Float4 in = Select(CompareLess(sum, inputLow), inputLow,
                                 Select(CompareLess(inputHigh, sum), inputHigh, sum));
        float inLanes[kBands];
        in.Store(inLanes);
        // The input is written before the tap is read, so a length of 0 returns this frame's own
        // input.
        std::uint32_t at[kBands];
        counter.Store(at);
        for (int band = 0; band < kBands; ++band)
            samples[band][at[band] & DelayRing<kRingWords>::kMask] = inLanes[band];

        // The triangle: 0 at phase 0, 1 at half a cycle; it only lengthens
        // the delay. The tap as DelayRing::Read takes it: a length that is
        // not above 0 (NaN too) reads at 0, the longest at 2^22; a tap
        // before the first written frame reads 0.
        const Float4 triangle = Abs(phase.ToFloat()) * phaseScale;
        const Float4 length = delayState.ToFloat4() + depthState.ToFloat4() * triangle;
        const Float4 clamped =
            Select(CompareGreater(length, zero), Select(CompareLess(length, longest), length, longest), zero);
        const Int4 whole = Int4::Truncate(clamped);
        const Float4 fraction = clamped - whole.ToFloat();
        // Interpolation needs the older neighbour too, so a tap counts as written only from
        // counter >= whole + 1. At counter 100, whole 99 reads entries 1 and 0, while whole 100
        // gives 0.
        const Int4 unwritten = AndNot(wrapped, CompareLessUnsigned(counter, whole + oneFrame));
        std::uint32_t newerAt[kBands];
        std::uint32_t olderAt[kBands];
        ((counter - whole) & ringMask).Store(newerAt);
        ((counter - whole - oneFrame) & ringMask).Store(olderAt);
        const Float4 newer(samples[0][newerAt[0]], samples[1][newerAt[1]], samples[2][newerAt[2]],
                           samples[3][newerAt[3]]);
        const Float4 older(samples[0][olderAt[0]], samples[1][olderAt[1]], samples[2][olderAt[2]],
                           samples[3][olderAt[3]]);
        // The fraction leans towards the older sample: a length of 10.25 takes three quarters of
        // the sample 10 frames back and one quarter of the one 11 back.
        const Float4 value = Select(unwritten.AsFloat4(), zero, newer + fraction * (older - newer));
        counter = counter + oneFrame;
        // Once set, the flag stays set through the OR. The counter itself overflows to 0 after
        // 2^32 frames, and without the flag the full ring would then count as unwritten again.
        wrapped = wrapped | CompareGreaterUnsigned(counter, ringMask);

        // The damping pair per lane: its output is the next frame's
        // feedback source.
        const Float4 d = (value - dampingLow) * highDamping;
        const Float4 halfD = d * half;
        bandOutput = halfD - (halfD + bandOutput) * lowDamping;
        dampingLow = dampingLow + d;

        leftState.Follow(leftTarget, kGainSmoothing);
        rightState.Follow(rightTarget, kGainSmoothing);
        float lefts[kBands];
        float rights[kBands];
        (leftState.ToFloat4() * value).Store(lefts);
        (rightState.ToFloat4() * value).Store(rights);
        float leftSum = 0.0f;
        float rightSum = 0.0f;
        for (int band = 0; band < kBands; ++band) {
            leftSum += lefts[band];
            rightSum += rights[band];
        }

        wetState += (wetGain - wetState) * kGainSmoothing;
        dryState += (dryGain - dryState) * kGainSmoothing;
        const auto wet = static_cast<float>(wetState);
        const auto dry = static_cast<float>(dryState);
        // The dry part uses the stereo input before trim and mono sum. Both input samples were
        // read at the top of the frame, so input and output may be the same buffer.
        output[2 * frame] = inLeft * dry + leftSum * wet;
        output[2 * frame + 1] = inRight * dry + rightSum * wet;
    }
    mInputGain = inputGainState;
    smoothedWetGain = wetState;
    smoothedDryGain = dryState;

    feedbackState.Store(mFeedback);
    delayState.Store(mDelay);
    depthState.Store(mDepth);
    leftState.Store(mLeftGain);
    rightState.Store(mRightGain);
    phase.Store(mPhase);
    counter.Store(counters);
    wrapped.Store(wrappedLanes);
    for (int band = 0; band < kBands; ++band) {
        mRings[band].writeCounter = counters[band];
        mRings[band].wrapped = wrappedLanes[band] != 0;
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

// The smoothers jump to the block's values, so the first frames do not glide from old settings;
// the block must therefore be computed beforehand. The wet and dry smoothers are not set here.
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
        // Each band owns a separate slice of the slot's memory: band index 2 starts at word
        // 131072, and the four together take 262144 words.
        mRings[band].Attach(memory + band * kRingWords);
    }
}

} // namespace Quorvane
