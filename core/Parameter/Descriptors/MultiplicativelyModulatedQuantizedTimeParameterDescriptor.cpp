#include "Parameter/Descriptors/MultiplicativelyModulatedQuantizedTimeParameterDescriptor.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Engine/Context/VectorMath.h"
#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"
#include "Parameter/ModulatableIntParameterBase.h"

namespace Quorvane {

namespace {

using Descriptor = MultiplicativelyModulatedQuantizedTimeParameterDescriptor;

constexpr float kLowestScaledTime = 0.001f;

// Nearest integer (ties to even) of a value already inside the int range.
inline int RoundToInt(float value)
{
    return static_cast<int>(std::nearbyint(value));
}

// floor or ceil of 100 × log2(seconds), in hundredths of an octave; 0 for a
// time that is not positive.
int OctaveHundredths(float seconds, bool up)
{
    if (!(seconds > 0.0f) || !std::isfinite(seconds))
        return 0;
    const double hundredths = 100.0 * std::log2(static_cast<double>(seconds));
    return static_cast<int>(up ? std::ceil(hundredths) : std::floor(hundredths));
}

// std::fmax and std::fmin inline, bit for bit: the second operand when the
// two compare equal (so of two zeros the second), the other operand when one
// is a NaN. The library calls cost more than the comparisons on the
// per-lane time reads.
inline float MaxOf(float x, float y)
{
    return (x > y || y != y) ? x : y;
}

inline float MinOf(float x, float y)
{
    return (x < y || y != y) ? x : y;
}

} // namespace

Descriptor::MultiplicativelyModulatedQuantizedTimeParameterDescriptor(const char* name, bool modulatable,
                                                                      float minimumSeconds, float maximumSeconds,
                                                                      float lowerLimitSeconds,
                                                                      float upperLimitSeconds,
                                                                      float minimumBaseSeconds,
                                                                      float quantaPerSecond)
    : MultiplicativelyModulatedQuantizedTimeParameterDescriptorSupport(quantaPerSecond, maximumSeconds),
      BasicParameterDescriptor(name, static_cast<int>(std::floor(minimumSeconds * quantaPerSecond)),
                               static_cast<int>(std::ceil(maximumSeconds * quantaPerSecond)),
                               &GetDefaultTextConverter(), NUMERIC_INT, &GetQuantizedStorageConverter(), false),
      mMinimumBase(quantaPerSecond * minimumBaseSeconds),
      mUpperLimitLog(std::log(std::ceil(upperLimitSeconds * quantaPerSecond))),
      mLowerLimitLog(std::log(std::max(quantaPerSecond * kLowestScaledTime,
                                       std::floor(lowerLimitSeconds * quantaPerSecond)))),
      mModulationRangeMinimum(OctaveHundredths(std::max(minimumSeconds, minimumBaseSeconds), false)),
      mModulationRangeMaximum(OctaveHundredths(maximumSeconds, true))
{
    // Created here, not by the base, so that it sees this descriptor's
    // modulation range.
    if (modulatable)
        SetModulationIntensityDescriptor(
            std::make_unique<ExponentialModulationIntensityParameterDescriptor<2, 100>>(this));
}

int Descriptor::ModulateTime(float current, float modulationSum) const
{
    const ModulationIntensityParameterDescriptor* intensity = GetModulationIntensityDescriptor();
    const float fullScale = intensity != nullptr ? static_cast<float>(intensity->GetMagnitude()) : 0.0f;
    const float iMin = intensity != nullptr ? static_cast<float>(intensity->GetMinimumInt()) : 0.0f;
    const float iMax = intensity != nullptr ? static_cast<float>(intensity->GetMaximumInt()) : 0.0f;
    const float x = MinOf(MaxOf(fullScale * modulationSum, iMin), iMax);
    const float k = std::exp(x * kOctaveHundredthToNaturalExponent);
    const float base = (k > 1.0f && current < mMinimumBase) ? mMinimumBase : current;
    const float t = MinOf(MaxOf(k * base, static_cast<float>(GetMinimumInt())), static_cast<float>(GetMaximumInt()));
    return RoundToInt(t);
}

int Descriptor::GetModulatedTime(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices,
                                 int lane) const
{
    const float sum = parameter.GetModulationSum(voices).GetLane(lane);
    if (sum == 0.0f)
        return parameter.GetIntValue();
    return ModulateTime(static_cast<float>(parameter.GetIntValue()), sum);
}

Int4 Descriptor::GetModulatedTimes(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices) const
{
    const int current = parameter.GetIntValue();
    const Float4 sum = parameter.GetModulationSum(voices);
    float sums[4];
    sum.Store(sums);
    if (sums[0] == 0.0f && sums[1] == 0.0f && sums[2] == 0.0f && sums[3] == 0.0f)
        return Int4(current);
    const ModulationIntensityParameterDescriptor* intensity = GetModulationIntensityDescriptor();
    const float fullScale = intensity != nullptr ? static_cast<float>(intensity->GetMagnitude()) : 0.0f;
    const float iMin = intensity != nullptr ? static_cast<float>(intensity->GetMinimumInt()) : 0.0f;
    const float iMax = intensity != nullptr ? static_cast<float>(intensity->GetMaximumInt()) : 0.0f;
    const Float4 x = Min(Max(Float4(fullScale) * sum, Float4(iMin)), Float4(iMax));
    const Float4 k = VectorExp2(x * Float4(0.01f));
    const Float4 c(static_cast<float>(current));
    const Float4 lengthensShort = And(CompareGreater(k, Float4(1.0f)), CompareLess(c, Float4(mMinimumBase)));
    const Float4 base = Select(lengthensShort, Float4(mMinimumBase), c);
    // Clamping first keeps the conversion in range; the bounds are integers,
    // so the rounded result is the same.
    const Float4 t = Min(Max(k * base, Float4(static_cast<float>(GetMinimumInt()))),
                         Float4(static_cast<float>(GetMaximumInt())));
    return Int4::Truncate(t + Or(SignOf(t), Float4(0.5f)));
}

int Descriptor::GetScaledModulatedTimeOfLane(const ModulatableIntParameterBase& parameter,
                                             const ModulationSourceData* voices, int lane, bool weakenModulation,
                                             float scale) const
{
    return GetScaledModulatedTime(parameter, weakenModulation, parameter.GetModulationSum(voices).GetLane(lane),
                                  scale);
}

int Descriptor::GetScaledModulatedTime(const ModulatableIntParameterBase& parameter, bool weakenModulation,
                                       float modulationSum, float scale) const
{
    const float current = static_cast<float>(parameter.GetIntValue());
    float base = current;
    if (scale > 0.0f) {
        // A minimum base of 0 with a time of 0 would leave no logarithm to
        // scale from; upward scaling then starts from the lowest scaled time,
        // so 1 still reaches the upper limit and small scales stay near 0.
        const float low = std::log(std::fmax(std::fmax(current, mMinimumBase), kLowestScaledTime));
        base = std::exp(low + (mUpperLimitLog - low) * scale);
    } else if (scale < 0.0f) {
        if (current < kLowestScaledTime) {
            base = kLowestScaledTime;
        } else {
            const float low = std::log(current);
            base = std::exp(low + (low - kLowestScaledTimeLog) * scale);
        }
    }
    float sum = modulationSum;
    if (weakenModulation && sum != 0.0f) {
        if (scale >= 0.25f)
            sum = 0.0f;
        else
            sum *= 1.0f - 4.0f * std::fmax(scale, 0.0f);
    }
    if (sum == 0.0f) {
        // Scaling can reach past the range (the upper limit of scaling lies
        // above the maximum, or 0.001 quanta below the minimum): clamp.
        return RoundToInt(std::fmin(std::fmax(base, static_cast<float>(GetMinimumInt())),
                                    static_cast<float>(GetMaximumInt())));
    }
    return ModulateTime(base, sum);
}

Int4 Descriptor::GetModulatedTimesOfSums(const ModulatableIntParameterBase& parameter, Float4 sums) const
{
    const float current = static_cast<float>(parameter.GetIntValue());
    const float low = static_cast<float>(GetMinimumInt());
    const float high = static_cast<float>(GetMaximumInt());
    // A sum of 0 (either sign) leaves the time, clamped into the range.
    const Int4 unmodulated(RoundToInt(MinOf(MaxOf(current, low), high)));
    // Lanes of +0 or -0 (a NaN is not 0).
    const Int4 zero = CompareEqual(Int4::BitsOf(sums) & Int4(0x7FFFFFFF), Int4(0));
    const std::uint32_t zeroLanes = zero.SignBits();
    if (zeroLanes == 0xFu)
        return unmodulated;

    // The exponents of ModulateTime, as it computes them (its clamps keep
    // the lane for x > y, else take the bound: what the packed max and min
    // do with the bound second).
    const ModulationIntensityParameterDescriptor* intensity = GetModulationIntensityDescriptor();
    const float fullScale = intensity != nullptr ? static_cast<float>(intensity->GetMagnitude()) : 0.0f;
    const float iMin = intensity != nullptr ? static_cast<float>(intensity->GetMinimumInt()) : 0.0f;
    const float iMax = intensity != nullptr ? static_cast<float>(intensity->GetMaximumInt()) : 0.0f;
    const Float4 y =
        Min(Max(sums * Float4(fullScale), Float4(iMin)), Float4(iMax)) * Float4(kOctaveHundredthToNaturalExponent);
    const Float4 k = VectorExp2(y * Float4(1.44269504f));

    // std::exp(y) > 1 for y >= 2^-20 and never for y <= 0; in between the
    // exact exponential decides whether the minimum base applies.
    const Float4 lengthens = CompareGreater(y, Float4(0.0f));
    const bool shortBase = current < mMinimumBase;
    const Float4 base = shortBase ? Select(lengthens, Float4(mMinimumBase), Float4(current)) : Float4(current);
    const Float4 nearOne = shortBase ? And(lengthens, CompareLess(y, Float4(9.5367432e-7f))) : Float4(0.0f);
    // The exact product lies within a relative 1e-6 + 2.5e-7 |y| of this one
    // (the approximation, the library's exponential and the roundings of
    // both products): when that interval, clamped into the range, holds no
    // half-way point, its rounding is the exact one.
    const Float4 t = k * base;
    const Float4 margin = t * (Float4(1e-6f) + Float4(2.5e-7f) * Abs(y));
    const Float4 lo = Min(Max(t - margin, Float4(low)), Float4(high)) + Float4(0.5f);
    const Float4 hi = Min(Max(t + margin, Float4(low)), Float4(high)) + Float4(0.5f);
    // floor: truncation, less one where truncation went up (the bounds are
    // integers, so both lie well inside the int range).
    const Int4 truncatedLo = Int4::Truncate(lo);
    const Int4 truncatedHi = Int4::Truncate(hi);
    const Int4 floorLo = truncatedLo + Int4::BitsOf(CompareGreater(truncatedLo.ToFloat(), lo));
    const Int4 floorHi = truncatedHi + Int4::BitsOf(CompareGreater(truncatedHi.ToFloat(), hi));
    // Uncertain: the two ends round apart, or the lower end is a half-way
    // point itself (lo is a whole number: neither compares below the other).
    const Float4 loWhole = AndNot(Or(CompareLess(floorLo.ToFloat(), lo), CompareLess(lo, floorLo.ToFloat())),
                                  Int4(-1).AsFloat4());
    const Int4 apart = AndNot(CompareEqual(floorLo, floorHi), Int4(-1));
    const Int4 uncertain = Int4::BitsOf(Or(nearOne, loWhole)) | apart;
    std::int32_t times[4];
    Select(zero, unmodulated, floorLo).Store(times);
    const std::uint32_t slow = uncertain.SignBits() & ~zeroLanes;
    if (slow != 0) {
        float s[4];
        sums.Store(s);
        for (int l = 0; l < 4; ++l) {
            if (((slow >> l) & 1u) != 0)
                times[l] = ModulateTime(current, s[l]);
        }
    }
    return Int4::Load(times);
}

} // namespace Quorvane
