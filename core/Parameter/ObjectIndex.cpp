/*
 * Keeps an integer parameter on the same child of a target group while that group's children move.
 * The target's notifications reach the listener methods, which drop those of other objects and
 * pass the rest to the TargetChild methods. These announce the new range, shift the value and then
 * refresh the normalised value. The range is computed from the target's child count on demand, so
 * values are clipped against the group as it stands at that moment. The nullable kinds reuse this
 * path and change the null index.
 */
#include "Parameter/ObjectIndex.h"

#include <algorithm>

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/ParameterModulation.h"
#include "Storage/NumberText.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

} // namespace

ObjectIndex::ObjectIndex(const char* name, ServerObject* target)
    : IntParameter(""), BasicParameterDescriptor("Object Index", nullptr, nullptr), mTarget(target)
{
    // The descriptor is this object's own second base, constructed after the IntParameter part, so
    // the name and descriptor can only be handed over here.
    ParameterBase::Initialize(name, static_cast<BasicParameterDescriptor*>(this), Int(0), 1);
    if (target != nullptr)
        target->AddListener(static_cast<ObjectListener*>(this));
}

ObjectIndex::~ObjectIndex()
{
    if (ServerObject* target = GetTarget())
        target->RemoveListener(static_cast<ObjectListener*>(this));
    // The descriptor part goes before the parameter part: the modulations
    // (which read it) go now, and the rest of the destruction (the parent's
    // hooks, ObjectDeleted listeners) sees the dummy descriptor, unnoticed.
    const int modulations = GetNumChildren();
    if (modulations > 0)
        DeleteChildObject(0, modulations, DIRECT);
    ParameterBase::Initialize(IntParameter::GetName(), nullptr, GetValue(), IsEnabled() ? 1 : 0);
}

void ObjectIndex::SetTarget(ServerObject* target)
{
    ServerObject* old = GetTarget();
    if (target == old)
        return;
    if (old != nullptr)
        old->RemoveListener(static_cast<ObjectListener*>(this));
    // Stored before the calls below, because GetMaximumIndex reads the range through this pointer.
    mTarget.store(target, std::memory_order_release);
    if (target != nullptr)
        target->AddListener(static_cast<ObjectListener*>(this));
    RangeChanged();
    UpdateNullability();
    RefreshNormalisedValue();
}

void ObjectIndex::CreateModulationIntensityDescriptor()
{
    BasicParameterDescriptor::CreateModulationIntensityDescriptor();
    // Modulations that already exist must be given the new descriptor too.
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i) {
        if (auto* modulation = dynamic_cast<ParameterModulation*>(GetChildObject(i)))
            modulation->AttachIntensityDescriptor(*this);
    }
    RefreshNormalisedValue();
}

int ObjectIndex::GetNullIndex() const
{
    return 0;
}

int ObjectIndex::GetMaximumIndex() const
{
    const int nullIndex = GetNullIndex();
    ServerObject* target = GetTarget();
    if (target == nullptr)
        return nullIndex;
    // Five children give 4. An empty group gives max(0, -1) = 0 here, and -1 where the null index
    // is -1.
    return std::max(nullIndex, target->GetNumChildren() - 1);
}

ParameterValue ObjectIndex::ConvertTextToIndex(const std::string& text) const
{
    std::int32_t value = 0;
    if (TryParseInteger(text, value))
        return Int(value);
    return Int(GetNullIndex());
}

void ObjectIndex::TargetDeleted()
{
    // No RemoveListener is made here; the destructor and SetTarget later find null and leave the
    // destroyed group alone.
    mTarget.store(nullptr, std::memory_order_release);
}

void ObjectIndex::SetIndexValue(int value)
{
    IntParameter::SetValue(Int(value), DIRECT);
}

void ObjectIndex::RangeChanged()
{
    BasicParameterDescriptor::NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
    ModulationIntensityParameterDescriptor* intensity = GetModulationIntensityDescriptor();
    if (intensity == nullptr)
        return;
    // The intensity range is updated first, so that the modulations attach to a descriptor that
    // already has the new bounds.
    intensity->UpdateRange();
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i) {
        if (auto* modulation = dynamic_cast<ParameterModulation*>(GetChildObject(i)))
            modulation->AttachIntensityDescriptor(*this);
    }
}

void ObjectIndex::RefreshNormalisedValue()
{
    if (GetModulationIntensityDescriptor() == nullptr)
        return;
    // The value is read inside the task, so a task that runs later stores the value current at
    // that time.
    RunOrPostTask([this] { StoreIntValue(GetRawValue()); });
}

