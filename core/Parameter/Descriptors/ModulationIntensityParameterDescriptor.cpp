/*
 * Derives the range and scale of a modulation intensity from its target's modulation range. The
 * constructor and later callers share UpdateRange, which rewrites the cached values that the
 * getters return, while step size and unit text are asked of the target on each call.
 */
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "Parameter/Descriptors/BasicParameterDescriptor.h"

namespace Quorvane {

namespace {

int Saturate(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

} // namespace

ModulationIntensityParameterDescriptor::ModulationIntensityParameterDescriptor(BasicParameterDescriptor* target,
                                                                               const ParameterTextConverter* text,
                                                                               const ParameterStorageConverter* storage,
                                                                               int kind)
    : IntParameterDescriptor("", text != nullptr ? text : &target->GetTextConverter(),
                             storage != nullptr ? storage : &target->GetStorageConverter()),
      mKind(kind),
      mTarget(target)
{
    mNameText = std::string(target->GetName()) + " Modulation Intensity";
    SetName(mNameText.c_str());
    UpdateRange();
}

int ModulationIntensityParameterDescriptor::GetCoarseStepSize() const
{
    return mTarget->GetCoarseStepSize();
}

std::string ModulationIntensityParameterDescriptor::GetUnitText() const
{
    return mTarget->GetUnitText();
}

void ModulationIntensityParameterDescriptor::UpdateRange()
{
    // Held as long long so that the differences and absolute values cannot overflow. With a = -100
    // and b = 50 the magnitude is 100, the range -150 to 150, and the normalised bounds -1 and
    // 0.5.
    const long long a = mTarget->GetModulationRangeMinimum();
    const long long b = mTarget->GetModulationRangeMaximum();
    mMagnitude = Saturate(std::max(std::llabs(a), std::llabs(b)));
    mReciprocal = mMagnitude != 0 ? 1.0 / static_cast<double>(mMagnitude) : 0.0;
    mMinimum = Saturate(a - b);
    mMaximum = Saturate(b - a);
    mNormalisedMinimum = static_cast<float>(static_cast<double>(a) * mReciprocal);
    mNormalisedMaximum = static_cast<float>(static_cast<double>(b) * mReciprocal);
    // Must stay last, so that listeners reading the getters find all values already updated.
    NotifyListeners(&Listener::ParameterDescriptorChanged);
}

} // namespace Quorvane
