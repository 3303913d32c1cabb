/*
 * Filters a mono mix of the input through four parallel formant filters and adds their sum to both
 * channels. For each frame the sweep position, from the LFO or the smoothed manual control, is
 * turned into three vowel weights, and these blend the block's coefficients before the filters
 * step. Filter states and LFO phase are worked on as local copies and written back after the loop.
 */
#include "Modules/Effects/TalkingModulator/TalkingModulatorEffectDsp.h"

#include <algorithm>
#include <cmath>

#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"
#include "SubRate/Components/EffectOwnLfo/LfoWaveformLaws.h"
#include "SubRate/Fx/EffectSlotLfoContext.h"

namespace Quorvane {

namespace {

constexpr double kGainSmoothing = 1.0 / 256.0;
// Equals 1 - 3/256, so the manual position closes 3/256 of its distance per frame, three times the
// rate of the gains.
constexpr double kManualPole = 0.98828125;

} // namespace

void TalkingModulatorEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const TalkingModulatorAudioRateParams& params = GetParams(fader);
    const LfoClockState clock = GetCommonFxLfoSyncState(lfoPhase, GetEffectLfoAudioContext(fader), params.lfo.clock);
    const bool lfoMode = params.sweepMode == TalkingModulatorAudioRateParams::kLfo;
    const double trimTarget = params.inputTrimGain;
    const double manualTarget = params.manualVoiceControl;
    const double wetTarget = params.wetGain;
    const double dryTarget = params.dryGain;
    const Float4 limit(kStateLimit);
    const Float4 negativeLimit(-kStateLimit);

    std::uint32_t phase = clock.phase;
    const auto increment = static_cast<std::uint32_t>(clock.increment);
    Float4 b = band;
    Float4 l = low;
    Float4 f;
    Float4 q;
    for (int i = 0; i < EffectSlotFader::kFrames; ++i) {
        const float left = input[2 * i];
        const float right = input[2 * i + 1];
        // Unsigned overflow wraps the phase, so a full cycle is 2^32 and needs no explicit reset.
        phase += increment;
        trimSmoother += (trimTarget - trimSmoother) * kGainSmoothing;
        // Runs in LFO mode too, so a switch back to manual finds the position already tracking its
        // control.
        manualSmoother = manualTarget + kManualPole * (manualSmoother - manualTarget);
        const float x = static_cast<float>(trimSmoother) * 0.5f * (left + right);

        const float position = lfoMode ? LfoWaveformLaws::Triangle(LfoWaveformLaws::SignedPhase(phase, 0))
                                       : static_cast<float>(manualSmoother);
        // Maps 0..1 to -1..1 with the centre vowel at 0. A position of 0.25 gives p = -0.5, hence
        // half bottom, half centre and no top; the weights add up to 1 within that range.
        const float p = 2.0f * (position - 0.5f);
        const Float4 bottom(std::max(-p, 0.0f));
        const Float4 top(std::max(p, 0.0f));
        const Float4 center(1.0f - std::fabs(p));
        q = center * params.centerDampings + top * params.topDampings + bottom * params.bottomDampings;
        f = center * params.centerFrequencies + top * params.topFrequencies + bottom * params.bottomFrequencies;

        // The order matters: high uses the old low and band, band then uses high, and low uses the
        // new band.
        const Float4 high = Float4(x) - l - q * b;
        b = Min(Max(b + f * high, negativeLimit), limit);
        l = Min(Max(l + f * b, negativeLimit), limit);
        alignas(16) float lanes[4];
        b.Store(lanes);
        const float y = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);

        smoothedWetGain += (wetTarget - smoothedWetGain) * kGainSmoothing;
        smoothedDryGain += (dryTarget - smoothedDryGain) * kGainSmoothing;
        const auto wet = static_cast<float>(smoothedWetGain);
        const auto dry = static_cast<float>(smoothedDryGain);
        output[2 * i] = dry * left + wet * y;
        output[2 * i + 1] = dry * right + wet * y;
    }
    band = b;
    low = l;
    lfoPhase = phase;
    lastFrequencies = f;
    lastDampings = q;
}

} // namespace Quorvane
