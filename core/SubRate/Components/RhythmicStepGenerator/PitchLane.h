#pragma once

#include <atomic>
#include <string>

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/PitchStep.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneWithStepList.h"

namespace Quorvane {

class SampleLanePitchPermission;
class Voice;

// The Pitch lane (lane kind 4) of the wave sequencer: each step moves the
// voice that plays the note's current step by its transpose and tune.
//
// At a step start (and after a copy from the master) the current voice's
// pitch-lane offset term becomes the step pitch (16.16 semitones), × the
// shape factor with "Use Shape", snapped to the scale with "Use Scale" (the
// voice's key, "Base Key", "Scale Type"); with "Use Shape" every block
// writes it again as the factor moves. Nothing is written while the Sample
// lane's current step keeps its own pitch (SetSampleLane), nor for a voice
// whose patch has no pitch block (RhythmicStepGeneratorNoteVoices::
// GetCurrentVoicePitchTerm).
//
// Children: "Sequence Control", "Step List" (PitchStep, empty at first),
// "Use Shape" (off), "Use Scale" (off), "Base Key" (0, "C"), "Scale Type"
// (0, "Major"). Stored as PitchLane: `use_shape` (absent: off); `use_scale`,
// `base_key`, `scale_type` only when present (never from the default
// instance, which keeps them all); then the steps (at most 64).
//
// Threads: control side for edits and storage; the lane operations run on
// the sub-rate side without lock, allocation or system call.
class PitchLane : public RhythmicStepGeneratorLaneWithStepList<PitchStepList, ZarnProtocolMessage::PitchLane> {
public:
    using Message = ZarnProtocolMessage::PitchLane;

    explicit PitchLane(const char* name = "Object", int stateIndex = 0, bool loopOnly = false);

    BoolParameter& GetUseShape() { return mUseShape; }
    BoolParameter& GetUseScale() { return mUseScale; }
    IntParameter& GetBaseKey() { return mBaseKey; }
    IntParameter& GetScaleType() { return mScaleType; }

    // The generator's Sample lane (null: none). Set on the control side;
    // the generator sets it whenever its lanes change (LinkLanes).
    void SetSampleLane(SampleLanePitchPermission* sampleLane)
    {
        mSampleLane.store(sampleLane, std::memory_order_release);
    }
    SampleLanePitchPermission* GetSampleLane() const { return mSampleLane.load(std::memory_order_acquire); }
    // The Sample lane of the links, when it answers the permission.
    void LinkLanes(const RhythmicStepGeneratorLaneLinks& links) override;

    std::string GetLaneName() const override { return "Pitch Lane "; }
    void CopyFromMaster(const ModulationSourceData* voices, int lane,
                        RhythmicStepGeneratorSubRateParams& state) override;
    void ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    void ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;

    // The current voice's pitch-lane offset term := the step pitch of
    // `step` (× the shape factor when `useShape`), snapped with "Use Scale".
    void SetPitchOffset(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                        PitchStep& step, bool useShape);

    // For the Sample lane's selection by pitch: "Transpose" in semitones of
    // the step that `voice`'s lane plays; at the voice's start the step
    // StartSequence gives (a started record keeps its step), else the
    // step of the lane's record. 0 without such a step.
    float GetSampleSelectTranspose(Voice& voice, RhythmicStepGeneratorSubRateParams& state, bool atVoiceStart);

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    bool IsHeldBySampleLane(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    void ApplyCurrentStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);

    BoolParameter mUseShape;
    BoolParameter mUseScale;
    IntParameter mBaseKey;
    IntParameter mScaleType;
    std::atomic<SampleLanePitchPermission*> mSampleLane{nullptr};
};

} // namespace Quorvane
