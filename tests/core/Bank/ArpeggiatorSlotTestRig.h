#pragma once

// Stand-ins of the instrument track for the arpeggiator slot's tests:
// - RecordingArpeggiatorTarget records every message that reaches the track
//   with the block it came in: the notes the arpeggiator generates and the
//   messages the slot lets through to the track's own dispatch;
// - ArpeggiatorTrackStage is a sounding-track stage of the engine's block
//   schedule with one such track per MIDI channel (channel i plays track i):
//   in each block it first hands the slot the block's MIDI (first event
//   stage), recording what is let through, then calls the slot's
//   ProcessBlock once (the performances' sub-rate pass).
// Both allocate nothing on the audio side: the records are reserved ahead.

#include <cstdint>
#include <vector>

#include "Bank/ArpeggiatorSlotBase.h"
#include "Bank/ArpeggiatorTarget.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineStages.h"
#include "MIDI/MidiMessage.h"
#include "SubRate/Modulation/ChannelValues.h"

namespace Quorvane::ArpeggiatorTesting {

struct RecordedMessage {
    std::uint32_t block = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    // True for a note of the arpeggiator, false for a message let through.
    bool generated = false;

    bool operator==(const RecordedMessage&) const = default;
};

class RecordingArpeggiatorTarget : public ArpeggiatorTarget {
public:
    static constexpr std::size_t kRoom = 1 << 16;

    RecordingArpeggiatorTarget() { messages.reserve(kRoom); }

    void HandleArpeggiatorMidiMessage(const MidiMessage& message) override { Record(message, true); }
    int GetArpeggiatorControllerFlags() override { return flags; }
    const ChannelValues* GetTrackChannelValues() override { return trackValues; }

    void Record(const MidiMessage& message, bool generated)
    {
        if (messages.size() < kRoom)
            messages.push_back({block, message.GetStatus(), message.GetData1(), message.GetData2(), generated});
    }

    // The generated notes only.
    std::vector<RecordedMessage> Generated() const
    {
        std::vector<RecordedMessage> notes;
        for (const RecordedMessage& message : messages)
            if (message.generated)
                notes.push_back(message);
        return notes;
    }
    // The note numbers of the generated note-ons, in order.
    std::vector<int> GeneratedNoteOns() const
    {
        std::vector<int> notes;
        for (const RecordedMessage& message : messages)
            if (message.generated && message.status == MidiMessage::kNoteOn)
                notes.push_back(message.data1);
        return notes;
    }

    std::vector<RecordedMessage> messages;
    int flags = kDamperFlag | kOtherControllersFlag;
    const ChannelValues* trackValues = nullptr;
    // The block stamped on the records; the stage keeps it current.
    std::uint32_t block = 0;
};

class ArpeggiatorTrackStage : public SoundingTrackStage {
public:
    static constexpr int kMaxTracks = 4;

    explicit ArpeggiatorTrackStage(EngineBlockSchedule& schedule) : mSchedule(schedule) {}

    // Control side, while the audio loop is stopped.
    void AddTrack(ArpeggiatorSlotBase& slot, RecordingArpeggiatorTarget& target)
    {
        if (mCount < kMaxTracks)
            mTracks[mCount++] = {&slot, &target};
    }

    void ProcessPreSubRate() override {}
    void ProcessPatchesBeforeEvents() override {}
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message) override
    {
        const int channel = message.GetChannel();
        if (channel < 0 || channel >= mCount)
            return;
        Track& track = mTracks[channel];
        track.target->block = mSchedule.GetCurrentBlock();
        if (track.slot->HandleMidiMessage(message))
            track.target->Record(message, false);
    }
    void ProcessSubRate() override
    {
        for (int i = 0; i < mCount; ++i) {
            mTracks[i].target->block = mSchedule.GetCurrentBlock();
            mTracks[i].slot->ProcessBlock();
        }
    }
    void ProcessPatchesAfterSubRate() override {}
    void DealTracks() override {}
    void ProcessSynthesisPhase(int, int) override {}
    void ProcessMixer() override {}
    void CheckSlotFlags() override {}

private:
    struct Track {
        ArpeggiatorSlotBase* slot = nullptr;
        RecordingArpeggiatorTarget* target = nullptr;
    };

    EngineBlockSchedule& mSchedule;
    Track mTracks[kMaxTracks];
    int mCount = 0;
};

inline MidiMessage NoteOn(int note, int velocity, int channel = 0)
{
    return MidiMessage(static_cast<std::uint8_t>(MidiMessage::kNoteOn | channel), static_cast<std::uint8_t>(note),
                       static_cast<std::uint8_t>(velocity));
}

inline MidiMessage NoteOff(int note, int velocity = 64, int channel = 0)
{
    return MidiMessage(static_cast<std::uint8_t>(MidiMessage::kNoteOff | channel), static_cast<std::uint8_t>(note),
                       static_cast<std::uint8_t>(velocity));
}

inline MidiMessage Controller(int controller, int value, int channel = 0)
{
    return MidiMessage(static_cast<std::uint8_t>(MidiMessage::kControlChange | channel),
                       static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value));
}

} // namespace Quorvane::ArpeggiatorTesting
