#pragma once

#include "Modules/Effects/EffectListParameterDescriptor.h"
#include "Parameter/Catalogue/DelayTimeParameterDescriptor.h"

namespace Quorvane {

// "Sharp", "Loose", "Modulated", "Reverse".
class ERTypeParameterDescriptor : public EffectListParameterDescriptor<4> {
public:
    using EffectListParameterDescriptor<4>::EffectListParameterDescriptor;
};

// The Early Reflections' descriptors, in the order the unit builds them.
struct EarlyReflectionsDescriptors {
    EarlyReflectionsDescriptors();

    ERTypeParameterDescriptor type;
    // 10 .. 1600 ms.
    DelayTimeParameterDescriptor<1000> time;
    // 0 .. 200 ms.
    DelayTimeParameterDescriptor<1000> preDelayTime;
};

const EarlyReflectionsDescriptors& GetEarlyReflectionsDescriptors();

} // namespace Quorvane
