/*
 * Filters one block of interleaved stereo through a swept resonator. In each frame the envelope,
 * the manual position or the LFO yields one sweep value for both channels, which is bent by the
 * shape and turned into frequency and resonance. Filter, envelope and phase state is worked on in
 * locals and written back after the loop, while the smoothers are updated in place.
 */
#include "Modules/Effects/VintageCustomWah/VintageCustomWahEffectDsp.h"

#include <algorithm>
#include <cmath>

#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"
#include "SubRate/Components/EffectOwnLfo/LfoWaveformLaws.h"
#include "SubRate/Fx/EffectSlotLfoContext.h"

namespace Quorvane {

namespace {

constexpr double kGainSmoothing = 1.0 / 256.0;

} // namespace

Float4 VintageCustomWahEffectDsp::SoftLimit(Float4 y)
{
    // Clamping first stops the parabola from folding back: 0.5 gives 0.75 and 1 gives 1, but an
    // unclamped 3 would give -3.
    const Float4 limited = Min(Max(y, Float4(-1.0f)), Float4(1.0f));
    return limited * (Float4(2.0f) - Abs(limited));
}

void VintageCustomWahEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const VintageCustomWahAudioRateParams& params = GetParams(fader);
    const LfoClockState clock = GetCommonFxLfoSyncState(lfoPhase, GetEffectLfoAudioContext(fader), params.lfo.clock);
    const bool triangle = params.lfo.waveform == 0 || params.lfo.waveform == 2;
    const double smoothing = params.sweepSmoothing;
    const double wetTarget = params.wetGain;
    const double gainTarget = params.outputGain;

    std::uint32_t phase = clock.phase;
    const auto increment = static_cast<std::uint32_t>(clock.increment);
    Float4 uPrev = previousInput;
    Float4 hp = highPass;
    Float4 lp1 = lowPass1;
    Float4 lp2 = lowPass2;
    Float4 a1 = s1;
    Float4 a2 = s2;
    float env = envelope;
    for (int i = 0; i < EffectSlotFader::kFrames; ++i) {
        const float left = input[2 * i];
        const float right = input[2 * i + 1];
        // Unsigned overflow at 2^32 is the LFO's own cycle, so the phase needs no range check.
        phase += increment;
        // Attack is immediate and release exponential. The channels are summed before rectifying,
        // so signals of opposite polarity cancel and do not open the sweep.
        env = std::max(env * params.envelopeDecay, std::fabs(params.envelopeSensitivity * (left + right)));
        // The LFO is left out here and added after the smoother, so sweepSmoothing does not blunt
        // its waveform.
        const float target = env * params.envelopeWeight + params.manualWeight * params.manualPosition;
        sweepSmoother += smoothing * (static_cast<double>(target) - sweepSmoother);

        const float p = LfoWaveformLaws::SignedPhase(phase, 0);
        const float a = triangle ? LfoWaveformLaws::Triangle(p) : LfoWaveformLaws::Sine(p);
        const float v = LfoWaveformLaws::Shape(a, params.lfo.shape);
        const float x = static_cast<float>(sweepSmoother) + params.lfoWeight * v;
        // The ends 0 and 1 stay fixed while the middle bends: x = 0.5 becomes 0.75 at shape 1 and
        // 0.25 at shape -1.
        const float warped = x + params.shape * x * (1.0f - x);
        // A loud envelope can push x past 1, so both coefficients are clamped after the sweep is
        // applied.
        const Float4 f(std::clamp(params.frequencyBase + params.frequencySpan * warped, 0.0f, 1.0f));
        const Float4 q(std::clamp(params.resonanceBase + params.resonanceSpan * warped, 0.0f, 1.0f));

        const Float4 in(left, right, 0.0f, 0.0f);
        const Float4 u = Float4(0.25f) * in;
        hp = (u - uPrev) + Float4(0.9784f) * hp;
        uPrev = u;
        lp1 = hp + Float4(0.9971f) * (lp1 - hp);
        lp2 = lp1 + Float4(0.9971f) * (lp2 - lp1);
        const Float4 feed = q * (hp + a2);
        // Both new states are computed from the old a1 and a2, so neither may be assigned before
        // the two results exist.
        const Float4 s1New = hp - feed;
        const Float4 s2New = a1 + f * ((a2 - hp) + feed);
        a1 = s1New;
        a2 = s2New;
        const Float4 y = Float4(8.0f) * s2New + Float4(16.0f) * lp2;

        // A step of 1/256 per frame covers about 63 % of a gain change in 256 frames, which avoids
        // clicks at block borders.
        outputGainSmoother += (gainTarget - outputGainSmoother) * kGainSmoothing;
        smoothedWetGain += (wetTarget - smoothedWetGain) * kGainSmoothing;
        const Float4 g(static_cast<float>(outputGainSmoother));
        const Float4 w(static_cast<float>(smoothedWetGain));
        // A crossfade: w = 0 passes the input unchanged, w = 1 leaves just the limited wet signal.
        const Float4 out = in + w * (g * SoftLimit(y) - in);
        alignas(16) float lanes[4];
        out.Store(lanes);
        output[2 * i] = lanes[0];
        output[2 * i + 1] = lanes[1];
    }
    lfoPhase = phase;
    envelope = env;
    previousInput = uPrev;
    highPass = hp;
    lowPass1 = lp1;
    lowPass2 = lp2;
    s1 = a1;
    s2 = a2;
}

void VintageCustomWahEffectDsp::Reset(EffectSlotFader& fader)
{
    // Starting at the target spares the first frames a gain ramp; filters, envelope and LFO phase
    // carry on as they were.
    outputGainSmoother = GetParams(fader).outputGain;
}

} // namespace Quorvane