void ObjectIndex::TargetChildAdded(Object* target, int index, int count)
{
    RangeChanged();
    const int value = GetIndexValue();
    // With value 3, two children inserted at 1 move it to 5, while an insertion at 4 leaves it
    // alone. A value of -1 stays below every valid index and keeps selecting nothing.
    if (value >= index)
        SetIndexValue(value + count);
    RefreshNormalisedValue();
}

void ObjectIndex::TargetChildRemoved(Object* target, int index, int count)
{
    RangeChanged();
    const int value = GetIndexValue();
    // With value 5, removing two children at 1 gives 3. With value 2 the selected child itself
    // went: the position stays and now selects the child that moved into it, or the last one after
    // clipping.
    if (value >= index + count)
        SetIndexValue(value - count);
    else if (value >= index)
        SetIndexValue(value);  // the selected child went: clipped to the new maximum
    RefreshNormalisedValue();
}

void ObjectIndex::TargetChildRearranged(Object* target, const std::vector<int>& newPositions)
{
    RangeChanged();
    const int value = GetIndexValue();
    // newPositions maps old position to new: with {2, 0, 1} a value of 0 becomes 2. The bounds
    // test leaves a null index of -1 untouched.
    if (value >= 0 && value < static_cast<int>(newPositions.size()))
        SetIndexValue(newPositions[static_cast<std::size_t>(value)]);
    RefreshNormalisedValue();
}

void ObjectIndex::UpdateNullability() {}

void ObjectIndex::ObjectDeleted(Object* object)
{
    // Compares addresses without using the object. The null test keeps an index without a target
    // from matching a null argument.
    if (object != nullptr && object == static_cast<Object*>(GetTarget()))
        TargetDeleted();
}

void ObjectIndex::ChildAdded(Object* parent, int index, int count)
{
    if (parent != nullptr && parent == static_cast<Object*>(GetTarget()))
        TargetChildAdded(parent, index, count);
}

void ObjectIndex::ChildRemoved(Object* parent, int index, int count)
{
    if (parent != nullptr && parent == static_cast<Object*>(GetTarget()))
        TargetChildRemoved(parent, index, count);
}

void ObjectIndex::ChildRearranged(Object* parent, const std::vector<int>& newPositions)
{
    if (parent != nullptr && parent == static_cast<Object*>(GetTarget()))
        TargetChildRearranged(parent, newPositions);
}

NullableObjectIndex::NullableObjectIndex(const char* name, ServerObject* target) : ObjectIndex(name, target)
{
    // The base constructor runs with its own null index of 0, so -1 can be set only once this
    // class's GetNullIndex applies.
    SetIndexValue(-1);
}

std::string NullableObjectIndex::ConvertValueToText(const ParameterValue& value) const
{
    if (value.GetType() == ParameterValue::INT && value.GetAsInt() == -1)
        return "None";
    return ObjectIndex::ConvertValueToText(value);
}

DynamicallyNullableObjectIndex::DynamicallyNullableObjectIndex(const char* name, ServerObject* target)
    : NullableObjectIndex(name, target)
{
    mNullable.store(true, std::memory_order_release);
    // The value is -1 at this point; if the target already has children, this call clears the flag
    // and clips the value to 0.
    UpdateNullability();
}

void DynamicallyNullableObjectIndex::UpdateNullability()
{
    ServerObject* target = GetTarget();
    // The flag decides the minimum, so it must be set before the value is stored again. That store
    // is there for its clipping: 5 becomes -1 without children, and -1 becomes 0 with some.
    mNullable.store(target == nullptr || target->GetNumChildren() == 0, std::memory_order_release);
    SetIndexValue(GetIndexValue());
}

void DynamicallyNullableObjectIndex::TargetChildAdded(Object* target, int index, int count)
{
    const bool wasNullable = IsNullable();
    // Cleared before RangeChanged so that listeners see a minimum of 0 rather than -1. The old
    // state is kept in wasNullable for the selection below.
    if (wasNullable)
        mNullable.store(false, std::memory_order_release);
    RangeChanged();
    const int value = GetIndexValue();
    if (value >= index)
        SetIndexValue(value + count);
    if (wasNullable)
        SetIndexValue(0);  // the first child of an empty group becomes selected
    RefreshNormalisedValue();
}

void DynamicallyNullableObjectIndex::TargetChildRemoved(Object* target, int index, int count)
{
    ServerObject* own = GetTarget();
    const int remaining = own != nullptr ? own->GetNumChildren() : 0;
    // Set before the base method runs, so that the range it announces is already -1 to -1 for an
    // emptied group.
    if (remaining == 0)
        mNullable.store(true, std::memory_order_release);
    ObjectIndex::TargetChildRemoved(target, index, count);
    if (remaining == 0)
        SetIndexValue(-1);
}

} // namespace Quorvane
