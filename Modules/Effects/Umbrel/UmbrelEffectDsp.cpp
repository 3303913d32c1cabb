/*
 * Renders the reverb block by block. The mono sum of the input passes two equalisers, a low-pass,
 * a pre-delay and four all-pass diffusers, then enters a tank of two branches that feed each
 * other; taps on the tank's lines form the stereo output. Coefficients come from the fader's
 * UmbrelAudioRateParams and hold for a whole block, while the gains and the modulation depth glide
 * frame by frame. Filter states and line positions live in members and carry over between blocks.
 * Reset must run before Process, because it gives the lines their memory.
 */
#include "Modules/Effects/Umbrel/UmbrelEffectDsp.h"

#include <cmath>

#include "Engine/Context/Float4.h"

namespace Quorvane {

namespace {

// Share of the remaining distance covered per frame: about 63 % of a change is done after 256
// frames, 5.3 ms at 48 kHz.
constexpr double kGainSmoothing = 1.0 / 256.0;
// Slower, about 85 ms, because the depth moves the tank's read positions and a quick move would be
// heard as a pitch bend.
constexpr double kDepthSmoothing = 1.0 / 4096.0;
// Maps a signed 32-bit phase to -1..1.
constexpr float kPhaseScale = 1.0f / 2147483648.0f;

// The input diffusers' lengths, first to fourth stage.
constexpr std::uint32_t kDiffuserLengths[4] = {447, 611, 173, 229};

// The tank's fixed lengths before the size scales them.
enum Tap : int {
    // Entries ending in Read carry the signal on within a branch or to the other one; the rest are
    // output taps, each noted with its channel and sign.
    kLeftDelay1Right1,   // 569: yR +
    kLeftDelay1Right2,   // 5850: yR +
    kLeftDelay1Left,     // 3210: yL −
    kLeftDelay1Read,     // 7199
    kLeftAllpass2Read,   // 2904
    kLeftAllpass2Right,  // 1981: yR −
    kLeftAllpass2Left,   // 302: yL −
    kLeftDelay2Right,    // 4311: yR +
    kLeftDelay2Left,     // 1719: yL −
    kLeftDelay2Read,     // 5999
    kRightDelay1Left1,   // 429: yL +
    kRightDelay1Left2,   // 4797: yL +
    kRightDelay1Right,   // 3405: yR −
    kRightDelay1Read,    // 6817
    kRightAllpass2Read,  // 3999
    kRightAllpass2Left,  // 3085: yL −
    kRightAllpass2Right, // 540: yR −
    kRightDelay2Left,    // 3219: yL +
    kRightDelay2Right,   // 195: yR −
    kRightDelay2Read,    // 5087
    kTapCount
};
// Indexed by Tap, so both lists must keep the same order.
constexpr float kTapLengths[kTapCount] = {569,  5850, 3210, 7199, 2904, 1981, 302,  4311, 1719, 5999,
                                          429,  4797, 3405, 6817, 3999, 3085, 540,  3219, 195,  5087};
// Kept apart from the table because these two stay fractional after scaling, for the interpolated
// read.
constexpr float kLeftModulatedLength = 1084.0f;
constexpr float kRightModulatedLength = 1464.0f;

// The modulated all-pass's read at the fractional delay `d`, three-point
// interpolated around delay n + 1 with n = trunc(d − 0.5); 0 while the line
// has not been written that far back.
float ReadModulated(const UmbrelDelayLine<UmbrelEffectDsp::kModulatedAllpassWords>& line, float d)
{
    // The lower limit keeps the conversion to unsigned from ever seeing a negative number.
    const float clamped = d > 0.5f ? d : 0.5f;
    const auto n = static_cast<std::uint32_t>(clamped - 0.5f);
    // Tests the oldest of the three words; if that one has been written, the two newer ones have
    // been too.
    if (!line.IsValid(n + 2))
        return 0.0f;
    // tau lies within -0.5..0.5 around the middle point. For d = 100.3, n is 99 and tau 0.3, so
    // the words at delays 99, 100 and 101 get the weights -0.105, 0.91 and 0.195, which add up to
    // 1.
    const float tau = (clamped - 1.0f) - static_cast<float>(n);
    const float tau2 = tau * tau;
    const float x0 = line.Read(n);
    const float x1 = line.Read(n + 1);
    const float x2 = line.Read(n + 2);
    return x1 * (1.0f - tau2) + 0.5f * (tau2 - tau) * x0 + 0.5f * (tau2 + tau) * x2;
}

} // namespace

void UmbrelEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const UmbrelAudioRateParams& params = GetParams(fader);
    const float z = params.size;
    std::uint32_t taps[kTapCount];
    // Truncated to whole words: at size 0.05 the tap of 7199 becomes 359.
    for (int i = 0; i < kTapCount; ++i)
        taps[i] = static_cast<std::uint32_t>(z * kTapLengths[i]);
    const float leftBase = z * kLeftModulatedLength;
    const float rightBase = z * kRightModulatedLength;

