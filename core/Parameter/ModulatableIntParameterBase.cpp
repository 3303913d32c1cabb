/*
 * Stores an integer together with a normalised float copy and computes its modulated value, four
 * lanes at a time, from the child modulations. StoreIntValue writes all the copies; the reads
 * start from the normalised base, combine it with the children's sum and clamp to the bounds of
 * the intensity descriptor. Without that descriptor the scale, bounds and magnitude are 0, so
 * clamped results are 0 too. GetLatestChangeValue differs in choosing between base and modulation
 * instead of adding them.
 */
#include "Parameter/ModulatableIntParameterBase.h"

#include <cmath>

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/ParameterModulation.h"

namespace Quorvane {

void ModulatableIntParameterBase::HandleChildrenAdded(int index, int count)
{
    RegisterInsertedModulations(index, count);
    ParameterBaseWithValue<int>::HandleChildrenAdded(index, count);
}

void ModulatableIntParameterBase::StoreIntValue(int value)
{
    StoreRawValue(value);
    // Relaxed stores give no order between the two atomics, so a reader on another thread may
    // briefly pair the new int with the old normalised value.
    mAudioValue.store(value, std::memory_order_relaxed);
    const ModulationIntensityParameterDescriptor* intensity = GetParameterDescriptor()->GetModulationIntensityDescriptor();
    const double scale = intensity != nullptr ? intensity->GetReciprocal() : 0.0;
    // The product is formed in double and narrowed at the end: a reciprocal of 0.01 turns 50 into
    // 0.5.
    mNormalisedValue.store(static_cast<float>(static_cast<double>(value) * scale), std::memory_order_relaxed);
}

namespace {

// Children of a parameter are always its modulations.
inline ParameterModulation* ModulationAt(const ServerObject::ChildList& children, std::size_t index)
{
    // The cast is unchecked, so adding a child of another type would break each read below.
    return static_cast<ParameterModulation*>(children[index]);
}

inline bool IsPerVoiceSelector(int number)
{
    // Both ends of the range count: 703 and 958 match, 702 and 959 do not.
    return number == 309 || (number >= 703 && number <= 958);
}

struct NormalisedBounds {
    float low = 0.0f;
    float high = 0.0f;
};

// One look-up of the intensity descriptor for both bounds.
inline NormalisedBounds BoundsOf(const ModulatableIntParameterBase& parameter)
{
    const ModulationIntensityParameterDescriptor* intensity =
        const_cast<ModulatableIntParameterBase&>(parameter).GetParameterDescriptor()->GetModulationIntensityDescriptor();
    if (intensity == nullptr)
        return {};
    return {intensity->GetNormalisedMinimum(), intensity->GetNormalisedMaximum()};
}

// GetModulationSum of a parameter with children: the installed sum (bit for
// bit the virtual calls' for any list), else the virtual calls. Inline in
// each read.
inline Float4 SumOfChildren(ModulatableIntParameterBase& parameter, const ServerObject::ChildList& children,
                            const ModulationSourceData* voices)
{
    const std::size_t count = children.size();
    // The installed function takes the voices by reference, so a null pointer has to go through
    // the virtual calls, which accept it.
    if (voices != nullptr && count > 0) {
        if (const ModulationSumFunction installed = GetModulationSumFunction())
            return installed(parameter, children, *voices);
    }
    Float4 sum(0.0f);
    for (std::size_t i = 0; i < count; ++i)
        sum += ModulationAt(children, i)->GetModulationValue(parameter, voices);
    return sum;
}

} // namespace

float ModulatableIntParameterBase::GetNormalisedLow() const
{
    const ModulationIntensityParameterDescriptor* intensity =
        const_cast<ModulatableIntParameterBase*>(this)->GetParameterDescriptor()->GetModulationIntensityDescriptor();
    return intensity != nullptr ? intensity->GetNormalisedMinimum() : 0.0f;
}

float ModulatableIntParameterBase::GetNormalisedHigh() const
{
    const ModulationIntensityParameterDescriptor* intensity =
        const_cast<ModulatableIntParameterBase*>(this)->GetParameterDescriptor()->GetModulationIntensityDescriptor();
    return intensity != nullptr ? intensity->GetNormalisedMaximum() : 0.0f;
}

// The factor that takes a normalised value back to stored units in RoundModulatedSum.
int ModulatableIntParameterBase::GetModulationMagnitude() const
{
    const ModulationIntensityParameterDescriptor* intensity =
        const_cast<ModulatableIntParameterBase*>(this)->GetParameterDescriptor()->GetModulationIntensityDescriptor();
    return intensity != nullptr ? intensity->GetMagnitude() : 0;
}

Float4 ModulatableIntParameterBase::GetModulationSum(const ModulationSourceData* voices) const
{
    const ChildList* children = GetChildList();
    if (children == nullptr)
        return Float4(0.0f);
    return SumOfChildren(const_cast<ModulatableIntParameterBase&>(*this), *children, voices);
}

Float4 ModulatableIntParameterBase::GetClampedModulatedValue(const ModulationSourceData* voices) const
{
    const Float4 base(GetNormalisedValue());
    // Without modulations the sum is zeros, taken without walking anything
    // (still added: the base's -0 comes out as +0 as with a walked sum).
    const ChildList* children = GetChildList();
    // Null voices drop the modulations here, whereas GetModulationSum still asks each child with
    // the null pointer.
    const bool modulated = voices != nullptr && children != nullptr && !children->empty();
    const Float4 sum =
        modulated ? SumOfChildren(const_cast<ModulatableIntParameterBase&>(*this), *children, voices) : Float4(0.0f);
    const NormalisedBounds bounds = BoundsOf(*this);
    return Min(Max(base + sum, Float4(bounds.low)), Float4(bounds.high));
}

Int4 ModulatableIntParameterBase::GetRoundedModulatedValue(const ModulationSourceData* voices) const
{
    const ChildList* children = GetChildList();
    // An unmodulated value is returned as the exact int, with no clamping or rounding, and so
    // stays correct without an intensity descriptor, where the normalised path would give 0.
    if (children == nullptr || children->empty())
        return Int4(GetIntValue());
    return RoundModulatedSum(voices != nullptr
                                 ? SumOfChildren(const_cast<ModulatableIntParameterBase&>(*this), *children, voices)
                                 : Float4(0.0f));
}

Int4 ModulatableIntParameterBase::RoundModulatedSum(Float4 sum) const
{
    // The clamped modulated value and the magnitude from one look-up of the
    // intensity descriptor (the same operations as GetClampedModulatedValue).
    const Float4 base(GetNormalisedValue());
    const ModulationIntensityParameterDescriptor* intensity =
        const_cast<ModulatableIntParameterBase*>(this)->GetParameterDescriptor()->GetModulationIntensityDescriptor();
    const NormalisedBounds bounds =
        intensity != nullptr
            ? NormalisedBounds{intensity->GetNormalisedMinimum(), intensity->GetNormalisedMaximum()}
            : NormalisedBounds{};
    const float magnitude = static_cast<float>(intensity != nullptr ? intensity->GetMagnitude() : 0);
    const Float4 clamped = Min(Max(base + sum, Float4(bounds.low)), Float4(bounds.high));
    // Adding a half before the floor rounds to the nearest integer, with ties going up: 2.5 gives
    // 3 and -2.5 gives -2.
    const Float4 scaled = clamped * Float4(magnitude) + Float4(0.5f);
    // floor: truncation, less one where truncation went up (negative lanes).
    const Int4 truncated = Int4::Truncate(scaled);
    // A true comparison lane has all bits set, which reads as -1. For a product of -2.6, scaled is
    // -2.1 and truncates to -2; as -2 is greater than -2.1, the lane becomes -3.
    return truncated + Int4::BitsOf(CompareGreater(truncated.ToFloat(), scaled));
}

// Moves the base towards a bound by a fraction of the distance left. With base 0.4 and bounds 0 to
// 1, intensity 0.5 gives 0.7 and -0.5 gives 0.2. An intensity beyond 1 or -1 overshoots the bound,
// as nothing is clamped here.
float ModulatableIntParameterBase::GetValueWithIntensity(float intensity) const
{
    const float base = GetNormalisedValue();
    if (intensity == 0.0f)
        return base;
    const NormalisedBounds bounds = BoundsOf(*this);
    if (intensity > 0.0f)
        return std::fma(intensity, bounds.high - base, base);
    return std::fma(intensity, base - bounds.low, base);
}

Float4 ModulatableIntParameterBase::GetModulatedValueWithIntensity(const ModulationSourceData* voices, Float4 intensity) const
{
    // Lane 0 of the intensity sets the base for all four lanes; the other lanes are not read. The
    // clamp at the end also catches an overshoot from this step.
    const Float4 base(GetValueWithIntensity(intensity.GetLane(0)));
    // Without modulations the sum is zeros (as for the clamped value).
    const ChildList* children = GetChildList();
    const bool modulated = children != nullptr && !children->empty();
    const Float4 sum = modulated ? GetModulationSum(voices) : Float4(0.0f);
    const NormalisedBounds bounds = BoundsOf(*this);
    return Min(Max(base + sum, Float4(bounds.low)), Float4(bounds.high));
}

bool ModulatableIntParameterBase::HasAvailableModulationSource(const ModulationSourceData* voices) const
{
    const ChildList* children = GetChildList();
    if (children == nullptr)
        return false;
    const std::size_t count = children->size();
    for (std::size_t i = 0; i < count; ++i) {
        if (ModulationAt(*children, i)->IsSourceAvailable(voices))
            return true;
    }
    return false;
}

// Returns whichever of base and modulation moved last; the caller must keep the same state between
// calls. From base 0.3 and modulation 0.6 the first call gives 0.6, a base moved to 0.4 then gives
// 0.4, and that holds until either moves again.
float ModulatableIntParameterBase::GetLatestChangeValue(const ModulationSourceData* voices, LatestChangeState& state) const
{
    const float base = GetNormalisedValue();
    if (!HasAvailableModulationSource(voices)) {
        // Clearing active lets the modulation take over at once when a source returns, even if its
        // value is the same as before.
        state = LatestChangeState{base, false, 0.0f, base};
        return base;
    }
    const NormalisedBounds bounds = BoundsOf(*this);
    // Clamped alone, since the modulation is returned as the value itself and not added to the
    // base. Lane 0 stands for all voices.
    const float modulation = std::fmin(std::fmax(GetModulationSum(voices).GetLane(0), bounds.low), bounds.high);
    // Tested before the base, so the modulation wins when both move in one call; the new base is
    // recorded too and does not count as a change next time.
    if (!state.active || modulation != state.lastModulation) {
        state = LatestChangeState{base, true, modulation, modulation};
        return modulation;
    }
    if (base != state.lastBase) {
        state = LatestChangeState{base, true, modulation, base};
        return base;
    }
    state.lastBase = base;
    state.active = true;
    state.lastModulation = modulation;
    return state.output;
}

bool ModulatableIntParameterBase::IsModulatedPerVoice() const
{
    const ChildList* children = GetChildList();
    if (children == nullptr)
        return false;
    const std::size_t count = children->size();
    for (std::size_t i = 0; i < count; ++i) {
        const ParameterModulation* modulation = ModulationAt(*children, i);
        // Either number is enough: a modulation whose own source is not per voice still counts
        // when its intensity is modulated by one that is.
        if (IsPerVoiceSelector(modulation->GetSourceSelectorNumber()) ||
            IsPerVoiceSelector(modulation->GetIntensityModulationSelectorNumber()))
            return true;
    }
    return false;
}

} // namespace Quorvane
