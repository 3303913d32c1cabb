#pragma once

#include "Parameter/Catalogue/DelayTimeParameterDescriptor.h"
#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"

namespace Quorvane {

// The Harmonic Chorus's descriptors, in the order the unit builds them.
struct HarmonicChorusDescriptors {
    HarmonicChorusDescriptors();

    // "HarmonicChorus Pre Delay Time": 0 .. 50 ms in tenths of a
    // millisecond, stored as float seconds, modulatable.
    DelayTimeParameterDescriptor<10000> preDelayTime;
    // "HarmonicChorus High/Low Split Frequency": 40 .. 15000 Hz, stored as
    // float hertz, exponential taper, modulatable.
    LinearFrequencyParameterDescriptor<1> splitFrequency;
};

const HarmonicChorusDescriptors& GetHarmonicChorusDescriptors();

} // namespace Quorvane
