/*
 * Implements the input channel's reset, activation and storage by forwarding to the helpers of
 * AudioBusChannel; it adds no state of its own.
 */
#include "SubRate/Mixer/AudioInputChannel.h"

namespace Quorvane {

AudioInputChannel::AudioInputChannel(const char* name) : TypedStorableObjectBase(name) {}

void AudioInputChannel::Initialize(MixerPerformance* /*performance*/, AudioBus& bus)
{
    AudioBusChannel::Initialize(bus);
}

void AudioInputChannel::ResetToDefaults()
{
    ResetMidiChannel();
}

void AudioInputChannel::Activate(int /*performanceSlot*/)
{
    ResetChannelValues();
}

void AudioInputChannel::WriteToMessage(Message& message)
{
    message.set_target_port_name(GetName());
    message.set_midi_channel(GetStoredMidiChannel());
}

void AudioInputChannel::ReadFromMessage(const Message& message)
{
    RecallMidiChannel(message.midi_channel());
}

void AudioInputChannel::Store(Message& message) const
{
    // The cast is needed because WriteToMessage calls GetStoredMidiChannel, which is not const.
    const_cast<AudioInputChannel*>(this)->WriteToMessage(message);
}

void AudioInputChannel::Recall(const Message& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
