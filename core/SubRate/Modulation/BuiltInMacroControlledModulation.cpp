/*
 * Scales a built-in modulation's intensity by a program macro and keeps the use count of the
 * selected source. On the control side, selector notifications run ReleaseSource before a change
 * and TakeSource after it, while ChildChanged and ObjectDeleted react to the object behind the
 * source. On the audio side, GetModulationValue and GetModulationValuePair both lead to
 * GetMacroScaledIntensity, which asks the subclass for its macro through GetMacroValue.
 * mUsedSource and mListenedObject record what ReleaseSource has to give back.
 */
#include "SubRate/Modulation/BuiltInMacroControlledModulation.h"

#include <cmath>

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Storage/ServerObject.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/ModulationSourceId.h"

namespace Quorvane {

BuiltInMacroControlledModulation::BuiltInMacroControlledModulation(const char* name, ParameterBase* target,
                                                                   ModulationContext* context, int filterIndex)
    : BuiltInModulation(name, target, context, filterIndex)
{
    // Its contribution takes the macro rule: read through the virtual call.
    SetContributionTag(kVirtualContribution);
    GetSource().AddListener(this);
}

BuiltInMacroControlledModulation::~BuiltInMacroControlledModulation()
{
    // The selector stops calling this object first; then the source's use count and the listener
    // on its object are given back, as both can outlive this modulation.
    GetSource().RemoveListener(this);
    ReleaseSource();
}

void BuiltInMacroControlledModulation::ResetSource()
{
    GetSource().SetValue(ParameterValue(std::int32_t{ModulationSourceId::kOff}), DIRECT);
}

void BuiltInMacroControlledModulation::SourceAboutToChange(Object* object)
{
    // This listener is also registered at the source's object, so a value notification from
    // anywhere but the own selector must leave the held source alone.
    if (object == &GetSource())
        ReleaseSource();
}

void BuiltInMacroControlledModulation::SourceChanged(Object* object)
{
    if (object == &GetSource())
        TakeSource();
}

// Each pointer is cleared once its part is given back, so a second call does nothing and callers
// need not check the state first.
void BuiltInMacroControlledModulation::ReleaseSource()
{
    if (mListenedObject != nullptr) {
        mListenedObject->RemoveListener(this);
        mListenedObject = nullptr;
    }
    if (mUsedSource != nullptr) {
        mUsedSource->DecrementUsedAsBuiltInModulation();
        mUsedSource = nullptr;
    }
}

void BuiltInMacroControlledModulation::TakeSource()
{
    // A repeated notification must not count the source twice.
    ReleaseSource();
    if (GetSource().GetSourceId() == ModulationSourceId::kOff)
        return;
    // The selector publishes the new source only after its listeners heard
    // of the change: resolve it now.
    GetSource().RefreshSource();
    ModulationSource* source = GetSource().GetCachedSource();
    if (source == nullptr)
        return;
    mUsedSource = source;
    source->IncrementUsedAsBuiltInModulation();
    // A source without an object is still counted; mListenedObject then stays null and
    // ChildChanged has nothing to react to.
    if (ServerObject* object = source->GetSourceObject()) {
        mListenedObject = object;
        object->AddListener(this);
    }
}

void BuiltInMacroControlledModulation::ChildChanged(Object* parent, int, Object*)
{
    // The null test on parent matters because mListenedObject may be null too, and the two would
    // then compare equal.
    if (parent == nullptr || parent != mListenedObject || mUsedSource == nullptr)
        return;
    if (!mUsedSource->HasOutput(GetSource().GetOutputIndex()))
        ResetSource();
}

void BuiltInMacroControlledModulation::ObjectDeleted(Object* object)
{
    // Both pointers are dropped without a call through either, so a later ReleaseSource does not
    // touch the deleted object.
    if (object == mListenedObject) {
        mListenedObject = nullptr;
        mUsedSource = nullptr;
    }
}

float BuiltInMacroControlledModulation::GetMaximumIntensity(
    const ModulationIntensityParameterDescriptor& descriptor) const
{
    return static_cast<float>(descriptor.GetMaximumInt() * descriptor.GetReciprocal());
}

Float4 BuiltInMacroControlledModulation::GetMacroScaledIntensity(ParameterBase* owner,
                                                                 const ModulationSourceData& data)
{
    float intensity = GetCachedScaledIntensity();
    const ProgramMacroModifiers* const* modifiers = data.GetProgramMacroModifiers();
    if (modifiers != nullptr && *modifiers != nullptr) {
        const float macro = GetMacroValue(**modifiers, data);
        const ModulationIntensityParameterDescriptor* descriptor = GetIntensityDescriptor();
        if (macro != 0.0f && descriptor != nullptr) {
            // Works on the magnitude and puts the sign back last. With a maximum of 1 and a cached
            // intensity of -0.4, a macro of +0.5 gives 0.4 + 0.5 * 0.6 = 0.7, hence -0.7; a macro
            // of -0.5 gives 0.4 - 0.5 * 0.4 = 0.2, hence -0.2.
            const float magnitude = std::fabs(intensity);
            const float moved = macro > 0.0f ? magnitude + macro * (GetMaximumIntensity(*descriptor) - magnitude)
                                             : magnitude + macro * magnitude;
            intensity = std::copysign(moved, intensity);
        }
    }
    Float4 result(intensity);
    const ChildList* children = GetIntensityModulations().GetChildList();
    if (children == nullptr)
        return result;
    // These are added after the macro step, so the macro does not scale them. The cast relies on
    // SimpleIntensityModulationList::CreateChild making only this type.
    for (Object* child : *children)
        result += static_cast<SimpleIntensityModulation*>(child)->GetModulationValue(owner, data);
    return result;
}

Float4 BuiltInMacroControlledModulation::GetMacroModulationValue(ParameterBase* owner,
                                                                 const ModulationSourceData& data)
{
    const int id = GetSource().GetSourceId();
    if (id == ModulationSourceId::kOff)
        return Float4();
    Float4 value;
    if (!ReadSource(GetSource().ResolveSource(), data, id, value))
        return Float4();
    return value * GetMacroScaledIntensity(owner, data);
}

ModulationValuePair BuiltInMacroControlledModulation::GetMacroModulationValuePair(ParameterBase* owner,
                                                                                  const ModulationSourceData& data)
{
    const int id = GetSource().GetSourceId();
    if (id == ModulationSourceId::kOff)
        return {};
    const ModulationSource* source = GetSource().ResolveSource();
    if (source == nullptr || source->GetCategory() == ModulationSource::CATEGORY_OFF)
        return {};
    // One intensity serves both halves of the pair, so the intensity modulations are evaluated
    // once.
    const Float4 intensity = GetMacroScaledIntensity(owner, data);
    const ModulationValuePair pair = source->GetValuePair(data, ModulationSourceId::OutputIndexOf(id));
    return {pair.value * intensity, pair.second * intensity};
}

Float4 BuiltInMacroControlledModulation::GetModulationValue(ParameterBase& parent, const ModulationSourceData* data)
{
    return data != nullptr ? GetMacroModulationValue(&parent, *data) : Float4();
}

ModulationValuePair BuiltInMacroControlledModulation::GetModulationValuePair(ParameterBase& parent,
                                                                             const ModulationSourceData* data)
{
    return data != nullptr ? GetMacroModulationValuePair(&parent, *data) : ModulationValuePair{};
}

} // namespace Quorvane
