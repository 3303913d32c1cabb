/*
 * Runs one mixer track of a performance: its parameters, its output and sends, and the sounding
 * data that play its notes. One current data takes new notes while replaced ones ring out in the
 * older list until PruneDeadTrackData deletes them. MIDI updates the track's own channel values
 * first and reaches the sounding data only while the track is active. For each block, the latched
 * values, the sub-rate pass and the mixer pass lead to UpdateMixerStrips, which writes gains and
 * routes into the mixer. The current pointer and the older list change on the sub-rate side, so
 * other threads go through the transaction FIFO.
 */
#include "Bank/Track.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "Bank/DynamicTrack.h"
#include "Bank/MixerStrip.h"
#include "Bank/Performance.h"
#include "Bank/SoundingTrackData.h"
#include "Bank/TrackPerformance.h"
#include "Engine/Context/Context.h"
#include "Engine/Preferences/ControlChangeDescriptorTable.h"
#include "MIDI/MidiMessage.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Catalogue/PerformanceTrackChordDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerMidiControl.h"
#include "Storage/UndoManagerBase.h"
#include "SubRate/Modulation/ChannelValuesPrototype.h"

namespace Quorvane {

namespace {

// The descriptor tables are handed out as const references, while the parameter calls take a
// non-const pointer. The cast only bridges that difference; the tables are shared by every track,
// so nothing may be changed through the result.
template <class Descriptor>
ParameterDescriptor* Use(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

// The braces reject a narrowing conversion, and the explicit 32-bit type picks the integer form of
// ParameterValue instead of leaving the overload to the compiler.
ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Deletes every modulation of `parameter` without undo.
void DeleteModulations(ServerObject& parameter)
{
    // An object without children is skipped, so DeleteChildObject is never asked for an empty
    // range.
    if (parameter.GetNumChildren() > 0)
        parameter.DeleteChildObject(0, parameter.GetNumChildren(), Object::DIRECT);
}

// A switch from its wrapper, or `absent` when the message lacks it.
template <class Wrapper>
void RecallSwitch(BoolParameter& parameter, bool present, const Wrapper& wrapper, bool absent)
{
    // The fallback matters for messages that predate a switch: without enable_track the track is
    // recalled as on (1), without mute as not muted (0).
    if (present)
        parameter.RecallValue(wrapper);
    else
        parameter.SetValue(Int(absent ? 1 : 0), Object::DIRECT);
}

// The default bus of a path: the mixer's first audio output, or "None"
// without one.
void SelectDefaultBus(OutputBusSelector& bus)
{
    // The group count is tested before the output group is indexed, because the bus may not have
    // been given any groups yet. Value 0 is the "None" choice.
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
    // Looking the field up by name gives null when the schema no longer has it, so removing the
    // field makes this function return null rather than break the build.
    const google::protobuf::FieldDescriptor* field = message.GetDescriptor()->FindFieldByName("key_zone_deprecated");
    const google::protobuf::Reflection* reflection = message.GetReflection();
    if (field == nullptr || !reflection->HasField(message, field))
        return nullptr;
    // The pointer refers to data inside `message` and must not outlive it. The static cast holds
    // only as long as the field is declared as a DiscreteRange.
    return static_cast<const ZarnProtocolMessage::DiscreteRange*>(&reflection->GetMessage(message, field));
}

TrackPerformance* FindTrackPerformance(MixerPerformance* performance)
{
    // Asked every block for the solo state: the engine's own performance is
    // found by its exact type, without the cross-cast.
    if (performance != nullptr && typeid(*performance) == typeid(Performance))
        return static_cast<Performance*>(performance);
    // Reached by null, which stays null, and by performances of another type, including classes
    // derived from Performance, since the typeid test above matches the exact type only.
    return dynamic_cast<TrackPerformance*>(performance);
}

} // namespace

// ----- Track::OutputPath -----

Track::OutputPath::OutputPath(const char* name, Track* track)
    : TypedStorableObjectBase(name), mTrack(track), mBus("Bus", nullptr, MixerSignalSelector::kTrackLevelMode, track)
{
    // The path starts at minus infinity with a centred pan, so a new path is silent until
    // ResetPath or RecallPath gives it a level.
    AddChildObject(&mBus);
    AddParameter(&mVolume, "Volume", Use(GetPerformanceTrackChordDescriptors().trackVolume),
                 Int(MinusInfinityGainDecibelParameterDescriptor::kMinusInfinity));
    AddParameter(&mPan, "Pan", Use(GetSharedValueDescriptors().pan), Int(0));
}

// The const_cast is there because StoreValue is called on non-const parameters; the path itself is
// only read. All three fields are written each time, so a stored path carries an explicit target
// signal.
void Track::OutputPath::Store(Message& message) const
{
    auto& self = const_cast<OutputPath&>(*this);
    mBus.GetSelectedSignal(*message.mutable_target_signal());
    self.mVolume.StoreValue(*message.mutable_volume_db());
    self.mPan.StoreValue(*message.mutable_pan());
}

// A missing target means different things for the two kinds of path. RecallCommon passes false for
// the main output, which then falls back to the default bus so that the track stays audible, and
// true for sends, which recall an empty signal identifier instead. Volume and pan need no such
// test: protobuf returns a default message for an absent one.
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

// Modulations are deleted after the value is set, so the volume is left as the plain number given.
// Pan is not touched.
void Track::OutputPath::ResetPath(int volume)
{
    mVolume.SetValue(Int(volume), DIRECT);
    DeleteModulations(mVolume);
    SelectDefaultBus(mBus);
}

// The bus picks its signals from the performance, so the path has to be told whenever the track
// moves to another one; null means that there is none.
void Track::OutputPath::SetContext(MixerPerformance* performance)
{
    mBus.SetContext(performance);
}

// ----- Track::SendList -----

Object* Track::SendList::CreateChild(int index)
{
    // Ownership of the new path passes to the child list. It starts silent and without volume
    // modulations, and takes the performance at once, because Track::SetContext only reaches sends
    // that exist when it runs.
    auto* send = new OutputPath(GetDynamicChildName(index), mTrack);
    send->GetVolume().SetValue(Int(MinusInfinityGainDecibelParameterDescriptor::kMinusInfinity), DIRECT);
    DeleteModulations(send->GetVolume());
    send->SetContext(mTrack != nullptr ? mTrack->GetTrackPerformance() : nullptr);
    return send;
}

// Null for an index outside the list, which FillMixerStrip relies on: it asks for every possible
// slot and clears those without a send. The static cast holds because CreateChild makes nothing
// but OutputPath objects.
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
      mOutput("Output", this), mSends(this), mChannelValues(*this)
{
}

// The sounding data go before the sends and parameters, which they may still refer to. The sends
// are created with new, so they are deleted here explicitly while the track is still whole.
Track::~Track()
{
    DestroySoundingData();
    if (mSends.GetNumChildren() > 0)
        mSends.DeleteChildObject(0, mSends.GetNumChildren(), DIRECT);
}

MixerPerformance* Track::GetTrackPerformance() const
{
    return mOwner != nullptr ? mOwner->GetMixerPerformance() : nullptr;
}

// Called once by the concrete track while it is built. `withSolo` is kept, as IsMuted, StoreCommon
// and RecallCommon all consult it later. The output is reset to 0 dB first, which replaces the
// minus infinity that OutputPath starts with.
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
    // Mute takes a modulatable descriptor, unlike the switches around it, which is why IsMuted
    // accepts modulation data and may give a different answer from block to block.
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
    // Nothing has reported a value change yet, so the enabled state of the channel has to be
    // brought in line by hand. With the global channel on by default, the track's own channel
    // starts disabled.
    UpdateMidiChannelEnable();
}

// The track's own channel can be edited only while the global channel is not used. Run this after
// each change of the switch, including a recall.
void Track::UpdateMidiChannelEnable()
{
    mMidiInputChannel.SetEnabled(!mUseGlobalMidiChannel.IsOn());
}

void Track::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    ServerObject::HandleChildValueChanged(child, changeType);
    if (child == &mUseGlobalMidiChannel) {
        UpdateMidiChannelEnable();
    } else if (child == &mEnable) {
        // The owner is told only when this is the track it currently holds; a track that is still
        // being prepared or has been replaced must not switch it.
        if (mOwner != nullptr && mOwner->GetTrack() == this)
            mOwner->EnableChanged();
    } else if ((child == &mEnableDamper || child == &mEnableOtherControllers) && IsTrackActive()) {
        // The receive filters are read by the sub-rate pass, so they are changed between its
        // blocks. ExecuteAndWait returns after the change is made, which keeps the captured `this`
        // valid. An inactive track skips this, and MultiSoundingTrack reads the switches afresh in
        // Activate.
        GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this] {
            UpdateControllerFilters();
            if (mCurrentData != nullptr)
                mCurrentData->RefreshChannelValues();
        });
    }
}

