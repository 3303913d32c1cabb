#pragma once

#include "Engine/Context/Float4.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/MultiplicativelyModulatedQuantizedTimeParameterDescriptorSupport.h"

namespace Quorvane {

class ModulatableIntParameterBase;
class ModulationSourceData;

// A time counted in quanta (g quanta per second) that modulation multiplies
// instead of adding to: one unit of modulation amount is a hundredth of an
// octave, so an amount x multiplies the time by 2^(x/100). Lengthening a time
// shorter than the minimum base starts from the minimum base, so a time of 0
// can still be modulated upwards.
//
// Text in seconds (milliseconds for a maximum below 1 s) with one decimal
// more than a quantum needs; stored as float seconds. When modulatable, its
// intensity descriptor is an ExponentialModulationIntensityParameterDescriptor
// <2, 100>, and its modulation range, in hundredths of an octave relative to
// one second, runs from floor(100 × log2(max(minimum, minimum base))) to
// ceil(100 × log2(maximum)) (seconds): an intensity v multiplies the time by
// 2^(v/100) per unit of source.
//
// The modulated-time operations run on the sub-rate side: no lock, no
// allocation. Every result they return lies within the descriptor's range.
class MultiplicativelyModulatedQuantizedTimeParameterDescriptor
    : public MultiplicativelyModulatedQuantizedTimeParameterDescriptorSupport,
      public BasicParameterDescriptor {
public:
    // Times in seconds. The stored range is floor(minimum × g) to
    // ceil(maximum × g); the scaling operations reach up to the upper limit
    // and the minimum base is minimumBase × g quanta. The intensity
    // descriptor, when modulatable, takes the descriptor id after this one's.
    MultiplicativelyModulatedQuantizedTimeParameterDescriptor(const char* name, bool modulatable,
                                                              float minimumSeconds, float maximumSeconds,
                                                              float lowerLimitSeconds, float upperLimitSeconds,
                                                              float minimumBaseSeconds, float quantaPerSecond);

    // The time of one lane (0 to 3) of the voice vector, in quanta.
    int GetModulatedTime(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices, int lane) const;
    // The times of all four lanes (through VectorExp2; ties round away from
    // zero).
    Int4 GetModulatedTimes(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices) const;
    // GetScaledModulatedTime with the lane's modulation sum.
    int GetScaledModulatedTimeOfLane(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices,
                                     int lane, bool weakenModulation, float scale) const;
    // The time scaled by `scale` in -1..1 (1 reaches the upper limit of
    // scaling, -1 reaches 0.001 quanta, 0 leaves it; upward scaling starts
    // from the largest of the time, the minimum base and 0.001 quanta, so it
    // works for a time of 0 without a minimum base), then modulated by
    // `modulationSum`. With weakenModulation the modulation is ignored from a
    // scale of 0.25 up and weakened by 1 - 4 × scale below. The result is
    // clamped into the descriptor's range.
    int GetScaledModulatedTime(const ModulatableIntParameterBase& parameter, bool weakenModulation,
                               float modulationSum, float scale) const;
    // GetScaledModulatedTime(parameter, false, sums lane, 0) for the four
    // lanes at once, bit for bit: the exponentials come from one four-lane
    // approximation, and a lane whose approximate time lies too near a
    // rounding boundary (or an exponential too near 1) for the exact result
    // to be certain takes the one-lane computation.
    Int4 GetModulatedTimesOfSums(const ModulatableIntParameterBase& parameter, Float4 sums) const;

    // Hundredths of an octave (see the class comment).
    int GetModulationRangeMinimum() const override { return mModulationRangeMinimum; }
    int GetModulationRangeMaximum() const override { return mModulationRangeMaximum; }

    // In quanta.
    float GetMinimumBase() const { return mMinimumBase; }
    // Natural logarithms of quanta counts.
    float GetUpperScalingLimitLog() const { return mUpperLimitLog; }
    float GetLowerScalingLimitLog() const { return mLowerLimitLog; }
    using QuantizedValueParameterDescriptorSupport::GetQuantaPerSecond;

    static constexpr float kOctaveHundredthToNaturalExponent = 0.0069314716f;
    static constexpr float kLowestScaledTimeLog = -6.9077554f;

private:
    // Steps 2 to 6 of the one-lane time with `current` in quanta.
    int ModulateTime(float current, float modulationSum) const;

    float mMinimumBase;
    float mUpperLimitLog;
    float mLowerLimitLog;
    int mModulationRangeMinimum;
    int mModulationRangeMaximum;
};

} // namespace Quorvane
