#pragma once

#include "MIDI/MidiMessage.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Modulation/ChannelValues.h"

namespace Quorvane {

class AudioBus;
class MixerPerformance;

// The common part of a performance's audio input and output channels: the
// mixer bus it stands for (not owned), the MIDI channel it listens to
// ("MIDI Channel", 0..15 shown as 1..16, its first child) and that channel's
// controller values in two sets: the live set (index 0), which receives the
// channel's MIDI messages, and the snapshot set (index 1), which the
// performance copies from the live set at the start of every block and in
// which the channel's parameters, EQ and insert effects are evaluated.
//
// Threads: Initialize, edits and storage on the control side under the
// object-tree lock; HandleMidiMessage, Activate, Deactivate and
// ComputeSubRate in the sub-rate pass, which alone writes the sets.
class AudioBusChannel : public ServerObject {
public:
    // One controller-value set of a channel: its index (kLive or kSnapshot),
    // its channel, and the performance the channel belongs to.
    class AudioBusChannelChannelValues : public ChannelValues {
    public:
        static constexpr int kLive = 0;
        static constexpr int kSnapshot = 1;

        AudioBusChannelChannelValues(AudioBusChannel& channel, int index) : mChannel(channel), mIndex(index) {}

        int GetIndex() const { return mIndex; }
        std::uint8_t GetSetIndex() const override { return static_cast<std::uint8_t>(mIndex); }
        AudioBusChannel& GetChannel() const { return mChannel; }
        // The first performance among the channel's ancestors; null when the
        // channel belongs to none.
        MixerPerformance* GetPerformance() const;
        ChannelValues& GetValues() { return *this; }
        const ChannelValues& GetValues() const { return *this; }

    private:
        AudioBusChannel& mChannel;
        const int mIndex;
    };

    // `name` must outlive the channel (the performance's lists name their
    // channels by position).
    explicit AudioBusChannel(const char* name);
    ~AudioBusChannel() override;

    // Takes the bus's name (which lives as long as the mixer), remembers the
    // bus and adds "MIDI Channel" (0).
    void Initialize(AudioBus& bus);
    AudioBus* GetBus() const { return mBus; }

    // Sub-rate side: a message on the channel's MIDI channel goes to the
    // live set; other channels and system messages change nothing.
    void HandleMidiMessage(const MidiMessage& message);

    IntParameter& GetMidiChannel() { return mMidiChannel; }
    AudioBusChannelChannelValues& GetLiveValues() { return mLive; }
    AudioBusChannelChannelValues& GetSnapshotValues() { return mSnapshot; }

protected:
    // Both sets back to the state of a channel that has received nothing.
    void ResetChannelValues();
    // "MIDI Channel" to 0 without undo, modulations deleted.
    void ResetMidiChannel();
    // The stored form of "MIDI Channel": its storage value when that is an
    // integer, else 0.
    int GetStoredMidiChannel();
    // "MIDI Channel" from a stored number, through its storage conversion
    // (clipped to 0..15).
    void RecallMidiChannel(int stored);

private:
    AudioBus* mBus = nullptr;
    IntParameter mMidiChannel;
    AudioBusChannelChannelValues mLive;
    AudioBusChannelChannelValues mSnapshot;
};

} // namespace Quorvane
