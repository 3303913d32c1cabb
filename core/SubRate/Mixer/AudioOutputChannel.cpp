/*
 * Builds an output channel's strip, stores it and evaluates it for the mixer. Initialize sets up
 * the child tree, and the reset and storage methods then go through the same parts. In the
 * sub-rate pass Activate prepares the channel and its block, ComputeSubRate refills the block from
 * the snapshot controller values, and Deactivate stops the effects and empties their chains.
 */
#include "SubRate/Mixer/AudioOutputChannel.h"

#include "Parameter/Catalogue/TrackProgramDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Mixer/EffectRackStorage.h"
#include "SubRate/Mixer/OutputChannelBlock.h"

namespace Quorvane {

namespace {

// The group kind of an output channel's racks.
constexpr int kOutputRackKind = 3;

// Writes the value and removes the parameter's children with DIRECT, so neither step is undoable.
// The delete is skipped when there are no children.
void ResetParameter(IntParameter& parameter)
{
    parameter.SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    const int modulations = parameter.GetNumChildren();
    if (modulations > 0)
        parameter.DeleteChildObject(0, modulations, Object::DIRECT);
}

} // namespace

// ----- Racks -----

AudioOutputChannel::AudioOutputEffectRack::AudioOutputEffectRack(const char* name)
    : TypedStorableObjectBase(name), mInsertEffects(kOutputRackKind, false, nullptr)
{
}

void AudioOutputChannel::AudioOutputEffectRack::Initialize(MixerPerformance* performance)
{
    mInsertEffects.SetPerformance(performance);
    AddChildObject(&mInsertEffects);
}

void AudioOutputChannel::AudioOutputEffectRack::DeleteInsertEffects()
{
    const int count = mInsertEffects.GetNumChildren();
    if (count > 0)
        mInsertEffects.DeleteChildObject(0, count, DIRECT);
}

void AudioOutputChannel::AudioOutputEffectRack::WriteToMessage(RackMessage& message)
{
    // Covers the inserts only. The post-fader rack uses this as it is, while the pre-fader rack
    // overrides it to add its EQ.
    EffectRackStorage::WriteInsertEffects(mInsertEffects, message);
}

void AudioOutputChannel::AudioOutputEffectRack::ReadFromMessage(const RackMessage& message)
{
    EffectRackStorage::ReadInsertEffects(mInsertEffects, message);
}

void AudioOutputChannel::AudioOutputEffectRack::Store(RackMessage& message) const
{
    // WriteToMessage is virtual, so storing a pre-fader rack through this method also writes its
    // EQ.
    const_cast<AudioOutputEffectRack*>(this)->WriteToMessage(message);
}

void AudioOutputChannel::AudioOutputEffectRack::Recall(const RackMessage& message)
{
    // Virtual as well: a pre-fader rack recalls its EQ through this call.
    ReadFromMessage(message);
}

AudioOutputChannel::PreFaderEffectRack::PreFaderEffectRack() : AudioOutputEffectRack("Pre-Fader Effects") {}

void AudioOutputChannel::PreFaderEffectRack::Initialize(MixerPerformance* performance)
{
    AudioOutputEffectRack::Initialize(performance);
    AddChildObject(&mEQ);
}

void AudioOutputChannel::PreFaderEffectRack::WriteToMessage(RackMessage& message)
{
    AudioOutputEffectRack::WriteToMessage(message);
    mEQ.WriteToMessage(*message.mutable_eq());
}

void AudioOutputChannel::PreFaderEffectRack::ReadFromMessage(const RackMessage& message)
{
    AudioOutputEffectRack::ReadFromMessage(message);
    mEQ.ReadFromMessage(message.eq());
}

AudioOutputChannel::PostFaderEffectRack::PostFaderEffectRack() : AudioOutputEffectRack("Post-Fader Effects") {}

// ----- Channel -----

AudioOutputChannel::AudioOutputChannel(const char* name)
    : TypedStorableObjectBase(name), mMidiControl(MixerMidiControl::kName, false, false)
{
}

AudioOutputChannel::~AudioOutputChannel() = default;

void AudioOutputChannel::Initialize(MixerPerformance* performance, AudioBus& bus)
{
    // The base call comes first so that the channel has its bus and "MIDI Channel" leads the
    // children. Both racks receive their own children before they are attached. The add calls
    // below fix the child order, with the fader between the two racks.
    AudioBusChannel::Initialize(bus);
    mPreFader.Initialize(performance);
    mPostFader.Initialize(performance);
    AddChildObject(&mMidiControl);
    AddChildObject(&mPreFader);
    // The start value 0 is in tenths of a dB, so a new channel's fader stands at 0.0 dB.
    AddParameter(&mVolume, "Volume", &const_cast<TrackProgramDescriptors&>(GetTrackProgramDescriptors()).busVolume,
                 ParameterValue(std::int32_t{0}));
    AddChildObject(&mPostFader);
}

void AudioOutputChannel::ResetToDefaults()
{
    ResetMidiChannel();
    ResetParameter(mVolume);
    mPreFader.DeleteInsertEffects();
    mPostFader.DeleteInsertEffects();
    mPreFader.GetEQ().ResetToDefaults();
    mMidiControl.ResetToDefaults();
}

void AudioOutputChannel::Activate(int performanceSlot, OutputChannelBlock& block)
{
    // Assigning a fresh block overwrites every field, so the EQ position is saved first and put
    // back afterwards.
    const std::uint32_t eqPosition = block.eqPosition;
    block = OutputChannelBlock{};
    block.eqPosition = eqPosition;
    ResetChannelValues();
    mPreFader.GetInsertEffects().Activate(performanceSlot);
    mPreFader.GetEQ().Activate();
    mPostFader.GetInsertEffects().Activate(performanceSlot);
}

void AudioOutputChannel::Deactivate(OutputChannelBlock& block)
{
    // Only the two chains of the block are cleared here. Its EQ data and volume gain keep their
    // last values until the next Activate resets the block.
    mPreFader.GetInsertEffects().Deactivate();
    mPostFader.GetInsertEffects().Deactivate();
    block.preChain.Clear();
    block.postChain.Clear();
    mPreFader.GetEQ().Deactivate();
}

float AudioOutputChannel::ComputeVolumeGain()
{
    // The snapshot set is used instead of the live one so that the fader sees the same controller
    // values as the EQ in this block.
    const ChannelValues& snapshot = GetSnapshotValues().GetValues();
    const float fader = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mVolume, &snapshot);
    // The two factors multiply: a "Volume" of -850 gives a fader gain of 0, so the result is 0
    // whatever the controllers hold, while an unmodulated 0 dB leaves the controller factor alone.
    return fader * mMidiControl.GetVolumeFactor(snapshot.controllerValues[MixerMidiControl::kVolumeController],
                                                snapshot.controllerValues[MixerMidiControl::kExpressionController]);
}

