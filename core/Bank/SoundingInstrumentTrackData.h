#pragma once

#include <memory>
#include <utility>

#include "Bank/ProgramSoundingData.h"
#include "Bank/SoundingTrackData.h"
#include "Bank/TrackVoiceScale.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/VoiceTrackView.h"

namespace Quorvane {

class InstrumentTrack;
class ModulationSourceData;
class Program;

// The shared reference by which a sounding instrument data holds its
// program. A base of the data listed before the others, so that it is
// destroyed last: a program replaced by a program change lives on while an
// older data still plays it, until after the data's base has given back
// what it counted of the program's effect rack.
struct SoundingInstrumentTrackDataProgramReference {
    explicit SoundingInstrumentTrackDataProgramReference(std::shared_ptr<Program> program)
        : programReference(std::move(program))
    {
    }
    std::shared_ptr<Program> programReference;
};

// The sounding data of an instrument track: it plays one program through
// its own voice allocator. It holds the program by a shared reference, its
// channel values in two sets (the current one its voices read this block,
// the previous block's), and answers the program's questions about where it
// sounds (ProgramSoundingData).
//
// The allocator is bound to the program (its patches play the notes) and
// tells the data when voices end, which starts the hold of a released data
// whose pedals were still down. The allocator exists when the engine context
// has a voice pool and an initial-state pool; without them notes are
// dropped.
//
// Its held costs add the program's patches to the mixer cost; its volume
// factor is the program's "Volume" and its mixer MIDI control the program's
// "Mixer MIDI Control".
//
// What its voices read of the track (VoiceTrackView) it keeps current each
// block: tunes, detunes, bend, unison, the transposes the notes carry with
// the choices of which the scale's key is taken before, and the scale that
// applies (TrackVoiceScale). The view's note counters follow every note-on
// and note-off it takes, for fingered portamento.
//
// Threads: built and destroyed on the control side (destruction under the
// object-tree write lock: the program reference is dropped); the rest on the
// sub-rate pass as for every sounding data.
class SoundingInstrumentTrackData : private SoundingInstrumentTrackDataProgramReference,
                                    public SoundingTrackData,
                                    public ProgramSoundingData,
                                    private TimbreVoiceAllocator::Listener {
public:
    // A program "Volume" at or below this (tenths of a dB) is silence.
    static constexpr int kSilentVolume = -850;

    // The channel values of an instrument data: a filtered copy of the
    // track's set whose voice count is the allocator's active cluster count
    // and whose owner is the data.
    class SoundingInstrumentTrackDataChannelValues : public SoundingTrackDataChannelValuesBase {
    public:
        SoundingInstrumentTrackDataChannelValues(SoundingInstrumentTrackData& owner, Track& track,
                                                 const ChannelValuesBase* trackValues, std::uint8_t setIndex);

        int GetChannelVoiceCount() const override;
        SoundingInstrumentTrackData& GetOwner() const { return mOwner; }
        MixerPerformance* GetPerformance() const { return mOwner.GetPerformance(); }

    private:
        SoundingInstrumentTrackData& mOwner;
    };

    // Holds `program` by its shared reference (control side; not null).
    // `trackValues` is the channel-value set the data's sets are filtered
    // from (null: the track's own).
    SoundingInstrumentTrackData(Track& track, std::shared_ptr<Program> program, bool active,
                                const ChannelValuesBase* trackValues = nullptr);
    // The same for the program the track's "Program" holds now when it is
    // `program`; any other program is not owned by the data and must outlive
    // it.
    SoundingInstrumentTrackData(Track& track, Program& program, bool active,
                                const ChannelValuesBase* trackValues = nullptr);
    ~SoundingInstrumentTrackData() override;

    Program& GetProgram() const { return mProgram; }
    // The shared reference the data holds (empty for a program it does not
    // own).
    const std::shared_ptr<Program>& GetProgramReference() const { return programReference; }
    // Null when the context has no voice pool.
    TimbreVoiceAllocator* GetAllocator() const { return mVoiceAllocator.get(); }

    // ----- SstStateMachine -----
    int StealVoices(const VoiceStealRequest& request) override;
    // The base's amounts plus the program's patch costs.
    SstHeldCosts GetHeldCosts() const override;
    // Patches of the program that hold a patch slot.
    int GetHeldPatchSlots() const override;
    // No voice cluster active, or no key held with damper below 80 and
    // sostenuto below 64.
    bool IsReleased() const override;
    bool HasStartedNotes() const override;

    // ----- SoundingTrackData -----
    // The allocator is readied, then the base.
    void Activate(int argument) override;
    // The allocator stops all voices, the program deactivates, then the
    // base.
    void Deactivate() override;
    // The base, then the program activates with the activation argument,
    // then the allocator takes the program and its settings (in a later
    // block when the control side holds the fixed-cost mutex).
    void CompleteActivation() override;
    void ProcessSubRate() override;
    void ProcessSubRateLate() override;
    // The current values take the message, then the base, then the
    // allocator (when activated).
    void HandleMidiMessage(int source, const MidiMessage& message) override;
    void RefreshChannelValues() override;
    void LatchChannelValues() override;
    ChannelValues& GetCurrentValues() override { return mCurrentValues; }
    ChannelValues& GetPreviousValues() override { return mPreviousValues; }
    int GetActiveVoiceClusterCount() const override;
    void ResetChannelValues() override;
    void ReleaseAllNotes() override;
    MixerMidiControl& GetMixerMidiControl() override;
    // 10^(v / 200) for the program's "Volume" v; 0 at or below -850.
    float GetVolumeFactor() const override;
    static float VolumeFactorOf(int volume);

    // ----- ProgramSoundingData -----
    // The program's per-track modulation source: the data's current channel
    // values (or the source data set for them).
    const ModulationSourceData* GetVoiceVector() override
    {
        return mModulationSourceData != nullptr ? mModulationSourceData : &mCurrentValues;
    }
    int GetDamperValue() override;
    int GetSoundingSlot() override { return GetPerformanceSlot(); }
    int GetChannelIndex() override { return GetTrackSlot(); }
    TimbreVoiceAllocator* GetVoiceAllocator() override { return mVoiceAllocator.get(); }
    void BindVectorEnvelope(VoicePatch& patch, VoiceInitialState& voice) override;
    // Both value sets hand the program's macro modifiers to the sources.
    void SetMacroModifiers(ProgramMacroModifiers* modifiers) override;
    // Kept, and handed on to the track view at once.
    void StoreUnisonValues(const UnisonValues& values) override;
    // The engine's voice output buses (null without an engine schedule) and
    // the data's track slot there.
    VoiceOutputBuses* GetVoiceOutputBuses() override { return mVoiceOutputBuses; }
    std::uint8_t GetOutputBus() override;
    // TrackEffectRack::SoundingData: the mixer channel is the track slot.
    int GetMixerChannel() override { return GetTrackSlot(); }

    const UnisonValues& GetUnisonValues() const { return mUnisonValues; }
    // What the voice components read of the track through the vectors that
    // the data's voices play in; brought up to date once per block.
    const VoiceTrackView& GetTrackView() const { return mTrackView; }

    // Source data the channel values hand to modulation sources; null until
    // set.
    void SetModulationSourceData(const ModulationSourceData* data) { mModulationSourceData = data; }

private:
    void OnVoicesEnded(TimbreVoiceAllocator& allocator) override;
    // Whether the program is active and sounds for this data.
    bool PlaysProgram() const;
    void RefreshAllocatorSettings();
    // The track view from the track, its performance, the program, the
    // current channel values and the unison values (sub-rate pass, before
    // the program's block).
    void RefreshTrackView();
    // The view's note counters after a message the current values took: a
    // note-on counts as started; the ended count then follows the keys held.
    void CountNotes(const MidiMessage& message);
    void RefreshTrackViewUnison();
    // The program's activation under the fixed-cost mutex taken with a try;
    // sets mProgramActivationPending when the mutex is busy.
    void ActivateProgram();

    SoundingInstrumentTrackDataChannelValues mCurrentValues;
    SoundingInstrumentTrackDataChannelValues mPreviousValues;
    Program& mProgram;
    // The track as an instrument track (null for another kind): its
    // arpeggiator and its "Vector EG Volume Control Output" choose how a new
    // voice follows the performance's vector envelope.
    InstrumentTrack* const mInstrumentTrack;
    std::unique_ptr<TimbreVoiceAllocator> mVoiceAllocator;
    const ModulationSourceData* mModulationSourceData = nullptr;
    VoiceOutputBuses* const mVoiceOutputBuses;
    UnisonValues mUnisonValues;
    TrackVoiceScale mScale;
    // The product's answer: the scale's key is taken before the system key
    // shift.
    const bool mScaleMovedByGlobalTranspose;
    VoiceTrackView mTrackView;
    bool mProgramActive = false;
    // The program's activation waits for the fixed-cost mutex.
    bool mProgramActivationPending = false;
};

} // namespace Quorvane
