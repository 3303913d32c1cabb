#pragma once

#include "Bank/AudioOutputChannel.pb.h"
#include "Bank/TrackEffectRack.pb.h"
#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/EQ/EffectRackThreeBandEQ.h"
#include "SubRate/Mixer/AudioBusChannel.h"
#include "SubRate/Mixer/InsertEffectGroup.h"
#include "SubRate/Mixer/MixerMidiControl.h"

namespace Quorvane {

struct EffectSlotMeter;
struct OutputChannelBlock;

// The channel strip of a performance in front of one audio output of the
// mixer: a pre-fader rack (three insert-effect slots and a three-band EQ),
// the fader "Volume", a post-fader rack (three insert-effect slots), and the
// switches that let controllers 7 and 11 scale the fader. Children, once
// initialised: "MIDI Channel", "Mixer MIDI Control" (no "Enable CC#10", both
// switches off), "Pre-Fader Effects" ("Insert Effects", "EQ"), "Volume"
// (tenths of a dB, -850 silence ... +60, modulatable, 0), "Post-Fader
// Effects" ("Insert Effects").
//
// Once per block it fills its OutputChannelBlock in the performance's mixer
// record, evaluated with its snapshot controller values; the "Mixer" thread
// then runs the pre-fader EQ (ahead of the pre-fader inserts), the pre-fader
// inserts, the fader and the post-fader inserts on the bus's signal.
//
// Stored as ZarnProtocolMessage::AudioOutputChannel; each rack as a
// ZarnProtocolMessage::TrackEffectRack (the post-fader rack without `eq`).
//
// Threads: as AudioBusChannel; Activate, Deactivate and ComputeSubRate run
// in the sub-rate pass and allocate nothing.
class AudioOutputChannel : public TypedStorableObjectBase<ZarnProtocolMessage::AudioOutputChannel, AudioBusChannel> {
public:
    using Message = ZarnProtocolMessage::AudioOutputChannel;
    using RackMessage = ZarnProtocolMessage::TrackEffectRack;

    // A rack of an output channel: its "Insert Effects" group (at most three
    // slots, named by position, bound to the channel's performance).
    class AudioOutputEffectRack : public TypedStorableObjectBase<RackMessage, ServerObject> {
    public:
        explicit AudioOutputEffectRack(const char* name);

        // Binds the group to `performance` and adds it.
        virtual void Initialize(MixerPerformance* performance);
        InsertEffectGroup& GetInsertEffects() { return mInsertEffects; }
        // Every insert effect deleted, without undo.
        void DeleteInsertEffects();

        virtual void WriteToMessage(RackMessage& message);
        virtual void ReadFromMessage(const RackMessage& message);
        void Store(RackMessage& message) const override;
        void Recall(const RackMessage& message) override;

    private:
        InsertEffectGroup mInsertEffects;
    };

    // "Pre-Fader Effects": "Insert Effects", then the channel EQ "EQ".
    class PreFaderEffectRack : public AudioOutputEffectRack {
    public:
        PreFaderEffectRack();

        void Initialize(MixerPerformance* performance) override;
        EffectRackThreeBandEQ& GetEQ() { return mEQ; }

        // The inserts, then `eq` (created when absent).
        void WriteToMessage(RackMessage& message) override;
        // The inserts, then the EQ from `eq` (the message default when
        // absent).
        void ReadFromMessage(const RackMessage& message) override;

    private:
        EffectRackThreeBandEQ mEQ;
    };

    // "Post-Fader Effects": "Insert Effects" only; never writes or reads
    // `eq`.
    class PostFaderEffectRack : public AudioOutputEffectRack {
    public:
        PostFaderEffectRack();
    };

    explicit AudioOutputChannel(const char* name);
    ~AudioOutputChannel() override;

    // Renames to the bus, adds "MIDI Channel", binds both insert groups to
    // `performance` and adds the other children in their order.
    void Initialize(MixerPerformance* performance, AudioBus& bus);
    // "MIDI Channel" and "Volume" to 0, every insert effect of both racks
    // deleted, the EQ and the MIDI control at their defaults; without undo.
    void ResetToDefaults();

    // Sub-rate side: the performance starts sounding in `performanceSlot`.
    // Resets `block` (not its EQ position) and both controller-value sets,
    // then activates the pre-fader inserts, the EQ and the post-fader
    // inserts.
    void Activate(int performanceSlot, OutputChannelBlock& block);
    // Sub-rate side: both insert groups deactivated and their chains in
    // `block` emptied; the EQ deactivated.
    void Deactivate(OutputChannelBlock& block);
    // Sub-rate pass, once per block: the pre-fader chain, the EQ block (its
    // meters from `meters`, the audio side's four EQ meters; may be null),
    // the fader gain after CC#7 and CC#11, the post-fader chain.
    void ComputeSubRate(OutputChannelBlock& block, const EffectSlotMeter* meters);

    // The fader's linear gain as the block gets it: "Volume" with its
    // modulations (0 at -85.0 dB and below), times the squared controller
    // laws of the switches that are on, for the snapshot values.
    float ComputeVolumeGain();

    void WriteToMessage(Message& message);
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override;
    void Recall(const Message& message) override;

    MixerMidiControl& GetMixerMidiControl() { return mMidiControl; }
    PreFaderEffectRack& GetPreFaderEffects() { return mPreFader; }
    PostFaderEffectRack& GetPostFaderEffects() { return mPostFader; }
    IntParameter& GetVolume() { return mVolume; }

private:
    MixerMidiControl mMidiControl;
    PreFaderEffectRack mPreFader;
    IntParameter mVolume;
    PostFaderEffectRack mPostFader;
};

} // namespace Quorvane
