#pragma once

#include "Modules/Effects/DelayLineUsageMeterParameterDescriptor.h"
#include "Modules/Effects/EffectListParameterDescriptor.h"
#include "Parameter/Catalogue/DelayTimeParameterDescriptor.h"

namespace Quorvane {

// "Reverse", "Reverse/Forward".
class FeedbackModeParameterDescriptor : public EffectListParameterDescriptor<2> {
public:
    using EffectListParameterDescriptor<2>::EffectListParameterDescriptor;
};

// The Reverse Delay's descriptors, in the order the unit builds them.
struct ReverseDelayDescriptors {
    ReverseDelayDescriptors();

    FeedbackModeParameterDescriptor feedbackMode;
    // 0 .. 900 ms.
    DelayTimeParameterDescriptor<1000> delayTime;
    // 0 .. 43200 samples.
    DelayLineUsageMeterParameterDescriptor delayLineUsageMeter;
};

const ReverseDelayDescriptors& GetReverseDelayDescriptors();

} // namespace Quorvane
