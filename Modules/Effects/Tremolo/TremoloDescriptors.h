#pragma once

#include "Modules/Effects/Tremolo/TremoloEnvAmountParameterDescriptor.h"
#include "Modules/Effects/Tremolo/TremoloLfoWaveformParameterDescriptor.h"

namespace Quorvane {

// The Tremolo's descriptors, in the order the unit builds them.
struct TremoloDescriptors {
    TremoloEnvAmountParameterDescriptor envAmount;
    TremoloLfoWaveformParameterDescriptor lfoWaveform;
};

const TremoloDescriptors& GetTremoloDescriptors();

} // namespace Quorvane
