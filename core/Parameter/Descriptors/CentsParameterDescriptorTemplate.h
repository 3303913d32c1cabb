#pragma once

#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// Pitch offsets in cents (N = 1) or tenths of a cent (N = 10); unit
// "cents". One coarse step is ten cents (N = 1) or ten cents in tenths
// (N = 10: 100 units).
template <int N>
class CentsParameterDescriptorTemplate : public ScaledValueParameterDescriptor<N> {
    static_assert(N == 1 || N == 10, "cents are held in cents or tenths of a cent");

public:
    using ScaledValueParameterDescriptor<N>::ScaledValueParameterDescriptor;
    int GetCoarseStepSize() const override { return N == 10 ? 100 : 10; }
    std::string GetUnitText() const override { return "cents"; }
};

} // namespace Quorvane
