#pragma once

#include <cmath>
#include <climits>

#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/ScaledFloatParameterStorageConverter.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptorSupport.h"

namespace Quorvane {

// A number shown with decimals and held in units of 1/N: type NUMERIC_INT,
// its own decimal text converter (unless another is given), stored through
// the shared ScaledFloatParameterStorageConverter<N> as the displayed number
// in a float. One coarse step is one displayed unit (N).
//
// The support part comes first so that the text converter it holds exists
// before the descriptor part that refers to it is built.
template <int N>
class ScaledValueParameterDescriptor : public ScaledValueParameterDescriptorSupport<N>, public BasicParameterDescriptor {
public:
    // `minimum` and `maximum` in displayed units; the stored range is
    // rint(minimum × N) to rint(maximum × N). A null text converter selects
    // the own decimal converter, with "+" before positive values when the
    // minimum is below 0.
    ScaledValueParameterDescriptor(const char* name, const ParameterTextConverter* text,
                                   bool withModulationIntensity, float minimum, float maximum)
        : ScaledValueParameterDescriptorSupport<N>(ToStoredUnits(minimum) < 0),
          BasicParameterDescriptor(name, ToStoredUnits(minimum), ToStoredUnits(maximum),
                                   text != nullptr ? text : &this->GetDefaultTextConverter(), NUMERIC_INT,
                                   &ScaledFloatParameterStorageConverter<N>::GetInstance(), withModulationIntensity)
    {
    }

    int GetCoarseStepSize() const override { return N; }

    // rint(x × N) in single precision, ties to even, limited to the int range.
    static int ToStoredUnits(float displayed)
    {
        const float scaled = std::nearbyint(displayed * static_cast<float>(N));
        if (std::isnan(scaled))
            return 0;
        if (scaled >= 2147483648.0f)
            return INT_MAX;
        if (scaled <= -2147483648.0f)
            return INT_MIN;
        return static_cast<int>(scaled);
    }
};

} // namespace Quorvane
