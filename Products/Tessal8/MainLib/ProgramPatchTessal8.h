#pragma once

#include <cstdint>

#include "Products/Tessal8/MainLib/AmpEGBase.h"
#include "Products/Tessal8/MainLib/ModulationSourceTessal8WaveSequencer.h"
#include "Products/Tessal8/MainLib/ModulationSourceTessal8WaveSequencerStepPulse.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceAudioRateParams.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceDsp.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceSubRateParams.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Filter/DynamicFilter.h"
#include "SubRate/Components/Modulator/VoiceModelSources.h"
#include "SubRate/Components/PcmOsc/PcmOsc.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVoiceBlocks.h"
#include "SubRate/Components/PitchMod/VoicePortamentoPitchMod.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"
#include "SubRate/Components/VoiceAmp/WaveSeqVoiceAmp.h"
#include "SubRate/VoiceModels/ProgramPatchWithVoiceComponentsBase.h"
#include "VoiceModels/Tessal8/Tessal8Model.pb.h"

namespace Quorvane {

class QX5WaveSequencer;
class WaveSequenceVelocityZone;

// The program patch of the product's voice model (VoiceModelTessal8): one
// voice's sound. Children of its "Voice" object, in order: the voice
// modulators, "Oscillator" (PcmOsc), "Pitch" (portamento pitch, reference
// note 69), "Filter" (the filter slot), "Amp" (the amplifier, with velocity
// intensity, level 100 %), "Amp EG" (the ADSR amplitude envelope) and the
// base's "Output" (the pan stage). Stored as Tessal8Model (all six fields).
//
// Per voice vector it works on the model's three blocks (sub-rate block,
// audio-rate block, voice DSP). Once per block, for the sounding vectors of
// one list, each stage over all vectors before the next: the amplitude
// envelope (running lanes), the pitch (with the track's newest started voice
// of the patch for portamento), the oscillator, the filter slot, the
// amplifier and the pan output; the vector's DSP then renders the targets.
//
// A lane counts as finished when its one-shot sample has ended, when the
// envelope finished, or from the block after the one in which its fade
// reached 0. Release begins the envelope's release (not for a source
// trigger); a release of time 0 silences the lane at once. A quick release
// fades the lane out over 18 blocks.
//
// Notes: the oscillator's first velocity zone decides. A multisample zone
// gives one voice state (two channels when it plays stereo); a wave-sequence
// zone gives two, the note's state taken from the context's per-note pool
// and held by both (holders 0 and 1). A note whose states cannot all be had
// starts no voice and gives back what it took.
//
// Own modulation sources of the voice context: 0 the shared "Amp EG", 1
// "Wave Sequencer", 2 "Wave Sequencer Step Pulse". The patch is also the
// per-voice blocks the wave-sequence lanes reach (WaveSequenceVoiceBlocks):
// the amplifier's two second-gain factors (step level, crossfade level), its
// snap mask (step marker), the audio-rate start mask (audio-side step
// marker), the Pitch lane's offset next to the pitch block, the oscillator's
// blocks and the filter slot.
//
// Threads: the tree, storage and activation work on the control side; the
// lane operations and StartNote on the sub-rate pass; ProcessSubRate on the
// synthesis thread that owns the list. None of the audio-side operations
// allocates, locks or makes a system call.
class ProgramPatchTessal8 final
    : public TypedStorableObjectBase<ZarnProtocolMessage::Tessal8Model, ProgramPatchWithVoiceComponentsBase>,
      public VoiceModelSources,
      public WaveSequenceVoiceBlocks {
public:
    using AmpEnvelope = AmpEGBase<AdsrAmpEGBase>;

    static constexpr std::uint32_t kVoiceVectorCost = 131400;
    static constexpr int kOwnSourceCount = 3;
    // The pitch a reset portamento glides from: key 60.
    static constexpr std::int32_t kResetPortamentoPitch = -9 * 65536;
    // The smallest step of a quick release per block.
    static constexpr float kMinimumQuickReleaseStep = 1.0f / 16777216.0f;
    // Records GetWaveSequenceLaneStates writes at most: six value lanes,
    // the master and the timing lane.
    static constexpr int kWaveSequenceLaneCount = 8;

    // One lane of a wave sequence as the display shows it: the step count,
    // two unused values (-1), the start, end, loop start and loop end steps
    // (each below the step count) and a closing 0.
    struct WaveSequenceLaneState {
        int stepCount = 0;
        int unused[2] = {-1, -1};
        int positions[4] = {0, 0, 0, 0};
        int end = 0;
    };

    ProgramPatchTessal8(VoiceModelBase& model, ProgramPatchOwner* owner);
    ~ProgramPatchTessal8() override;

    // The registry index the blocks of this patch's voices carry.
    int GetModelIndex() const;
    // The vector's blocks when they are this model's; null otherwise.
    Tessal8VoiceSubRateParams* GetSubRate(const SoundingVoiceVector& vector) const;
    Tessal8VoiceAudioRateParams* GetAudioRate(const SoundingVoiceVector& vector) const;
    // The blocks of the voice's vector; null without a vector or blocks.
    Tessal8VoiceSubRateParams* SubRateOf(const Voice& voice) const;
    Tessal8VoiceAudioRateParams* AudioRateOf(const Voice& voice) const;
    static Tessal8VoiceDsp* GetDsp(const SoundingVoiceVector& vector);

    // ----- VoicePatch (sub-rate pass) -----
    std::int32_t GetStartPitch(const Voice& voice) override { return mPitch.GetStartPitch(voice); }
    // The pan stage's gated gain of the lane from the last sub-rate step.
    float GetLaneOutputGain(const Voice& voice) override;
    // The base's copy of the three blocks, then the filter model's own lane
    // state; the source lane gives up its sample without releasing it (the
    // target owns it now).
    void CopyLane(SoundingVoiceVector& target, int targetLane, SoundingVoiceVector& source, int sourceLane) override;
    WaveSequenceVoiceBlocks* GetWaveSequenceVoiceBlocks() override { return this; }

    // ----- The patch's answers -----
    bool SupportsHalfDamper() override { return false; }
    // The pitch's last pitch := key 60; the next note may glide from there.
    void ResetPortamento() override;
    std::uint32_t GetVoiceVectorCost() override { return kVoiceVectorCost; }
    bool NeedsActivationTask() override { return true; }
    // Forced, or while the oscillator's set is in use: the zones take their
    // start caches. Control side (the activation task).
    void PrepareForActivation(void* trackData, bool force) override;
    // The zones give their start caches back. Control side.
    void CleanUpAfterDeactivation() override;

    // ----- Lane operations (sub-rate pass) -----
    bool IsLaneFinished(const Voice& voice) override;
    // IsLaneFinished for the lanes of `laneBits`, the vector's blocks found
    // once.
    std::uint32_t GetFinishedLanes(const SoundingVoiceVector& vector, std::uint32_t laneBits) override;
    // The voice output bus slot of the track.
    void SetUpVector(SoundingVoiceVector& vector) override;
    // The lane plays the oscillator's first zone at the voice's velocity.
    void PrepareLane(Voice& voice) override;
    // BeginLane, then StartLanes for the one voice.
    void StartLane(Voice& voice) override;
    // The lanes of one vector start together, except a wave sequence's
    // (its voices join their note one after the other).
    bool StartsLanesTogether() override;
    // The envelope's restart and the pitch's start up to the lane's pitch
    // (the next voice's start pitch may follow the glide's start).
    void BeginLane(Voice& voice) override;
    // The lanes' pitch at once; for each lane the oscillator and the Pitch
    // lane's term; the amplifier at once; for each lane the filter; the pan
    // output at once.
    void StartLanes(Voice* const* voices, int count) override;
    // Legato: only the pitch follows the new note.
    void RestartLane(Voice& voice) override;
    void ReleaseLane(Voice& voice) override;
    void QuickReleaseLane(Voice& voice) override;
    void SilenceLane(Voice& voice) override;
    void FreeLane(Voice& voice) override;
    void StartNote(const MidiMessage& message, VoiceInitialStateList& voices) override;

    // ----- Synthesis thread, own list -----
    void ProcessSubRate(VoiceVectorList& vectors) override;

    // ----- Own modulation sources (VoiceModelSources) -----
    int GetVoiceModelSourceCount() const override { return kOwnSourceCount; }
    ModulationSource* GetVoiceModelSource(int index) const override;
    int GetOwnModulationSourceCount() const { return kOwnSourceCount; }
    // Index 0 .. 2 as above; the Off source for any other.
    ModulationSource* GetOwnModulationSource(int index) const;

    // ----- Wave sequence for display -----
    // While active, the per-note pool's lanes of the patch's newest note;
    // otherwise the stored lanes of the first zone's wave sequencer (evaluated
    // with the track's channel data while active). The number of records
    // written into `out` (room for `capacity`); 0 for a zone of another kind.
    // Control side: the notes' states are read between two blocks through
    // the sub-rate transaction fifo.
    int GetWaveSequenceLaneStates(WaveSequenceLaneState* out, int capacity);
    // The lanes the last legato note of a wave sequence took over from the
    // patch's sounding note (its count, 0 for none).
    const RhythmicStepGeneratorLaneSnapshot* GetLegatoSnapshot() const { return mLegatoSnapshot; }
    int GetLegatoSnapshotCount() const { return mLegatoSnapshotCount; }

    // ----- Sequencer status (sub-rate side) -----
    // One lane of the sequencer status. The caller prepares every record
    // with no steps and -1 in the other fields.
    struct SequencerLaneStatus {
        int stepCount = 0;
        int currentStep = -1;
        int startStep = -1;
        int endStep = -1;
        int loopStart = -1;
        int loopEnd = -1;
        int currentSeqControlStep = -1;
    };
    // The first zone's wave sequence into `lanes` (room for
    // kWaveSequenceLaneCount, by record: value lanes 0 .. 5 in lane order,
    // 6 the master lane, 7 the timing lane) and the master duration's part
    // that has run (0 .. 1) into `masterDurationComplete`.
    //
    // While the patch is active and a note of it plays the sequence (the
    // per-note pool's slot list, newest or oldest first by `findNewest`),
    // the values are that note's: each lane's step count, the step its
    // voice plays (after the step map), the start, end and loop steps for
    // the note's voice lane and the step as the lane's sequence control
    // counts it (before the step map). Otherwise the stored lanes, both
    // current steps left at -1 and the completion at 0. Lanes the sequence
    // does not have (an Off slot, no wave-sequence zone) stay as prepared.
    //
    // Runs on the sub-rate pass (inside a transaction of the sub-rate fifo
    // when called from another thread); reads only, without allocation,
    // lock or system call: the step maps are read, never taken or refilled.
    void GetSequencerStatus(bool findNewest, SequencerLaneStatus* lanes, float& masterDurationComplete);
    // The panel's step poll over GetSequencerStatus (newest note first): the
    // current step of every lane record; true while a note plays them.
    bool FillStepState(PatchStepState& state) override;

    // ----- WaveSequenceVoiceBlocks (sub-rate pass) -----
    float* GetStepLevel(Voice& voice) override;
    float* GetCrossfadeLevel(Voice& voice) override;
    std::uint32_t* GetStepMarker(Voice& voice) override;
    std::uint32_t* GetAudioStepMarker(Voice& voice) override;
    std::int32_t* GetPitchLaneOffset(Voice& voice) override;
    int GetKey(const Voice& voice) override { return voice.GetNote(); }
    void RestartPitchWithLaneOffset(Voice& voice) override;
    void UpdateFilterWithoutModulation(Voice& voice) override;
    bool StartOscillatorStep(Voice& voice, std::int32_t pitchOffset, const PcmOscInitOverrides& overrides) override;
    void UpdateOscillatorSample(Voice& voice, const MultiSampleBase* multiSample, float gain) override;

    // ----- Storage (control side) -----
    // common, amp_eg, pitch, osc, filter, amp; every field is written.
    void WriteToMessage(ZarnProtocolMessage::Tessal8Model& message);
    // The same order; an absent field reads as its default message.
    void ReadFromMessage(const ZarnProtocolMessage::Tessal8Model& message);
    void Store(ZarnProtocolMessage::Tessal8Model& message) const override;
    void Recall(const ZarnProtocolMessage::Tessal8Model& message) override;

    // ----- Components -----
    PcmOsc& GetOscillator() { return mOscillator; }
    WaveSeqVoiceAmp& GetAmp() { return mAmp; }
    VoicePortamentoPitchMod& GetPitch() { return mPitch; }
    DynamicFilter& GetFilter() { return mFilter; }
    AmpEnvelope& GetAmpEG() { return mAmpEG; }

private:
    // The oscillator's first velocity zone; null for none.
    MultiSampleSetVelocityZoneBase* GetFirstZone();
    // The wave sequencer of a wave-sequence zone; null without one.
    static QX5WaveSequencer* GetWaveSequencer(const MultiSampleSetVelocityZoneBase* zone);
    // The wave-sequence branch of StartNote.
    void StartWaveSequenceNote(const MidiMessage& message, QX5WaveSequencer& sequencer, VoiceInitialStateList& voices);
    // The track's voice assignment is mono with legato.
    bool IsLegatoAssignment() const;
    int GetSoundingSlot() const;
    std::uint32_t GetBlockCount() const;
    bool IsActive() const;

    PcmOsc mOscillator{"Oscillator"};
    WaveSeqVoiceAmp mAmp;
    VoicePortamentoPitchMod mPitch;
    DynamicFilter mFilter{"Filter"};
    AmpEnvelope mAmpEG;
    mutable ModulationSourceTessal8WaveSequencer mWaveSequencerSource;
    mutable ModulationSourceTessal8WaveSequencerStepPulse mWaveSequencerStepPulseSource;

    RhythmicStepGeneratorLaneSnapshot mLegatoSnapshot[kWaveSequenceLaneCount];
    int mLegatoSnapshotCount = 0;
};

} // namespace Quorvane
