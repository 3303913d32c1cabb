#include "Bank/Track.h"

#include <algorithm>

#include "Bank/DynamicTrack.h"
#include "Bank/TrackPerformance.h"
#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Catalogue/PerformanceTrackChordDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {

namespace {

template <class Descriptor>
ParameterDescriptor* Use(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Deletes every modulation of `parameter` without undo.
void DeleteModulations(ServerObject& parameter)
{
    if (parameter.GetNumChildren() > 0)
        parameter.DeleteChildObject(0, parameter.GetNumChildren(), Object::DIRECT);
}

// A switch from its wrapper, or `absent` when the message lacks it.
template <class Wrapper>
void RecallSwitch(BoolParameter& parameter, bool present, const Wrapper& wrapper, bool absent)
{
    if (present)
        parameter.RecallValue(wrapper);
    else
        parameter.SetValue(Int(absent ? 1 : 0), Object::DIRECT);
}

// The default bus of a path: the mixer's first audio output, or "None"
// without one.
void SelectDefaultBus(OutputBusSelector& bus)
{
    const auto& groups = bus.GetGroups();
    const auto outputs = static_cast<std::size_t>(OutputBusSelector::kOutputGroup);
    if (groups.size() > outputs && groups[outputs]->GetCount() > 0)
        bus.SelectFirstOutput();
    else
        bus.SetValue(Int(0), Object::DIRECT);
}

// The key zone as older files store it (bottom and top only), or null when
// absent. The field is deprecated: it is reached through reflection, which
// readers of old files use and writers never do.
const ZarnProtocolMessage::DiscreteRange* FindDeprecatedKeyZone(const ZarnProtocolMessage::TrackCommon& message)
{
    const google::protobuf::FieldDescriptor* field = message.GetDescriptor()->FindFieldByName("key_zone_deprecated");
    const google::protobuf::Reflection* reflection = message.GetReflection();
    if (field == nullptr || !reflection->HasField(message, field))
        return nullptr;
    return static_cast<const ZarnProtocolMessage::DiscreteRange*>(&reflection->GetMessage(message, field));
}

TrackPerformance* FindTrackPerformance(MixerPerformance* performance)
{
    return dynamic_cast<TrackPerformance*>(performance);
}

} // namespace

// ----- Track::OutputPath -----

Track::OutputPath::OutputPath(const char* name, Track* track)
    : TypedStorableObjectBase(name), mTrack(track), mBus("Bus", nullptr, MixerSignalSelector::kTrackLevelMode, track)
{
    AddChildObject(&mBus);
    AddParameter(&mVolume, "Volume", Use(GetPerformanceTrackChordDescriptors().trackVolume),
                 Int(MinusInfinityGainDecibelParameterDescriptor::kMinusInfinity));
    AddParameter(&mPan, "Pan", Use(GetSharedValueDescriptors().pan), Int(0));
}

void Track::OutputPath::Store(Message& message) const
{
    auto& self = const_cast<OutputPath&>(*this);
    mBus.GetSelectedSignal(*message.mutable_target_signal());
    self.mVolume.StoreValue(*message.mutable_volume_db());
    self.mPan.StoreValue(*message.mutable_pan());
}

void Track::OutputPath::RecallPath(const Message& message, bool absentBusIsOff)
{
    if (message.has_target_signal())
        mBus.RecallSelectedSignal(message.target_signal());
    else if (absentBusIsOff)
        mBus.RecallSelectedSignal(ZarnProtocolMessage::MixerSignalIdentifier::default_instance());
    else
        SelectDefaultBus(mBus);
    mVolume.RecallValue(message.volume_db());
    mPan.RecallValue(message.pan());
}

void Track::OutputPath::ResetPath(int volume)
{
    mVolume.SetValue(Int(volume), DIRECT);
    DeleteModulations(mVolume);
    SelectDefaultBus(mBus);
}

void Track::OutputPath::SetContext(MixerPerformance* performance)
{
    mBus.SetContext(performance);
}

// ----- Track::SendList -----

Object* Track::SendList::CreateChild(int index)
{
    auto* send = new OutputPath(GetDynamicChildName(index), mTrack);
    send->GetVolume().SetValue(Int(MinusInfinityGainDecibelParameterDescriptor::kMinusInfinity), DIRECT);
    DeleteModulations(send->GetVolume());
    send->SetContext(mTrack != nullptr ? mTrack->GetTrackPerformance() : nullptr);
    return send;
}

Track::OutputPath* Track::SendList::GetSend(int index) const
{
    const ChildList* list = GetChildList();
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->size()))
        return nullptr;
    return static_cast<OutputPath*>((*list)[static_cast<std::size_t>(index)]);
}

