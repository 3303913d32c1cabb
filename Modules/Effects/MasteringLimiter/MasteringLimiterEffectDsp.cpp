#include "Modules/Effects/MasteringLimiter/MasteringLimiterEffectDsp.h"

#include <algorithm>
#include <cmath>

#include "Engine/Context/Float4.h"
#include "Modules/Effects/EffectDescriptorCatalogue.h"
#include "Modules/Effects/MasteringLimiter/MasteringLimiterKernel.h"

namespace Quorvane {

namespace {

// 1 - (255/256)^4: the per-frame smoothing step of 1/256 over four frames.
constexpr double kGroupSmoothing = 0.015533685684204102;

// The frame offsets (from the group's first frame, less the tap offset) of
// the gains each of a kernel record's four vectors multiplies, lane by lane.
constexpr int kLaneFrames[4][4] = {{0, 1, 2, 3}, {-3, 2, 3, 4}, {-2, -1, 4, 5}, {-1, 0, 1, 6}};

std::int16_t GainWord(float gain)
{
    const float scaled = gain * 2147483648.0f;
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

} // namespace

MasteringLimiterEffectDsp::MasteringLimiterEffectDsp() : mKernel(&GetMasteringLimiterKernel()) {}

void MasteringLimiterEffectDsp::Reset(EffectSlotFader& fader)
{
    const MasteringLimiterAudioRateParams& params = GetParams(fader);
    gainState = 1.0f;
    for (int i = 0; i < 128; ++i)
        gainHistory[kHistoryPadding + i] = 1.0f;
    inputSmoother = params.inputGain;
    ceilingSmoother = params.ceilingGain;
    delayMemory = reinterpret_cast<float*>(fader.GetDelayMemory());
    std::fill(delayMemory, delayMemory + kDelayWords, 0.0f);
}

void MasteringLimiterEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const MasteringLimiterAudioRateParams& params = GetParams(fader);
    const float threshold = params.thresholdGain;
    const float release = params.releaseCoefficient;
    float* const current = gainHistory + kHistoryPadding + 64;
    float minimumGain = 1.0f / std::max(threshold, 1e-30f);

    for (int group = 0; group < kGroups; ++group) {
        // 1., 2. Smoothers and the scaled input.
        inputSmoother += kGroupSmoothing * (static_cast<double>(params.inputGain) - inputSmoother);
        ceilingSmoother += kGroupSmoothing * (static_cast<double>(params.ceilingGain) - ceilingSmoother);
        const float inputGain = static_cast<float>(inputSmoother);
        const float ceiling = static_cast<float>(ceilingSmoother);
        const float* in = input + 8 * group;
        float scaled[8];
        float peaks[4];
        for (int k = 0; k < 4; ++k) {
            scaled[2 * k] = in[2 * k] * inputGain;
            scaled[2 * k + 1] = in[2 * k + 1] * inputGain;
            peaks[k] = std::max(std::fabs(scaled[2 * k]), std::fabs(scaled[2 * k + 1]));
        }

        // 4. - 7. Peak window, target, release; the gains into the history.
        const std::uint32_t oldest = peakRingPosition & (kGroups - 1);
        float ringMax = 0.0f;
        for (int g = 1; g < kGroups; ++g) {
            const float* entry = peakRing[(oldest + static_cast<std::uint32_t>(g)) & (kGroups - 1)];
            ringMax = std::max({ringMax, entry[0], entry[1], entry[2], entry[3]});
        }
        const float* oldestEntry = peakRing[oldest];
        for (int k = 0; k < 4; ++k) {
            // Frames m-64 .. m: the oldest group from its frame k on, the rest of the ring, this group to k.
            float peak = std::max(ringMax, threshold);
            for (int j = k; j < 4; ++j)
                peak = std::max(peak, oldestEntry[j]);
            for (int j = 0; j <= k; ++j)
                peak = std::max(peak, peaks[j]);
            const float target = 1.0f / peak;
            gainState = std::min(target, gainState + release * (target - gainState));
            current[4 * group + k] = gainState;
        }
        std::copy(peaks, peaks + 4, peakRing[oldest]);
        ++peakRingPosition;

        // 8. The window: G(m) = sum of w(n) gain(m - n + 1), n = 1 .. 65.
        Float4 smoothed(0.0f);
        const int first = 4 * group;
        for (int offset = 0; offset <= 64; offset += 4) {
            const MasteringLimiterKernelRecord& record = mKernel->ForOffset(offset);
            for (int v = 0; v < 4; ++v) {
                float gains[4];
                for (int lane = 0; lane < 4; ++lane)
                    gains[lane] = current[first - offset + kLaneFrames[v][lane]];
                smoothed = smoothed + Float4::Load(record.vectors[v]) * Float4::Load(gains);
            }
        }
        float windowed[4];
        smoothed.Store(windowed);

        // 9. The delay: the frames written 16 groups ago out, these in.
        float* entry = delayMemory + 8 * (delayCounter & (kGroups - 1));
        float delayed[8];
        std::copy(entry, entry + 8, delayed);
        std::copy(scaled, scaled + 8, entry);
        ++delayCounter;

        // 10. - 12. Limit, clip, wet mix. The mix is made in double
        // precision and rounded once: at full wet it gives the rounded
        // ceiling x limited sample, which never passes the ceiling (in
        // single precision dry + (ceiling x limited - dry) can round one
        // step above it).
        smoothedWetGain += kGroupSmoothing * (static_cast<double>(params.wetGain) - smoothedWetGain);
        smoothedDryGain += kGroupSmoothing * (static_cast<double>(params.dryGain) - smoothedDryGain);
        const double wet = static_cast<float>(smoothedWetGain);
        float* out = output + 8 * group;
        for (int k = 0; k < 4; ++k) {
            minimumGain = std::min(minimumGain, windowed[k]);
            for (int c = 0; c < 2; ++c) {
                const float limited = std::clamp(delayed[2 * k + c] * windowed[k], -1.0f, 1.0f);
                const double dry = in[2 * k + c];
                const double limitedOut = static_cast<double>(ceiling) * static_cast<double>(limited);
                out[2 * k + c] = static_cast<float>(dry + wet * (limitedOut - dry));
            }
        }
    }

    // The current half becomes the previous one.
    std::copy(current, current + 64, current - 64);
    lastBlockMinimumGain = minimumGain;

    // Meter reading and hand-shake.
    const std::int16_t reading = GainWord(threshold * minimumGain);
    std::int16_t& sequence = meterReport[0];
    std::int16_t& held = meterReport[1];
    if (params.meterAcknowledgement == sequence)
        held = 0;
    if (reading > held) {
        sequence = static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence) + 1u);
        held = reading;
    }
}

} // namespace Quorvane
