#pragma once

// The oscillator of the tests' voice chain for wave-sequence notes (PcmOsc,
// as PcmOscVoiceOscillator plays it), which is also the chain's per-voice
// blocks of such notes (WaveSequenceVoiceBlocks): set it as the
// OscillatorVoicePatch's wave-sequence blocks and the voices of that patch
// reach it through VoicePatch::GetWaveSequenceVoiceBlocks.
//
// Per voice lane:
// - the step level and the crossfade level are the amplifier's two second
//   gain factors: their product multiplies the voice's amplifier gain (the
//   amplifier ramps it over a block, or takes it at once where its snap
//   mask is set). A lane starts with both at 1, taken at once, before its
//   note's sequence sets them (the amplifier leaves them alone for voices of
//   a wave-sequence note);
// - the step marker is the amplifier's second-gain snap mask of the lane,
//   as in the product's voice blocks: a voice that starts a new step takes
//   its levels at once, in the block of the step change, instead of ramping
//   into them (the voice that fades out still ramps);
// - the pitch-lane offset term is the pitch record's extra offset, which the
//   pitch adds to the voice pitch every block; RestartPitchWithLaneOffset
//   applies a new term to the voice pitch at once, so that a step started in
//   the same pass plays its pitch from its first frame (the chain has no
//   pitch modulation to restart);
// - the audio-side step marker is kept for the lane; the chain does not
//   read it;
// - a step start is PcmOsc::StartWithOverrides on the voice's key, its lane
//   restarted by the voice DSP at the top of its next render (the same
//   engine block when the step changes in the sub-rate pass); a running
//   sample change is PcmOsc::UpdateGains;
// - the chain has no filter: its update does nothing.
//
// Sub-rate pass only; nothing here allocates once built.

#include <cstdint>
#include <vector>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "SubRate/Components/PcmOsc/PcmOsc.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVoiceBlocks.h"
#include "SubRate/Components/PitchMod/PitchRange.h"
#include "core/SubRate/Components/OscillatorVoicePatch.h"
#include "core/SubRate/Components/PcmOscVoiceOscillator.h"

namespace Quorvane::Testing {

class WaveSequenceVoiceOscillator : public PcmOscVoiceOscillator, public WaveSequenceVoiceBlocks {
public:
    WaveSequenceVoiceOscillator(PcmOsc& oscillator, std::size_t vectorCount)
        : PcmOscVoiceOscillator(oscillator, vectorCount), mOscillator(oscillator), mLanes(vectorCount)
    {
    }

    // ----- VoiceOscillator. -----

    bool StartLane(Voice& voice, OscillatorVoiceBlocks& blocks, std::int32_t keyPitch) override
    {
        const int lane = voice.GetVectorLane();
        VectorLanes& lanes = LanesOf(*voice.GetVector());
        lanes.blocks = &blocks;
        lanes.audioStepMarker[lane] = 0;
        lanes.appliedPitchOffset[lane] = blocks.pitch.extraOffset[lane];
        blocks.ampSubRate.secondGainFactor1[lane] = 1.0f;
        blocks.ampSubRate.secondGainFactor2[lane] = 1.0f;
        blocks.ampSubRate.secondGainSnapMask[lane] = 0xFFFFFFFFu;
        return PcmOscVoiceOscillator::StartLane(voice, blocks, keyPitch);
    }
    void ProcessSubRate(SoundingVoiceVector& vector, OscillatorVoiceBlocks& blocks, std::uint32_t laneMask) override
    {
        // The pitch's block has just added every lane's term.
        VectorLanes& lanes = LanesOf(vector);
        for (int lane = 0; lane < 4; ++lane)
            lanes.appliedPitchOffset[lane] = blocks.pitch.extraOffset[lane];
        PcmOscVoiceOscillator::ProcessSubRate(vector, blocks, laneMask);
    }

    // ----- WaveSequenceVoiceBlocks. -----