    // The equalisers' feed-forward head and their delayed terms as one
    // four-lane product each: (b1, b2, a1, a2) against (x1, x2, y1, y2).
    const float eq1Head = params.preEq1[0];
    const float eq2Head = params.preEq2[0];
    const Float4 eq1Tail(params.preEq1[1], params.preEq1[2], params.preEq1[3], params.preEq1[4]);
    const Float4 eq2Tail(params.preEq2[1], params.preEq2[2], params.preEq2[3], params.preEq2[4]);
    const float rolloff = params.rolloff;
    const std::uint32_t preDelay = params.preDelay;
    const Float4 diffusion(params.inputDiffusion1, params.inputDiffusion1, params.inputDiffusion2,
                           params.inputDiffusion2);
    const float decay = params.decay;
    const float g1 = params.tankDiffusion1;
    const float g2 = params.tankDiffusion2;
    const float damping = params.damping;
    const float s0 = params.bassShelf[0];
    const float s1 = params.bassShelf[1];
    const float sa = params.bassShelf[2];
    // Unsigned, so that the phase sum wraps modulo 2^32 instead of overflowing.
    const auto increment = static_cast<std::uint32_t>(params.lfoIncrement);
    // The smoothed values use double because each step is a tiny share of the distance left; in
    // float the steps would round away before the target is reached.
    const double inputGain = params.inputGain;
    const double lfoDepth = params.lfoDepth;
    const double wetGain = params.wetGain;
    const double dryGain = params.dryGain;

    Branch& left = mBranches[0];
    Branch& right = mBranches[1];
    // Each stage needs its predecessor's output of the previous frame, so these values are loaded
    // here and stored after the loop to bridge two blocks.
    Float4 diffuserOutputs = Float4::Load(mDiffuserOutputs);

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float inLeft = input[2 * frame];
        const float inRight = input[2 * frame + 1];

        // Input and pre-equalisers.
        mSmoothedInputGain += (inputGain - mSmoothedInputGain) * kGainSmoothing;
        const float x = (inLeft + inRight) * static_cast<float>(mSmoothedInputGain);
        const Float4 tail1 = eq1Tail * Float4(mEqInput[0], mEqInput[1], mEq1Output[0], mEq1Output[1]);
        const float y1 = eq1Head * x + ((tail1.GetLane(0) + tail1.GetLane(1)) + (tail1.GetLane(2) + tail1.GetLane(3)));
        // Has to come before the shifts below: mEq1Output still holds the first equaliser's two
        // previous outputs, which are the second one's delayed inputs.
        const Float4 tail2 = eq2Tail * Float4(mEq1Output[0], mEq1Output[1], mEq2Output[0], mEq2Output[1]);
        const float y2 = eq2Head * y1 + ((tail2.GetLane(0) + tail2.GetLane(1)) + (tail2.GetLane(2) + tail2.GetLane(3)));
        mEqInput[1] = mEqInput[0];
        mEqInput[0] = x;
        mEq1Output[1] = mEq1Output[0];
        mEq1Output[0] = y1;
        mEq2Output[1] = mEq2Output[0];
        mEq2Output[0] = y2;

