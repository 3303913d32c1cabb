#pragma once

namespace Quorvane {

class ModulationSourceData;
struct RhythmicStepGeneratorLaneSnapshot;
struct WaveSequencerSubRateParams;

// What the per-note pool (WaveSequencerSubRateParamsPool) asks of the
// generator a per-note state works for: the wave sequencer implements it.
//
// Every operation runs on the sub-rate pass of the engine and must not
// allocate, lock or make a system call.
class WaveSequencerNoteOwner {
public:
    // "Sync All Notes" is on.
    virtual bool IsSyncAllNotesOn() const = 0;
    // The timing lane runs in Tempo mode.
    virtual bool IsNoteTimingInTempoMode() const = 0;
    // The note's block: one per-block pass of the generator for the voice
    // lane of the state's first voice.
    virtual void RunNoteBlock(WaveSequencerSubRateParams& state) = 0;
    // The note has been let go (the state's note-off).
    virtual void NoteOff(WaveSequencerSubRateParams& state) = 0;
    // The lanes' positions of `state` as the generator's SnapshotLanes gives
    // them for `voices` and `lane`, into `out` (room for `capacity`); the
    // number written.
    virtual int SnapshotNoteLanes(RhythmicStepGeneratorLaneSnapshot* out, int capacity,
                                  const ModulationSourceData* voices, int lane, WaveSequencerSubRateParams& state) = 0;

protected:
    ~WaveSequencerNoteOwner() = default;
};

} // namespace Quorvane
