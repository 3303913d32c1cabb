#pragma once

#include <cstddef>

#include "SubRate/Components/EQ/FilterCoefficients.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The processor of an EQ effect whose block (`Params`) holds an input trim
// as a linear gain (`trimGain`) and `Params::kBandCount` second-order
// sections (`bands`, y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2): the trimmed
// input through the bands in series as direct-form-I sections, each band's
// input history being the previous band's output history, mixed with the
// untrimmed input by the wet gain alone. Trim, wet and dry move one 256th of
// the way to the block's values per frame (double precision); the
// coefficients are the block's for the whole block. "Mixer" thread only.
template <class Params>
class SerialSectionEqDsp : public EffectDsp<Params> {
public:
    static constexpr int kBandCount = Params::kBandCount;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // The smoothed trim starts at the block's trim.
    void Reset(EffectSlotFader& fader) override;

    double smoothedTrimGain = 0.0;
    // history[0] the trimmed input, history[b] band b's output; per
    // channel the last and the one before.
    float history[kBandCount + 1][2][2] = {};
};

// Each unit instantiates its processor in its own source (an explicit
// instantiation, declared extern in its header), so the arithmetic is
// compiled once, with that layer's exact single-precision options.
template <class Params>
void SerialSectionEqDsp<Params>::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const Params& params = this->GetParams(fader);
    const double trimTarget = params.trimGain;
    const double wetTarget = params.wetGain;
    const double dryTarget = params.dryGain;
    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        smoothedTrimGain += (trimTarget - smoothedTrimGain) / 256.0;
        const float trim = static_cast<float>(smoothedTrimGain);
        float y[2];
        for (int channel = 0; channel < 2; ++channel) {
            float x = input[2 * frame + channel] * trim;
            float* previous = history[0][channel];
            for (int band = 0; band < kBandCount; ++band) {
                const SecondOrderCoefficients& c = params.bands[static_cast<std::size_t>(band)];
                float* own = history[band + 1][channel];
                const float out = c.b0 * x + c.b1 * previous[0] + c.b2 * previous[1] + c.a1 * own[0] + c.a2 * own[1];
                previous[1] = previous[0];
                previous[0] = x;
                x = out;
                previous = own;
            }
            previous[1] = previous[0];
            previous[0] = x;
            y[channel] = x;
        }
        this->smoothedWetGain += (wetTarget - this->smoothedWetGain) / 256.0;
        this->smoothedDryGain += (dryTarget - this->smoothedDryGain) / 256.0;
        const float wet = static_cast<float>(this->smoothedWetGain);
        for (int channel = 0; channel < 2; ++channel) {
            const float in = input[2 * frame + channel];
            output[2 * frame + channel] = in + (y[channel] - in) * wet;
        }
    }
}

template <class Params>
void SerialSectionEqDsp<Params>::Reset(EffectSlotFader& fader)
{
    smoothedTrimGain = this->GetParams(fader).trimGain;
}

} // namespace Quorvane
