#include "Modules/Effects/Compressor/CompressorEffectDsp.h"

#include <algorithm>
#include <cmath>

#include "Engine/Context/VectorMath.h"
#include "Parameter/Catalogue/SilentAudioBlock.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/MixerRouteCode.h"
#include "SubRate/Mixer/MixerRouteLookup.h"

namespace Quorvane {

namespace {

constexpr float kPeakHoldFall = 0.999725f;
// 20 / ln 10: a natural logarithm of an amplitude to decibels.
constexpr float kDecibelsPerNeper = 8.685889f;
// -log2(10) / 20: decibels of reduction to a binary exponent.
constexpr float kReductionToExponent = -0.1660964f;
// The gain smoother keeps 0.974 of its gap to the gain per step at four
// times the rate; the gain holds over a frame, so step p of the frame is
// gain + 0.974^p × the frame's first gap (all four steps at once, instead of
// four dependent ones; the double-precision states differ from the stepwise
// ones in their last bits only, far below the single-precision gains used).
constexpr double kGainSmoothing = 0.974;
constexpr double kGainSmoothingPowers[4] = {kGainSmoothing, kGainSmoothing * kGainSmoothing,
                                            kGainSmoothing * kGainSmoothing * kGainSmoothing,
                                            kGainSmoothing * kGainSmoothing * kGainSmoothing * kGainSmoothing};

// (1 - gain) x 2^31 as a saturating signed 32-bit number (toward zero),
// shifted right by 16.
std::int16_t ReductionWord(float gain)
{
    const float scaled = (1.0f - gain) * 2147483648.0f;
    std::int32_t word;
    if (!(scaled == scaled))
        word = 0;
    else if (scaled >= 2147483648.0f)
        word = 2147483647;
    else if (scaled <= -2147483648.0f)
        word = -2147483647 - 1;
    else
        word = static_cast<std::int32_t>(scaled);
    return static_cast<std::int16_t>(word >> 16);
}

// The side chain's block for its route; with no bus buffers only the
// effect's own input exists.
const float* SideChainBlock(const CompressorAudioRateParams& params, int soundingIndex, const float* input)
{
    if (params.buses != nullptr)
        return LookUpMixerRoute(*params.buses, params.sideChainRoute, soundingIndex, input);
    const MixerRouteCode route{params.sideChainRoute & MixerRouteCode::kMask};
    return route.GetKind() == MixerRouteCode::kOff ? input : kSilentAudioBlock;
}

} // namespace

const float CompressorEffectDsp::kOversamplingTaps[16] = {
    -0.00259865425f, -0.0108374441f, -0.0248310361f, -0.0215391722f, 0.0409345888f,  0.181153268f,
    0.357659221f,    0.482349813f,   0.482349813f,   0.357659221f,   0.181153268f,   0.0409345888f,
    -0.0215391722f,  -0.0248310361f, -0.0108374441f, -0.00259865425f};

void CompressorEffectDsp::Reset(EffectSlotFader& fader)
{
    float* memory = reinterpret_cast<float*>(fader.GetDelayMemory());
    sideChainRing = memory;
    audioRing = memory + 2 * kRingFrames;
    const CompressorAudioRateParams& params = GetParams(fader);
    inputSmoother = static_cast<double>(params.inputGain * params.makeUpGain);
}

void CompressorEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    constexpr int kFrames = EffectSlotFader::kFrames;
    // The four frames a pass of the gain stage's filters handles at once.
    constexpr int kGroup = 4;
    // The gain stage's filters look three frames back: each channel's frame
    // arrays below start with those three frames of history.
    constexpr int kHistory = 3;

    const CompressorAudioRateParams& params = GetParams(fader);
    const float* side = SideChainBlock(params, fader.GetSoundingIndex(), input);
    const float* h = kOversamplingTaps;

    const float levelScale = (params.detectionMode == 0 ? 0.5f : 1.0f) * kDecibelsPerNeper;
    const bool peakMode = params.detectionMode != 0;
    const float kneeWidth = params.kneeWidth;
    const float kneeLow = params.threshold - kneeWidth / 2.0f;
    const float kneeHigh = params.threshold + kneeWidth / 2.0f;
    const float s = 1.0f - params.slope;
    const float q = kneeWidth > 0.0f ? s / 2.0f / kneeWidth : 0.0f;
    const double pathGain = static_cast<double>(params.inputGain * params.makeUpGain);
    const double wetTarget = static_cast<double>(params.wetGain);
    const double dryTarget = static_cast<double>(params.dryGain);
    const SecondOrderCoefficients& f = params.sideFilter;
    const std::array<float, 4> m = params.envelopeMatrix;
    const float sideChainGain = params.sideChainGain;
    const double attack = params.attackCoefficient;
    const double release = params.releaseCoefficient;
    float blockMax[2] = {0.0f, 0.0f};

