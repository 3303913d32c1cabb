#pragma once

#include <cstdint>
#include <string>

#include "Database/DatabaseObject.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/StringParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerNoteOwner.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParams.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"

namespace Quorvane {

class SampleLaneSteps;
class SampleStartUsageRecord;
class Voice;
struct PcmOscInitOverrides;

// The wave sequence of a wave-sequence velocity zone: a step generator
// (RhythmicStepGenerator) whose notes step through samples, one per step.
// Every note takes two voices that share one per-note state from the
// engine context's pool (WaveSequencerSubRateParamsPool); at every timing
// step change the current-voice index of the state swaps, so that the voice
// of the old step fades out while the other starts the new one. The
// sequencer is also a modulation source (base name and index, or "Name").
//
// Children after the generator's: "Name" (empty) and "Sync All Notes"
// (off). The generator's trigger is never written and ignored when read:
// a note starts when its second voice is attached (AttachVoice) and runs
// one block per pass through the pool's slot step (RunNoteBlock; a fresh
// Time-mode note from the block after its start), never by a trigger.
//
// Identity: the type name is the base name given at construction (also the
// object's name), sound-database data type 9, generator kind 0, one
// output. Stored as WaveSequencer: the generator into
// `rhythmic_step_generator`, "Name", "Sync All Notes" (always present) and
// the copied-from record's UUID (empty when none); read in the same order,
// an absent field reading as its empty message.
//
// Sync All Notes: a new note takes the pool's sync reference of its
// sounding slot as its master state; the generator then starts it where
// that earlier note is (CopyFromMaster) instead of at its first steps.
//
// The Sample lane (the first slot of kind 3) answers the velocity zone's
// questions: the start settings of a voice, and the start regions of every
// step. Without a Sample lane those answer nothing and 0.
//
// Threads: construction, storage, parameters and the sample-start
// operations on the control side under the object-tree lock; AttachVoice,
// the note's start, the step-change hook, the note block, note-off and the
// source value on the engine's sub-rate pass, without allocation, lock or
// system call.
class WaveSequencerBase
    : public TypedStorableObjectBase<ZarnProtocolMessage::WaveSequencer, DatabaseObject<RhythmicStepGenerator>>,
      public ModulationSource,
      public WaveSequencerNoteOwner {
public:
    using StoredMessage = ZarnProtocolMessage::WaveSequencer;
    using NoteState = WaveSequencerSubRateParams;
    using Params = RhythmicStepGenerator::Params;

    static constexpr int kDataType = 9;

    // The object tree's name and value, beside the source's own.
    using ServerObject::GetName;
    using ServerObject::GetValue;

    // ----- Object and generator operations. -----

    // DATA_TYPE_WAVE_SEQUENCER, then the end mark.
    const int* GetDatabaseTypes() override;
    const char* GetTypeName() const override { return mBaseName; }
    int GetTypeNumber() const override { return kDataType; }
    std::uint8_t GetGeneratorKind() const override { return Params::kWaveSequencerKind; }
    // The note's first voice has been let go (released by a note-off, or
    // being stopped); false for a state that is not one of this
    // sequencer's notes.
    bool IsReleased(const Params& state) const override;
    // Every timing step change: the other voice plays the new step.
    void MasterResyncHook(const ModulationSourceData* voices, int lane, Params& state) override;

    void WriteToMessage(StoredMessage& message) const;
    void ReadFromMessage(const StoredMessage& message);
    void Store(StoredMessage& message) const override { WriteToMessage(message); }
    void Recall(const StoredMessage& message) override { ReadFromMessage(message); }

    // ----- Modulation source. -----

    // The source value (SourceValue) for any output.
    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const override;
    // The source name (GetSourceName) for any id.
    std::string GetName(int sourceId) const override;

    // Per voice lane of `data`'s voice vector: for a voice with a per-note
    // state, output value 0 of the note when it plays the current step,
    // else output value 2 (the step before); 0 for a voice without one.
    // Output values are read at the voice lane the note runs on (that of
    // its first voice).
    Float4 SourceValue(const ModulationSourceData& data) const;
    // Per voice lane: 1 where the voice has a per-note state and plays its
    // current step, else 0.
    Float4 GetCurrentVoiceMask(const ModulationSourceData& data) const;
    // "Name" when it is not empty; else the base name, a blank and the
    // index + 1 ("Wave Sequence 1" for index 0).
    std::string GetSourceName() const;

    // ----- Note start, on the sub-rate pass. -----

    // The oscillator starts `voice`, a voice of a wave-sequence note:
    // the voice joins its note's per-note state (the first voice resets the
    // note-on cursors, each voice takes its crossfade level, 1 for the
    // first and 0 for the second, and a new-step marker); the second one
    // starts the note. True, with nothing done, for a voice without a
    // per-note state; a voice beyond the second is counted only. False
    // when the state is not waiting for its voices.
    bool AttachVoice(Voice& voice);
    // The note plays: active, current voice 0, and every sequence started
    // (without restart) for its first voice's lane. A fresh start in Time
    // mode marks the block (the state's start block): that block's
    // RunNoteBlock does not run the note, so that its first step lasts as
    // many blocks as every later one. A note that continues an earlier
    // note (Sync All Notes) and a Tempo-mode note run that block.
    void StartNote(NoteState& state);
    // The Volume (kind 7) and the Gate lane (kind 8) prepare `voice` for
    // the note's current step; nothing without such a lane.
    void StartVolumeLane(Voice& voice, NoteState& state);
    void StartGateLane(Voice& voice, NoteState& state);

    // ----- The velocity zone's operations, through the Sample lane. -----

    // The start settings of `voice` from the Sample lane; for a voice with
    // a per-note state the Volume and Gate lanes follow. False, with
    // `overrides` untouched, without a Sample lane. Sub-rate side.
    bool GetCurrentSampleStep(Voice& voice, PcmOscInitOverrides& overrides);
    // Every step registers its start regions into `usage`; with `refresh`
    // instead, every step finds its multisample again and drops the old
    // one without unregistering. Control side.
    void RegisterSampleStarts(SampleStartUsageRecord& usage, bool refresh);
    void UnregisterSampleStarts(std::int32_t startOffset, bool reverse, bool final);
    bool IsAnyStepReferenced() const;
    bool IsAnyStepReversed() const;

    // ----- WaveSequencerNoteOwner. -----

    bool IsSyncAllNotesOn() const override { return mSyncAllNotes.IsOn(); }
    bool IsNoteTimingInTempoMode() const override { return IsTempoMode(); }
    void RunNoteBlock(NoteState& state) override;
    // A started note: its current-state pointer cleared, then one block.
    void NoteOff(NoteState& state) override;
    int SnapshotNoteLanes(RhythmicStepGeneratorLaneSnapshot* out, int capacity, const ModulationSourceData* voices,
                          int lane, NoteState& state) override;

    // ----- Non-virtual operations. -----

    // `state` as a note of this sequencer; null for any other state.
    NoteState* AsNoteState(Params& state) const;
    const NoteState* AsNoteState(const Params& state) const;
    // The per-note state that `voice`'s initial state holds; null.
    static NoteState* FindNoteState(const Voice& voice);

    StringParameter& GetNameParameter() { return mName; }
    BoolParameter& GetSyncAllNotes() { return mSyncAllNotes; }
    const char* GetBaseName() const { return mBaseName; }
    int GetIndex() const { return mIndex; }

protected:
    // `baseName` must outlive the object; `model` gives the lanes, kinds
    // and ranks of the concrete sequencer.
    WaveSequencerBase(const char* baseName, int index, const RhythmicStepGeneratorModel& model);

private:
    // Steps 2 and 3 of a voice lane's start: the note-on cursors of the
    // master, the timing lane (once per note) and every value lane.
    void ResetNoteOnCursors(const ModulationSourceData* voices, int lane, Params& state);
    // The running word and the sequences of the note's first voice lane;
    // while a lane slot is paused for an edit, the start waits for the next
    // block. True when the sequences started.
    bool BeginSequences(NoteState& state);
    // The note's start copies its master's sequences and time: the master
    // is a started note of this sequencer, another note than this one.
    bool ContinuesEarlierNote(const NoteState& state) const;
    // One per-block pass for the note's first voice lane (a waiting start
    // is made first).
    void RunPass(NoteState& state);
    SampleLaneSteps* FindSampleLaneSteps() const;

    const char* const mBaseName;
    const int mIndex;
    StringParameter mName;
    BoolParameter mSyncAllNotes;
};

} // namespace Quorvane