// ----- Track -----

Track::Track(DynamicTrack* owner, const char* name)
    : ServerObject(name), mOwner(owner), mKeyZone("Key Zone"), mVelocityZone("Velocity Zone"),
      mOutput("Output", this), mSends(this)
{
}

Track::~Track()
{
    if (mSends.GetNumChildren() > 0)
        mSends.DeleteChildObject(0, mSends.GetNumChildren(), DIRECT);
}

MixerPerformance* Track::GetTrackPerformance() const
{
    return mOwner != nullptr ? mOwner->GetMixerPerformance() : nullptr;
}

void Track::InitializeCommonParameters(bool withSolo)
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const PerformanceTrackChordDescriptors& track = GetPerformanceTrackChordDescriptors();
    mWithSolo = withSolo;

    mOutput.ResetPath(0);
    AddChildObject(&mOutput);
    AddChildObject(&mSends);

    // "Solo" exists on every track; only tracks built with solo show it.
    mSolo.Initialize("Solo", Use(shared.boolNonModulatable), Int(0), 1);
    AddParameter(&mEnable, "Enable", Use(shared.boolNonModulatable), Int(1));
    AddParameter(&mMute, "Mute", Use(shared.boolModulatable), Int(0));
    if (withSolo)
        AddChildObject(&mSolo);
    AddParameter(&mEnableDamper, "Enable Damper", Use(shared.boolNonModulatable), Int(1));
    AddParameter(&mEnableOtherControllers, "Enable Other Controllers", Use(shared.boolNonModulatable), Int(1));

    mKeyZone.AddValueParameters("Bottom Key", "Top Key", Use(shared.nonModulatableMidiKey), "Bottom Fade Range",
                                "Top Fade Range", "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type",
                                "Top Curve Type", Use(track.keyFadeRange), false, Use(track.keyFadeRange));
    mVelocityZone.AddValueParameters("Bottom Velocity", "Top Velocity", Use(shared.nonModulatableVelocity),
                                     "Bottom Fade Range", "Top Fade Range", "Bottom Fade Start", "Top Fade Start",
                                     "Bottom Curve Type", "Top Curve Type", Use(track.velocityFadeRange), false,
                                     Use(track.velocityFadeRange));
    AddChildObject(&mKeyZone);
    AddChildObject(&mVelocityZone);

    AddParameter(&mUseGlobalMidiChannel, "Use Global MIDI Channel", Use(shared.boolNonModulatable), Int(1));
    AddParameter(&mMidiInputChannel, "MIDI Input Channel", Use(shared.nullableMidiChannel), Int(-1));
    UpdateMidiChannelEnable();
}

void Track::UpdateMidiChannelEnable()
{
    mMidiInputChannel.SetEnabled(!mUseGlobalMidiChannel.IsOn());
}

void Track::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    ServerObject::HandleChildValueChanged(child, changeType);
    if (child == &mUseGlobalMidiChannel)
        UpdateMidiChannelEnable();
}

int Track::GetMidiChannel()
{
    if (!IsSoundingTrack())
        return -1;
    if (!mUseGlobalMidiChannel.IsOn())
        return mMidiInputChannel.GetIntValue();
    TrackPerformance* performance = FindTrackPerformance(GetTrackPerformance());
    return performance != nullptr ? performance->GetGlobalMidiChannel() : 0;
}

bool Track::ListensToGlobalChannel()
{
    if (!IsSoundingTrack())
        return false;
    if (mUseGlobalMidiChannel.IsOn())
        return true;
    TrackPerformance* performance = FindTrackPerformance(GetTrackPerformance());
    const int global = performance != nullptr ? performance->GetGlobalMidiChannel() : 0;
    return mMidiInputChannel.GetIntValue() == global;
}

