/*
 * Computes what one modulation adds to a parameter: the source's lanes times a scaled intensity.
 * The integer intensity is the state that is stored, and the scaled float is a cache of it for the
 * audio side, so a change of the intensity or its descriptor has to end in UpdateScaledIntensity.
 * The value path runs from source id to resolved source to value pair and gives zeros without
 * data, an id or a usable source. The remaining code moves source and intensity to and from the
 * message and finds the context that knows the sources.
 */
#include "SubRate/Modulation/ModulationBase.h"

#include <cmath>
#include <string>

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Value.pb.h"
#include "Storage/ObjectTreeEditCount.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/Modulation.pb.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationSourceId.h"

namespace Quorvane {

namespace {

constexpr int kFixedCostPerSource = 300;

} // namespace

// The intensity descriptor offered by the target's descriptor comes first. Failing that, the
// target's own descriptor serves if it is itself an intensity descriptor, as when an intensity is
// being modulated; otherwise the result is null.
ModulationIntensityParameterDescriptor* ModulationBase::IntensityDescriptorOf(ParameterBase* target)
{
    if (target == nullptr)
        return nullptr;
    ParameterDescriptor* descriptor = target->GetParameterDescriptor();
    if (ModulationIntensityParameterDescriptor* intensity = descriptor->GetModulationIntensityDescriptor())
        return intensity;
    return dynamic_cast<ModulationIntensityParameterDescriptor*>(descriptor);
}

ModulationBase::ModulationBase(const char* name, ParameterBase* target, ModulationContext* context, int filterIndex)
    : ParameterModulation(name),
      mContext(context),
      mIntensityDescriptor(IntensityDescriptorOf(target)),
      mSource("Source", context, filterIndex)
{
    AddChildObject(&mSource);
    // Intensity descriptors have no default of their own: 0, clipped.
    ParameterValue initial(std::int32_t{0});
    if (mIntensityDescriptor != nullptr)
        mIntensityDescriptor->ClipValue(initial);
    AddParameter(&mIntensity, "Intensity", mIntensityDescriptor, initial);
    UpdateScaledIntensity();
}

ModulationBase::~ModulationBase() = default;

void ModulationBase::UpdateScaledIntensity()
{
    // Without a descriptor the scale is 0, so the modulation adds nothing. With a reciprocal of
    // 0.01, an intensity of 50 is cached as 0.5.
    const double scale = mIntensityDescriptor != nullptr ? mIntensityDescriptor->GetReciprocal() : 0.0;
    mScaledIntensity.store(static_cast<float>(static_cast<double>(mIntensity.GetIntValue()) * scale),
                           std::memory_order_relaxed);
    // Audio-side readers that keep a modulation's intensity with the rest of
    // its structure (the step generators' read cache) take it again.
    ObjectTreeEditCount::Advance();
}

void ModulationBase::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    // Renewed before the base class handles the change, so that anything it sets off already reads
    // the new scaled intensity.
    if (child == &mIntensity)
        UpdateScaledIntensity();
    ParameterModulation::HandleChildValueChanged(child, changeType);
}

Float4 ModulationBase::GetScaledIntensity(ParameterBase*, const ModulationSourceData&, int)
{
    return Float4(GetCachedScaledIntensity());
}

int ModulationBase::GetFixedCost()
{
    return mSource.GetSourceId() != ModulationSourceId::kOff ? kFixedCostPerSource : 0;
}

ModulationValuePair ModulationBase::GetModulationValuePair(ParameterBase* owner, const ModulationSourceData& data)
{
    const int id = mSource.GetSourceId();
    if (id == ModulationSourceId::kOff)
        return {};
    // A virtual call: in Modulation it also multiplies in the value of the intensity source, so
    // both vectors of the pair carry that factor.
    const Float4 intensity = GetScaledIntensity(owner, data, id);
    const ModulationSource* source = mSource.ResolveSource();
    if (source == nullptr || source->GetCategory() == ModulationSource::CATEGORY_OFF)
        return {};
    const ModulationValuePair pair = source->GetValuePair(data, ModulationSourceId::OutputIndexOf(id));
    return {pair.value * intensity, pair.second * intensity};
}

bool ModulationBase::IsSourceAvailable(const ModulationSourceData& data)
{
    return mSource.IsSourceAvailable(data);
}

Float4 ModulationBase::GetModulationValue(ParameterBase& parent, const ModulationSourceData* data)
{
    return data != nullptr ? GetModulationValue(&parent, *data) : Float4();
}