        // Roll-off and pre-delay.
        mRolloff += rolloff * (y2 - mRolloff);
        // Writing before reading lets a pre-delay of 0 return this very frame's sample.
        mPreDelay.Write(mRolloff);
        const float delayed = mPreDelay.Read(preDelay);
        mPreDelay.Advance();

        // The four input diffusers in one step: stage 1 takes the pre-delay's
        // output, stage k its predecessor's output of the previous frame.
        float read[4];
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t length = kDiffuserLengths[k];
            // Until a line has been written through, a read further back than the counter gives 0.
            // The flag keeps reads valid after the counter itself has wrapped.
            read[k] = mDiffuserFilled[k] || mDiffuserCounter >= length
                          ? mDiffuserLines[k * kDiffuserWords + ((mDiffuserCounter - length) & (kDiffuserWords - 1))]
                          : 0.0f;
        }
        const Float4 d = Float4::Load(read);
        // Taking the previous frame's outputs lets all four stages run in one vector step, at the
        // price of three extra frames of delay through the chain.
        const Float4 in(delayed, diffuserOutputs.GetLane(0), diffuserOutputs.GetLane(1), diffuserOutputs.GetLane(2));
        // An all-pass: the line stores input plus g times its delayed word, and the output is the
        // delayed word minus g times what was stored.
        const Float4 w = in + diffusion * d;
        float written[4];
        w.Store(written);
        const std::uint32_t position = mDiffuserCounter & (kDiffuserWords - 1);
        for (int k = 0; k < 4; ++k)
            mDiffuserLines[k * kDiffuserWords + position] = written[k];
        diffuserOutputs = d - diffusion * w;
        ++mDiffuserCounter;
        if (mDiffuserCounter >= kDiffuserWords) {
            for (bool& filled : mDiffuserFilled)
                filled = true;
        }
        const float tankInput = diffuserOutputs.GetLane(3);

        // The tank modulation: a parabolic sine per branch, the right one a
        // quarter cycle behind.
        mLfoPhase += increment;
        mSmoothedLfoDepth += (lfoDepth - mSmoothedLfoDepth) * kDepthSmoothing;
        // The parabola below peaks at a quarter, so a factor of 40 swings the read position by at
        // most 10 samples either way.
        const float depth = static_cast<float>(mSmoothedLfoDepth) * 40.0f;
        const float p0 = static_cast<float>(static_cast<std::int32_t>(mLfoPhase)) * kPhaseScale;
        const float p1 = static_cast<float>(static_cast<std::int32_t>(mLfoPhase - 0x40000000u)) * kPhaseScale;
        // At p0 = 0.5 and full depth this gives -0.5 · 0.5 · 40 = -10 samples; it is zero at p0 =
        // 0 and at ±1.
        const float m0 = (std::fabs(p0) - 1.0f) * p0 * depth;
        const float m1 = (std::fabs(p1) - 1.0f) * p1 * depth;

        // Both values are copied first because running the left branch overwrites its crossFeed.
        // Without the copies the right branch would get this frame's value and the left one the
        // previous frame's.
        const float leftCrossFeed = left.crossFeed;
        const float rightCrossFeed = right.crossFeed;
        // One frame of a branch: modulated all-pass, first delay, damping low-pass, bass shelf,
        // decay, second all-pass, second delay. The result waits in crossFeed as the other
        // branch's input for the next frame.
        const auto runBranch = [&](Branch& branch, float modulation, float base, float crossFeed, int delay1Read,
                                   int allpass2Read, int delay2Read) {
            const float y = ReadModulated(branch.modulatedAllpass, modulation + base);
            const float wm = tankInput + crossFeed + g1 * y;
            branch.modulatedAllpass.Write(wm);
            branch.delay1.Write(y - g1 * wm);
            const float v = branch.delay1.Read(taps[delay1Read]);
            // A damping of 0 passes v unchanged; higher values hold on to the old state.
            branch.damping = v + damping * (branch.damping - v);
            const float h = s0 * branch.damping + s1 * branch.shelfInput + sa * branch.shelfOutput;
            branch.shelfInput = branch.damping;
            branch.shelfOutput = h;
            // Takes the value left by the previous frame before replacing it, which puts one frame
            // of delay between the shelf and the second all-pass.
            const float e = branch.decayRegister;
            branch.decayRegister = decay * h;
            const float d2 = branch.allpass2.Read(taps[allpass2Read]);
            const float wa = e + g2 * d2;
            branch.allpass2.Write(wa);
            branch.delay2.Write(d2 - g2 * wa);
            // The decay is applied a second time here, so a signal is scaled by it twice on its
            // way through one branch.
            branch.crossFeed = decay * branch.delay2.Read(taps[delay2Read]);
        };
        runBranch(left, m0, leftBase, rightCrossFeed, kLeftDelay1Read, kLeftAllpass2Read, kLeftDelay2Read);
        runBranch(right, m1, rightBase, leftCrossFeed, kRightDelay1Read, kRightAllpass2Read, kRightDelay2Read);

        // Taps are read after both branches have written and before the counters advance, so
        // delays count from this frame's word. The added taps of each channel come from the
        // opposite branch, which widens the stereo image.
        const float yL = right.delay1.Read(taps[kRightDelay1Left1]) + right.delay1.Read(taps[kRightDelay1Left2]) -
                         left.delay1.Read(taps[kLeftDelay1Left]) - left.allpass2.Read(taps[kLeftAllpass2Left]) -
                         left.delay2.Read(taps[kLeftDelay2Left]) - right.allpass2.Read(taps[kRightAllpass2Left]) +
                         right.delay2.Read(taps[kRightDelay2Left]);
        const float yR = left.delay1.Read(taps[kLeftDelay1Right1]) + left.delay1.Read(taps[kLeftDelay1Right2]) -
                         left.allpass2.Read(taps[kLeftAllpass2Right]) + left.delay2.Read(taps[kLeftDelay2Right]) -
                         right.delay1.Read(taps[kRightDelay1Right]) - right.allpass2.Read(taps[kRightAllpass2Right]) -
                         right.delay2.Read(taps[kRightDelay2Right]);
        for (Branch* branch : {&left, &right}) {
            branch->modulatedAllpass.Advance();
            branch->delay1.Advance();
            branch->allpass2.Advance();
            branch->delay2.Advance();
        }

        smoothedWetGain += (wetGain - smoothedWetGain) * kGainSmoothing;
        smoothedDryGain += (dryGain - smoothedDryGain) * kGainSmoothing;
        const auto wet = static_cast<float>(smoothedWetGain);
        const auto dry = static_cast<float>(smoothedDryGain);
        // The dry part is the untouched stereo input; trim, equalisers and pre-delay act on the
        // wet part only.
        output[2 * frame] = inLeft * dry + kOutputGain * yL * wet;
        output[2 * frame + 1] = inRight * dry + kOutputGain * yR * wet;
    }
    diffuserOutputs.Store(mDiffuserOutputs);
}

// Deals out the delay memory in a fixed order: pre-delay, the four diffuser lines, then the four
// lines of each branch. Each step must equal the size of the line just attached, or neighbouring
// lines would overlap.
void UmbrelEffectDsp::Reset(EffectSlotFader& fader)
{
    const UmbrelAudioRateParams& params = GetParams(fader);
    std::uint32_t* memory = fader.GetDelayMemory();
    mPreDelay.Attach(memory);
    memory += kPreDelayWords;
    mDiffuserLines = reinterpret_cast<float*>(memory);
    memory += 4 * kDiffuserWords;
    for (Branch& branch : mBranches) {
        branch.modulatedAllpass.Attach(memory);
        memory += kModulatedAllpassWords;
        branch.delay1.Attach(memory);
        memory += kDelayWords;
        branch.allpass2.Attach(memory);
        memory += kAllpassWords;
        branch.delay2.Attach(memory);
        memory += kDelayWords;
    }
    // Starts both smoothers at their targets, so the first block does not glide in from an older
    // value.
    mSmoothedInputGain = params.inputGain;
    mSmoothedLfoDepth = params.lfoDepth;
}

} // namespace Quorvane