// Returns -1 for a track that does not sound. Otherwise it is the track's own channel or, with the
// global switch on, that of the performance, with 0 when no performance is found.
int Track::GetMidiChannel()
{
    if (!IsSoundingTrack())
        return -1;
    if (!mUseGlobalMidiChannel.IsOn())
        return mMidiInputChannel.GetIntValue();
    TrackPerformance* performance = FindTrackPerformance(GetTrackPerformance());
    return performance != nullptr ? performance->GetGlobalMidiChannel() : 0;
}

// True also for a track that has its own channel when that channel happens to equal the global
// one: own channel 3 with global channel 3 listens, own channel 4 does not.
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

// While any solo is active, solo alone decides: a soloed track sounds even with its mute on, and
// one that is not soloed is silent even with its mute off. Tracks built without solo skip this
// step and follow their mute. Without modulation data the plain switch value is used.
bool Track::IsMuted(const ModulationSourceData* modulationData)
{
    if (mWithSolo) {
        TrackPerformance* performance = FindTrackPerformance(GetTrackPerformance());
        if (performance != nullptr && performance->IsSoloActive())
            return !mSolo.IsOn();
    }
    if (modulationData == nullptr)
        return mMute.IsOn();
    return mMute.GetRoundedModulatedValue(modulationData).GetLane(0) != 0;
}

