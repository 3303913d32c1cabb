#pragma once

#include "Modules/Effects/MasteringLimiter/ReleaseTimeMSecParameterDescriptor.h"
#include "Parameter/Catalogue/GainDecibelParameterDescriptorBase.h"

namespace Quorvane {

// The Mastering Limiter's descriptors, in the order the unit builds them
// (its smoothing kernel follows them, MasteringLimiterKernel.h).
struct MasteringLimiterDescriptors {
    MasteringLimiterDescriptors();

    // -30.0 .. 0.0 dB in tenths, both.
    GainDecibelParameterDescriptor threshold;
    GainDecibelParameterDescriptor ceiling;
    // 0.65 .. 1000 ms in twentieths.
    ReleaseTimeMSecParameterDescriptor release;
};

const MasteringLimiterDescriptors& GetMasteringLimiterDescriptors();

} // namespace Quorvane
