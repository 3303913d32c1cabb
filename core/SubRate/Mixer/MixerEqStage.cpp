/*
 * Filters a stereo block through a smoothed trim and three sections in series: low shelf, high
 * shelf, then peaking. The result is blended with the dry input while the EQ is being switched,
 * and the meters are updated last, from the input and the final output. Gain, filter memory and
 * crossfade carry over from block to block, so blocks must be processed in order.
 */
#include "SubRate/Mixer/MixerEqStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/AudioBlock.h"

namespace Quorvane {

namespace {

constexpr int kFrames = AudioBlock::kFrames;

void UpdateMeters(std::array<EffectSlotMeter, MixerEqStageState::kMeterCount>& meters,
                  const ThreeBandEQBlock& block, const float* input, const float* output)
{
    float peaks[MixerEqStageState::kMeterCount] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < AudioBlock::kSamples; k += 2) {
        peaks[0] = std::max(peaks[0], std::fabs(input[k]));
        peaks[1] = std::max(peaks[1], std::fabs(input[k + 1]));
        peaks[2] = std::max(peaks[2], std::fabs(output[k]));
        peaks[3] = std::max(peaks[3], std::fabs(output[k + 1]));
    }
    for (std::size_t m = 0; m < MixerEqStageState::kMeterCount; ++m) {
        EffectSlotMeter& meter = meters[m];
        // A reader acknowledges a peak by sending back its count. With count 7 and acknowledgement
        // 7 the held value drops to 0, and a new peak of 300 then makes the count 8. Until 8 comes
        // back, only a larger peak replaces it.
        if (block.meterAcknowledgements[m] == meter.count)
            meter.value = 0;
        const std::int16_t value = EffectSlotFader::ConvertPeak(peaks[m]);
        if (value > meter.value) {
            ++meter.count;
            meter.value = value;
        }
    }
}

} // namespace

void MixerEqStageState::Start(const ThreeBandEQBlock& block)
{
    const bool on = block.on != 0;
    crossfade = on ? 1.0f : 0.0f;
    if (on) {
        gain = block.trim;
        memory = {};
    }
    meters = {};
}

void MixerEqStageState::Process(const ThreeBandEQBlock& block, const float* input, float* output)
{
    const bool on = block.on != 0;
    if (!on && crossfade == 0.0f) {
        std::memcpy(output, input, sizeof(float) * AudioBlock::kSamples);
        UpdateMeters(meters, block, input, output);
        return;
    }
    // Here the EQ is on but was fully out, so the memory is stale and must be cleared before
    // filtering.
    if (crossfade == 0.0f) {
        memory = {};
        gain = block.trim;
    }

    const double trim = block.trim;
    const float lb0 = block.lowShelf[0], lb1 = block.lowShelf[1], la1 = block.lowShelf[2];
    const float hb0 = block.highShelf[0], hb1 = block.highShelf[1], ha1 = block.highShelf[2];
    const float pb0 = block.peaking[0], pb1 = block.peaking[1], pb2 = block.peaking[2];
    const float pa1 = block.peaking[3], pa2 = block.peaking[4];
    double g = gain;
    for (int k = 0; k < kFrames; ++k) {
        // Each frame covers 1/256 of the remaining distance, so one block of 64 frames covers
        // about 22 percent of it.
        g += (trim - g) / 256.0;
        for (int c = 0; c < 2; ++c) {
            Memory& m = memory[static_cast<std::size_t>(c)];
            const float x = static_cast<float>(static_cast<double>(input[2 * k + c]) * g);
            const float y1 = lb0 * x + lb1 * m.x1 + la1 * m.low1;
            // Each section's stored outputs double as the next section's past inputs: low1 is
            // still the previous frame's y1 here, which is why the memory is updated only after y3
            // is known.
            const float y2 = hb0 * y1 + hb1 * m.low1 + ha1 * m.high1;
            const float y3 = pb0 * y2 + pb1 * m.high1 + pb2 * m.high2 + pa1 * m.peak1 + pa2 * m.peak2;
            m.x1 = x;
            m.low1 = y1;
            // The older value has to be moved on before high1 is overwritten; the same holds for
            // the peaking pair below.
            m.high2 = m.high1;
            m.high1 = y2;
            m.peak2 = m.peak1;
            m.peak1 = y3;
            output[2 * k + c] = y3;
        }
    }
    gain = g;

    float step = 0.0f;
    if (on && crossfade < 1.0f)
        step = 1.0f / static_cast<float>(kCrossfadeFrames);
    else if (!on && crossfade > 0.0f)
        step = -1.0f / static_cast<float>(kCrossfadeFrames);
    // Fully in and staying so: the filtered signal as it is.
    if (step != 0.0f || crossfade < 1.0f) {
        float fade = crossfade;
        for (int k = 0; k < kFrames; ++k) {
            // A block moves the fade by 64 / 1152 = 1/18, so a full switch takes 18 blocks. The
            // clamp makes it land on exactly 0 or 1, which the comparisons above rely on.
            fade = std::clamp(fade + step, 0.0f, 1.0f);
            for (int c = 0; c < 2; ++c) {
                const int i = 2 * k + c;
                output[i] = input[i] + (output[i] - input[i]) * fade;
            }
        }
        crossfade = fade;
    }
    UpdateMeters(meters, block, input, output);
}

} // namespace Quorvane
