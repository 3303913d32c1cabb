#pragma once

#include "Modules/Effects/OrangeBlackPhase/ResonancePolarityParameterDescriptor.h"

namespace Quorvane {

// The descriptors of the "Black Phase" and "Orange Phase", shared by every
// effect of both types.
struct OrangeBlackPhaseDescriptors {
    OrangeBlackPhaseDescriptors();

    ResonancePolarityParameterDescriptor resonancePolarity;
};

const OrangeBlackPhaseDescriptors& GetOrangeBlackPhaseDescriptors();

} // namespace Quorvane
