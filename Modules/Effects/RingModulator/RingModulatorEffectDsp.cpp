/*
 * Renders one stereo block of ring modulation. Process takes its targets from the parameter block,
 * then for each frame steps the LFO, the carrier, the pre low-pass and the gain glides in turn and
 * mixes wet with dry. The filter memory, carrier phase and glides live in members and carry over
 * from block to block.
 */
#include "Modules/Effects/RingModulator/RingModulatorEffectDsp.h"

#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"
#include "SubRate/Components/EffectOwnLfo/LfoWaveformLaws.h"
#include "SubRate/Fx/EffectSlotLfoContext.h"

namespace Quorvane {

namespace {

// Share of the remaining distance covered per frame: about 63 % of a step is done after 256
// frames, some 5.3 ms at 48000 frames a second.
constexpr double kSmoothing = 1.0 / 256.0;
// 2^32 / 48000: carrier phase per hertz and frame.
constexpr float kPhasePerHertz = 89478.4844f;

} // namespace

void RingModulatorEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const RingModulatorAudioRateParams& params = GetParams(fader);
    const LfoClockState clock = GetCommonFxLfoSyncState(lfoPhase, GetEffectLfoAudioContext(fader), params.lfo.clock);
    const bool triangle = params.lfo.waveform == 0 || params.lfo.waveform == 2;
    const float shape = params.lfo.shape;
    const float frequency = params.oscillatorFrequency;
    const Float4 k(params.preLpfCoefficient);
    const double depthTarget = params.lfoDepth;
    const double wetTarget = params.wetGain;
    const double dryTarget = params.dryGain;

    std::uint32_t phase = clock.phase;
    const auto increment = static_cast<std::uint32_t>(clock.increment);
    Float4 lp = lowPass;
    for (int i = 0; i < EffectSlotFader::kFrames; ++i) {
        phase += increment;
        const float m = LfoWaveformLaws::SignedPhase(phase, 0);
        smoothedLfoDepth += (depthTarget - smoothedLfoDepth) * kSmoothing;
        const auto e = static_cast<float>(smoothedLfoDepth);
        const float v = triangle ? LfoWaveformLaws::Triangle(m) : LfoWaveformLaws::Sine(m);
        const float f = frequency + e * LfoWaveformLaws::Shape(v, shape);
        // The cast through int32 keeps the sign, so a negative f turns the carrier backwards; 440
        // Hz gives a step of about 39.37 million. The sum is unsigned because the phase has to
        // wrap, which signed overflow does not define.
        const auto step = static_cast<std::uint32_t>(static_cast<std::int32_t>(f * kPhasePerHertz));
        carrierPhase = static_cast<std::int32_t>(static_cast<std::uint32_t>(carrierPhase) + step);

        const Float4 in(input[2 * i], input[2 * i + 1], 0.0f, 0.0f);
        // A coefficient of 0 passes the input unchanged; nearer 1 the old value dominates and the
        // sound darkens.
        lp = in + k * (lp - in);
        const float p = static_cast<float>(carrierPhase) * LfoWaveformLaws::kPhaseScale;
        const float carrier = 4.0f * p * (LfoWaveformLaws::Triangle(p) - 1.0f);
        const Float4 r = lp * Float4(carrier);

        // Tests base plus smoothed depth, not the momentary f, so an LFO passing through zero in
        // mid-sweep does not start the fade.
        const double target = e + frequency <= 0.0f ? 1.0 : 0.0;
        zeroFrequencyFade += (target - zeroFrequencyFade) * kSmoothing;
        const Float4 x = r + Float4(static_cast<float>(zeroFrequencyFade)) * (lp - r);

        smoothedWetGain += (wetTarget - smoothedWetGain) * kSmoothing;
        smoothedDryGain += (dryTarget - smoothedDryGain) * kSmoothing;
        const Float4 dry(static_cast<float>(smoothedDryGain));
        const Float4 wet(static_cast<float>(smoothedWetGain));
        const Float4 out = dry * in + wet * x;
        alignas(16) float lanes[4];
        out.Store(lanes);
        output[2 * i] = lanes[0];
        output[2 * i + 1] = lanes[1];
    }
    lowPass = lp;
    lfoPhase = phase;
}

void RingModulatorEffectDsp::Reset(EffectSlotFader& fader)
{
    smoothedLfoDepth = GetParams(fader).lfoDepth;
}

} // namespace Quorvane
