/*
 * Stands in for the part of a performance that makes its tracks sound. The recorder answers each
 * call about a track with a fixed or settable value and notes messages, releases, activations and
 * stops under the track's index. The fixture's SetUp hands the recorder and a private set of
 * preferences to the performance; a test then calls Activate and Play and reads the recorder's
 * vectors. TearDown deactivates first and then takes both pointers back, because the performance
 * is given them as plain pointers.
 */
#pragma once

// A sounding performance whose tracks are reached through a recording
// track entry: what each track receives, the releases and voice stops the
// performance asks for. The performance follows system preferences of its
// own (a file in a temporary folder) and activates into slot 0.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Bank/DynamicTrack.h"
#include "Bank/SstStateMachine.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "PerformanceTestRig.h"

namespace Quorvane::Testing {

class RecordingTrackEntry : public Performance::TrackEntry {
public:
    struct Received {
        int track;
        MidiMessageContext context;
        MidiMessage message;
    };

    explicit RecordingTrackEntry(Performance& performance) : mPerformance(performance)
    {
        // Room for 1024 messages and 64 releases up front keeps the recording calls from
        // allocating until a test exceeds those numbers.
        received.reserve(1024);
        releases.reserve(64);
    }

    // Finds the track by address, so the index is its present position in the list and changes
    // when tracks are reordered.
    int IndexOf(DynamicTrack& track) const
    {
        for (int i = 0; i < mPerformance.GetTracks().GetSignalCount(); ++i)
            if (mPerformance.GetTracks().GetSignal(i) == &track)
                return i;
        return -1;
    }

    SoundingTrackData* PrepareActivation(DynamicTrack& track) override
    {
        prepared.push_back(IndexOf(track));
        // Activate returns the data it is given, so this null stays null on its way through the
        // recorder.
        return nullptr;
    }
    SoundingTrackData* Activate(DynamicTrack&, SoundingTrackData* data, int) override { return data; }
    void Deactivate(DynamicTrack& track, TrackDataList&) override { deactivated.push_back(IndexOf(track)); }
    // Bit i stands for track i: a value of 5 (binary 101) makes tracks 0 and 2 inactive, and the
    // initial 0 leaves them all active.
    bool IsActive(DynamicTrack& track) override { return !(inactiveTracks & (1u << IndexOf(track))); }
    void HandleMidiMessage(DynamicTrack& track, const MidiMessageContext& context, const MidiMessage& message) override
    {
        // Context and message are stored by value, so a test can read them after the caller's own
        // objects are gone.
        received.push_back({IndexOf(track), context, message});
    }
    void ReleaseAllNotes(DynamicTrack& track, bool forgetHeldKeys) override
    {
        releases.emplace_back(IndexOf(track), forgetHeldKeys);
    }
    // One flag answers for all tracks; a test sets it to false to keep the performance waiting for
    // releases.
    bool IsReleased(DynamicTrack&) override { return tracksReleased; }
    bool HasActiveVoices(DynamicTrack&) override { return voicesNeverEnd; }
    void StopAllVoices(DynamicTrack&) override { ++stops; }
    int StealVoices(DynamicTrack&, const VoiceStealRequest&) override { return 0; }
    // The parts differ (1, 2 and 3), so a mix-up between them shows in a total: summed over two
    // tracks they would be 2, 4 and 6.
    SstHeldCosts GetHeldCosts(DynamicTrack&) override { return {{1, 2}, 3}; }
    int GetHeldTrackSlots(DynamicTrack&) override { return 1; }
    int GetHeldEffectSlots(DynamicTrack&) override { return 2; }
    int GetHeldPatchSlots(DynamicTrack&) override { return 3; }
    void LatchChannelValues(DynamicTrack&) override {}
    void ProcessSubRate(DynamicTrack&) override {}
    void ProcessMixer(DynamicTrack&) override {}
    void ResetChannelValues(DynamicTrack&) override {}
    void PruneDeadTrackData(DynamicTrack&) override {}

