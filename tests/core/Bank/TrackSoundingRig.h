#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "Bank/AuxTrack.h"
#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/SoundingTrackData.h"
#include "Engine/Context/Context.h"
#include "MIDI/MidiMessage.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerMidiControl.h"
#include "SubRate/Modulation/ChannelValuesPrototype.h"
#include "core/Bank/TrackPerformanceStandIn.h"

namespace Quorvane::Testing {

inline ParameterValue TrackValue(int value)
{
    return ParameterValue(std::int32_t{value});
}

// A sounding data of the track tests' own: it records the messages it gets,
// answers IsReleased and HasStartedNotes as told, and counts its deletions.
class RecordingTrackData : public SoundingTrackData {
public:
    RecordingTrackData(Track& track, std::atomic<int>& deleted)
        : SoundingTrackData(track, nullptr, true), mDeleted(deleted), mMidiControl(MixerMidiControl::kName, true, false)
    {
        mCurrent.CopyFromPrototype(ChannelValuesPrototype::GetDefault());
        mPrevious.CopyFromPrototype(ChannelValuesPrototype::GetDefault());
    }
    ~RecordingTrackData() override { ++mDeleted; }

    bool IsReleased() const override { return released; }
    bool HasStartedNotes() const override { return startedNotes; }
    void HandleMidiMessage(int source, const MidiMessage& message) override
    {
        messages.push_back(message);
        SoundingTrackData::HandleMidiMessage(source, message);
    }
    void RefreshChannelValues() override {}
    void LatchChannelValues() override { mPrevious.CopyValuesFrom(mCurrent); }
    ChannelValues& GetCurrentValues() override { return mCurrent; }
    ChannelValues& GetPreviousValues() override { return mPrevious; }
    int GetActiveVoiceClusterCount() const override { return 0; }
    void ResetChannelValues() override { ++resets; }
    void ReleaseAllNotes() override { ++releasesOfAllNotes; }
    MixerMidiControl& GetMixerMidiControl() override { return mMidiControl; }
    float GetVolumeFactor() const override { return volumeFactor; }

    bool released = true;
    bool startedNotes = true;
    float volumeFactor = 1.0f;
    int resets = 0;
    int releasesOfAllNotes = 0;
    std::vector<MidiMessage> messages;

private:
    std::atomic<int>& mDeleted;
    ChannelValues mCurrent;
    ChannelValues mPrevious;
    MixerMidiControl mMidiControl;
};

// An engine context with the mixer (its eight track slots) and a mixer
// budget for sixteen tracks, and a performance of the tests' own with an
// instrument track and an aux track.
class TrackSoundingRig : public testing::Test {
protected:
    static constexpr int kInstrument = 0;
    static constexpr int kAux = 1;

    TrackSoundingRig()
    {
        context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, std::uint64_t{16} *
                                                                        SoundingTrackData::kFixedMixerCost);
        performance.AddTracks({TrackType::Instrument, TrackType::Aux});
    }

    DynamicTrack& Dynamic(int index) { return performance.TrackAt(index); }
    Track& TrackOf(int index) { return *Dynamic(index).GetTrack(); }
    RecordingTrackData* NewData(int index) { return new RecordingTrackData(TrackOf(index), deleted); }
    // Activates the track with a new recording data (as a performance
    // activation does) and answers it.
    RecordingTrackData& Activate(int index)
    {
        RecordingTrackData* data = NewData(index);
        delete Dynamic(index).ActivateWithSoundingData(data, 0);
        return *data;
    }
    // A new current data for an active track, the old one deleted.
    RecordingTrackData& Replace(int index)
    {
        RecordingTrackData* data = NewData(index);
        delete TrackOf(index).InstallSoundingTrackData(data, 0);
        return *data;
    }
    // One sub-rate block of every track.
    void Block()
    {
        context.GetSubrateBlockCount().Advance();
        for (int i = 0; i < performance.tracks.GetNumChildren(); ++i)
            Dynamic(i).ProcessSubRate();
    }
    void DeactivateAll()
    {
        for (int i = 0; i < performance.tracks.GetNumChildren(); ++i)
            Dynamic(i).DeactivateEdit(true);
    }

    std::atomic<int> deleted{0};
    Context context;
    Context::ScopedInstall install{&context};
    Mixer& mixer = Mixer::Install(context);
    TrackPerformanceStandIn performance;
};

} // namespace Quorvane::Testing
