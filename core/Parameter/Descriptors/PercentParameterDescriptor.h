#pragma once

#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// Percentages in tenths: one coarse step is one percent; unit "%".
class PercentTenthsParameterDescriptor : public ScaledValueParameterDescriptor<10> {
public:
    using ScaledValueParameterDescriptor<10>::ScaledValueParameterDescriptor;
    int GetCoarseStepSize() const override { return 10; }
    std::string GetUnitText() const override { return "%"; }
};

// Percentages in hundredths: one coarse step is one percent; unit "%".
class PercentHundredthsParameterDescriptor : public ScaledValueParameterDescriptor<100> {
public:
    using ScaledValueParameterDescriptor<100>::ScaledValueParameterDescriptor;
    int GetCoarseStepSize() const override { return 100; }
    std::string GetUnitText() const override { return "%"; }
};

template <int N>
class PercentParameterDescriptorBase : public ScaledValueParameterDescriptor<N> {
public:
    using ScaledValueParameterDescriptor<N>::ScaledValueParameterDescriptor;
};

// Whole percentages: one coarse step is ten percent; unit "%".
class PercentParameterDescriptor : public PercentParameterDescriptorBase<1> {
public:
    using PercentParameterDescriptorBase<1>::PercentParameterDescriptorBase;
    int GetCoarseStepSize() const override { return 10; }
    std::string GetUnitText() const override { return "%"; }
};

} // namespace Quorvane
