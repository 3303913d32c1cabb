#pragma once

#include <string>

#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// A gain in tenths of a dB shown with one decimal; unit "dB", one coarse
// step one dB.
class GainDecibelParameterDescriptorBase : public ScaledValueParameterDescriptor<10> {
public:
    using ScaledValueParameterDescriptor<10>::ScaledValueParameterDescriptor;
    std::string GetUnitText() const override { return "dB"; }
};

// A gain in tenths of a dB over a finite range, "+" before positive values
// when the range goes below 0.
class GainDecibelParameterDescriptor : public GainDecibelParameterDescriptorBase {
public:
    using GainDecibelParameterDescriptorBase::GainDecibelParameterDescriptorBase;
};

} // namespace Quorvane