    // (track, status, key) of every message received, in order.
    std::vector<std::vector<int>> Notes() const
    {
        // Velocity and context are left out; a test that needs them reads received itself.
        std::vector<std::vector<int>> notes;
        for (const Received& r : received)
            notes.push_back({r.track, r.message.GetStatus(), r.message.GetData1()});
        return notes;
    }
    void Clear()
    {
        // Just these two lists start afresh. The prepared and deactivated tracks, the stop count
        // and the flags keep their values.
        received.clear();
        releases.clear();
    }

    std::vector<Received> received;
    std::vector<std::pair<int, bool>> releases;
    std::vector<int> prepared;
    std::vector<int> deactivated;
    unsigned inactiveTracks = 0;
    bool tracksReleased = true;
    bool voicesNeverEnd = false;
    int stops = 0;

private:
    Performance& mPerformance;
};

inline MidiMessage NoteOn(int channel, int key, int velocity = 100)
{
    // The channel counts from 0 to 15 and fills the low four bits of the status: channel 2 gives
    // 0x92. A larger number would run into the bits of the message type.
    return MidiMessage(static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
                       static_cast<std::uint8_t>(velocity));
}

inline MidiMessage NoteOff(int channel, int key, int velocity = 0)
{
    // Sends the note-off status of its own, not a note-on with velocity 0.
    return MidiMessage(static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key),
                       static_cast<std::uint8_t>(velocity));
}

inline MidiMessage Controller(int channel, int controller, int value)
{
    return MidiMessage(static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(controller),
                       static_cast<std::uint8_t>(value));
}

inline MidiMessageContext FromKind(MidiMessageSource kind, bool transpose = false)
{
    MidiMessageContext context;
    context.kind = kind;
    context.transpose = transpose;
    return context;
}

class PerformanceSoundingRig : public PerformanceTestRig {
protected:
    void SetUp() override
    {
        PerformanceTestRig::SetUp();
        // The process id keeps test programs that run at the same time out of each other's folder.
        mFolder = std::filesystem::temp_directory_path() / ("performance-sounding-" + std::to_string(::getpid()));
        std::filesystem::create_directories(mFolder);
        SystemPreferences::Options options;
        options.file = mFolder / "Quorvane.preferences";
        // One hour in milliseconds, far longer than a test runs, so neither delay is meant to
        // expire during it.
        options.writeDelayMs = 3600 * 1000;
        options.announceDelayMs = 3600 * 1000;
        preferences = std::make_unique<SystemPreferences>(options);
        performance->SetSystemPreferences(preferences.get());
        performance->SetTrackEntry(&entry);
    }
    void TearDown() override
    {
        // Comes while the entry is still set, so that what the deactivation asks of the tracks
        // still reaches the recorder.
        performance->DeactivateFromEditThread();
        performance->SetTrackEntry(nullptr);
        performance->SetSystemPreferences(nullptr);
        PerformanceTestRig::TearDown();
        // The performance goes before the preferences it was pointed at.
        performance.reset();
        preferences.reset();
        // With an error code, remove_all reports a failed removal there and does not throw out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    void Activate() { performance->ActivateFromEditThread(0, 0); }
    void Play(const MidiMessageContext& context, const MidiMessage& message)
    {
        performance->HandleMidiMessage(context, message);
    }
    void SetSystem(const char* name, int value)
    {
        // The name has to be that of an existing child, as the result is used without a check.
        preferences->FindChildByName(name)->SetValue(IntValue(value), Object::DIRECT);
    }
    static void SetZone(SlopedDiscreteRange& zone, int bottom, int top)
    {
        zone.GetMinimum().SetValue(IntValue(bottom), Object::DIRECT);
        zone.GetMaximum().SetValue(IntValue(top), Object::DIRECT);
    }
    static void UseOwnChannel(Track& track, int channel)
    {
        // The track has to leave the global channel for its own input channel to count.
        track.GetUseGlobalMidiChannel().SetValue(IntValue(0), Object::DIRECT);
        track.GetMidiInputChannel().SetValue(IntValue(channel), Object::DIRECT);
    }

    std::filesystem::path mFolder;
    std::unique_ptr<SystemPreferences> preferences;
    // Initialised from the base class's performance, which therefore has to exist once the base is
    // constructed, before SetUp runs.
    RecordingTrackEntry entry{*performance};
};

} // namespace Quorvane::Testing
