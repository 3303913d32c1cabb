/*
 * Gives the lanes access to a note's two voices without their having to know about patches or
 * block storage. The voice is passed in, or picked by the current-voice index or by vector and
 * lane, and BlocksOf then finds its blocks. A missing voice, patch or block set ends in a null
 * pointer or a default term, so callers must check pointers before use.
 */
#include "SubRate/Components/WaveSequencer/WaveSequencerNoteVoices.h"

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoicePatch.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVoiceBlocks.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParams.h"

namespace Quorvane {

namespace {

WaveSequenceVoiceBlocks* BlocksOf(const Voice& voice)
{
    VoicePatch* patch = voice.GetPatch();
    return patch != nullptr ? patch->GetWaveSequenceVoiceBlocks() : nullptr;
}

} // namespace

Voice* WaveSequencerNoteVoices::GetCurrentVoice() const
{
    // The mask keeps the index inside the two slots.
    return mNote.voices[mNote.currentVoice & 1u];
}

float* WaveSequencerNoteVoices::GetCurrentVoiceStepLevel()
{
    Voice* voice = GetCurrentVoice();
    return voice != nullptr ? GetStepLevel(*voice) : nullptr;
}

float* WaveSequencerNoteVoices::GetStepLevel(Voice& voice)
{
    WaveSequenceVoiceBlocks* blocks = BlocksOf(voice);
    return blocks != nullptr ? blocks->GetStepLevel(voice) : nullptr;
}

RhythmicStepGeneratorPitchTerm WaveSequencerNoteVoices::PitchTermOf(Voice* voice)
{
    RhythmicStepGeneratorPitchTerm term;
    if (voice == nullptr)
        return term;
    WaveSequenceVoiceBlocks* blocks = BlocksOf(*voice);
    if (blocks == nullptr)
        return term;
    term.offset = blocks->GetPitchLaneOffset(*voice);
    term.key = blocks->GetKey(*voice);
    return term;
}

RhythmicStepGeneratorPitchTerm WaveSequencerNoteVoices::GetCurrentVoicePitchTerm()
{
    return PitchTermOf(GetCurrentVoice());
}

RhythmicStepGeneratorPitchTerm WaveSequencerNoteVoices::GetLanePitchTerm(const ModulationSourceData* voices, int lane)
{
    if (voices == nullptr)
        return {};
    for (Voice* voice : mNote.voices) {
        // The lane number alone does not identify a voice, since other vectors have the same
        // lanes; both have to match.
        if (voice != nullptr && static_cast<const ModulationSourceData*>(voice->GetVector()) == voices &&
            voice->GetVectorLane() == lane)
            return PitchTermOf(voice);
    }
    return {};
}

} // namespace Quorvane
