#pragma once

#include "Parameter/Catalogue/TableListParameterDescriptor.h"

namespace Quorvane {

// How the classic vector envelope mixes its four corners: "Loud" or
// "Smooth", stored as ClassicVectorEG.VolumeMode.
class ParameterDescriptorClassicVEGVolumeMode : public TableListParameterDescriptor<2, 0> {
public:
    using TableListParameterDescriptor<2, 0>::TableListParameterDescriptor;
};

// Which points of the classic vector envelope loop, and in which direction,
// stored as ClassicVectorEG.LoopType.
class ParameterDescriptorClassicVEGLoopType : public TableListParameterDescriptor<5, 0> {
public:
    using TableListParameterDescriptor<5, 0>::TableListParameterDescriptor;
};

} // namespace Quorvane
