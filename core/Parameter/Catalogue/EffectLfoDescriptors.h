#pragma once

#include "Parameter/Catalogue/ScalableLinearLfoFrequencyParameterDescriptor.h"

namespace Quorvane {

// The rate of the performance's common effect LFOs.
struct EffectLfoDescriptors {
    // Millihertz 20..20000 (0.020 to 20.000 Hz), stored as float Hz.
    ScalableLinearLfoFrequencyParameterDescriptor<1000> commonEffectLfoFrequency{"Common Effect Lfo Frequency", true,
                                                                                 0.02f, 20.0f};
};

const EffectLfoDescriptors& GetEffectLfoDescriptors();

} // namespace Quorvane
