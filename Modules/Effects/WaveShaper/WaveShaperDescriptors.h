#pragma once

#include "Modules/Effects/WaveShaper/WaveShaperParameterDescriptor.h"
#include "Parameter/Catalogue/GainDecibelParameterDescriptorBase.h"

namespace Quorvane {

// The Wave Shaper's descriptors, in the order the unit builds them.
struct WaveShaperDescriptors {
    WaveShaperDescriptors();

    WaveShaperParameterDescriptor type;
    // -36.0 .. +36.0 dB in tenths.
    GainDecibelParameterDescriptor scaleGain;
};

const WaveShaperDescriptors& GetWaveShaperDescriptors();

} // namespace Quorvane
