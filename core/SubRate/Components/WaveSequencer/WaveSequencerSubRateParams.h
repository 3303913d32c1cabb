#pragma once

#include <cstdint>

#include "Engine/Voice/IntrusiveList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerNoteVoices.h"

namespace Quorvane {

class Voice;
class WaveSequencerNoteOwner;
struct VoiceInitialState;

// The step-generator state of one wave-sequence note, shared by the note's
// two voices: the generator's per-voice state plus the two voice initial
// states that hold the note (holder slots 0 and 1, each referring back
// through its `waveSequencerState`), the two voices in the order they were
// attached, and the note's place in the per-note pool. The lanes reach the
// two voices through the state's own note voices (`laneValues.noteVoices`).
//
// Only WaveSequencerSubRateParamsPool makes and deletes these records; the
// base's `owner` is the generator's note-owner interface as an identity.
//
// Audio side: read and written on the engine's sub-rate pass only.
struct WaveSequencerSubRateParams final : RhythmicStepGeneratorSubRateParams {
    enum class EntryState : std::uint8_t {
        kFree = 0,
        kWaitingForVoices = 1,
        kActive = 2,
        kReleasing = 3,
    };

    explicit WaveSequencerSubRateParams(RhythmicStepGeneratorStepListMapPool* pool);

    // The state of a fresh note: sequence records, timing, lane values,
    // trigger, running words and links cleared (step maps given back),
    // holder and voice slots empty, entry state free, no voice attached, no
    // start block. Outputs and seeds stay.
    void Reset();

    bool IsActive() const { return entryState == EntryState::kActive; }
    Voice* GetFirstVoice() const { return voices[0]; }

    VoiceInitialState* holders[2] = {nullptr, nullptr};
    Voice* voices[2] = {nullptr, nullptr};
    EntryState entryState = EntryState::kFree;
    // Voices attached so far (a third one is counted too).
    std::uint32_t attachedVoiceCount = 0;
    // Which of the two voices plays the current step (0 or 1).
    std::uint32_t currentVoice = 0;
    // The generator the state works for; null when none.
    WaveSequencerNoteOwner* generator = nullptr;
    // While `hasStartBlock` is set: the engine block (the context's block
    // count) in which StartNote made the note's fresh Time-mode start. That
    // block's note block does not run, so the first step lasts its length.
    std::uint32_t startBlock = 0;
    std::uint8_t hasStartBlock = 0;

    // The pool's free list or one of its slot lists.
    IntrusiveListLink<WaveSequencerSubRateParams> poolLink;
    // What `laneValues.noteVoices` names: the two voices above.
    WaveSequencerNoteVoices noteVoiceAccess{*this};
};

} // namespace Quorvane
