#pragma once

#include "Bank/SoundingTrackData.h"
#include "SubRate/Mixer/TrackEffectRack.h"

namespace Quorvane {

class AudioTrackBase;

// The sounding data of an audio (aux) track: no voices, only its channel
// values in two sets (every MIDI message for the data updates the current
// one, the previous one is its copy taken once per block), the effect
// rack's and the common modulators' costs, and a mixer strip. It activates
// as every sounding data does (fixed mixer cost, track slot).
//
// It never holds: released with nothing held it fades over the quick fade;
// with keys or pedals down it waits in ReleasedHeld.
//
// The track's effect rack sounds for it (TrackEffectRack::SoundingData): in
// its performance's slot, on its track slot's mixer channel, modulated by
// its current channel values.
//
// Threads: as for every sounding data.
class SoundingAudioTrackData : public SoundingTrackData, public TrackEffectRack::SoundingData {
public:
    // The channel values of an audio data, bound to it.
    class SoundingAudioTrackDataChannelValues : public SoundingTrackDataChannelValuesBase {
    public:
        SoundingAudioTrackDataChannelValues(SoundingAudioTrackData& owner, Track& track,
                                            const ChannelValuesBase* trackValues, std::uint8_t setIndex);

        SoundingAudioTrackData& GetOwner() const { return mOwner; }

    private:
        SoundingAudioTrackData& mOwner;
    };

    // `trackValues` is the channel-value set the data's sets are filtered
    // from (null: the track's own).
    SoundingAudioTrackData(AudioTrackBase& track, bool active, const ChannelValuesBase* trackValues = nullptr);
    ~SoundingAudioTrackData() override;

    AudioTrackBase& GetAudioTrack() const { return mAudioTrack; }

    // ----- SstStateMachine -----
    // The base's amounts, the track's common modulators added to the second
    // synthesis amount, and the effect rack's three amounts.
    SstHeldCosts GetHeldCosts() const override;
    bool IsReleased() const override;
    bool HasStartedNotes() const override { return false; }

    // ----- SoundingTrackData -----
    void ProcessSubRate() override;
    void HandleMidiMessage(int source, const MidiMessage& message) override;
    void RefreshChannelValues() override;
    void LatchChannelValues() override;
    ChannelValues& GetCurrentValues() override { return mCurrentValues; }
    ChannelValues& GetPreviousValues() override { return mPreviousValues; }
    int GetActiveVoiceClusterCount() const override { return 0; }
    void ResetChannelValues() override;
    void ReleaseAllNotes() override {}
    MixerMidiControl& GetMixerMidiControl() override;

    // ----- TrackEffectRack::SoundingData -----
    int GetSoundingSlot() override { return GetPerformanceSlot(); }
    // The mixer channel is the track slot (kNoChannel without one).
    int GetMixerChannel() override { return GetTrackSlot(); }
    // The rack is modulated by the current channel values, as the track's
    // common modulators are.
    const ModulationSourceData* GetRackVoiceVector() override { return &mCurrentValues; }

private:
    AudioTrackBase& mAudioTrack;
    SoundingAudioTrackDataChannelValues mCurrentValues;
    SoundingAudioTrackDataChannelValues mPreviousValues;
};

} // namespace Quorvane
