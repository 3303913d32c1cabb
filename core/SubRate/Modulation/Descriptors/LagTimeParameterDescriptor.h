#pragma once

#include "Parameter/Catalogue/LinearTimeParameterDescriptor.h"

namespace Quorvane {

// A smoothing time in milliseconds, 0 to 10000 (shown in "sec" or "msec",
// stored as float seconds), modulatable, with an exponential taper of curve
// 3.0 from 0 to 10 s. 0 means no smoothing.
class LagTimeParameterDescriptor : public LinearTimeParameterDescriptor<1000> {
public:
    explicit LagTimeParameterDescriptor(const char* name)
        : LinearTimeParameterDescriptor<1000>(name, nullptr, true, 0.0f, 10.0f), mTaper(this, 0.0f, 10.0f, 3.0f)
    {
    }

    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }

private:
    mutable ScaledValueParameterDescriptorSupport<1000>::ExpPiecewiseControlTaper mTaper;
};

} // namespace Quorvane
