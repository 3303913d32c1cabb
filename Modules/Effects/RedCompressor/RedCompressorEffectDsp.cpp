/*
 * Compresses the mono sum of the input with a feedback detector, then crossfades each channel
 * towards the result. The detector's level drives an envelope, which pulls the gain down to the
 * floor against a steady climb.
 */
#include "Modules/Effects/RedCompressor/RedCompressorEffectDsp.h"

#include <algorithm>

namespace Quorvane {

void RedCompressorEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const RedCompressorAudioRateParams& params = GetParams(fader);
    const float floor = params.gainFloor;
    const float climb = (1.0f - floor) * 0.00122f;
    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float left = input[2 * frame];
        const float right = input[2 * frame + 1];
        const float x = (left + right) * 0.5f;

        // Detector: the input and the last compressed sample.
        const float mix = 0.75f * x + 0.3125f * lastCompressed;
        // The squared level tops out early: a mix of 0.25 gives 0.25, and 0.5 already gives 1.
        const float level = std::min(4.0f * (mix * mix), 1.0f);
        const float clipped = 0.9921875f * level;
        highPassedLevel = 0.875f * highPassedLevel - clippedLevel + clipped;
        clippedLevel = clipped;
        const float detected = params.detectorHighPass ? highPassedLevel : level;
        heldLevel = detected >= 0.97998f * heldLevel ? detected : 0.97998f * heldLevel;

        const double held = heldLevel;
        // A rising level uses the attack setting, a falling one a fixed slower or faster rate of
        // 1/1024.
        const double k = envelope <= held ? static_cast<double>(params.attackCoefficient) : 0.0009765625;
        envelope += (held - envelope) * k;

        // The gain settles at floor + climb / envelope: floor 0.0625 and envelope 0.5 give about
        // 0.065.
        gain = std::clamp(gain + climb + (floor - gain) * static_cast<float>(envelope), -1.0f, 1.0f);
        makeUpSmoother += (params.makeUpGain - makeUpSmoother) / 256.0f;
        // Taken before the output gain, so Output Level does not alter the detection.
        lastCompressed = x * makeUpSmoother * gain;
        outputSmoother += (params.outputGain - outputSmoother) / 256.0f;
        const float y = lastCompressed * outputSmoother;

        smoothedWetGain += (static_cast<double>(params.wetGain) - smoothedWetGain) / 256.0;
        smoothedDryGain += (static_cast<double>(params.dryGain) - smoothedDryGain) / 256.0;
        const float wet = static_cast<float>(smoothedWetGain);
        output[2 * frame] = left + wet * (y - left);
        output[2 * frame + 1] = right + wet * (y - right);
    }
}

} // namespace Quorvane
