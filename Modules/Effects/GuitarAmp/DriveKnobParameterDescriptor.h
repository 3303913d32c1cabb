#pragma once

#include <string>

#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// The Guitar Amp's drive knob: 0.0 .. 100.0 % in tenths, stored as the
// float percentage, unit "%". Its control taper follows the amp's knob
// feel, linear between (0, 0.0), (40, 0.2), (250, 0.5), (500, 0.707),
// (810, 0.9) and (1000, 1.0).
class DriveKnobParameterDescriptor : public ScaledValueParameterDescriptor<10> {
public:
    DriveKnobParameterDescriptor(const char* name, bool modulatable);

    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }
    std::string GetUnitText() const override { return "%"; }

private:
    mutable PiecewiseLinearParameterControlTaper mTaper;
};

} // namespace Quorvane
