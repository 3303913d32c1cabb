#pragma once

#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "SubRate/Modulation/Descriptors/SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor.h"

namespace Quorvane {

// "Time" of the Smooth process: integer sub-rate steps from 0 to 10 s for a
// step of `blocksPerStep` blocks (R = 48000 / (64 x blocksPerStep) steps per
// second; 0 .. ceil(10 R)), not modulatable, shown in seconds, stored as
// float seconds.
class AttackDecayTimeParameterDescriptor : public SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor {
public:
    // Piecewise linear through (0, 0), (0.25, floor(0.023 R)),
    // (0.5, floor(0.195 R)), (0.75, floor(1.57 R)), (1, ceil(10 R)) steps.
    class ControlTaper : public PiecewiseLinearParameterControlTaper {
    public:
        explicit ControlTaper(float stepsPerSecond);
    };

    explicit AttackDecayTimeParameterDescriptor(int blocksPerStep);

    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }
    float GetStepsPerSecond() const { return mStepsPerSecond; }

private:
    float mStepsPerSecond;
    mutable ControlTaper mTaper;
};

} // namespace Quorvane