void Track::SetContext(MixerPerformance* performance)
{
    mOutput.SetContext(performance);
    const int sends = mSends.GetNumChildren();
    for (int i = 0; i < sends; ++i)
        if (OutputPath* send = mSends.GetSend(i))
            send->SetContext(performance);
}

// The message may be one that was filled before, so the sends are cleared first; add_send appends
// and would otherwise double them. Solo is written only by tracks that show it.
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

// The newer key zone wins over the deprecated one. With neither, the default message is recalled,
// so no zone from the previous state is left behind. The velocity zone needs no test, since
// protobuf supplies the default when it is absent.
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

// Every setting is written, whether or not the message has it, so the result depends on the
// message alone and not on what the track held before.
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
    // Run after both the switch and the channel have been recalled, so that the enabled state
    // matches the final switch value.
    UpdateMidiChannelEnable();

    mOutput.RecallPath(message.output(), false);

    // The sends are rebuilt from nothing instead of matched with the old ones. A message with more
    // than kMaxSends entries loses the surplus, because the mixer strip has no slots for them.
    if (mSends.GetNumChildren() > 0)
        mSends.DeleteChildObject(0, mSends.GetNumChildren(), DIRECT);
    const int wanted = std::min(message.send_size(), SendList::kMaxSends);
    for (int i = 0; i < wanted; ++i) {
        // Creation reports how many sends it made; anything but 1 ends the loop, as otherwise the
        // next RecallPath would overwrite the send before it.
        if (mSends.CreateChildObjectsDirectly(mSends.GetNumChildren(), 1) != 1)
            break;
        if (OutputPath* send = mSends.GetSend(mSends.GetNumChildren() - 1))
            send->RecallPath(message.send(i), true);
    }
}

// ----- Sounding -----

