#pragma once

#include <cstdint>

#include "Engine/Voice/IntrusiveList.h"
#include "Engine/Voice/VoiceTrackView.h"
#include "MIDI/MidiMessage.h"

namespace Quorvane {

class VoicePatch;

// How a voice starts once it has a lane (see TimbreVoiceAllocator).
enum class VoiceStartMode : std::uint8_t {
    // Waits until its patch is ready to start voices (a patch still
    // activating), then starts.
    WHEN_PATCH_READY = 0,
    // Starts with the note-on, after its delay.
    ON_KEY_ON = 1,
    // Starts when its note is released (trigger on key-off).
    ON_KEY_OFF = 2,
};

// The per-voice record a program builds for a note (a template copied into
// each of the note's voices): the patch, the note message and its chord and
// unison placement, and what the voice components read when the voice
// starts. Handed out by VoiceInitialStatePool; lives until its voice ends.
struct VoiceInitialState {
    VoicePatch* patch = nullptr;
    // Per-note generator states the patch attaches (opaque here; the pools
    // that own them detach them when the voice ends).
    void* waveSequencerState = nullptr;
    void* vectorEnvelopeState = nullptr;
    MidiMessage noteEvent;
    std::int32_t noteOffset = 0;
    float velocityScale = 1.0f;
    std::int32_t unisonLayout = 0;
    std::int32_t unisonSide = 0;
    std::int32_t furtherUnisonCount = 0;
    VoiceStartMode startMode = VoiceStartMode::ON_KEY_ON;
    // Blocks between the note-on and the start.
    std::uint32_t delayBlocks = 0;
    float randomValue = 0.0f;
    std::uint32_t randomSeed = 0;
    std::uint32_t noteWord = 0;
    std::int32_t voiceCount = 1;
    std::int32_t channelCount = 1;
    float zoneGain = 1.0f;
    // The unison detune curve of the voice's place in its unison stack (null
    // for none; UnisonDetuneCurve hands out rows that live for the process).
    const UnisonDetuneRow* unisonDetuneCurve = nullptr;
    // The track's gain for this voice (1 when none applies).
    float trackGain = 1.0f;
    // The volume of the performance vector envelope the voice follows that
    // its track's "Vector EG Volume Control Output" selects, rewritten by the
    // envelope every block; null when none applies (the track's selection is
    // "Off", or the voice follows no envelope). Bound and cleared with
    // vectorEnvelopeState.
    const float* vectorEnvelopeVolume = nullptr;

    IntrusiveListLink<VoiceInitialState> mListLink;  // pool free list or a request

    // Copies every field but the list link.
    void CopyFrom(const VoiceInitialState& other);
};

using VoiceInitialStateList = IntrusiveList<VoiceInitialState, &VoiceInitialState::mListLink>;

} // namespace Quorvane
