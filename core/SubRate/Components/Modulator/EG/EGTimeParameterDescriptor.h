#pragma once

#include "Parameter/Descriptors/MultiplicativelyModulatedQuantizedTimeParameterDescriptor.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"

namespace Quorvane {

// "EG Time": an envelope stage's time in sub-rate steps of `stepInterval`
// blocks (s = 48000 / (64 x stepInterval) steps per second), 0 to
// ceil(maximum x s) steps, shown in seconds with one decimal more than a
// step needs, stored as float seconds. Modulation multiplies the time: its
// intensity (ExponentialModulationIntensityParameterDescriptor<2, 100>) is
// in hundredths of an octave, lengthening starts from at least 0.00533 s,
// and the macro offsets scale the time on a logarithmic scale up to the
// offset maximum (90 s for Attack, Decay and Slope, 11 s for Release).
//
// Each envelope builds its own descriptors for its step interval.
class EGTimeParameterDescriptor : public MultiplicativelyModulatedQuantizedTimeParameterDescriptor {
public:
    static constexpr float kMinimumLengtheningSeconds = 0.00533f;

    // Piecewise linear from control position to steps: 0 -> 0; 0.25 ->
    // floor(0.1 s) for step intervals below 8, else floor(0.5 s); 0.5 ->
    // floor(s); 0.75 -> floor(5 s); 1 -> the maximum.
    class ControlTaper : public PiecewiseLinearParameterControlTaper {
    public:
        ControlTaper(int stepInterval, float stepsPerSecond, int maximum);
    };

    EGTimeParameterDescriptor(int stepInterval, float maximumSeconds, float offsetMaximumSeconds);

    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }

    // 48000 / (64 x stepInterval); intervals below 1 count as 1.
    static float StepsPerSecond(int stepInterval);
    float GetStepsPerSecond() const { return mStepsPerSecond; }
    // round(seconds x steps per second).
    int StepsOf(double seconds) const;

private:
    float mStepsPerSecond;
    mutable ControlTaper mTaper;
};

} // namespace Quorvane
