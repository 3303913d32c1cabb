/*
 * Ties a note state to its own voice access at construction and, on Reset, clears voices, links
 * and pending starts so that the next note to use the record inherits none of them.
 */
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParams.h"

namespace Quorvane {

WaveSequencerSubRateParams::WaveSequencerSubRateParams(RhythmicStepGeneratorStepListMapPool* pool)
    : RhythmicStepGeneratorSubRateParams(pool, kWaveSequencerKind)
{
    waveSequenceNote = 1;
    laneValues.noteVoices = &noteVoiceAccess;
}

// Leaves poolLink untouched, so a reset does not move the record between the pool's lists.
void WaveSequencerSubRateParams::Reset()
{
    ResetSequenceRecords();
    timing.Clear();
    laneValues.Clear();
    trigger = ModulatorTriggerState();
    started = 0;
    sharedMapState = nullptr;
    for (int lane = 0; lane < 4; ++lane) {
        running[lane] = 0;
        startPending[lane] = 0;
    }
    noteIdentity = 0;
    owner = nullptr;
    soundingSlot = 0;
    masterState = nullptr;
    currentState = nullptr;
    vectorStart[0] = 0.0f;
    vectorStart[1] = 0.0f;
    holders[0] = holders[1] = nullptr;
    voices[0] = voices[1] = nullptr;
    entryState = EntryState::kFree;
    attachedVoiceCount = 0;
    currentVoice = 0;
    generator = nullptr;
    startBlock = 0;
    hasStartBlock = 0;
}

} // namespace Quorvane
