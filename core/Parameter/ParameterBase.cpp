/*
 * Gives a parameter its descriptor, its modulation children and its conversion to and from the
 * wrapper messages. The descriptor pointer is never null, so the code asks it without checks how
 * to clip a value and whether modulations are allowed. Storing writes the value and then one list
 * entry per child; recalling sets the value and then replaces the children, which CreateChild
 * takes from the installed factory.
 */
#include "Parameter/ParameterBase.h"

#include "Parameter/Descriptors/DummyParameterDescriptor.h"
#include "Parameter/ParameterModulation.h"
#include "Parameter/ParameterValue.pb.h"
#include "Storage/Uuid.h"
#include "SubRate/Modulation/Modulation.pb.h"

namespace Quorvane {

namespace {

ParameterDescriptor* OrDummy(ParameterDescriptor* descriptor)
{
    return descriptor != nullptr ? descriptor : &DummyParameterDescriptor::GetInstance();
}

ParameterModulation* AsModulation(Object* child)
{
    return dynamic_cast<ParameterModulation*>(child);
}

} // namespace

ParameterBase::ParameterBase(const char* name)
    : DynamicSizeObjectGroupBase(name), mDescriptor(&DummyParameterDescriptor::GetInstance())
{
}

ParameterBase::~ParameterBase()
{
    // Deleted here because virtual calls made from the base destructor would no longer reach this
    // class's overrides.
    DeleteChildObject(0, GetNumChildren(), DIRECT);
}

void ParameterBase::Initialize(const char* name, ParameterDescriptor* descriptor, const ParameterValue& initialValue,
                               int enablement)
{
    // Only 1 enables; 2 or -1 disables just as 0 does.
    SetEnabled(enablement == 1);
    SetName(name);
    // Set before the value is applied, so that an ApplyValue override that asks for the descriptor
    // sees the new one.
    mDescriptor = OrDummy(descriptor);
    ApplyValue(initialValue);
}

void ParameterBase::SetParameterDescriptor(ParameterDescriptor* descriptor)
{
    // Null turns into the dummy before the comparison, so passing null to a parameter that already
    // has the dummy counts as no change.
    descriptor = OrDummy(descriptor);
    if (descriptor == mDescriptor)
        return;
    mDescriptor = descriptor;
    NotifyValueDescriptorReassigned();

    ParameterValue value = GetValue();
    mDescriptor->ClipValue(value);
    SetValueInternal(value, DIRECT);

    // The modulations come last, so they see the parameter with its new descriptor and its clipped
    // value.
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i) {
        if (ParameterModulation* modulation = AsModulation(GetChildObject(i)))
            modulation->AttachIntensityDescriptor(*this);
    }
}

const char* ParameterBase::GetChildStorageTypeName()
{
    return "Modulation";
}

void ParameterBase::CopyFrom(Object* source)
{
    if (source == nullptr || source == this)
        return;
    // A source without a value leaves this value as it is, but the group copy below still runs.
    if (source->HasValue())
        SetValue(source->GetValue(), DIRECT);
    DynamicSizeObjectGroupBase::CopyFrom(source);
}

int ParameterBase::LimitCreatableCount(int requested)
{
    return mDescriptor->CanModulate() ? requested : 0;
}

Object* ParameterBase::CreateChild(int index)
{
    // The factory is looked up for each child, so installing another one affects later children
    // and leaves existing ones alone.
    return GetParameterModulationFactory()(*this, GetDynamicChildName(index));
}

void ParameterBase::RegisterInsertedModulations(int index, int count)
{
    // The range is half open: index 2 and count 3 register the children 2, 3 and 4.
    for (int i = index; i < index + count; ++i) {
        if (ParameterModulation* modulation = AsModulation(GetChildObject(i)))
            modulation->ModulationInserted(*this);
    }
}

void ParameterBase::StoreValue(ZarnProtocolMessage::IntParameter& message)
{
    const ParameterValue stored = GetValueForStorage();
    // The kind is tested before the getter is used, so a value of another kind is stored as 0.
    message.set_value(stored.GetType() == ParameterValue::INT ? stored.GetAsInt() : 0);
    ZarnProtocolMessage::ModulationList* list = message.mutable_modulation_list();
    // StoreModulations only appends, so without clearing, a message stored into twice would hold
    // each modulation twice. Taking the mutable list also marks it as present when nothing is
    // added.
    list->Clear();
    StoreModulations(*list);
}

