#pragma once

#include "Parameter/Catalogue/DelayTimeParameterDescriptor.h"

namespace Quorvane {

// The Modern Chorus's descriptors, in the order the unit builds them.
struct ChorusDescriptors {
    ChorusDescriptors();

    // "Chorus Pre Delay Time": 0 .. 50 ms in tenths of a millisecond,
    // stored as float seconds, modulatable.
    DelayTimeParameterDescriptor<10000> preDelayTime;
};

const ChorusDescriptors& GetChorusDescriptors();

} // namespace Quorvane
