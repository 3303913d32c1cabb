#include "Bank/DynamicTrack.h"

#include "Bank/AuxTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/TrackProgramDescriptors.h"
#include "SubRate/Mixer/MixerSignalSelector.h"

namespace Quorvane {

namespace {

ParameterDescriptor* NameDescriptor()
{
    return const_cast<NameStringParameterDescriptor*>(&GetSharedValueDescriptors().nameString);
}

} // namespace

DynamicTrack::DynamicTrack(const char* name, MixerPerformance* performance)
    : TypedStorableObjectBase(name, NameDescriptor()), mPerformance(performance)
{
    Initialize(&GetTrackProgramDescriptors().trackType,
               ParameterValue(std::int32_t{static_cast<int>(TrackType::Off)}));
}

DynamicTrack::~DynamicTrack()
{
    for (MixerSignalSelector* selector : mSelectorUsers)
        selector->ForgetTargetUserList();
    mSelectorUsers.clear();
}

Track* DynamicTrack::CreateObjectOfType(int type)
{
    switch (static_cast<TrackType>(type)) {
    case TrackType::Instrument:
        return new InstrumentTrack(this);
    case TrackType::Aux:
        return new AuxTrack(this);
    case TrackType::Off:
        break;
    }
    return new OffTrack(this);
}

std::string DynamicTrack::GetDefaultName()
{
    DynamicObjectTypeParameter& type = GetTrackTypeParameter();
    std::string name = type.GetValueAsText(type.GetValue()) + " Track";
    Object* parent = GetParent();
    if (parent == nullptr)
        return name;
    int ordinal = 0;
    const int count = parent->GetNumChildren();
    for (int i = 0; i < count; ++i) {
        Object* child = parent->GetChildObject(i);
        auto* track = dynamic_cast<DynamicTrack*>(child);
        if (track != nullptr && track->GetType() == GetType())
            ++ordinal;
        if (child == this)
            break;
    }
    return name + " " + std::to_string(ordinal);
}

TrackType DynamicTrack::TypeOfCase(ZarnProtocolMessage::Track::TrackTypeCase trackCase)
{
    switch (trackCase) {
    case ZarnProtocolMessage::Track::kInstrumentTrack:
        return TrackType::Instrument;
    case ZarnProtocolMessage::Track::kAuxTrack:
        return TrackType::Aux;
    default:
        return TrackType::Off;
    }
}

void DynamicTrack::Store(Message& message) const
{
    auto& self = const_cast<DynamicTrack&>(*this);
    const ParameterValue name = self.GetTrackNameParameter().GetValueForStorage();
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());
    message.clear_track_type();
    switch (GetType()) {
    case TrackType::Instrument:
        static_cast<const InstrumentTrack*>(GetObject())->Store(*message.mutable_instrument_track());
        break;
    case TrackType::Aux:
        static_cast<const AuxTrack*>(GetObject())->Store(*message.mutable_aux_track());
        break;
    case TrackType::Off:
        break;
    }
}

void DynamicTrack::Recall(const Message& message)
{
    const TrackType type = TypeOfCase(message.track_type_case());
    GetTrackTypeParameter().SetValue(ParameterValue(std::int32_t{static_cast<int>(type)}), DIRECT);
    GetTrackNameParameter().SetValue(ParameterValue(message.name()), DIRECT);
    switch (GetType()) {
    case TrackType::Instrument:
        static_cast<InstrumentTrack*>(GetObject())->Recall(message.instrument_track());
        break;
    case TrackType::Aux:
        static_cast<AuxTrack*>(GetObject())->Recall(message.aux_track());
        break;
    case TrackType::Off:
        break;
    }
}

void DynamicTrack::PauseSubrateWhileRunningTask(const std::function<void()>& task)
{
    if (GetParent() != nullptr)
        ServerObject::PauseSubrateWhileRunningTask(task);
    else
        DynamicTrackBase::PauseSubrateWhileRunningTask(task);
}

void DynamicTrack::SetPerformance(MixerPerformance* performance)
{
    mPerformance = performance;
    if (Track* track = GetObject())
        track->SetContext(performance);
}

void DynamicTrack::AttachObject(Track* newObject)
{
    newObject->SetContext(mPerformance);
}

void DynamicTrack::DetachObject(Track* oldObject)
{
    oldObject->SetContext(nullptr);
}

} // namespace Quorvane
