#pragma once

#include "Parameter/Catalogue/DelayTimeParameterDescriptor.h"
#include "Parameter/Catalogue/GainDecibelParameterDescriptorBase.h"
#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Descriptors/PercentParameterDescriptor.h"

namespace Quorvane {

// The Umbrel reverb's descriptors, in the order the unit builds them.
struct UmbrelDescriptors {
    UmbrelDescriptors();

    // 0 .. 1360 ms.
    DelayTimeParameterDescriptor<1000> predelay;
    // 5 .. 100 %.
    PercentParameterDescriptor size;
    // 20 .. 24000 Hz.
    LinearFrequencyParameterDescriptor<1> bassCrossOver;
    // -12.0 .. +6.0 dB in tenths.
    GainDecibelParameterDescriptor bassGain;
    // 200 .. 10000 ms, not modulatable.
    DelayTimeParameterDescriptor<1000> reverbTime;
};

const UmbrelDescriptors& GetUmbrelDescriptors();

} // namespace Quorvane
