#pragma once

#include <string>

#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// The Mastering Limiter's release: twentieths of a millisecond, shown with
// two decimals ("0.65"), unit "msec", stored as float milliseconds through
// ScaledFloatParameterStorageConverter<20>. Its control taper is linear
// between (13, 0.0), (200, 0.4), (2000, 0.7) and (20000, 1.0).
class ReleaseTimeMSecParameterDescriptor : public ScaledValueParameterDescriptor<20> {
public:
    // The range in milliseconds.
    ReleaseTimeMSecParameterDescriptor(const char* name, bool modulatable, float minimumMs, float maximumMs);

    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }
    std::string GetUnitText() const override { return "msec"; }

private:
    mutable PiecewiseLinearParameterControlTaper mTaper;
};

} // namespace Quorvane
