#pragma once

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneValues.h"

namespace Quorvane {

class Voice;
struct WaveSequencerSubRateParams;

// The two voices of a wave-sequence note as the Volume, Gate and Pitch lanes
// reach them: each answer goes through the per-voice blocks of the voice's
// program patch (VoicePatch::GetWaveSequenceVoiceBlocks); a voice whose patch
// has none is skipped (null). The voice of the current step is the note's
// voice slot named by its current-voice index.
//
// Every note state owns one and names it as its lane values' note voices.
//
// Audio side: answered on the sub-rate pass without lock, allocation or
// system call.
class WaveSequencerNoteVoices final : public RhythmicStepGeneratorNoteVoices {
public:
    explicit WaveSequencerNoteVoices(WaveSequencerSubRateParams& note) : mNote(note) {}
    WaveSequencerNoteVoices(const WaveSequencerNoteVoices&) = delete;
    WaveSequencerNoteVoices& operator=(const WaveSequencerNoteVoices&) = delete;

    float* GetCurrentVoiceStepLevel() override;
    float* GetStepLevel(Voice& voice) override;
    RhythmicStepGeneratorPitchTerm GetCurrentVoicePitchTerm() override;
    // The note's voice that plays at `lane` of `voices`; none when neither
    // of its voices does.
    RhythmicStepGeneratorPitchTerm GetLanePitchTerm(const ModulationSourceData* voices, int lane) override;

    // The voice that plays the note's current step; null when none is
    // attached in that slot.
    Voice* GetCurrentVoice() const;

private:
    static RhythmicStepGeneratorPitchTerm PitchTermOf(Voice* voice);

    WaveSequencerSubRateParams& mNote;
};

} // namespace Quorvane