    // Per frame (left, right): the detector signal and the gain of the gain
    // computer.
    alignas(16) float detected[2 * kFrames];
    alignas(16) float envelopes[2 * kFrames];
    alignas(16) float gains[2 * kFrames];
    // Per channel: the look-ahead delayed audio, and per phase of the four
    // times rate the smoothed gain and the gained interpolator output.
    alignas(16) float delayed[2][kHistory + kFrames];
    alignas(16) float phaseGain[2][4][kFrames];
    alignas(16) float upsampled[2][4][kHistory + kFrames];
    alignas(16) float compressed[2][kFrames];
    alignas(16) float wetGains[kFrames];
    for (int c = 0; c < 2; ++c) {
        for (int back = 1; back <= kHistory; ++back) {
            delayed[c][kHistory - back] = interpolatorHistory[back - 1][c];
            for (int p = 0; p < 4; ++p)
                upsampled[c][p][kHistory - back] = decimatorHistory[back - 1][p][c];
        }
    }

    // 1. - 6. Side-chain ring, filter, detector, peak hold and envelope; the
    // recursions run frame by frame, their states in locals.
    float x1[2] = {filterHistory1[0], filterHistory1[1]};
    float y1[2] = {filterHistory1[2], filterHistory1[3]};
    float x2[2] = {filterHistory2[0], filterHistory2[1]};
    float y2[2] = {filterHistory2[2], filterHistory2[3]};
    float hold[2] = {peakHold[0], peakHold[1]};
    double follower[2] = {envelope[0], envelope[1]};
    for (int frame = 0; frame < kFrames; ++frame) {
        const std::uint32_t at = sideChainWriteCount & kRingMask;
        sideChainRing[at] = side[2 * frame] * sideChainGain;
        sideChainRing[kRingFrames + at] = side[2 * frame + 1] * sideChainGain;
        float x[2] = {0.0f, 0.0f};
        if (sideChainFilled || sideChainWriteCount >= params.sideChainDelay) {
            const std::uint32_t from = (sideChainWriteCount - params.sideChainDelay) & kRingMask;
            x[0] = sideChainRing[from];
            x[1] = sideChainRing[kRingFrames + from];
        }
        if (++sideChainWriteCount >= kRingFrames)
            sideChainFilled = true;

        float y[2];
        for (int c = 0; c < 2; ++c) {
            y[c] = f.b0 * x[c] + f.b1 * x1[c] + f.b2 * x2[c] + f.a1 * y1[c] + f.a2 * y2[c];
            x2[c] = x1[c];
            y2[c] = y1[c];
            x1[c] = x[c];
            y1[c] = y[c];
        }

        const float d[2] = {m[0] * y[0] + m[1] * y[1], m[2] * y[0] + m[3] * y[1]};
        for (int c = 0; c < 2; ++c) {
            hold[c] = std::max(std::fabs(d[c]), kPeakHoldFall * hold[c]);
            const float detector = peakMode ? hold[c] : d[c] * d[c];
            const double k = detector >= static_cast<float>(follower[c]) ? attack : release;
            follower[c] += k * (static_cast<double>(detector) - follower[c]);
            envelopes[2 * frame + c] = static_cast<float>(follower[c]);
            detected[2 * frame + c] = d[c];
        }
    }
    for (int c = 0; c < 2; ++c) {
        filterHistory1[c] = x1[c];
        filterHistory1[2 + c] = y1[c];
        filterHistory2[c] = x2[c];
        filterHistory2[2 + c] = y2[c];
        peakHold[c] = hold[c];
        envelope[c] = follower[c];
    }

    // 7. - 9. Level, reduction and gain, two frames per vector: every lane
    // is computed on its own, so the grouping changes no result.
    for (int frame = 0; frame < kFrames; frame += 2) {
        const Float4 level = Float4(levelScale) * VectorLog(Float4::Load(envelopes + 2 * frame));
        const Float4 above = Max(level - Float4(kneeHigh), Float4(0.0f));
        const Float4 inKnee = Min(Max(level - Float4(kneeLow), Float4(0.0f)), Float4(kneeWidth));
        const Float4 reduction = Float4(s) * above + Float4(q) * (inKnee * inKnee);
        VectorExp2(reduction * Float4(kReductionToExponent)).Store(gains + 2 * frame);
        float reductions[4];
        reduction.Store(reductions);
        for (int lane = 0; lane < 4; ++lane)
            blockMax[lane & 1] = std::max(blockMax[lane & 1], reductions[lane]);
    }

