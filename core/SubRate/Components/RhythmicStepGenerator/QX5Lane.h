#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Parameter/BoolParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Step.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneWithStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/SampleLanePitchPermission.h"
#include "SubRate/Components/RhythmicStepGenerator/SampleLaneSteps.h"

namespace Quorvane {

class PitchLane;
class TimingLane;
class Voice;
class WaveSequenceVoiceBlocks;

// The Sample lane (lane kind 3) of the wave sequencer: each step names a
// multisample and how to play it. A wave-sequence note sounds on two voices;
// at every step change the voice that now plays the current step starts the
// step's multisample while the other, which played the previous step, fades
// out.
//
// Per voice lane and block (ProcessBlock) the note's current voice takes the
// timing lane's incoming level as its crossfade level, the other voice the
// outgoing level. At a step (ApplySampleStep) the other voice's level
// becomes 0 (immediate start, or a "Rest" timing step) or 1, the current
// voice's 1 (immediate) or the incoming level, and its step marker is set;
// once the timing lane has changed step for the note, the current voice's
// oscillator starts the step's multisample with the step's pitch and trim
// (0 on a rest step); before that (the voice was started with
// GetOscInitOverrides) the running oscillator only takes the step's
// multisample and trim. A voice whose patch has no wave-sequence blocks,
// and a state that is no wave-sequence note's, are left alone; every lane
// operation does nothing while the lane has no steps.
//
// The Pitch lane asks AllowsPitchLane whether it may set the current
// voice's pitch (not while the step's "Fixed Pitch" is "On"); with "Use
// Pitch Lane For Sample Select" the Pitch lane's transpose also selects the
// samples (the overrides' pitch-lane offset). The generator hands the lane
// its timing and Pitch lanes (LinkLanes; SetTimingLane and SetPitchLane for
// a lane outside a generator).
//
// Children: "Sequence Control", "Step List" (QX5Step, empty at first), "Use
// Pitch Lane For Sample Select" (off). Stored as QX5Lane:
// `use_pitch_lane_for_sample_select` (absent: off), then the steps (at most
// 64).
//
// Threads: control side for edits, storage and the steps' start regions
// (SampleLaneSteps' control-side operations take the engine context's
// object-tree write lock); the lane operations and GetOscInitOverrides run
// on the sub-rate side without lock, allocation or system call.
class QX5Lane : public RhythmicStepGeneratorLaneWithStepList<QX5StepList, ZarnProtocolMessage::QX5Lane>,
                public SampleLaneSteps,
                public SampleLanePitchPermission {
public:
    using Message = ZarnProtocolMessage::QX5Lane;

    explicit QX5Lane(const char* name = "Object", int stateIndex = 0, bool loopOnly = false);

    BoolParameter& GetUsePitchLaneForSampleSelect() { return mUsePitchLaneForSampleSelect; }

    std::string GetLaneName() const override { return "Sample Lane "; }
    // With `restart` the lane's sequence starts again (a started record
    // keeps its step otherwise); then ApplySampleStep, immediate.
    int StartLane(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                  bool restart, int handedOn) override;
    // ApplySampleStep, immediate.
    void CopyFromMaster(const ModulationSourceData* voices, int lane,
                        RhythmicStepGeneratorSubRateParams& state) override;
    // The crossfade levels of both voices.
    void ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    // ApplySampleStep, not immediate.
    void ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    SampleLaneSteps* GetSampleLaneSteps() override { return this; }
    void LinkLanes(const RhythmicStepGeneratorLaneLinks& links) override;

    // The timing lane (the rest test at a voice's start) and the Pitch lane
    // (selection by pitch); null for none.
    void SetTimingLane(TimingLane* timingLane) { mTimingLane.store(timingLane, std::memory_order_release); }
    void SetPitchLane(PitchLane* pitchLane) { mPitchLane.store(pitchLane, std::memory_order_release); }

    // The step of the lane's record (see the class comment).
    void ApplySampleStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                         bool immediate);

    // ----- SampleLanePitchPermission. -----

    // False only while the current step exists and its "Fixed Pitch" is
    // "On".
    bool AllowsPitchLane(const ModulationSourceData* voices, int lane,
                         RhythmicStepGeneratorSubRateParams& state) override;

    // ----- SampleLaneSteps. -----

    // The first voice of the note starts the lane's sequence and plays its
    // step at the step's trim (0 on a rest step; the timing sequence is
    // started for the note first), with the Pitch lane's transpose as the
    // pitch-lane offset when selecting by pitch; the second voice is
    // prepared silently (trim 0, no pitch-lane offset) with the step after
    // the initial one. Untouched without such a step, without steps or
    // without the note's state.
    void GetOscInitOverrides(Voice& voice, PcmOscInitOverrides& overrides) override;
    void ClearCrossfadeLevels(RhythmicStepGeneratorSubRateParams& state) override;
    void RegisterSampleStarts(SampleStartUsageRecord& usage) override;
    void RefreshMultiSample(bool forget) override;
    void UnregisterSampleStarts(std::int32_t startOffset, bool reverse, bool final) override;
    bool IsAnyStepReferenced() const override;
    bool IsAnyStepReversed() const override;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    // Every step in list order (control side).
    template <class Visit>
    void ForEachStep(Visit visit) const;

    BoolParameter mUsePitchLaneForSampleSelect;
    std::atomic<TimingLane*> mTimingLane{nullptr};
    std::atomic<PitchLane*> mPitchLane{nullptr};
};

} // namespace Quorvane