bool Track::IsMuted()
{
    if (mWithSolo) {
        TrackPerformance* performance = FindTrackPerformance(GetTrackPerformance());
        if (performance != nullptr && performance->IsSoloActive())
            return !mSolo.IsOn();
    }
    return mMute.IsOn();
}

void Track::SetContext(MixerPerformance* performance)
{
    mOutput.SetContext(performance);
    const int sends = mSends.GetNumChildren();
    for (int i = 0; i < sends; ++i)
        if (OutputPath* send = mSends.GetSend(i))
            send->SetContext(performance);
}

void Track::StoreCommon(ZarnProtocolMessage::TrackCommon& message) const
{
    auto& self = const_cast<Track&>(*this);
    mOutput.Store(*message.mutable_output());
    message.clear_send();
    const int sends = self.mSends.GetNumChildren();
    for (int i = 0; i < sends; ++i)
        if (const OutputPath* send = mSends.GetSend(i))
            send->Store(*message.add_send());
    self.mEnable.StoreValue(*message.mutable_enable_track());
    self.mMute.StoreValue(*message.mutable_mute());
    if (mWithSolo)
        self.mSolo.StoreValue(*message.mutable_solo());
    self.mEnableDamper.StoreValue(*message.mutable_enable_midi_damper());
    self.mEnableOtherControllers.StoreValue(*message.mutable_enable_midi_other_controllers());
    self.mKeyZone.Store(*message.mutable_key_zone());
    self.mVelocityZone.Store(*message.mutable_velocity_zone());
    self.mUseGlobalMidiChannel.StoreValue(*message.mutable_use_global_midi_channel());
    self.mMidiInputChannel.StoreValue(*message.mutable_midi_input_channel());
}

void Track::RecallZones(const ZarnProtocolMessage::TrackCommon& message)
{
    if (message.has_key_zone())
        mKeyZone.Recall(message.key_zone());
    else if (const ZarnProtocolMessage::DiscreteRange* older = FindDeprecatedKeyZone(message))
        mKeyZone.Recall(*older);
    else
        mKeyZone.Recall(ZarnProtocolMessage::SlopedDiscreteRange::default_instance());
    mVelocityZone.Recall(message.velocity_zone());
}

void Track::RecallCommon(const ZarnProtocolMessage::TrackCommon& message)
{
    RecallSwitch(mEnable, message.has_enable_track(), message.enable_track(), true);
    RecallSwitch(mMute, message.has_mute(), message.mute(), false);
    if (mWithSolo)
        RecallSwitch(mSolo, message.has_solo(), message.solo(), false);
    RecallSwitch(mEnableDamper, message.has_enable_midi_damper(), message.enable_midi_damper(), true);
    RecallSwitch(mEnableOtherControllers, message.has_enable_midi_other_controllers(),
                 message.enable_midi_other_controllers(), true);
    RecallZones(message);
    RecallSwitch(mUseGlobalMidiChannel, message.has_use_global_midi_channel(), message.use_global_midi_channel(),
                 true);
    if (message.has_midi_input_channel())
        mMidiInputChannel.RecallValue(message.midi_input_channel());
    else
        mMidiInputChannel.SetValue(Int(-1), DIRECT);
    UpdateMidiChannelEnable();

    mOutput.RecallPath(message.output(), false);

    if (mSends.GetNumChildren() > 0)
        mSends.DeleteChildObject(0, mSends.GetNumChildren(), DIRECT);
    const int wanted = std::min(message.send_size(), SendList::kMaxSends);
    for (int i = 0; i < wanted; ++i) {
        if (mSends.CreateChildObjectsDirectly(mSends.GetNumChildren(), 1) != 1)
            break;
        if (OutputPath* send = mSends.GetSend(mSends.GetNumChildren() - 1))
            send->RecallPath(message.send(i), true);
    }
}

// ----- OffTrack -----

OffTrack::OffTrack(DynamicTrack* owner, const char* name) : Track(owner, name)
{
    InitializeCommonParameters(false);
}

} // namespace Quorvane
