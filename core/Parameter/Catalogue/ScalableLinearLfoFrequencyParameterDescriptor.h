#pragma once

#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"

namespace Quorvane {

// LFO rates in Hz held in units of 1/N; behaves exactly as its base (unit
// "Hz", exponential taper of curve 3.0 over the whole range). Rates of LFOs
// that the tempo can rescale use this kind.
template <int N>
class ScalableLinearLfoFrequencyParameterDescriptor : public LinearFrequencyParameterDescriptor<N> {
public:
    using LinearFrequencyParameterDescriptor<N>::LinearFrequencyParameterDescriptor;
};

} // namespace Quorvane
