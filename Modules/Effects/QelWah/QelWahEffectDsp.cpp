/*
 * Turns a block of stereo input into a mono wah signal and mixes it with each dry channel. A first
 * pass fills a per-frame sweep curve, 0 at the heel and 1 at the toe, from either the envelope or
 * the pedal. A second pass lets that curve steer the filters. Filter, detector and gain state
 * carries over from block to block.
 */
#include "Modules/Effects/QelWah/QelWahEffectDsp.h"

#include <algorithm>
#include <cmath>

#include "Modules/Effects/QelWah/QelWahVoicing.h"

namespace Quorvane {

namespace {

constexpr double kGainSmoothing = 1.0 / 256.0;
constexpr double kManualSmoothing = 0.001556396484375;

} // namespace

float QelWahEffectDsp::Clip(float y)
{
    // The curve meets the limits without a step: 0.5 gives 0.75 and 1 gives 1, where its slope has
    // fallen to 0.
    if (y < -1.0f)
        return -1.0f;
    if (y > 1.0f)
        return 1.0f;
    return y * (2.0f - std::fabs(y));
}

void QelWahEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const QelWahAudioRateParams& params = GetParams(fader);
    float sweep[EffectSlotFader::kFrames];
    if (params.mode == QelWahAudioRateParams::kAuto) {
        const float sensitivity = params.autoSensitivity;
        const float attack = params.autoAttackCoefficient;
        const bool down = params.autoPolarity == QelWahAudioRateParams::kDown;
        for (int i = 0; i < EffectSlotFader::kFrames; ++i) {
            const float x = 0.49353987f * (input[2 * i] + input[2 * i + 1]);
            // Needs the input of the frame before, so previousInput is updated only afterwards.
            highPass = 0.9741596f * highPass - previousInput + x;
            previousInput = x;
            const float product = highPass * sensitivity;
            const float r = product < -1.0f || product > 1.0f ? 1.0f : std::fabs(product);
            // Rises at once and halves in about 2840 frames.
            peak = std::max(0.99975586f * peak, r);
            envelope += attack * (peak - envelope);
            const float e = down ? 1.0f - envelope : envelope;
            sweep[i] = e * e * e;
        }
        // Keeps the smoother on the pedal, so a switch to Manual starts without a glide.
        manualSmoother = params.manualPosition;
    } else {
        const double target = params.manualPosition;
        for (int i = 0; i < EffectSlotFader::kFrames; ++i) {
            manualSmoother += kManualSmoothing * (target - manualSmoother);
            const auto w = static_cast<float>(manualSmoother);
            sweep[i] = w * w * w;
        }
        // Clears the detector, so a later switch to Auto starts from a zero envelope.
        previousInput = 0.0f;
        highPass = 0.0f;
        peak = 0.0f;
        envelope = 0.0f;
    }

    const QelWahVoicing& v = kQelWahVoicings[params.type != 0 ? 1 : 0];
    const float open = params.openCoefficient;
    const float closed = params.closedCoefficient;
    const double wetTarget = params.wetGain;
    const double dryTarget = params.dryGain;
    for (int i = 0; i < EffectSlotFader::kFrames; ++i) {
        const float left = input[2 * i];
        const float right = input[2 * i + 1];
        const float w = sweep[i];
        const float b = (left + right) / 2.0f;
        const float c = v.toeRadiusSquared * w + v.heelRadiusSquared * (1.0f - w);
        const float k = open * w + closed * (1.0f - w);
        const float u = b * (1.0f - c);
        // Both new states use the old s1 and s2, so neither may be stored before both are
        // computed.
        const float s1New = u - c * s2;
        const float s2New = s1 + k * ((1.0f + c) * s2 - u);
        s1 = s1New;
        s2 = s2New;
        const float m = s2New;
        const float g = v.k0 * m + v.k1 * m1 + v.k2 * m2 + v.k3 * g1 + v.k4 * g2;
        m2 = m1;
        g2 = g1;
        m1 = m;
        g1 = g;
        // The toe hears the resonator alone, the heel the peaking filter alone.
        const float e = Clip(v.drive * ((1.0f - w) * g + w * m));

        smoothedWetGain += (wetTarget - smoothedWetGain) * kGainSmoothing;
        smoothedDryGain += (dryTarget - smoothedDryGain) * kGainSmoothing;
        const auto wet = static_cast<float>(smoothedWetGain);
        const auto dry = static_cast<float>(smoothedDryGain);
        output[2 * i] = wet * e + dry * left;
        output[2 * i + 1] = wet * e + dry * right;
    }
}

void QelWahEffectDsp::Reset(EffectSlotFader& fader)
{
    manualSmoother = GetParams(fader).manualPosition;
}

} // namespace Quorvane
