/*
 * Keeps a macro's value, name and type consistent and feeds the value to the selectors that use
 * it. Changes of the three parameters arrive in HandleChildValueChanged, which swaps the value's
 * descriptor or snaps the value to fit the type. UpdateValue samples the result for the audio
 * side. On destruction the macro detaches its remaining users.
 */
#include "SubRate/Modulation/AssignableMacroParameterModulation.h"

#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/TrackProgramDescriptors.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

namespace {

// A switch value of 499 falls to the low end and 500 goes to the high end.
constexpr int kSwitchThreshold = 499;
constexpr int kFullValue = 1000;

ParameterDescriptor* SignedValueDescriptor()
{
    return const_cast<PercentTenthsParameterDescriptor*>(&GetPercentDescriptors().percentTenthsSigned);
}

ParameterDescriptor* UnsignedValueDescriptor()
{
    return const_cast<PercentTenthsParameterDescriptor*>(&GetPercentDescriptors().percentTenthsUnsigned);
}

} // namespace

AssignableMacroParameterModulation::AssignableMacroParameterModulation(const char* name) : TypedStorableObjectBase(name)
{
    AddParameter(&mValue, "Value", SignedValueDescriptor(), ParameterValue(std::int32_t{0}));
    AddParameter(&mName, "Name", const_cast<NameStringParameterDescriptor*>(&GetSharedValueDescriptors().nameString),
                 ParameterValue(std::string()));
    AddParameter(&mType, "Type",
                 const_cast<ParameterDescriptorAssignableMacroType*>(&GetTrackProgramDescriptors().assignableMacroType),
                 ParameterValue(std::int32_t{CONTINUOUS_MINUS_PLUS}));
}

AssignableMacroParameterModulation::~AssignableMacroParameterModulation()
{
    // Done in the destructor body, while the parameters and the user list still exist.
    ReleaseUsers();
}

void AssignableMacroParameterModulation::ReleaseUsers()
{
    Context& context = GetContext();
    // One write lock spans both passes, so no selector working under the tree lock can link itself
    // in between them.
    ObjectTreeLock::WriteGuard lock(context.GetObjectTreeLock());
    if (!context.IsShuttingDown()) {
        // Off re-resolves each selector, which detaches it from this macro.
        GetUsers().ForEach(
            [](ModulationSourceSelector& selector) { selector.SetValue(ParameterValue(std::int32_t{0}), DIRECT); });
    }
    // Whatever is left (shutdown, or a selector that kept its value) forgets
    // the macro without notifications.
    GetUsers().ForEach([](ModulationSourceSelector& selector) {
        selector.ForgetSource();
        // Taking the link out as well leaves no selector chained to a list that dies with the
        // macro.
        ModulationSourceUserList::Unlink(selector.GetUserLink());
    });
}

void AssignableMacroParameterModulation::WriteToMessage(ZarnProtocolMessage::AssignableMacroModifier& message)
{
    message.set_name(mName.GetRawValue());
    mValue.StoreValue(*message.mutable_value_signed_percent());
    mType.StoreValue(*message.mutable_type());
}

void AssignableMacroParameterModulation::ReadFromMessage(const ZarnProtocolMessage::AssignableMacroModifier& message)
{
    mName.SetValue(ParameterValue(message.name()), DIRECT);
    // Type goes before Value, so that a type change reported to HandleChildValueChanged has
    // already picked the descriptor when the stored value arrives.
    mType.RecallValue(message.type());
    mValue.RecallValue(message.value_signed_percent());
}

Float4 AssignableMacroParameterModulation::UpdateValue(const ModulationSourceData& data)
{
    const Float4 value = mValue.GetClampedModulatedValue(&data);
    StoreValue(value.GetLane(0));
    return value;
}

void AssignableMacroParameterModulation::AddUser(ModulationSourceUserLink& link)
{
    GetUsers().Link(link);
}

void AssignableMacroParameterModulation::RemoveUser(ModulationSourceUserLink& link)
{
    // Unlink is not told which list it works on, so without this test a link held by another
    // source's list would be taken out of that one.
    if (GetUsers().Contains(link))
        ModulationSourceUserList::Unlink(link);
}

void AssignableMacroParameterModulation::SetDefaultName(int index)
{
    // Index 0 gives "Assignable 1" here; a derived macro changes the first word through
    // GetNamePrefix.
    mName.SetValue(ParameterValue(std::string(GetNamePrefix()) + " " + std::to_string(index + 1)), DIRECT);
}

void AssignableMacroParameterModulation::Store(ZarnProtocolMessage::AssignableMacroModifier& message) const
{
    // WriteToMessage only sets fields, so clearing first keeps old content of a reused message
    // from surviving.
    message.Clear();
    const_cast<AssignableMacroParameterModulation*>(this)->WriteToMessage(message);
}

void AssignableMacroParameterModulation::Recall(const ZarnProtocolMessage::AssignableMacroModifier& message)
{
    ReadFromMessage(message);
}

ServerObject* AssignableMacroParameterModulation::GetSourceObject() const
{
    return const_cast<AssignableMacroParameterModulation*>(this);
}

void AssignableMacroParameterModulation::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mType)
        ApplyType(mType.GetIntValue());
    else if (child == &mValue)
        SnapValue();
    else if (child == &mName)
        SetNameText(mName.GetRawValue());
    // The base class hears of the change last, after type, value and name text have been brought
    // into line.
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
}

void AssignableMacroParameterModulation::ApplyType(int type)
{
    switch (type) {
    case CONTINUOUS_PLUS:
        // The value is raised to 0 before the unsigned descriptor is put in: -250 becomes 0, while
        // 250 stays.
        if (mValue.GetIntValue() < 0)
            mValue.SetValue(ParameterValue(std::int32_t{0}), DIRECT);
        mValue.SetParameterDescriptor(UnsignedValueDescriptor());
        break;
    case SWITCH_MINUS_PLUS:
        // The signed descriptor has to be in place before the snap, which may write -1000.
        mValue.SetParameterDescriptor(SignedValueDescriptor());
        SnapValue();
        break;
    case SWITCH_ZERO_PLUS:
        mValue.SetParameterDescriptor(UnsignedValueDescriptor());
        SnapValue();
        break;
    case CONTINUOUS_MINUS_PLUS:
    default:
        mValue.SetParameterDescriptor(SignedValueDescriptor());
        break;
    }
}

void AssignableMacroParameterModulation::SnapValue()
{
    // Works from the current type, so a value change and a type change share the same rule. With
    // SWITCH_MINUS_PLUS, 300 becomes -1000 and 700 becomes 1000; with SWITCH_ZERO_PLUS, 300
    // becomes 0. Continuous types return without touching the value.
    const int value = mValue.GetIntValue();
    int snapped = value;
    switch (mType.GetIntValue()) {
    case SWITCH_MINUS_PLUS:
        snapped = value > kSwitchThreshold ? kFullValue : -kFullValue;
        break;
    case SWITCH_ZERO_PLUS:
        snapped = value > kSwitchThreshold ? kFullValue : 0;
        break;
    default:
        return;
    }
    // Writing only on a difference ends the recursion when the write is reported back through
    // HandleChildValueChanged: 700 is set to 1000, and the second pass finds 1000 already snapped.
    if (snapped != value)
        mValue.SetValue(ParameterValue(std::int32_t{snapped}), DIRECT);
}

} // namespace Quorvane
