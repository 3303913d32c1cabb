#pragma once

#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"

namespace Quorvane {

// The parts of the block schedule that the layers above the engine fill in.
// Each is an interface the engine calls through; a stage that is not
// installed is skipped, so with none installed the engine runs silent blocks.
//
// Every call here runs on an audio thread (the main audio thread unless noted)
// and must not allocate, lock or make a system call.

// The sounding-track manager: the sounding performances and their tracks.
class SoundingTrackStage {
public:
    virtual ~SoundingTrackStage() = default;

    // Sub-rate pass, first: the sounding performances latch their channel
    // values.
    virtual void ProcessPreSubRate() = 0;
    // Sub-rate pass, after MIDI sync and the voice pool: the programs' patches
    // run their pre-event step.
    virtual void ProcessPatchesBeforeEvents() = 0;
    // First event stage: one queued MIDI message (voice allocation happens
    // inside, through the tracks' voice allocators).
    virtual void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) = 0;
    // The performances' sub-rate pass.
    virtual void ProcessSubRate() = 0;
    // After the second event stage: the patches' post step.
    virtual void ProcessPatchesAfterSubRate() = 0;
    // Before the workers are released: deals the sounding performances'
    // dynamic tracks into the per-thread track lists (one per worker thread,
    // AudioThreadManager::kWorkerThreadCount).
    virtual void DealTracks() = 0;
    // Phase 0, 1 or 2 of the block for synthesis list `list` (0 .. 2), on a
    // synthesis thread (normally thread `list`; see AudioThreadManager).
    virtual void ProcessSynthesisPhase(int phase, int list) = 0;
    // Mixer thread: the performance slots' mixer pass.
    virtual void ProcessMixer() = 0;
    // After the workers have finished: marks slots whose audio block shows
    // the killed flag as finished.
    virtual void CheckSlotFlags() = 0;
};

// The voice-model manager.
class VoiceModelStage {
public:
    virtual ~VoiceModelStage() = default;
    // Once per sub-rate pass.
    virtual void AdvanceBlockPhases() = 0;
};

// The mixer: buses, insert and master effects and the main output.
class MixerStage {
public:
    virtual ~MixerStage() = default;
    // Sub-rate pass, housekeeping: e.g. the effect slots' phase reset.
    virtual void ProcessMixerSubRate() = 0;
    // Main audio thread, after the sub-rate pass: points the mixer's input
    // and final output at this period's buffers (64 interleaved stereo
    // frames each; the output is zero-filled) and exchanges the buses'
    // buffers.
    virtual void PrepareBlock(const float* input, float* output) = 0;
    // Mixer thread, after the sounding-track stage's mixer pass: the buses,
    // effects and main output, writing the period's output.
    virtual void ProcessBlock() = 0;
    // Main audio thread, at the end of the period.
    virtual void EndPeriod() = 0;
};

// Hooks of the product into the block schedule.
class ProductBlockHooks {
public:
    virtual ~ProductBlockHooks() = default;
    // Last step of the sub-rate pass's housekeeping.
    virtual void OnEnginePassEnd() = 0;
    // First event stage: a program change from the external MIDI ports,
    // right after the sounding-track stage handled it (so after every
    // message queued before it, bank selects included). Nothing by default.
    virtual void HandleProgramChange(const MidiMessageContext& context, const MidiMessage& message) {}
};

// The stages installed in the block schedule (any of them may be null). The
// objects must outlive their installation.
struct EngineStages {
    SoundingTrackStage* soundingTracks = nullptr;
    VoiceModelStage* voiceModels = nullptr;
    MixerStage* mixer = nullptr;
    ProductBlockHooks* product = nullptr;
};

} // namespace Quorvane
