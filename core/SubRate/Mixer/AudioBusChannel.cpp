/*
 * Gives an audio bus its own MIDI channel and controller values. Initialize binds the bus and
 * registers the channel parameter; after that, messages on the matching channel update the live
 * values, while the snapshot values are only cleared here. The stored channel passes through the
 * parameter descriptor's conversions in both directions.
 */
#include "SubRate/Mixer/AudioBusChannel.h"

#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Mixer/AudioBus.h"
#include "SubRate/Mixer/MixerPerformance.h"

namespace Quorvane {

namespace {

// A channel message into a controller-value set: controllers, notes,
// pressures and pitch bend.
void ApplyChannelMessage(ChannelValues& values, const MidiMessage& message)
{
    // Masking to seven bits keeps data1 within 0 to 127, as it indexes the poly pressure values
    // below.
    const int data1 = message.GetData1() & 0x7F;
    const int data2 = message.GetData2() & 0x7F;
    switch (message.GetCommand()) {
    case MidiMessage::kNoteOn:
        if (data2 != 0) {
            values.NoteOn(data1, data2);
            break;
        }
        // By MIDI convention a note-on with velocity 0 is a note-off; it carries no release
        // velocity, so 64 is passed.
        values.NoteOff(data1, 64);
        break;
    case MidiMessage::kNoteOff:
        values.NoteOff(data1, data2);
        break;
    case MidiMessage::kControlChange:
        values.SetController(data1, data2);
        break;
    case MidiMessage::kPolyPressure:
        values.polyPressure[static_cast<std::size_t>(data1)] = static_cast<std::uint8_t>(data2);
        break;
    case MidiMessage::kChannelPressure:
        values.aftertouch = static_cast<float>(data1);
        break;
    case MidiMessage::kPitchBend:
        // data2 holds the upper seven bits: 0 and 64 make 8192, which gives 0.0; 0 and 0 give
        // -1.0; 127 and 127 give 8191/8192, just below 1.0.
        values.pitchBend = static_cast<float>((data2 << 7 | data1) - 8192) / 8192.0f;
        break;
    default:
        break;
    }
}

} // namespace

MixerPerformance* AudioBusChannel::AudioBusChannelChannelValues::GetPerformance() const
{
    return FindMixerPerformance(mChannel.GetParent());
}

AudioBusChannel::AudioBusChannel(const char* name)
    : ServerObject(name), mLive(*this, AudioBusChannelChannelValues::kLive),
      mSnapshot(*this, AudioBusChannelChannelValues::kSnapshot)
{
}

AudioBusChannel::~AudioBusChannel() = default;

void AudioBusChannel::Initialize(AudioBus& bus)
{
    SetName(bus.GetName().c_str());
    mBus = &bus;
    AddParameter(&mMidiChannel, "MIDI Channel",
                 &const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors()).midiChannel,
                 ParameterValue(std::int32_t{0}));
}

void AudioBusChannel::HandleMidiMessage(const MidiMessage& message)
{
    const int channel = message.GetChannel();
    // A negative channel is rejected first, so it can't match whatever value the parameter holds.
    if (channel < 0 || channel != mMidiChannel.GetIntValue())
        return;
    ApplyChannelMessage(mLive.GetValues(), message);
}

void AudioBusChannel::ResetChannelValues()
{
    mLive.GetValues().Clear();
    mSnapshot.GetValues().Clear();
}

void AudioBusChannel::ResetMidiChannel()
{
    // The base value is reset first, then the parameter's child objects are removed, so no
    // modulation stays on it.
    mMidiChannel.SetValue(ParameterValue(std::int32_t{0}), DIRECT);
    const int modulations = mMidiChannel.GetNumChildren();
    if (modulations > 0)
        mMidiChannel.DeleteChildObject(0, modulations, DIRECT);
}

int AudioBusChannel::GetStoredMidiChannel()
{
    const ParameterValue stored = mMidiChannel.GetParameterDescriptor()->ConvertValueToStorage(mMidiChannel.GetValue());
    // A stored form that isn't an integer reads as 0.
    return stored.GetType() == ParameterValue::INT ? stored.GetAsInt() : 0;
}

void AudioBusChannel::RecallMidiChannel(int stored)
{
    mMidiChannel.SetValue(
        mMidiChannel.GetParameterDescriptor()->ConvertValueFromStorage(ParameterValue(std::int32_t{stored})), DIRECT);
}

} // namespace Quorvane
