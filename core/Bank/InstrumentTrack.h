#pragma once

#include "Bank/DynamicArpeggiator.h"
#include "Bank/InstrumentTrack.pb.h"
#include "Bank/Loading/ProgressItem.h"
#include "Bank/ProgramContainer.h"
#include "Bank/ProgramTrack.h"
#include "Bank/Track.h"
#include "Parameter/IdParameter.h"
#include "Parameter/IntParameter.h"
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
// Threads: control side, under the object-tree lock; the arpeggiator target
// operations on the sub-rate pass.
class InstrumentTrack : public TypedStorableObjectBase<ZarnProtocolMessage::InstrumentTrack, MultiSoundingTrack>,
                        public ProgramTrack {
public:
    // The track's arpeggiator slot, which reaches its track through the
    // target operations.
    class InstrumentTrackDynamicArpeggiator : public DynamicArpeggiator {
    public:
        explicit InstrumentTrackDynamicArpeggiator(InstrumentTrack& track);

        // Generated notes have nowhere to go until the track sounds.
        void HandleArpeggiatorMidiMessage(const MidiMessage& message) override {}
        int GetArpeggiatorControllerFlags() override;
        // The track keeps no channel values yet: the slot follows the
        // defaults.
        const ChannelValues* GetTrackChannelValues() override { return nullptr; }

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

    // ----- ProgramTrack -----
    std::uint64_t GetProgramContainerId() override { return mProgram.GetID(); }
    int CountPerformancePatches() override;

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