namespace {

// The messages that older data still take: note-offs, pitch bend, damper,
// sostenuto, all sound off and all notes off.
bool ReachesOlderData(const MidiMessage& message)
{
    // The low four bits carry the channel and are masked off, so 0x83 counts as a note-off just
    // like 0x80.
    const std::uint8_t command = message.GetStatus() & 0xF0;
    if (command == MidiMessage::kNoteOff || command == MidiMessage::kPitchBend)
        return true;
    // A note-on with velocity 0 is a note-off in MIDI. Real note-ons are kept from older data,
    // which must only ring out and never start notes.
    if (command == MidiMessage::kNoteOn)
        return message.GetData2() == 0;
    if (command != MidiMessage::kControlChange)
        return false;
    switch (message.GetData1()) {
    case 64:
    case 66:
    case 120:
    case 123:
        return true;
    default:
        return false;
    }
}

// The default value of a controller as a 7-bit number, as the channel
// values' prototype takes it.
std::uint8_t DefaultControllerValue(int controller)
{
    const float normalised = ControlChangeDescriptorTable::GetInstance().GetEntry(controller).unipolarDefault;
    // Rounds to the nearest step and clamps to the 7-bit range: 0.5 gives 63.5 and thus 64, 1.0
    // gives 127.
    return static_cast<std::uint8_t>(std::clamp(std::lround(normalised * 127.0f), 0L, 127L));
}

// Controllers 120 to 127 are the MIDI channel mode messages. Those from 123 up to 127 all imply
// that notes end, so HandleMidiMessage treats them as one range.
constexpr int kAllSoundOff = 120;
constexpr int kResetAllControllers = 121;
constexpr int kAllNotesOff = 123;
constexpr int kLastModeMessage = 127;
// Older data that ring out without being forced.
constexpr int kUnhurriedOlderData = 3;

// Data waiting to be deactivated still count as running, since their strip must be filled until
// the deactivation has happened.
bool IsRunningState(const SoundingTrackData& data)
{
    const auto state = data.GetActivationState();
    return state == DelayedActivationBase::RUNNING || state == DelayedActivationBase::DEACTIVATION_PENDING;
}

} // namespace

// Deletes without asking the data to stop, so the sub-rate pass must no longer be using them. The
// count is set to 0 with the list, which keeps PruneDeadTrackData from looking for data that are
// gone.
void Track::DestroySoundingData()
{
    // The older data first, then the current one.
    mOlderData.Clear();
    mOlderCount.store(0, std::memory_order_release);
    delete mCurrentData;
    mCurrentData = nullptr;
}

TrackPerformance* Track::GetTrackPerformanceInterface() const
{
    return FindTrackPerformance(GetTrackPerformance());
}

bool Track::IsTrackActive() const
{
    return mOwner != nullptr && mOwner->IsActive();
}

// Mode messages are acted on first, then every message goes on to the channel values and, on an
// active track, to the sounding data. An inactive track still follows the controllers, so that
// MultiSoundingTrack::Activate can start from their present state.
void Track::HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    const std::uint8_t status = message.GetStatus();
    const int channel = status >= 0xF0 ? 0 : (status & 0x0F);
    if ((status & 0xF0) == MidiMessage::kControlChange) {
        const int controller = message.GetData1();
        if (controller == kAllSoundOff) {
            if (mCurrentData != nullptr)
                mCurrentData->ReleaseAllNotes();
            for (int i = 0; i < mOlderData.GetCount(); ++i)
                mOlderData.Get(i)->ReleaseAllNotes();
        } else if (controller == kResetAllControllers) {
            ExpandResetAllControllers(context, channel);
        } else if (controller >= kAllNotesOff && controller <= kLastModeMessage) {
            // Channels count from 0 in the status byte but from 1 in AllNotesOff, where 0 is kept
            // for messages without a channel: status 0xB2 is passed as 3.
            if (TrackPerformance* performance = GetTrackPerformanceInterface())
                performance->AllNotesOff(context.source, status >= 0xF0 ? 0 : channel + 1);
        }
    }
    mChannelValues.ProcessMidiMessage(message);
    if (IsTrackActive())
        DispatchMidiMessage(context, message);
}

// Turns one reset into 248 ordinary messages: 118 controllers, pitch bend, channel pressure and
// 128 key pressures. Each one passes through HandleMidiMessage, so channel values and sounding
// data need no reset code of their own. The loop must stop at 119: reaching 121 would expand the
// reset again without end. Controllers 0 and 32 select the bank and are left as they are.
void Track::ExpandResetAllControllers(const MidiMessageContext& context, int channel)
{
    const auto ch = static_cast<std::uint8_t>(channel & 0x0F);
    for (int controller = 1; controller <= 119; ++controller) {
        if (controller == 32)
            continue;
        HandleMidiMessage(context, MidiMessage(MidiMessage::kControlChange | ch, static_cast<std::uint8_t>(controller),
                                               DefaultControllerValue(controller)));
    }
    // The low seven bits come first: 0x00 and 0x40 make 64 * 128 = 8192, the centre of the 14-bit
    // bend range.
    HandleMidiMessage(context, MidiMessage(MidiMessage::kPitchBend | ch, 0x00, 0x40));
    HandleMidiMessage(context, MidiMessage(MidiMessage::kChannelPressure | ch, 0));
    for (int key = 0; key < 128; ++key)
        HandleMidiMessage(context, MidiMessage(MidiMessage::kPolyPressure | ch, static_cast<std::uint8_t>(key), 0));
}

