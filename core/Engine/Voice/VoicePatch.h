#pragma once

#include <cstdint>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "MIDI/MidiMessage.h"

namespace Quorvane {

class Voice;
class WaveSequenceVoiceBlocks;

// A program patch as the engine's voice machinery sees it: the voice model's
// operations on one voice (lane), the patch's three voice vector lists (one
// per synthesis thread) and the answers the voice allocator asks for.
//
// The engine keeps the lane's bookkeeping itself (the voice record, the
// running flag, the active-mask bit and the vector's stamp); the patch builds
// and runs the vector's blocks and DSP. Every call runs on the sub-rate pass.
class VoicePatch {
public:
    static constexpr int kListCount = 3;

    virtual ~VoicePatch() = default;

    // The patch's voice vectors rendered by synthesis thread `list`.
    virtual VoiceVectorList& GetVoiceList(int list) = 0;

    // A voice is given its note: the model builds the vector's blocks and
    // DSP when no lane of the vector was active yet, and starts the lane.
    virtual void StartVoice(Voice& voice) = 0;
    // Whether voices placed in one vector may start in one call (see
    // Voice::StartTogether), with the same result as StartVoice for each in
    // turn; false by default.
    virtual bool StartsVoicesTogether() { return false; }
    // The part of a voice's start that the next voice's start may depend on,
    // for each voice in turn; then StartVoiceLanes once for the voices
    // (1 .. 4, one vector, in the order given to BeginVoiceStart), which
    // computes what the lanes share once. Called only when
    // StartsVoicesTogether says so; nothing by default.
    virtual void BeginVoiceStart(Voice& voice) {}
    virtual void StartVoiceLanes(Voice* const* voices, int count) {}
    // Legato: the sounding voice takes a new note.
    virtual void RestartVoice(Voice& voice, const MidiMessage& noteEvent) = 0;
    // The start pitch of the voice's lane, 16.16 semitones from note 69.
    virtual std::int32_t GetStartPitch(const Voice& voice);
    virtual void ReleaseVoice(Voice& voice) = 0;
    virtual void QuickReleaseVoice(Voice& voice) = 0;
    virtual void SilenceVoice(Voice& voice) = 0;
    // The voice ends; called only for voices that were started.
    virtual void FreeVoice(Voice& voice) = 0;
    // A voice moves from `source`, lane `sourceLane`, into `target`, lane
    // `targetLane` (both vectors of this patch): the lane's blocks and DSP
    // state go with it.
    virtual void CopyLane(SoundingVoiceVector& target, int targetLane, SoundingVoiceVector& source,
                          int sourceLane) = 0;

    // The gain of the voice's output (for the loudness estimate); 1 by
    // default.
    virtual float GetLaneOutputGain(const Voice& voice) { return 1.0f; }
    // Whether sounding voices may take a new note (mono legato); true by
    // default.
    virtual bool SupportsLegatoRestart() { return true; }
    // What a second note on a key that already sounds does (see
    // TimbreVoiceAllocator::SameKeyPolicy); 0 by default.
    virtual int GetSameKeyPolicy(int key) { return 0; }
    // Keys of one exclusive group (not 0) cut each other off; 0 by default.
    virtual int GetExclusiveGroup(int key) { return 0; }
    // The patch's own hold test (besides the damper pedal); false by default.
    virtual bool IsVoiceHeld(const Voice& voice) { return false; }
    // The patch's sounding voices (the "Patch Voice Count" source); 0 by
    // default.
    virtual int GetVoiceCount() const { return 0; }
    // Whether voices waiting for their patch may start now; true by default.
    virtual bool IsReadyToStartVoices() { return true; }
    // The per-voice blocks the wave-sequence lanes reach (defined with the
    // oscillator); null for a patch without them.
    virtual WaveSequenceVoiceBlocks* GetWaveSequenceVoiceBlocks() { return nullptr; }
};

} // namespace Quorvane
