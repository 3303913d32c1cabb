/*
 * Keeps one slot of a lane list, whose lane object is replaced when the slot's type changes. A
 * type change first lets the list update the allowed types, then the base class exchanges the
 * object while sub-rate work is paused, with CreateObject supplying the new lane and
 * ObjectAttached telling the list. Storing and recalling handle the name, origin id and sequence
 * control here and leave the lane's own data to the functions the factory gives for its type.
 * Recall sets the type first, because everything read into the lane must reach the new object.
 */
#include "SubRate/Components/RhythmicStepGenerator/DynamicRhythmicStepGeneratorLane.h"

#include "Database/SoundDatabaseRecord.pb.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneList.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// The list is handed out as a bare pointer without a length, so the trailing 0 marks its end.
constexpr int kValueLaneDataTypes[] = {Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, 0};
constexpr int kFirstStoredType = 3;

ParameterDescriptor* NameDescriptor()
{
    return const_cast<NameStringParameterDescriptor*>(&GetSharedValueDescriptors().nameString);
}

// True for types that have a case of their own in the message's lane field. The types below
// kFirstStoredType are stored with that field unset.
bool HasOwnMessage(int type)
{
    return type >= kFirstStoredType && type < kLaneTypeCount;
}

} // namespace

DynamicRhythmicStepGeneratorLane::DynamicRhythmicStepGeneratorLane(const char* name, int laneIndex, bool loopOnly,
                                                                   RhythmicStepGeneratorLaneList* list)
    : TypedStorableObjectBase(name, NameDescriptor()), mLaneIndex(laneIndex), mLoopOnly(loopOnly), mOwningList(list)
{
    // Comes after the members are set, because a lane created from here on takes mLaneIndex and
    // mLoopOnly and is reported to mOwningList.
    Initialize(&mTypeDescriptor, ParameterValue(std::int32_t{kLaneTypeOff}));
}

const int* DynamicRhythmicStepGeneratorLane::GetDatabaseTypes()
{
    return kValueLaneDataTypes;
}

void DynamicRhythmicStepGeneratorLane::FillObjectInfo(ObjectInfo& info)
{
    // Cleared first, so that filling the same info again still leaves a single entry, the text of
    // the current type.
    info.clear_additional_type();
    info.add_additional_type(ValueLaneTypeParameterDescriptor::GetKindText(GetTypeValue()));
}

RhythmicStepGeneratorLaneBase* DynamicRhythmicStepGeneratorLane::CreateObject(int type)
{
    if (type < 0 || type >= kLaneTypeCount)
        return nullptr;
    RhythmicStepGeneratorLaneBase* lane = RhythmicStepGeneratorLaneFactory::CreateLane(type, mLaneIndex, mLoopOnly);
    // A fresh lane knows nothing of the control given to its predecessor, so the slot passes on
    // the one it remembers before anybody uses the lane.
    if (mMasterSequenceControl != nullptr)
        lane->SetMasterSequenceControl(mMasterSequenceControl);
    return lane;
}

void DynamicRhythmicStepGeneratorLane::ObjectAttached(RhythmicStepGeneratorLaneBase*)
{
    // The old lane object is still alive here: no lane keeps it past this.
    if (mOwningList != nullptr)
        mOwningList->NotifyLanesChanged();
}

std::string DynamicRhythmicStepGeneratorLane::GetDefaultName()
{
    RhythmicStepGeneratorLaneBase* lane = GetObject();
    const std::string prefix = lane != nullptr ? lane->GetLaneName() : std::string();
    // Counts from 1 for display: lane index 0 ends in "1". Without a lane object the name is the
    // number alone.
    return prefix + std::to_string(mLaneIndex + 1);
}

void DynamicRhythmicStepGeneratorLane::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    // Other children, such as the name, do not replace the lane object and need no pause.
    if (child != &GetTypeParameter()) {
        TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
        return;
    }
    if (mOwningList != nullptr)
        mOwningList->UpdateAllowedLaneTypes();
    // The lane object is exchanged with the generator's lane work held off.
    PauseSubrateWhileRunningTask([&] { TypedStorableObjectBase::HandleChildValueChanged(child, changeType); });
}

