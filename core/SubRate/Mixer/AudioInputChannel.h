#pragma once

#include "Bank/AudioInputChannel.pb.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Mixer/AudioBusChannel.h"

namespace Quorvane {

// The channel of a performance for one audio input of the mixer: it only
// listens to its MIDI channel and keeps that channel's controller values.
// Its only child is "MIDI Channel".
//
// Stored as ZarnProtocolMessage::AudioInputChannel: `target_port_name` (the
// bus name, for the performance to match stored channels to buses; never
// read back) and `midi_channel`.
class AudioInputChannel : public TypedStorableObjectBase<ZarnProtocolMessage::AudioInputChannel, AudioBusChannel> {
public:
    using Message = ZarnProtocolMessage::AudioInputChannel;

    explicit AudioInputChannel(const char* name);

    // `performance` may be null; the input channel keeps nothing of it.
    void Initialize(MixerPerformance* performance, AudioBus& bus);
    // "MIDI Channel" to 0, modulations deleted.
    void ResetToDefaults();
    // Sub-rate side: both controller-value sets reset.
    void Activate(int performanceSlot);
    void Deactivate() {}

    void WriteToMessage(Message& message);
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override;
    void Recall(const Message& message) override;
};

} // namespace Quorvane