ModulationValuePair ModulationBase::GetModulationValuePair(ParameterBase& parent, const ModulationSourceData* data)
{
    if (data == nullptr)
        return {};
    return GetModulationValuePair(&parent, *data);
}

bool ModulationBase::IsSourceAvailable(const ModulationSourceData* data)
{
    return data != nullptr && IsSourceAvailable(*data);
}

ParameterValue ModulationBase::ReadStoredIntensity(const ZarnProtocolMessage::Value& stored,
                                                   const ParameterDescriptor& descriptor)
{
    // Converting 0 shows which type the descriptor stores, and the saved number is brought to that
    // type whatever type the message holds. An int 7 read for a float descriptor becomes 7.0f, and
    // a message with no value counts as 0.
    const ParameterValue zero = descriptor.ConvertValueToStorage(ParameterValue(std::int32_t{0}));
    const bool asFloat = zero.GetType() == ParameterValue::FLOAT;
    double number = 0.0;
    switch (stored.value_type_case()) {
    case ZarnProtocolMessage::Value::kIntValue:
        number = stored.int_value();
        break;
    case ZarnProtocolMessage::Value::kInt64Value:
        number = static_cast<double>(stored.int_64_value());
        break;
    case ZarnProtocolMessage::Value::kFloatValue:
        number = stored.float_value();
        break;
    default:
        break;
    }
    if (asFloat)
        return ParameterValue(static_cast<float>(number));
    // NaN and the infinities have no integer counterpart and become 0.
    if (!std::isfinite(number))
        number = 0.0;
    // Clamped before the cast, because converting a double outside the int32 range is undefined. A
    // stored 3e9 becomes 2147483647, and 2.5 becomes 2 in the default rounding mode, which takes
    // halves to even.
    const double clamped = std::fmax(std::fmin(std::nearbyint(number), 2147483647.0), -2147483648.0);
    return ParameterValue(static_cast<std::int32_t>(clamped));
}

void ModulationBase::WriteStoredIntensity(const ParameterValue& stored, ZarnProtocolMessage::Value& value)
{
    switch (stored.GetType()) {
    case ParameterValue::FLOAT:
        value.set_float_value(stored.GetAsFloat());
        break;
    case ParameterValue::INT64:
        value.set_int_64_value(stored.GetAsInt64());
        break;
    case ParameterValue::INT:
    default:
        // A value of a type not handled above is written as int 0, so the message ends up with a
        // value in each case.
        value.set_int_value(stored.GetType() == ParameterValue::INT ? stored.GetAsInt() : 0);
        break;
    }
}

void ModulationBase::WriteToMessage(ZarnProtocolMessage::Modulation& message)
{
    mSource.WriteToMessage(*message.mutable_source());
    // Taken from the submessage, which must therefore be written before this line.
    message.set_source_output_index(message.source().output_index());
    WriteStoredIntensity(mIntensity.GetValueForStorage(), *message.mutable_intensity());
}

void ModulationBase::ReadFromMessage(const ZarnProtocolMessage::Modulation& message)
{
    mSource.ReadFromMessage(message.source(), message.source_output_index());
    mIntensity.SetValueFromStorage(ReadStoredIntensity(message.intensity(), *mIntensity.GetParameterDescriptor()));
    // Called explicitly so that the cache is right whether or not setting the value from storage
    // reported a change.
    UpdateScaledIntensity();
}

void ModulationBase::AttachIntensityDescriptor(ParameterBase& parent)
{
    // The new descriptor must be in place before the update, which takes its scale from it.
    mIntensityDescriptor = IntensityDescriptorOf(&parent);
    mIntensity.SetParameterDescriptor(mIntensityDescriptor);
    UpdateScaledIntensity();
}

ModulationContext* ModulationBase::GetModulationContext()
{
    // The context given at construction wins; the base class is asked only when there was none.
    return mContext != nullptr ? mContext : ParameterModulation::GetModulationContext();
}

ModulationContext* ModulationBase::GetOwningContext()
{
    ModulationContext* context = GetModulationContext();
    if (context == nullptr)
        return nullptr;
    const int sourceId = mSource.GetSourceId();
    const int modId = GetIntensityModSourceId();
    // Walks along the fallback contexts until one knows the source or the intensity source; either
    // is enough to stop. If none does, the last context of the chain is returned rather than null.
    while (context->FindModulationSource(sourceId) == nullptr && context->FindModulationSource(modId) == nullptr) {
        ModulationContext* fallback = context->GetFallbackContext();
        if (fallback == nullptr)
            break;
        context = fallback;
    }
    return context;
}

} // namespace Quorvane
