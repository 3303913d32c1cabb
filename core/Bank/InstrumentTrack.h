#pragma once

#include "Bank/DynamicArpeggiator.h"
#include "Bank/InstrumentTrack.pb.h"
#include "Bank/Loading/ProgressItem.h"
#include "Bank/ProgramChangeTrack.h"
#include "Bank/ProgramContainer.h"
#include "Bank/ProgramTrack.h"
#include "Bank/Track.h"
#include "Parameter/IdParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

// The track kind that plays a program. Children, in order: "Loading Track
// Data" (the progress of the program's sample data, 0 to 100), "Program"
// (the program container), "Arpeggiator", "Octave Shift" (-3 to 3), "Tune"
// (-100 to 100 cents), "Vector EG Volume Control Output" ("X+", "X-", "Y+",
// "Y-", "Off"; "Off" at first), then the common track children with "Solo".
//
// Stored as the message InstrumentTrack: `common`, `Program`, `arpeggiator`,
// `octave_shift`, `tune_cents`, `vector_eg_volume_control_output_select`
// (its list index through the stored numbers X+ 1, X- 2, Y+ 3, Y- 4, Off 0;
// any other number reads as "Off", and a message without the field leaves
// the selection as it is). Read in the same order. A stored arpeggiator of a
// kind the slot does not build (the note repeater) reads as "Off" and is
// written back as it was read while the slot stays "Off", so a read and
// written performance loses nothing.
//
// Sounding. Its sounding data play the current program
// (SoundingInstrumentTrackData). Every message the track dispatches meets
// the arpeggiator slot first; what the slot passes on, and the notes it
// generates, take the default dispatch. The track is the sounding side of
// its program changes (ProgramChangeTrack) and their load-status listener:
// the listener sets the loaded-data event on every end of the watched loads
// (all loaded, failed, aborted) and the track's destructor sets it too, so
// no loader waits for ever.
//
// Threads: control side, under the object-tree lock; the arpeggiator target
// and sounding operations on the sub-rate pass; the load-status hooks on the
// thread that ends a load.
class InstrumentTrack : public TypedStorableObjectBase<ZarnProtocolMessage::InstrumentTrack, MultiSoundingTrack>,
                        public ProgramTrack,
                        public ProgramChangeTrack,
                        public PoolObject::LoadStatusListener {
public:
    // What a program change of the track carries from its request to its
    // end (see ProgramChangeScheduler).
    using ProgramChangeContext = Quorvane::ProgramChangeContext;

    // The track's arpeggiator slot, which reaches its track through the
    // target operations.
    class InstrumentTrackDynamicArpeggiator : public DynamicArpeggiator {
    public:
        explicit InstrumentTrackDynamicArpeggiator(InstrumentTrack& track);

        // A generated note takes the track's default dispatch (a direct
        // message of no source), which does not pass the arpeggiator again.
        void HandleArpeggiatorMidiMessage(const MidiMessage& message) override;
        int GetArpeggiatorControllerFlags() override;
        // The track's own channel values.
        const ChannelValues* GetTrackChannelValues() override;

    protected:
        // A kind chosen after a read drops the stored kind it stood for.
        void TypeChanged() override;

    private:
        InstrumentTrack& mTrack;
    };

    explicit InstrumentTrack(DynamicTrack* owner, const char* name = "Object");
    ~InstrumentTrack() override;

    const char* GetStorageTypeName() override { return "InstrumentTrack"; }
    void Store(Message& message) const override;
    void Recall(const Message& message) override;

    // "Octave Shift" × 12.
    int GetTransposeSemitones() override;
    // "Tune" in semitones, 16.16, truncated toward zero.
    int GetTuneOffset() override;
    bool IsSoundingTrack() override { return true; }
    // The current program's insert effects and patches; 0 without one.
    int GetNumInsertEffects() override;
    int GetNumPatches() override;

    // ----- Sounding -----
    // The arpeggiator slot's per-block step.
    void ProcessArpeggiator() override;
    // New data playing the current program.
    SoundingTrackData* CreateSoundingTrackData(bool initialState) override;
    // The multi-sounding activation, then the arpeggiator starts.
    void Activate() override;
    // The arpeggiator stops; then a program change that waited for the track
    // to go quiet may start.
    void Deactivate() override;
    // The deferred program change, with whether the track is active.
    void ProcessSubRate() override;
    // The arpeggiator slot first; what it passes on takes the default
    // dispatch.
    void DispatchMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override;
    // The multi-sounding reset, then the arpeggiator's.
    void ResetChannelValues() override;
    // The arpeggiator's idle answer; else, while it generates nothing, the
    // data's.
    bool IsIdle() override;
    void UpdateControllerFilters() override;

    // ----- ProgramChangeTrack -----
    bool IsProgramTrackActive() override;
    bool IsProgramTrackDeactivating() override;
    bool HasCurrentSoundingDataFinished() override;
    void ForceReleaseCurrentSoundingData() override;
    void RetireCurrentSoundingData() override { Track::RetireCurrentSoundingData(); }
    void DeactivateCurrentSoundingData() override;
    void ExchangePreparedSoundingData(bool start) override;
    void PrepareSoundingData(const std::shared_ptr<Program>& program) override;
    void DeletePreparedSoundingData() override;
    PoolObject::LoadStatusListener* GetProgramLoadStatusListener() override { return this; }
    void PublishProgramLoadStatus() override;

    // ----- PoolObject::LoadStatusListener -----
    // Nothing left to watch (also after an aborted load): the loaded-data
    // event is set.
    void AllLoaded() override;
    // Out of PCM memory switches the track's "Enable" Off; every failure
    // sets the loaded-data event.
    void LoadFailed(PoolObject* object, int status) override;
    // The track watches the load, and so does its performance's listener,
    // so that the performance's progress counts the track's loads too.
    void Watch(PoolObject* object) override;

    // ----- ProgramTrack -----
    std::uint64_t GetProgramContainerId() override { return mProgram.GetID(); }
    int CountPerformancePatches() override;
    MixerPerformance* GetProgramTrackPerformance() override { return GetTrackPerformance(); }

    // The output and sends, then the current program's insert effects,
    // follow `performance`.
    void SetContext(MixerPerformance* performance) override;

    ProgressItem& GetLoadingTrackData() { return mLoadingTrackData; }
    // The reference to "Loading Track Data" that the engine's "|Progress"
    // lists while the track's data is loading (not a child of the track).
    ObjectIdParameter& GetProgressReference() { return mProgressReference; }
    ProgramContainer& GetProgramContainer() { return mProgram; }
    InstrumentTrackDynamicArpeggiator& GetArpeggiator() { return mArpeggiator; }
    IntParameter& GetOctaveShift() { return mOctaveShift; }
    IntParameter& GetTune() { return mTune; }
    IntParameter& GetVectorEGVolumeControlOutput() { return mVectorEGVolumeControlOutput; }

    // The list index of "Vector EG Volume Control Output" for a stored
    // number, and back.
    static int VectorEGSelectionOfStored(int stored);
    static int StoredOfVectorEGSelection(int selection);

protected:
    // "Loading Track Data" below 100 puts the progress reference under the
    // engine's "|Progress"; at 100 it leaves it. Then the track's handling.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

private:
    void DetachProgressReference();

    // Data built for a program change, waiting for its exchange (control
    // side builds and deletes it; the exchange runs on the sub-rate side).
    SoundingTrackData* mPreparedData = nullptr;
    ZarnProtocolMessage::DynamicArpeggiator mUnbuiltArpeggiator;
    InstrumentTrackDynamicArpeggiator mArpeggiator;
    ProgramContainer mProgram;
    ProgressItem mLoadingTrackData;
    ObjectIdParameter mProgressReference;
    IntParameter mOctaveShift;
    IntParameter mTune;
    IntParameter mVectorEGVolumeControlOutput;
};

} // namespace Quorvane
