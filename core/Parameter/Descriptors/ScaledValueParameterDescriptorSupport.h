#pragma once

#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"
#include "Parameter/Descriptors/ExpPiecewiseControlTaperBase.h"

namespace Quorvane {

// What a descriptor of values in units of 1/N carries besides its range:
// its own decimal text converter of scale N.
template <int N>
class ScaledValueParameterDescriptorSupport {
    static_assert(N >= 1, "the scale is a positive number of units per displayed unit");

public:
    static constexpr int kScale = N;

    // Decimal text of scale N; each scaled descriptor has its own, with "+"
    // before positive values when its range goes below zero.
    class DefaultParameterTextConverter : public DecimalNumberParameterTextConverter {
    public:
        explicit DefaultParameterTextConverter(bool showPlus) : DecimalNumberParameterTextConverter(N, showPlus) {}
    };

    // An exponential taper over a range given in displayed units.
    class ExpPiecewiseControlTaper : public ExpPiecewiseControlTaperBase {
    public:
        ExpPiecewiseControlTaper(const ParameterDescriptor* descriptor, float low, float high, float curve)
            : ExpPiecewiseControlTaperBase(descriptor, N, low, high, curve)
        {
        }
    };

    explicit ScaledValueParameterDescriptorSupport(bool showPlus) : mDefaultTextConverter(showPlus) {}

    const DefaultParameterTextConverter& GetDefaultTextConverter() const { return mDefaultTextConverter; }

private:
    DefaultParameterTextConverter mDefaultTextConverter;
};

} // namespace Quorvane
