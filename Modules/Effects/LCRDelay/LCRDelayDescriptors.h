#pragma once

#include "Modules/Effects/DelayLineUsageMeterParameterDescriptor.h"
#include "Parameter/Catalogue/DelayTimeParameterDescriptor.h"

namespace Quorvane {

// The L/C/R Delay's descriptors, in the order the unit builds them.
struct LCRDelayDescriptors {
    LCRDelayDescriptors();

    // 0 .. 5460 ms.
    DelayTimeParameterDescriptor<1000> delayTime;
    // 0 .. 262144 samples.
    DelayLineUsageMeterParameterDescriptor delayLineUsageMeter;
};

const LCRDelayDescriptors& GetLCRDelayDescriptors();

} // namespace Quorvane
