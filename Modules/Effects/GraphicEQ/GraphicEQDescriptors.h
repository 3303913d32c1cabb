#pragma once

#include "Modules/Effects/EffectListParameterDescriptor.h"

namespace Quorvane {

// "Wide1" .. "WideHigh": the twelve band layouts of the Graphic EQ.
class GraphicEQTypeParameterDescriptor : public EffectListParameterDescriptor<12> {
public:
    using EffectListParameterDescriptor<12>::EffectListParameterDescriptor;
};

// The Graphic EQ's descriptor.
struct GraphicEQDescriptors {
    GraphicEQDescriptors();

    GraphicEQTypeParameterDescriptor type;
};

const GraphicEQDescriptors& GetGraphicEQDescriptors();

} // namespace Quorvane
