/*
 * Stands in for a full patch so that wave sequence code can drive a real oscillator. Each voice
 * leads through its vector's index to one element of a fixed array, and through its lane to one
 * slot in that element's arrays. StartVoice fills the slot before the oscillator starts; later
 * steps, sample changes and pitch restarts work on the same slot, and FreeVoice hands the lane
 * back to the oscillator. The wave sequence side gets raw pointers into these slots, so the array
 * must not move while voices are in use.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoicePatch.h"
#include "SubRate/Components/PcmOsc/PcmOsc.h"
#include "SubRate/Components/PcmOsc/PcmOscAudioRateParams.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"
#include "SubRate/Components/PcmOsc/PcmOscSubRateParams.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVoiceBlocks.h"
#include "SubRate/Components/PitchMod/PitchOutputRecord.h"
#include "SubRate/Components/PitchMod/PitchRange.h"

namespace Bench {

// A patch whose voices play one PcmOsc and carry the per-voice blocks of a
// wave sequence: per voice vector the oscillator's sub-rate and audio-rate
// blocks and a pitch record, per voice lane the step and crossfade levels,
// the step markers and the pitch-lane offset. A voice starts on the
// oscillator's first velocity zone (PcmOsc::StartVoice, which joins a
// wave-sequence voice to its note); a step start is
// PcmOsc::StartWithOverrides on the voice's key, a running sample change
// PcmOsc::UpdateGains. Nothing renders: the blocks are what the sub-rate
// pass writes. One list for all vectors (`vectors`: the voice pool's vector
// count); nothing allocates once built.
class WaveSequenceBenchPatch : public Quorvane::VoicePatch, public Quorvane::WaveSequenceVoiceBlocks {
public:
    // The oscillator is held by reference and must outlive the patch.
    WaveSequenceBenchPatch(Quorvane::PcmOsc& oscillator, std::size_t vectors)
        : mOscillator(oscillator), mVectors(vectors)
    {
    }

    Quorvane::PcmOscAudioRateParams& GetAudioRate(const Quorvane::SoundingVoiceVector& vector)
    {
        return Of(vector).osc;
    }
    Quorvane::PcmOscSubRateParams& GetSubRate(const Quorvane::SoundingVoiceVector& vector)
    {
        return Of(vector).subRate;
    }

    // ----- VoicePatch. -----

    Quorvane::VoiceVectorList& GetVoiceList(int) override { return mList; }
    void StartVoice(Quorvane::Voice& voice) override
    {
        VectorBlocks& blocks = Of(*voice.GetVector());
        const int lane = voice.GetVectorLane();
        // Points into the same array element, so this link too relies on mVectors never being
        // resized. Setting it again for a further voice of the vector stores the same address.
        blocks.subRate.pitchSource = &blocks.pitch;
        blocks.subRate.laneVelocity[lane] = static_cast<std::int8_t>(voice.GetVelocity());
        blocks.subRate.velocityZoneIndex[lane] = 0;
        // FreeVoice leaves these values alone, so a reused lane still holds those of its previous
        // voice. They are put back to full level, zero markers and no pitch offset.
        blocks.stepLevel[lane] = 1.0f;
        blocks.crossfadeLevel[lane] = 1.0f;
        blocks.stepMarker[lane] = 0;
        blocks.audioStepMarker[lane] = 0;
        blocks.pitchLaneOffset[lane] = 0;
        // The offset was just cleared, so the bare key pitch is the whole pitch here. It is
        // written before the oscillator starts, as are the other lane values.
        blocks.pitch.voicePitch[lane] = KeyPitch(voice);
        mOscillator.StartVoice(voice, blocks.subRate, blocks.osc, KeyPitch(voice), Quorvane::Float4(1.0f));
    }
    void RestartVoice(Quorvane::Voice&, const Quorvane::MidiMessage&) override {}
    void ReleaseVoice(Quorvane::Voice&) override {}
    void QuickReleaseVoice(Quorvane::Voice&) override {}
    void SilenceVoice(Quorvane::Voice&) override {}
    void FreeVoice(Quorvane::Voice& voice) override
    {
        VectorBlocks& blocks = Of(*voice.GetVector());
        // Only this lane is freed; other voices may still be playing in the vector's remaining
        // lanes.
        mOscillator.Free(blocks.subRate, blocks.osc, voice.GetVectorLane());
    }
    void CopyLane(Quorvane::SoundingVoiceVector&, int, Quorvane::SoundingVoiceVector&, int) override {}
    // The patch itself implements the interface, so the blocks live exactly as long as the patch.
    Quorvane::WaveSequenceVoiceBlocks* GetWaveSequenceVoiceBlocks() override { return this; }

    // ----- WaveSequenceVoiceBlocks. -----

    float* GetStepLevel(Quorvane::Voice& voice) override { return &Of(*voice.GetVector()).stepLevel[Lane(voice)]; }
    float* GetCrossfadeLevel(Quorvane::Voice& voice) override
    {
        return &Of(*voice.GetVector()).crossfadeLevel[Lane(voice)];
    }
    std::uint32_t* GetStepMarker(Quorvane::Voice& voice) override
    {
        return &Of(*voice.GetVector()).stepMarker[Lane(voice)];
    }
    std::uint32_t* GetAudioStepMarker(Quorvane::Voice& voice) override
    {
        return &Of(*voice.GetVector()).audioStepMarker[Lane(voice)];
    }
    std::int32_t* GetPitchLaneOffset(Quorvane::Voice& voice) override
    {
        return &Of(*voice.GetVector()).pitchLaneOffset[Lane(voice)];
    }
    // The same note that KeyPitch is computed from, so a caller's key and the oscillator's pitch
    // agree.
    int GetKey(const Quorvane::Voice& voice) override { return voice.GetNote(); }
    void RestartPitchWithLaneOffset(Quorvane::Voice& voice) override
    {
        VectorBlocks& blocks = Of(*voice.GetVector());
        const int lane = Lane(voice);
        // Recomputed from the key each time, so repeated calls don't add the offset up. With note
        // 72 and an offset of two semitones the result is 3 + 2 = 5 semitones, unless the clamp
        // limits it. The sum is formed in 64 bits so that a large offset can't overflow before it
        // is clamped.
        blocks.pitch.voicePitch[lane] =
            Quorvane::PitchRange::Clamp(static_cast<std::int64_t>(KeyPitch(voice)) + blocks.pitchLaneOffset[lane],
                                        Quorvane::PitchRange::kDefaultMaximum);
    }
    void UpdateFilterWithoutModulation(Quorvane::Voice&) override {}
    // The integer argument is ignored. The oscillator gets the key pitch without the lane offset,
    // which reaches it only through the pitch record that RestartPitchWithLaneOffset writes. The
    // result is the oscillator's own.
    bool StartOscillatorStep(Quorvane::Voice& voice, std::int32_t,
                             const Quorvane::PcmOscInitOverrides& overrides) override
    {
        VectorBlocks& blocks = Of(*voice.GetVector());
        return mOscillator.StartWithOverrides(voice, blocks.subRate, blocks.osc, KeyPitch(voice), overrides);
    }
    void UpdateOscillatorSample(Quorvane::Voice& voice, const Quorvane::MultiSampleBase* multiSample,
                                float gain) override
    {
        VectorBlocks& blocks = Of(*voice.GetVector());
        mOscillator.UpdateGains(voice, blocks.subRate, blocks.osc, KeyPitch(voice), multiSample, gain);
    }

private:
    // Everything one voice vector needs, with one array slot per lane. Value initialization zeroes
    // the arrays, so the levels are 0 until StartVoice sets them to 1.
    struct VectorBlocks {
        Quorvane::PitchOutputRecord pitch;
        Quorvane::PcmOscSubRateParams subRate;
        Quorvane::PcmOscAudioRateParams osc;
        float stepLevel[4] = {};
        float crossfadeLevel[4] = {};
        std::uint32_t stepMarker[4] = {};
        std::uint32_t audioStepMarker[4] = {};
        std::int32_t pitchLaneOffset[4] = {};
    };

    // The index is not checked: it must be below the `vectors` count given to the constructor.
    VectorBlocks& Of(const Quorvane::SoundingVoiceVector& vector)
    {
        return mVectors[static_cast<std::size_t>(vector.GetIndex())];
    }
    // The mask keeps the index within the four slots of each lane array.
    static int Lane(const Quorvane::Voice& voice) { return voice.GetVectorLane() & 3; }
    // Pitch relative to note 69, in units where one semitone is kSemitone: note 69 gives 0, note
    // 60 gives -9 semitones and note 81 gives 12.
    static std::int32_t KeyPitch(const Quorvane::Voice& voice)
    {
        return (voice.GetNote() - 69) * Quorvane::PitchRange::kSemitone;
    }

    Quorvane::PcmOsc& mOscillator;
    std::vector<VectorBlocks> mVectors;
    Quorvane::VoiceVectorList mList;
};

} // namespace Bench