void ParameterBase::StoreValue(ZarnProtocolMessage::BoolParameter& message)
{
    const ParameterValue stored = GetValueForStorage();
    // Every int other than 0 is stored as true, so 5 comes back as 1.
    message.set_value(stored.GetType() == ParameterValue::INT && stored.GetAsInt() != 0);
    ZarnProtocolMessage::ModulationList* list = message.mutable_modulation_list();
    list->Clear();
    StoreModulations(*list);
}

void ParameterBase::StoreValue(ZarnProtocolMessage::FloatParameter& message)
{
    const ParameterValue stored = GetValueForStorage();
    message.set_value(stored.GetType() == ParameterValue::FLOAT ? stored.GetAsFloat() : 0.0f);
    ZarnProtocolMessage::ModulationList* list = message.mutable_modulation_list();
    list->Clear();
    StoreModulations(*list);
}

void ParameterBase::StoreValue(ZarnProtocolMessage::StringParameter& message)
{
    const ParameterValue stored = GetValueForStorage();
    message.set_value(stored.IsString() ? stored.GetString() : "");
}

void ParameterBase::StoreValue(ZarnProtocolMessage::UuidParameter& message)
{
    const ParameterValue stored = GetValueForStorage();
    message.set_value(stored.GetType() == ParameterValue::UUID ? stored.GetUuid().ToBuffer() : Uuid().ToBuffer());
}

void ParameterBase::RecallValue(const ZarnProtocolMessage::IntParameter& message)
{
    SetValueFromStorage(ParameterValue(std::int32_t{message.value()}));
    // An absent list is read as an empty one, so modulations from before the recall do not survive
    // it when the descriptor can modulate.
    RecallModulations(message.has_modulation_list() ? message.modulation_list()
                                                    : ZarnProtocolMessage::ModulationList::default_instance());
}

void ParameterBase::RecallValue(const ZarnProtocolMessage::BoolParameter& message)
{
    // On/off values are held as the ints 0 and 1, the form that the bool StoreValue tests for.
    SetValueFromStorage(ParameterValue(std::int32_t{message.value() ? 1 : 0}));
    RecallModulations(message.has_modulation_list() ? message.modulation_list()
                                                    : ZarnProtocolMessage::ModulationList::default_instance());
}

void ParameterBase::RecallValue(const ZarnProtocolMessage::FloatParameter& message)
{
    SetValueFromStorage(ParameterValue(message.value()));
    RecallModulations(message.has_modulation_list() ? message.modulation_list()
                                                    : ZarnProtocolMessage::ModulationList::default_instance());
}

void ParameterBase::RecallValue(const ZarnProtocolMessage::StringParameter& message)
{
    SetValueFromStorage(ParameterValue(message.value()));
}

void ParameterBase::RecallValue(const ZarnProtocolMessage::UuidParameter& message)
{
    SetValueFromStorage(ParameterValue(Uuid::FromBuffer(message.value())));
}

void ParameterBase::StoreModulations(ZarnProtocolMessage::ModulationList& list)
{
    if (!mDescriptor->CanModulate())
        return;
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i) {
        // The entry is added before the cast, so entry i belongs to child i even if a child is no
        // ParameterModulation and leaves its entry blank.
        ZarnProtocolMessage::Modulation* entry = list.add_modulation();
        if (ParameterModulation* modulation = AsModulation(GetChildObject(i)))
            modulation->WriteToMessage(*entry);
    }
}

void ParameterBase::RecallModulations(const ZarnProtocolMessage::ModulationList& list)
{
    if (!mDescriptor->CanModulate())
        return;
    if (GetNumChildren() > 0)
        DeleteChildObject(0, GetNumChildren(), DIRECT);
    // Counted after the deletion, so the new children are found behind whatever is still there.
    const int first = GetNumChildren();
    // The creation may yield fewer children than asked for. The loop follows the number made: with
    // 3 entries and 2 children, entries 0 and 1 are read and the last is dropped.
    const int created = list.modulation_size() > 0 ? CreateChildObject(-1, list.modulation_size(), DIRECT) : 0;
    for (int i = 0; i < created; ++i) {
        if (ParameterModulation* modulation = AsModulation(GetChildObject(first + i)))
            modulation->ReadFromMessage(list.modulation(i));
    }
}

} // namespace Quorvane
