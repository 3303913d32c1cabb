#pragma once

#include <string>

#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// Frequencies in Hz held in units of 1/N, with an exponential control taper
// (curve 3.0) over the whole range; unit "Hz". The stored range is the
// minimum and maximum rounded to whole units.
template <int N>
class LinearFrequencyParameterDescriptor : public ScaledValueParameterDescriptor<N> {
public:
    LinearFrequencyParameterDescriptor(const char* name, bool withModulationIntensity, float minimumHz,
                                       float maximumHz)
        : ScaledValueParameterDescriptor<N>(name, nullptr, withModulationIntensity, minimumHz, maximumHz),
          mTaper(this, minimumHz, maximumHz, 3.0f)
    {
    }

    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }
    std::string GetUnitText() const override { return "Hz"; }

private:
    mutable typename ScaledValueParameterDescriptorSupport<N>::ExpPiecewiseControlTaper mTaper;
};

} // namespace Quorvane
