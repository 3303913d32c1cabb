#pragma once

#include <cstdint>

namespace Quorvane {

class ModulationSourceData;
class SampleStartUsageRecord;
class Voice;
struct PcmOscInitOverrides;
struct RhythmicStepGeneratorSubRateParams;

// What the wave sequencer asks of its Sample lane (QX5Lane): the start
// settings of a starting voice, the crossfade levels of a waiting note, and
// the start regions of every step, which the velocity zone prepares and
// releases with its program. A lane answers itself through
// RhythmicStepGeneratorLaneBase::GetSampleLaneSteps (null for the others).
class SampleLaneSteps {
public:
    // Fills `overrides` for `voice`, a voice of a wave-sequence note that is
    // starting (its initial state links the note's state); untouched when
    // the lane has no step for it. Sub-rate side.
    virtual void GetOscInitOverrides(Voice& voice, PcmOscInitOverrides& overrides) = 0;
    // Both voices of the note at crossfade level 0. Sub-rate side.
    virtual void ClearCrossfadeLevels(RhythmicStepGeneratorSubRateParams& state) = 0;

    // Control side, under the engine context's recursive write lock (taken
    // inside). Every step registers its start regions into `usage`.
    virtual void RegisterSampleStarts(SampleStartUsageRecord& usage) = 0;
    // Every step resolves its multisample again; with `forget` the old one
    // is dropped without unregistering.
    virtual void RefreshMultiSample(bool forget) = 0;
    // Every step unregisters its start regions (start offset, reverse, final
    // flag as the step's release passes them).
    virtual void UnregisterSampleStarts(std::int32_t startOffset, bool reverse, bool final) = 0;
    // Whether any step takes start-region references (its bank does not
    // report its flag).
    virtual bool IsAnyStepReferenced() const = 0;
    // Whether any step's "Has Reverse Sample" is set.
    virtual bool IsAnyStepReversed() const = 0;

protected:
    ~SampleLaneSteps() = default;
};

} // namespace Quorvane