void Track::DispatchMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    DefaultDispatchMidiMessage(context, message);
}

// The mixer values see the message before the data do. Older data receive only what can end or
// bend notes that are already ringing, so a controller moved for the new sound does not change the
// old one.
void Track::DefaultDispatchMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    HandleMixerMidiMessage(message);
    if (mCurrentData != nullptr)
        mCurrentData->HandleMidiMessage(static_cast<int>(context.kind), message);
    if (!ReachesOlderData(message))
        return;
    for (int i = 0; i < mOlderData.GetCount(); ++i)
        mOlderData.Get(i)->HandleMidiMessage(static_cast<int>(context.kind), message);
}

// Gives back the data that the caller must now deal with: the previous current data or, on a track
// that does not sound, the very data passed in. The track is activated before the data, so its
// receive flags are set by the time the data start.
SoundingTrackData* Track::InstallSoundingTrackData(SoundingTrackData* data, int argument)
{
    if (!IsSoundingTrack())
        return data;
    SoundingTrackData* previous = mCurrentData;
    mCurrentData = data;
    Activate();
    if (mCurrentData != nullptr)
        mCurrentData->Activate(argument);
    return previous;
}

// Everything is deactivated before it is handed over, and `removed` then owns it. The current
// pointer is cleared only when the list accepted the data; otherwise the track keeps it, so it is
// neither lost nor owned twice.
void Track::RemoveSoundingTrackData(TrackDataList& removed)
{
    Deactivate();
    if (mCurrentData != nullptr)
        mCurrentData->Deactivate();
    for (int i = 0; i < mOlderData.GetCount(); ++i)
        mOlderData.Get(i)->Deactivate();
    if (mCurrentData != nullptr && removed.Append(mCurrentData))
        mCurrentData = nullptr;
    mOlderData.MoveAllTo(removed);
    mOlderCount.store(mOlderData.GetCount(), std::memory_order_release);
}

// Copies the current channel values to the previous ones at every level together. FillMixerStrip
// reads the previous values, so track and data have to be latched at the same point of the block.
void Track::LatchAllChannelValues()
{
    LatchChannelValues();
    if (mCurrentData != nullptr)
        mCurrentData->LatchChannelValues();
    for (int i = 0; i < mOlderData.GetCount(); ++i)
        mOlderData.Get(i)->LatchChannelValues();
}

// The track's own pass precedes that of its data, and the channel values are updated last, when
// all data have run.
void Track::ProcessSoundingDataSubRate()
{
    ProcessSubRate();
    for (int i = 0; i < mOlderData.GetCount(); ++i)
        mOlderData.Get(i)->ProcessSubRate();
    if (mCurrentData != nullptr)
        mCurrentData->ProcessSubRate();
    UpdateChannelValues();
}

// The strips are filled last, after the effects and the late passes of all data, so they are
// written from what this block has produced.
void Track::ProcessSoundingDataMixer()
{
    ProcessTrackEffects();
    if (mCurrentData != nullptr)
        mCurrentData->ProcessSubRateLate();
    for (int i = 0; i < mOlderData.GetCount(); ++i)
        mOlderData.Get(i)->ProcessSubRateLate();
    UpdateMixer();
}

void Track::ForceReleaseAll()
{
    if (mCurrentData != nullptr)
        mCurrentData->ForceRelease();
    for (int i = 0; i < mOlderData.GetCount(); ++i)
        mOlderData.Get(i)->ForceRelease();
}

// The track's values are reset even when it is inactive, as they are what a later activation
// starts from. The mixer values follow only on an active track.
void Track::ResetControllers()
{
    mChannelValues.CopyFromPrototype(ChannelValuesPrototype::GetDefault());
    if (IsTrackActive())
        ResetChannelValues();
    if (mCurrentData != nullptr)
        mCurrentData->ResetChannelValues();
    for (int i = 0; i < mOlderData.GetCount(); ++i)
        mOlderData.Get(i)->ResetChannelValues();
}

