#pragma once

#include "Modules/Effects/DelayLineUsageMeterParameterDescriptor.h"
#include "Modules/Effects/EffectListParameterDescriptor.h"
#include "Parameter/Catalogue/DelayTimeParameterDescriptor.h"
#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"

namespace Quorvane {

// "Crossover", "Direct".
class InputSourceParameterDescriptor : public EffectListParameterDescriptor<2> {
public:
    using EffectListParameterDescriptor<2>::EffectListParameterDescriptor;
};

// "Band 1" .. "Band 4".
class FeedbackSourceParameterDescriptor : public EffectListParameterDescriptor<4> {
public:
    using EffectListParameterDescriptor<4>::EffectListParameterDescriptor;
};

// The Multiband Mod. Delay's descriptors, in the order the unit builds them.
struct MultibandModDelayDescriptors {
    MultibandModDelayDescriptors();

    InputSourceParameterDescriptor inputSource;
    FeedbackSourceParameterDescriptor feedbackSource;
    // 0 .. 1.2 s in tenths of a millisecond.
    DelayTimeParameterDescriptor<10000> delayTime;
    // 0 .. 57600 samples.
    DelayLineUsageMeterParameterDescriptor delayLineUsageMeter;
    // 20 .. 20000 Hz.
    LinearFrequencyParameterDescriptor<1> frequency;
};

const MultibandModDelayDescriptors& GetMultibandModDelayDescriptors();

} // namespace Quorvane
