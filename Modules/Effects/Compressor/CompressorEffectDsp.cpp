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
constexpr double kGainSmoothing = 0.974;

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
    const SecondOrderCoefficients& f = params.sideFilter;
    const std::array<float, 4>& m = params.envelopeMatrix;
    float blockMax[2] = {0.0f, 0.0f};

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float inL = input[2 * frame];
        const float inR = input[2 * frame + 1];

        // 1. Side-chain ring.
        std::uint32_t at = sideChainWriteCount & kRingMask;
        sideChainRing[at] = side[2 * frame] * params.sideChainGain;
        sideChainRing[kRingFrames + at] = side[2 * frame + 1] * params.sideChainGain;
        float x[2] = {0.0f, 0.0f};
        if (sideChainFilled || sideChainWriteCount >= params.sideChainDelay) {
            const std::uint32_t from = (sideChainWriteCount - params.sideChainDelay) & kRingMask;
            x[0] = sideChainRing[from];
            x[1] = sideChainRing[kRingFrames + from];
        }
        if (++sideChainWriteCount >= kRingFrames)
            sideChainFilled = true;

        // 2. Side-chain filter.
        float y[2];
        for (int c = 0; c < 2; ++c) {
            y[c] = f.b0 * x[c] + f.b1 * filterHistory1[c] + f.b2 * filterHistory2[c] + f.a1 * filterHistory1[2 + c] +
                   f.a2 * filterHistory2[2 + c];
            filterHistory2[c] = filterHistory1[c];
            filterHistory2[2 + c] = filterHistory1[2 + c];
            filterHistory1[c] = x[c];
            filterHistory1[2 + c] = y[c];
        }

        // 3. - 6. Detector, peak hold, envelope.
        const float d[2] = {m[0] * y[0] + m[1] * y[1], m[2] * y[0] + m[3] * y[1]};
        float envelopeLanes[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        for (int c = 0; c < 2; ++c) {
            peakHold[c] = std::max(std::fabs(d[c]), kPeakHoldFall * peakHold[c]);
            const float detector = peakMode ? peakHold[c] : d[c] * d[c];
            const double k = detector >= static_cast<float>(envelope[c]) ? params.attackCoefficient
                                                                         : params.releaseCoefficient;
            envelope[c] += k * (static_cast<double>(detector) - envelope[c]);
            envelopeLanes[c] = static_cast<float>(envelope[c]);
        }

        // 7. - 9. Level, reduction, gain.
        const Float4 level = Float4(levelScale) * VectorLog(Float4::Load(envelopeLanes));
        const Float4 above = Max(level - Float4(kneeHigh), Float4(0.0f));
        const Float4 inKnee = Min(Max(level - Float4(kneeLow), Float4(0.0f)), Float4(kneeWidth));
        const Float4 reduction = Float4(s) * above + Float4(q) * (inKnee * inKnee);
        const Float4 gain = VectorExp2(reduction * Float4(kReductionToExponent));
        float reductions[4];
        float gains[4];
        reduction.Store(reductions);
        gain.Store(gains);
        blockMax[0] = std::max(blockMax[0], reductions[0]);
        blockMax[1] = std::max(blockMax[1], reductions[1]);

        // 10. Audio ring.
        inputSmoother += (pathGain - inputSmoother) / 256.0;
        const float smoothed = static_cast<float>(inputSmoother);
        at = audioWriteCount & kRingMask;
        audioRing[at] = inL * smoothed;
        audioRing[kRingFrames + at] = inR * smoothed;
        float delayed[2] = {0.0f, 0.0f};
        if (audioFilled || audioWriteCount >= params.lookAheadDelay) {
            const std::uint32_t from = (audioWriteCount - params.lookAheadDelay) & kRingMask;
            delayed[0] = audioRing[from];
            delayed[1] = audioRing[kRingFrames + from];
        }
        if (++audioWriteCount >= kRingFrames)
            audioFilled = true;

        // 11. Gain stage at four times the rate.
        float compressed[2];
        for (int c = 0; c < 2; ++c) {
            float u[4];
            for (int p = 0; p < 4; ++p) {
                u[p] = h[p] * delayed[c] + h[4 + p] * interpolatorHistory[0][c] + h[8 + p] * interpolatorHistory[1][c] +
                       h[12 + p] * interpolatorHistory[2][c];
            }
            interpolatorHistory[2][c] = interpolatorHistory[1][c];
            interpolatorHistory[1][c] = interpolatorHistory[0][c];
            interpolatorHistory[0][c] = delayed[c];
            const double g = gains[c];
            for (int p = 0; p < 4; ++p) {
                gainSmoother[c] = g + kGainSmoothing * (gainSmoother[c] - g);
                u[p] = u[p] * static_cast<float>(gainSmoother[c]);
            }
            float sum = 0.0f;
            for (int p = 0; p < 4; ++p)
                sum += h[12 + p] * u[p];
            for (int j = 1; j < 4; ++j) {
                for (int p = 0; p < 4; ++p)
                    sum += h[4 * (3 - j) + p] * decimatorHistory[j - 1][p][c];
            }
            for (int p = 0; p < 4; ++p) {
                decimatorHistory[2][p][c] = decimatorHistory[1][p][c];
                decimatorHistory[1][p][c] = decimatorHistory[0][p][c];
                decimatorHistory[0][p][c] = u[p];
            }
            compressed[c] = sum;
        }

        // 12., 13. Source and wet mix.
        const float sourceL = params.sideChainMonitor ? d[0] : compressed[0];
        const float sourceR = params.sideChainMonitor ? d[1] : compressed[1];
        smoothedWetGain += (static_cast<double>(params.wetGain) - smoothedWetGain) / 256.0;
        smoothedDryGain += (static_cast<double>(params.dryGain) - smoothedDryGain) / 256.0;
        const float wet = static_cast<float>(smoothedWetGain);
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