// Swaps the pointer and nothing else: neither data is activated, deactivated or deleted, and the
// caller becomes responsible for the one returned.
SoundingTrackData* Track::ExchangeCurrentSoundingData(SoundingTrackData* data)
{
    SoundingTrackData* previous = mCurrentData;
    mCurrentData = data;
    return previous;
}

// Moves the current data to the older list to ring out, then hurries the surplus beyond
// kUnhurriedOlderData. With five older data after the append, 5 - 3 = 2 are to be forced out; with
// three or fewer none are. When the list is full, the killed data stay current, so the caller must
// still exchange them.
void Track::RetireCurrentSoundingData()
{
    SoundingTrackData* data = mCurrentData;
    if (data == nullptr)
        return;
    if (mOlderData.GetCount() >= TrackDataList::kMaxOlderData) {
        // No room to ring out (pruning has not caught up): the data stops
        // within a block and is replaced by the caller.
        data->Kill();
        return;
    }
    mCurrentData = nullptr;
    data->BeginRelease();
    mOlderData.Append(data);
    mOlderCount.store(mOlderData.GetCount(), std::memory_order_release);

    int toForce = mOlderData.GetCount() - kUnhurriedOlderData;
    if (toForce <= 0)
        return;
    // Remembers by index what the first pass counted, so that the second does not count the same
    // data again. The list is not changed between the passes, so the indices stay valid.
    std::array<bool, TrackDataList::kMaxOlderData> taken{};
    const int count = mOlderData.GetCount();
    // First the data that are on their way out already.
    for (int i = 0; i < count && toForce > 0; ++i) {
        SoundingTrackData& older = *mOlderData.Get(i);
        const SstStateMachine::SstState state = older.GetState();
        if (state == SstStateMachine::Holding || state == SstStateMachine::FadingOut ||
            state == SstStateMachine::Finished || older.IsReleased()) {
            // Finished data count towards the surplus but need no release; they are only waiting
            // to be pruned.
            if (state != SstStateMachine::Finished)
                older.ForceRelease();
            taken[static_cast<std::size_t>(i)] = true;
            --toForce;
        }
    }
    // Then the oldest of the others.
    for (int i = 0; i < count && toForce > 0; ++i) {
        // New data are appended at the end, so walking from index 0 meets the oldest first. Data
        // that are restarting, killed or finished are passed over without being counted, so fewer
        // than the surplus may be forced.
        SoundingTrackData& older = *mOlderData.Get(i);
        if (taken[static_cast<std::size_t>(i)] || older.IsRestartPending() || older.IsKilled() ||
            older.GetState() == SstStateMachine::Finished)
            continue;
        older.ForceRelease();
        --toForce;
    }
}

// A track without any data counts as idle.
bool Track::AreAllSoundingDataIdle()
{
    for (int i = 0; i < mOlderData.GetCount(); ++i)
        if (!mOlderData.Get(i)->IsReleased())
            return false;
    return mCurrentData == nullptr || mCurrentData->IsReleased();
}

// Deletion is kept off the sub-rate side: the dead data are only unlinked there and are freed by
// the caller's thread. The atomic count lets the usual case, no older data, return without waiting
// for the FIFO.
void Track::PruneDeadTrackData()
{
    if (mOlderCount.load(std::memory_order_acquire) == 0)
        return;
    TrackDataList dead;
    // Capturing `dead` by reference works because ExecuteAndWait does not return before the lambda
    // has run.
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this, &dead] {
        for (int i = 0; i < mOlderData.GetCount();) {
            SoundingTrackData* older = mOlderData.Get(i);
            const SstStateMachine::SstState state = older->GetState();
            if (state != SstStateMachine::Inactive && state != SstStateMachine::Finished) {
                ++i;
                continue;
            }
            older->Deactivate();
            // The index is not advanced here, because taking an entry out moves the next one into
            // its place.
            dead.Append(mOlderData.Take(i));
        }
        mOlderCount.store(mOlderData.GetCount(), std::memory_order_release);
    });
    // `dead` deletes the data here, on the calling thread.
}

