#pragma once

#include <cstdint>

#include "SubRate/Components/Modulator/ModulatorWithTriggerBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneValues.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRecord.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLaneState.h"

namespace Quorvane {

class RhythmicStepGeneratorStepListMapPool;

// The per-voice state of a running step sequence: the triggered-modulator
// block (outputs, random seeds, trigger state) and the sequence records of
// every lane. Sequence controls take it with every per-voice operation.
//
// Random draws: every probability test and step shuffle of the sequences
// advances seed 0 of the block (`seeds[0]`, seeded from the block's address
// and the cycle counter: ModulatorBaseSubRateParams::SetCycleCounterReader
// fixes it for tests, or set the seed itself).
//
// Step maps: a record's `mapEntry` is owned by this state alone; the state
// gives its entries back to the map pool when its records are reset
// (ResetSequenceRecords) and never takes another state's entry
// (CopySequenceRecordsFrom duplicates it). A state that should play
// another's shuffle names that state as its shared-map state instead.
//
// Audio side: built in place on the control side; read and written by the
// thread that runs the voice's sub-rate pass, without allocation.
struct RhythmicStepGeneratorSubRateParams : ModulatorWithTriggerBaseSubRateParams {
    // Records 0 to 5: value lanes; 6: master sequence; 7: timing lane.
    static constexpr int kValueLaneRecordCount = 6;
    static constexpr int kMasterRecord = 6;
    static constexpr int kTimingRecord = 7;
    static constexpr int kRecordCount = 8;

    // Generator kinds (RhythmicStepGenerator::GetGeneratorKind): the wave
    // sequencer, the classic vector envelope, the step sequencer.
    static constexpr std::uint8_t kWaveSequencerKind = 0;
    static constexpr std::uint8_t kVectorEnvelopeKind = 1;
    static constexpr std::uint8_t kStepSequencerKind = 2;

    // `pool` is the engine's map pool (null: randomization plays in order).
    RhythmicStepGeneratorSubRateParams(RhythmicStepGeneratorStepListMapPool* pool, std::uint8_t kind);
    virtual ~RhythmicStepGeneratorSubRateParams() = default;

    std::uint32_t& RandomSeed() { return seeds[0]; }

    // Every record at step 0 with every flag cleared; step maps still held
    // go back to the pool.
    void ResetSequenceRecords();
    // Record `index` := the position of `source`'s record `index`, with a
    // duplicate of its step map (this state's own entry, refilled, or a new
    // one; none when the pool is exhausted or the source has none).
    void CopySequenceRecordFrom(int index, const RhythmicStepGeneratorSubRateParams& source);
    // CopySequenceRecordFrom for every record.
    void CopySequenceRecordsFrom(const RhythmicStepGeneratorSubRateParams& source);

    RhythmicStepGeneratorStepListMapPool* mapPool;
    // The owning generator's kind (the vector envelope holds step 3).
    std::uint8_t generatorKind;
    // The state has been started and may be processed.
    std::uint8_t started = 0;
    // Set for good by WaveSequencerSubRateParams: the state is a
    // wave-sequence note's, with its voices (the Sample lane reaches them).
    std::uint8_t waveSequenceNote = 0;
    // The state whose step maps this one reuses, once it has started; null
    // when none.
    RhythmicStepGeneratorSubRateParams* sharedMapState = nullptr;
    SequenceRecord records[kRecordCount];
    // The timing lane's timing of the sequence (with record 7).
    TimingLaneState timing;
    // The values the lanes share (shape factor, held factors, rows).
    RhythmicStepGeneratorLaneValues laneValues;

    // ----- The generator's own per-voice fields (RhythmicStepGenerator). -----
    // Per voice lane: all ones while the lane runs.
    std::uint32_t running[4] = {0, 0, 0, 0};
    // Per voice lane: all ones while a start waits for the end of an edit.
    std::uint32_t startPending[4] = {0, 0, 0, 0};
    // Set by the owner; tells two notes of one generator apart.
    std::uint32_t noteIdentity = 0;
    // The generator this state belongs to.
    const void* owner = nullptr;
    // The sounding-performance slot (0 or 1) of the note.
    std::uint32_t soundingSlot = 0;
    // The state this one follows (a master generator's state, or an earlier
    // note's state for a legato copy); null when none.
    RhythmicStepGeneratorSubRateParams* masterState = nullptr;
    // Set to the state itself at each pass; the lanes write through it.
    RhythmicStepGeneratorSubRateParams* currentState = nullptr;
    // X and Y at which the current vector glide started.
    float vectorStart[2] = {0.0f, 0.0f};
};

} // namespace Quorvane