    float* GetStepLevel(Voice& voice) override
    {
        OscillatorVoiceBlocks* blocks = BlocksOf(voice);
        return blocks != nullptr ? &blocks->ampSubRate.secondGainFactor1[voice.GetVectorLane()] : nullptr;
    }
    float* GetCrossfadeLevel(Voice& voice) override
    {
        OscillatorVoiceBlocks* blocks = BlocksOf(voice);
        return blocks != nullptr ? &blocks->ampSubRate.secondGainFactor2[voice.GetVectorLane()] : nullptr;
    }
    std::uint32_t* GetStepMarker(Voice& voice) override
    {
        OscillatorVoiceBlocks* blocks = BlocksOf(voice);
        return blocks != nullptr ? &blocks->ampSubRate.secondGainSnapMask[voice.GetVectorLane()] : nullptr;
    }
    std::uint32_t* GetAudioStepMarker(Voice& voice) override
    {
        return BlocksOf(voice) != nullptr ? &LanesOf(*voice.GetVector()).audioStepMarker[voice.GetVectorLane()]
                                          : nullptr;
    }
    std::int32_t* GetPitchLaneOffset(Voice& voice) override
    {
        OscillatorVoiceBlocks* blocks = BlocksOf(voice);
        return blocks != nullptr ? &blocks->pitch.extraOffset[voice.GetVectorLane()] : nullptr;
    }
    int GetKey(const Voice& voice) override { return voice.GetNote(); }
    void RestartPitchWithLaneOffset(Voice& voice) override
    {
        OscillatorVoiceBlocks* blocks = BlocksOf(voice);
        if (blocks == nullptr)
            return;
        const int lane = voice.GetVectorLane();
        std::int32_t& applied = LanesOf(*voice.GetVector()).appliedPitchOffset[lane];
        PitchOutputRecord& pitch = blocks->pitch;
        pitch.voicePitch[lane] = PitchRange::Clamp(
            static_cast<std::int64_t>(pitch.voicePitch[lane]) - applied + pitch.extraOffset[lane],
            PitchRange::kDefaultMaximum);
        applied = pitch.extraOffset[lane];
    }
    void UpdateFilterWithoutModulation(Voice&) override {}
    // `pitchOffset` is the overrides' own pitch shift (octave x 12 +
    // semitones + cents / 100), which PcmOsc takes from them.
    bool StartOscillatorStep(Voice& voice, std::int32_t, const PcmOscInitOverrides& overrides) override
    {
        OscillatorVoiceBlocks* blocks = BlocksOf(voice);
        if (blocks == nullptr)
            return false;
        const int lane = voice.GetVectorLane();
        PcmOscSubRateParams& subRate = GetSubRate(*voice.GetVector());
        const bool started = mOscillator.StartWithOverrides(voice, subRate, blocks->osc, KeyPitch(voice), overrides);
        blocks->startMask |= 1u << lane;
        return started;
    }
    void UpdateOscillatorSample(Voice& voice, const MultiSampleBase* multiSample, float gain) override
    {
        if (OscillatorVoiceBlocks* blocks = BlocksOf(voice))
            mOscillator.UpdateGains(voice, GetSubRate(*voice.GetVector()), blocks->osc, KeyPitch(voice), multiSample,
                                    gain);
    }

private:
    // What the chain keeps per voice vector besides its blocks.
    struct VectorLanes {
        OscillatorVoiceBlocks* blocks = nullptr;
        std::uint32_t audioStepMarker[4] = {};
        // The pitch-lane offset term the vector's voice pitch includes.
        std::int32_t appliedPitchOffset[4] = {};
    };

    VectorLanes& LanesOf(const SoundingVoiceVector& vector)
    {
        return mLanes[static_cast<std::size_t>(vector.GetIndex())];
    }
    // The blocks of a voice of the chain once its lane is starting (its
    // note's sequence reaches them from inside the start); null before.
    OscillatorVoiceBlocks* BlocksOf(const Voice& voice)
    {
        const SoundingVoiceVector* vector = voice.GetVector();
        if (vector == nullptr || voice.GetVectorLane() < 0)
            return nullptr;
        return LanesOf(*vector).blocks;
    }
    static std::int32_t KeyPitch(const Voice& voice) { return (voice.GetNote() - 69) * PitchRange::kSemitone; }

    PcmOsc& mOscillator;
    std::vector<VectorLanes> mLanes;
};

} // namespace Quorvane::Testing