// Mute is worked out once and applies to the current and the older data alike, so muting also
// silences what is still ringing out.
void Track::UpdateMixerStrips(const ModulationSourceData* modulationData)
{
    const bool muted = IsMuted(modulationData);
    if (mCurrentData != nullptr && IsRunningState(*mCurrentData))
        FillMixerStrip(*mCurrentData, muted, modulationData);
    for (int i = 0; i < mOlderData.GetCount(); ++i) {
        SoundingTrackData& older = *mOlderData.Get(i);
        if (IsRunningState(older))
            FillMixerStrip(older, muted, modulationData);
    }
}

// Writes one block's gains and routes for one data. The parameters are modulated by
// `modulationData`, whereas the MIDI volume, expression and pan come from the data's own previous
// values, so each data keeps its own controller state.
void Track::FillMixerStrip(SoundingTrackData& data, bool muted, const ModulationSourceData* modulationData)
{
    const int slot = data.GetTrackSlot();
    Mixer* mixer = Mixer::Find(GetContext());
    // Data without a mixer slot, or an engine without a mixer, have no strip to write to.
    if (slot < 0 || slot >= Mixer::kChannelCount || mixer == nullptr)
        return;
    MixerChannelBlock& strip = mixer->GetChannelRecord(slot);

    auto pathPan = [modulationData](OutputPath& path) {
        const int pan = path.GetPan().GetRoundedModulatedValue(modulationData).GetLane(0);
        // The pan parameter runs in percent: -50 becomes -0.5, and modulation that pushes it past
        // 100 is held at 1.0.
        return std::clamp(static_cast<float>(pan) / 100.0f, -1.0f, 1.0f);
    };

    // The output: volume by the volume factor, pan, then the MIDI control.
    float gain = muted ? 0.0f
                       : ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mOutput.GetVolume(), modulationData) *
                             data.GetVolumeFactor();
    float pan = pathPan(mOutput);
    MixerMidiControl& control = data.GetMixerMidiControl();
    const ChannelValues& values = data.GetPreviousValues();
    gain = MixerStrip::ApplyControllerGains(gain, control.IsVolumeControlOn(),
                                            values.GetController(MixerMidiControl::kVolumeController),
                                            control.IsExpressionControlOn(),
                                            values.GetController(MixerMidiControl::kExpressionController));
    if (control.IsPanControlOn())
        pan = MixerMidiControl::ApplyControllerPan(pan, values.GetController(MixerMidiControl::kPanController));
    // Records the output gain after mute, volume factor and controllers, but without pan and
    // without the data's fade. With several running data, the last one filled is the one that
    // remains.
    mOutput.SetLastGain(gain);

    SendBlock& main = strip.sends[MixerChannelBlock::kMainSend];
    MixerStrip::SetRoute(main, mOutput.GetBus().GetSelectedRouting());
    const MixerStrip::Gains output = MixerStrip::BalanceGains(gain, pan);
    main.gains = output;

    // The sends, fed after the output.
    for (int n = 0; n < SendList::kMaxSends; ++n) {
        SendBlock& target = strip.sends[static_cast<std::size_t>(MixerChannelBlock::kMainSend + 1 + n)];
        OutputPath* send = mSends.GetSend(n);
        if (send == nullptr) {
            // The strip keeps its contents between blocks, so the slot of a deleted send has to be
            // cleared or it would go on feeding its old bus.
            MixerStrip::ClearSend(target);
            continue;
        }
        MixerStrip::SetRoute(target, send->GetBus().GetSelectedRouting());
        const float sendGain =
            ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(send->GetVolume(), modulationData);
        target.gains = MixerStrip::SendGains(output, MixerStrip::BalanceGains(sendGain, pathPan(*send)));
    }

    // The fade of the data's SST level; a killed data's strip is dropped.
    strip.gain = data.GetGain();
    if (data.IsKilled())
        strip.lastBlock = true;
}

// Switches off the track that `object` belongs to, found by walking up its parents; the object may
// be the track itself. Returns false when there is no track above it or the task could not be
// posted.
bool Track::ReportActivationFailure(Object* object, const char* reason)
{
    static_cast<void>(reason);
    Track* track = nullptr;
    for (Object* o = object; o != nullptr && track == nullptr; o = o->GetParent())
        track = dynamic_cast<Track*>(o);
    if (track == nullptr)
        return false;
    const ParameterValue off(std::int32_t{0});
    Context& context = track->GetContext();
    // With no audio running, or on a thread that cannot post from audio, the switch is set at once
    // and without undo. Otherwise the change is posted, since an undoable edit does not belong on
    // an audio thread.
    if (!context.AreAudioThreadsRunning() || !context.GetSubrateTaskQueue().IsAudioPostThread()) {
        track->mEnable.SetValue(off, DIRECT);
        return true;
    }
    return context.GetSubrateTaskQueue().PostFromAudio(track->GetID(), [track] { SwitchOffAsEdit(*track); });
}

