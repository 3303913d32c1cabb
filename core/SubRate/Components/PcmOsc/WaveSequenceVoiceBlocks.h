#pragma once

#include <cstdint>

namespace Quorvane {

class MultiSampleBase;
class Voice;
struct PcmOscInitOverrides;

// The per-voice blocks of a program patch that a wave-sequence note reaches
// from its voices: the voice model's per-voice-lane amplitude floats (the
// step level, the crossfade level and the step marker), the oscillator's
// blocks (a step start, a running sample change), the pitch block (its
// four-lane start term, the pitch-lane offset term, the voice's key), the
// audio-side step marker and the filter slot. The product's voice patch
// implements it; a patch without such blocks answers none
// (VoicePatch::GetWaveSequenceVoiceBlocks is null), and then the lanes and
// the wave sequencer skip the voice.
//
// Every operation takes a started voice of the implementing patch and runs
// on the engine's sub-rate pass: no lock, allocation or system call.
class WaveSequenceVoiceBlocks {
public:
    // The voice lane's step level (0 silences the voice); null when none.
    virtual float* GetStepLevel(Voice& voice) = 0;
    // The voice lane's crossfade level (0 .. 1); null when none.
    virtual float* GetCrossfadeLevel(Voice& voice) = 0;
    // The voice lane's sub-rate step marker (all bits set: a new step
    // started); null when none.
    virtual std::uint32_t* GetStepMarker(Voice& voice) = 0;
    // The same marker on the audio side (the DSP's view); null when none.
    virtual std::uint32_t* GetAudioStepMarker(Voice& voice) = 0;

    // The pitch block's pitch-lane offset term (16.16 semitones) of the
    // voice lane; null when the voice has no pitch block.
    virtual std::int32_t* GetPitchLaneOffset(Voice& voice) = 0;
    // The voice's key as its pitch block holds it (MIDI note number).
    virtual int GetKey(const Voice& voice) = 0;
    // Adds the pitch-lane offset term into the four-lane start term and
    // restarts the pitch modulation of the voice lane; nothing without a
    // pitch modulation.
    virtual void RestartPitchWithLaneOffset(Voice& voice) = 0;

    // When the voice's filter slot holds an enabled filter other than the
    // bypass filter: its coefficients for the voice lane without modulation.
    virtual void UpdateFilterWithoutModulation(Voice& voice) = 0;

    // A step start: the oscillator's pitch offset of the voice lane :=
    // `pitchOffset` (16.16 semitones), then the lane starts on the voice's
    // key with the overrides (PcmOsc::StartWithOverrides). False when the
    // blocks are missing or the lane does not sound.
    virtual bool StartOscillatorStep(Voice& voice, std::int32_t pitchOffset, const PcmOscInitOverrides& overrides) = 0;
    // The running lane takes the multisample's sample for the voice's key
    // and `gain`, without a restart (PcmOsc::UpdateGains).
    virtual void UpdateOscillatorSample(Voice& voice, const MultiSampleBase* multiSample, float gain) = 0;

protected:
    ~WaveSequenceVoiceBlocks() = default;
};

} // namespace Quorvane