    // 10. Audio ring, and the smoothers' recursions: the input path gain,
    // the gain at four times the rate and the wet gain.
    double pathSmoother = inputSmoother;
    double gainStates[2] = {gainSmoother[0], gainSmoother[1]};
    double wetSmoother = smoothedWetGain;
    double drySmoother = smoothedDryGain;
    for (int frame = 0; frame < kFrames; ++frame) {
        pathSmoother += (pathGain - pathSmoother) / 256.0;
        const float smoothed = static_cast<float>(pathSmoother);
        const std::uint32_t at = audioWriteCount & kRingMask;
        audioRing[at] = input[2 * frame] * smoothed;
        audioRing[kRingFrames + at] = input[2 * frame + 1] * smoothed;
        float lookAhead[2] = {0.0f, 0.0f};
        if (audioFilled || audioWriteCount >= params.lookAheadDelay) {
            const std::uint32_t from = (audioWriteCount - params.lookAheadDelay) & kRingMask;
            lookAhead[0] = audioRing[from];
            lookAhead[1] = audioRing[kRingFrames + from];
        }
        if (++audioWriteCount >= kRingFrames)
            audioFilled = true;

        for (int c = 0; c < 2; ++c) {
            delayed[c][kHistory + frame] = lookAhead[c];
            const double g = gains[2 * frame + c];
            const double gap = gainStates[c] - g;
            for (int p = 0; p < 4; ++p)
                phaseGain[c][p][frame] = static_cast<float>(g + kGainSmoothingPowers[p] * gap);
            gainStates[c] = g + kGainSmoothingPowers[3] * gap;
        }
        wetSmoother += (wetTarget - wetSmoother) / 256.0;
        drySmoother += (dryTarget - drySmoother) / 256.0;
        wetGains[frame] = static_cast<float>(wetSmoother);
    }
    inputSmoother = pathSmoother;
    gainSmoother[0] = gainStates[0];
    gainSmoother[1] = gainStates[1];
    smoothedWetGain = wetSmoother;
    smoothedDryGain = drySmoother;

    // 11. Gain stage at four times the rate: the polyphase interpolator, the
    // gain and the polyphase decimator, four frames per vector (the sums in
    // the order of the one-frame form).
    for (int c = 0; c < 2; ++c) {
        for (int frame = 0; frame < kFrames; frame += kGroup) {
            const float* in = delayed[c] + kHistory + frame;
            const Float4 now = Float4::Load(in);
            const Float4 back1 = Float4::Load(in - 1);
            const Float4 back2 = Float4::Load(in - 2);
            const Float4 back3 = Float4::Load(in - 3);
            for (int p = 0; p < 4; ++p) {
                const Float4 u = Float4(h[p]) * now + Float4(h[4 + p]) * back1 + Float4(h[8 + p]) * back2 +
                                 Float4(h[12 + p]) * back3;
                (u * Float4::Load(phaseGain[c][p] + frame)).Store(upsampled[c][p] + kHistory + frame);
            }
            Float4 sum(0.0f);
            for (int p = 0; p < 4; ++p)
                sum += Float4(h[12 + p]) * Float4::Load(upsampled[c][p] + kHistory + frame);
            for (int j = 1; j < 4; ++j) {
                for (int p = 0; p < 4; ++p)
                    sum += Float4(h[4 * (3 - j) + p]) * Float4::Load(upsampled[c][p] + kHistory + frame - j);
            }
            sum.Store(compressed[c] + frame);
        }
    }
    for (int c = 0; c < 2; ++c) {
        for (int back = 1; back <= kHistory; ++back) {
            interpolatorHistory[back - 1][c] = delayed[c][kHistory + kFrames - back];
            for (int p = 0; p < 4; ++p)
                decimatorHistory[back - 1][p][c] = upsampled[c][p][kHistory + kFrames - back];
        }
    }

    // 12., 13. Source and wet mix.
    for (int frame = 0; frame < kFrames; ++frame) {
        const float inL = input[2 * frame];
        const float inR = input[2 * frame + 1];
        const float sourceL = params.sideChainMonitor ? detected[2 * frame] : compressed[0][frame];
        const float sourceR = params.sideChainMonitor ? detected[2 * frame + 1] : compressed[1][frame];
        const float wet = wetGains[frame];
        output[2 * frame] = inL + wet * (sourceL - inL);
        output[2 * frame + 1] = inR + wet * (sourceR - inR);
    }

    // Meter readings and hand-shake.
    lastBlockReduction[0] = blockMax[0];
    lastBlockReduction[1] = blockMax[1];
    float lanes[4] = {blockMax[0], blockMax[1], 0.0f, 0.0f};
    float minimumGain[4];
    VectorExp2(Float4::Load(lanes) * Float4(kReductionToExponent)).Store(minimumGain);
    for (int c = 0; c < 2; ++c) {
        std::int16_t& sequence = meterReport[2 * c];
        std::int16_t& held = meterReport[2 * c + 1];
        const std::int16_t reading = ReductionWord(minimumGain[c]);
        if (params.meterAcknowledgements[c] == sequence)
            held = 0;
        if (reading > held) {
            sequence = static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence) + 1u);
            held = reading;
        }
    }
}

} // namespace Quorvane