// Makes the switch-off an undoable step of its own. A track that is already off returns early, so
// no empty step is recorded.
void Track::SwitchOffAsEdit(Track& track)
{
    BoolParameter& enable = track.mEnable;
    const ParameterValue off(std::int32_t{0});
    if (enable.GetValue() == off)
        return;
    UndoManagerBase* manager = enable.GetUndoManager();
    if (manager != nullptr)
        manager->BeginNewTransaction(kEnableEditName);
    enable.SetValue(off, EDIT);
    // Starting another transaction right away keeps later edits from joining this one.
    if (manager != nullptr)
        manager->BeginNewTransaction(std::string());
    // The edit may not have taken effect. The track must end up off all the same, so the value is
    // then set directly, without undo.
    if (enable.GetValue() != off)
        enable.SetValue(off, DIRECT);
}

// ----- SingleSoundingTrack -----

void SingleSoundingTrack::UpdateMixer()
{
    // With a single current data, its previous channel values serve as the modulation source for
    // the track's volume, pan and mute.
    if (SoundingTrackData* data = GetCurrentSoundingData())
        UpdateMixerStrips(&data->GetPreviousValues());
}

// ----- MultiSoundingTrack -----

MultiSoundingTrack::MultiSoundingTrack(DynamicTrack* owner, const char* name)
    : Track(owner, name), mCurrentMixerValues(*this, 0), mPreviousMixerValues(*this, 1)
{
}

void MultiSoundingTrack::UpdateChannelValues()
{
    mCurrentMixerValues.UpdateBlock();
}

// Uses the values latched by LatchChannelValues, not the current ones, which MIDI and UpdateBlock
// are still changing.
void MultiSoundingTrack::UpdateMixer()
{
    UpdateMixerStrips(&mPreviousMixerValues);
}

void MultiSoundingTrack::HandleMixerMidiMessage(const MidiMessage& message)
{
    mCurrentMixerValues.ProcessMidiMessage(message);
}

void MultiSoundingTrack::LatchChannelValues()
{
    mPreviousMixerValues.CopyValuesFrom(mCurrentMixerValues);
}

// Both sets get the same flags, defaults and track values. If only the current set were prepared,
// the strips filled before the next latch would use stale controllers.
void MultiSoundingTrack::Activate()
{
    const bool damper = GetEnableDamper().IsOn();
    const bool others = GetEnableOtherControllers().IsOn();
    const ChannelValuesBase& defaults = ChannelValuesPrototype::GetDefault();
    mCurrentMixerValues.SetReceiveFlags(damper, others, defaults, GetTrackChannelValues());
    mPreviousMixerValues.SetReceiveFlags(damper, others, defaults, GetTrackChannelValues());
}

void MultiSoundingTrack::ResetChannelValues()
{
    mCurrentMixerValues.CopyFromPrototype(ChannelValuesPrototype::GetDefault());
    mPreviousMixerValues.CopyFromPrototype(ChannelValuesPrototype::GetDefault());
}

// The counterpart of Activate for a track that is already running: HandleChildValueChanged calls
// it on the sub-rate side when a receive switch changes. Both sets are updated, so current and
// previous values stay under the same filter.
void MultiSoundingTrack::UpdateControllerFilters()
{
    const bool damper = GetEnableDamper().IsOn();
    const bool others = GetEnableOtherControllers().IsOn();
    const ChannelValuesBase& defaults = ChannelValuesPrototype::GetDefault();
    mCurrentMixerValues.UpdateReceiveFlags(damper, others, defaults, GetTrackChannelValues());
    mPreviousMixerValues.UpdateReceiveFlags(damper, others, defaults, GetTrackChannelValues());
}

// ----- OffTrack -----

OffTrack::OffTrack(DynamicTrack* owner, const char* name) : Track(owner, name)
{
    // Built without solo, so an active solo elsewhere does not affect it, and the switch is
    // neither shown nor stored.
    InitializeCommonParameters(false);
}

} // namespace Quorvane