void AudioOutputChannel::ComputeSubRate(OutputChannelBlock& block, const EffectSlotMeter* meters)
{
    // The insert effects take a voice vector; a channel has none.
    mPreFader.GetInsertEffects().ComputeSubrate(nullptr, block.preChain);
    // The order of these calls does not set the signal order; the mixer thread runs the EQ ahead
    // of the pre-fader inserts although it is filled in after them.
    mPreFader.GetEQ().ComputeSubRate(&GetSnapshotValues().GetValues(), block.eq, meters);
    block.volumeGain = ComputeVolumeGain();
    mPostFader.GetInsertEffects().ComputeSubrate(nullptr, block.postChain);
}

void AudioOutputChannel::WriteToMessage(Message& message)
{
    message.set_target_port_name(GetName());
    message.set_midi_channel(GetStoredMidiChannel());
    // StoreValue and the WriteToMessage calls below fill the sub-messages in place; each mutable
    // accessor creates its sub-message when it is absent.
    mVolume.StoreValue(*message.mutable_volume_db());
    mPreFader.WriteToMessage(*message.mutable_pre_fader_effect_rack());
    mPostFader.WriteToMessage(*message.mutable_post_fader_effect_rack());
    mMidiControl.WriteToMessage(*message.mutable_mixer_midi_control());
}

void AudioOutputChannel::ReadFromMessage(const Message& message)
{
    RecallMidiChannel(message.midi_channel());
    // For a sub-message that was not stored, protobuf returns the default instance, so each part
    // below is recalled from defaults instead of being skipped.
    mVolume.RecallValue(message.volume_db());
    mPreFader.ReadFromMessage(message.pre_fader_effect_rack());
    mPostFader.ReadFromMessage(message.post_fader_effect_rack());
    mMidiControl.ReadFromMessage(message.mixer_midi_control());
}

void AudioOutputChannel::Store(Message& message) const
{
    const_cast<AudioOutputChannel*>(this)->WriteToMessage(message);
}

void AudioOutputChannel::Recall(const Message& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
