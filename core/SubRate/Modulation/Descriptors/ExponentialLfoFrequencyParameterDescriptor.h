#pragma once

#include <cmath>

#include "Parameter/Catalogue/ScalableLinearLfoFrequencyParameterDescriptor.h"

namespace Quorvane {

// LFO rates in Hz held in units of 1/N whose modulation multiplies the rate:
// the modulation range is in thousandths of an octave relative to 1 Hz,
// from floor(1000 × log2(minimum Hz)) to ceil(1000 × log2(maximum Hz)). The
// natural logarithms of the stored range ends are kept for rate adjustments.
// The owner gives it its exponential modulation intensity descriptor.
template <int N>
class ExponentialLfoFrequencyParameterDescriptor : public ScalableLinearLfoFrequencyParameterDescriptor<N> {
public:
    ExponentialLfoFrequencyParameterDescriptor(const char* name, float minimumHz, float maximumHz)
        : ScalableLinearLfoFrequencyParameterDescriptor<N>(name, false, minimumHz, maximumHz),
          mModulationMinimum(static_cast<int>(std::floor(1000.0 * std::log2(static_cast<double>(minimumHz))))),
          mModulationMaximum(static_cast<int>(std::ceil(1000.0 * std::log2(static_cast<double>(maximumHz))))),
          mLogMinimum(static_cast<float>(std::log(static_cast<double>(this->GetMinimumInt())))),
          mLogMaximum(static_cast<float>(std::log(static_cast<double>(this->GetMaximumInt()))))
    {
    }

    int GetModulationRangeMinimum() const override { return mModulationMinimum; }
    int GetModulationRangeMaximum() const override { return mModulationMaximum; }

    // ln of the stored minimum and maximum (units of 1/N Hz).
    float GetLogMinimum() const { return mLogMinimum; }
    float GetLogMaximum() const { return mLogMaximum; }

private:
    int mModulationMinimum;
    int mModulationMaximum;
    float mLogMinimum;
    float mLogMaximum;
};

} // namespace Quorvane
