#pragma once

#include "Modules/Effects/DelayLineUsageMeterParameterDescriptor.h"
#include "Modules/Effects/EffectListParameterDescriptor.h"
#include "Modules/Effects/StereoCrossDelay/AdjustParameterDescriptor.h"
#include "Parameter/Catalogue/DelayTimeParameterDescriptor.h"

namespace Quorvane {

// "Stereo", "Cross".
class StereoCrossDelayModeParameterDescriptor : public EffectListParameterDescriptor<2> {
public:
    using EffectListParameterDescriptor<2>::EffectListParameterDescriptor;
};

// The Stereo/Cross Delay's descriptors, in the order the unit builds them.
struct StereoCrossDelayDescriptors {
    StereoCrossDelayDescriptors();

    StereoCrossDelayModeParameterDescriptor mode;
    // 0 .. 2.73 s in tenths of a millisecond.
    DelayTimeParameterDescriptor<10000> delayTime;
    // -2.50 .. +2.50 % in hundredths.
    AdjustParameterDescriptor bpmAdjust;
    // 0 .. 131072 samples.
    DelayLineUsageMeterParameterDescriptor delayLineUsageMeter;
};

const StereoCrossDelayDescriptors& GetStereoCrossDelayDescriptors();

} // namespace Quorvane
