#pragma once

#include <string>

#include "Parameter/Catalogue/LinearTimeParameterDescriptor.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// An envelope follower's time in units of 1/N milliseconds, shown as
// decimal milliseconds and stored as float milliseconds; modulatable.
template <int N>
class EnvelopeFollowerParameterDescriptor : public ScaledValueParameterDescriptor<N> {
public:
    // `minimum` and `maximum` in milliseconds.
    EnvelopeFollowerParameterDescriptor(const char* name, float minimum, float maximum)
        : ScaledValueParameterDescriptor<N>(name, nullptr, true, minimum, maximum)
    {
    }
};

// Attack times in hundredths of a millisecond, unit "msec", with an
// exponential taper over the range (curve 3).
class EnvelopeAttackParameterDescriptor : public EnvelopeFollowerParameterDescriptor<100> {
public:
    // `minimum` and `maximum` in milliseconds.
    EnvelopeAttackParameterDescriptor(const char* name, float minimum, float maximum);

    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }
    std::string GetUnitText() const override { return "msec"; }

private:
    mutable ScaledValueParameterDescriptorSupport<100>::ExpPiecewiseControlTaper mTaper;
};

// Release times in tenths of a millisecond, unit "msec", with a taper
// through 0.625 → 200.0 ms and 0.875 → 1000.0 ms between the range's ends.
class EnvelopeReleaseParameterDescriptor : public EnvelopeFollowerParameterDescriptor<10> {
public:
    class ControlTaper : public PiecewiseLinearParameterControlTaper {
    public:
        explicit ControlTaper(const ParameterDescriptor& descriptor);
    };

    // `minimum` and `maximum` in milliseconds.
    EnvelopeReleaseParameterDescriptor(const char* name, float minimum, float maximum);

    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }
    std::string GetUnitText() const override { return "msec"; }

private:
    mutable ControlTaper mTaper;
};

// Long envelope-follower times in thousandths of a second; exactly its base.
class EnvelopeFollowerLargeRangeParameterDescriptor : public LinearTimeParameterDescriptor<1000> {
public:
    using LinearTimeParameterDescriptor<1000>::LinearTimeParameterDescriptor;
};

} // namespace Quorvane
