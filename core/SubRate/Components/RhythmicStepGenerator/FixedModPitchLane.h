#pragma once

#include <string>

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/PitchStep.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneWithStepList.h"

namespace Quorvane {

// The Fixed Mod Pitch lane (lane kind 10): the pitch steps for the voice of
// each voice lane, gliding from each step to the next.
//
// At a step start (and after a copy from the master) the lane peeks the
// next step and keeps it, with the step's pitch, in the two lane words of
// its sequence record, then writes the step pitch. Every block it glides
// toward the next step's pitch along the step progress x: x ("Linear"), x²
// ("Exp") or 1 − (1 − x)² ("Log"), by "Step Smoothing" ("Use Step's
// Setting": the current step's "Step Transition Type"); "Step" holds the
// step's own pitch. "Use Shape" multiplies by the shape factor, "Use Scale"
// snaps to the scale with the voice's key, a timing rest step gives 0. The
// value goes into the voice's pitch-lane offset term (16.16 semitones;
// RhythmicStepGeneratorNoteVoices::GetLanePitchTerm); a state that belongs
// to no generator writes 0.
//
// Children: "Sequence Control", "Step List", "Use Shape" (off), "Step
// Smoothing" (0 .. 4, "Use Step's Setting"), "Use Scale" (off), "Base Key"
// (0), "Scale Type" (0, "Major"). Stored as FixedModPitchLane: all five
// (absent: stored value 0, so "Step", off, "C", "Major"; an unknown
// smoothing reads as "Use Step's Setting", an unknown scale as "Major"),
// then the steps.
//
// Threads: control side for edits and storage; the lane operations run on
// the sub-rate side without lock, allocation or system call.
class FixedModPitchLane
    : public RhythmicStepGeneratorLaneWithStepList<PitchStepList, ZarnProtocolMessage::FixedModPitchLane> {
public:
    using Message = ZarnProtocolMessage::FixedModPitchLane;

    // "Step Smoothing" values.
    enum Smoothing {
        kSmoothingStep = 0,
        kSmoothingLinear = 1,
        kSmoothingExp = 2,
        kSmoothingLog = 3,
        kSmoothingUseStep = 4,
    };

    explicit FixedModPitchLane(const char* name = "Object", int stateIndex = 0, bool loopOnly = false);

    BoolParameter& GetUseShape() { return mUseShape; }
    IntParameter& GetStepSmoothing() { return mStepSmoothing; }
    BoolParameter& GetUseScale() { return mUseScale; }
    IntParameter& GetBaseKey() { return mBaseKey; }
    IntParameter& GetScaleType() { return mScaleType; }

    // The sequence record's two lane words: the peeked next step and the
    // current step's pitch when it became current.
    static int GetNextStep(const SequenceRecord& record);
    static float GetStepPitch(const SequenceRecord& record);

    std::string GetLaneName() const override { return "Fixed Mod Pitch Lane "; }
    void CopyFromMaster(const ModulationSourceData* voices, int lane,
                        RhythmicStepGeneratorSubRateParams& state) override;
    void ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    void ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;

    // The voice's pitch-lane offset term := step pitch of `step` + `offset`
    // (16.16), shaped, snapped, 0 on a rest step.
    void SetFixedPitch(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                       PitchStep& step, float offset);

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    void ApplyCurrentStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);

    BoolParameter mUseShape;
    IntParameter mStepSmoothing;
    BoolParameter mUseScale;
    IntParameter mBaseKey;
    IntParameter mScaleType;
};

} // namespace Quorvane
