#pragma once

#include "Modules/Effects/DelayLineUsageMeterParameterDescriptor.h"
#include "Parameter/Catalogue/DelayTimeParameterDescriptor.h"
#include "Parameter/Catalogue/ScalableLinearLfoFrequencyParameterDescriptor.h"

namespace Quorvane {

// The Tape Echo's descriptors, in the order the unit builds them.
struct TapeEchoDescriptors {
    TapeEchoDescriptors();

    // 0.020 .. 1.000 Hz in thousandths, exponential taper.
    ScalableLinearLfoFrequencyParameterDescriptor<1000> frequency;
    // 0 .. 2.7 s in tenths of a millisecond.
    DelayTimeParameterDescriptor<10000> delayTime;
    // 0 .. 131072 samples.
    DelayLineUsageMeterParameterDescriptor delayLineUsageMeter;
};

const TapeEchoDescriptors& GetTapeEchoDescriptors();

} // namespace Quorvane