void DynamicRhythmicStepGeneratorLane::SetMasterSequenceControl(SequenceControl* control)
{
    // Remembered even when the slot holds no lane, since CreateObject hands it to later ones. Only
    // the pointer is kept, so the control must outlive its use here or be replaced first.
    mMasterSequenceControl = control;
    if (RhythmicStepGeneratorLaneBase* lane = GetObject())
        lane->SetMasterSequenceControl(control);
}

// Expects the slot to hold a lane object. Sequence control, name and origin id are written for
// every type, before the early return for types without a message.
void DynamicRhythmicStepGeneratorLane::WriteToMessage(Message& message) const
{
    auto& self = const_cast<DynamicRhythmicStepGeneratorLane&>(*this);
    RhythmicStepGeneratorLaneBase* lane = self.GetObject();
    lane->GetSequenceControl().WriteToMessage(*message.mutable_sequence_control());
    // A name value that is not a string is stored as empty text.
    const ParameterValue name = self.GetNameParameter().GetValue();
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());
    message.clear_copied_from_uuid();
    GetCopiedFromDatabaseUuidBytes(message.mutable_copied_from_uuid());
    // Drops the lane data of an earlier type when the message is reused; a type without its own
    // message then leaves the field unset.
    message.clear_lane();
    const int type = self.GetTypeValue();
    if (!HasOwnMessage(type))
        return;
    const RhythmicStepGeneratorLaneKind kind = RhythmicStepGeneratorLaneFactory::GetKind(type);
    if (kind.write != nullptr) {
        kind.write(*lane, message);
        return;
    }
    // A kind without a lane class of its own still names its case.
    switch (ValueLaneTypeParameterDescriptor::GetCaseOfType(type)) {
    // Calling the mutable accessor is enough to select the case, with an empty message inside, and
    // ReadFromMessage recovers the type from that case.
    case Message::kQx5: message.mutable_qx5(); break;
    case Message::kPitch: message.mutable_pitch(); break;
    case Message::kStepSeq: message.mutable_step_seq(); break;
    case Message::kVectorEg: message.mutable_vector_eg(); break;
    case Message::kVolume: message.mutable_volume(); break;
    case Message::kPulseWidth: message.mutable_pulse_width(); break;
    case Message::kShape: message.mutable_shape(); break;
    case Message::kFixedModPitch: message.mutable_fixed_mod_pitch(); break;
    case Message::kFixedModStepSeq: message.mutable_fixed_mod_step_seq(); break;
    default: break;
    }
}

void DynamicRhythmicStepGeneratorLane::ReadFromMessage(const Message& message)
{
    // The message has no separate type number here; whichever lane case is set decides the type.
    const int stored = ValueLaneTypeParameterDescriptor::GetTypeOfCase(message.lane_case());
    // A kind the slot may not take is refused by the descriptor: the slot
    // keeps its type and lane.
    GetTypeParameter().SetValue(ParameterValue(std::int32_t{stored}), DIRECT);
    // A stored name equal to the current one leaves an unnamed slot unnamed.
    GetNameParameter().SetValue(ParameterValue(message.name()), DIRECT);
    SetCopiedFromDatabaseUuidBytes(message.copied_from_uuid());
    // Fetched only now, since setting the type may have exchanged the object and an earlier
    // pointer would be stale.
    RhythmicStepGeneratorLaneBase* lane = GetObject();
    // Asked of the slot again instead of using the stored type: after a refusal the two differ,
    // and the reader must fit the lane that is really there.
    const int type = GetTypeValue();
    if (HasOwnMessage(type)) {
        const RhythmicStepGeneratorLaneKind kind = RhythmicStepGeneratorLaneFactory::GetKind(type);
        if (kind.read != nullptr)
            kind.read(*lane, message);
    }
    // Read for every type, including those without a message or reader of their own.
    lane->GetSequenceControl().ReadFromMessage(message.sequence_control());
}

} // namespace Quorvane
