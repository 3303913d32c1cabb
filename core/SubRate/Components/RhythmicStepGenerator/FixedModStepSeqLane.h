#pragma once

#include <string>

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneWithStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqStep.h"

namespace Quorvane {

// The Fixed Mod Step Seq lane (lane kind 11): the step-sequence steps with
// smoothed transitions, written into a lane-value row of the state (one
// float per voice lane) rather than as a modulator output.
//
// At a step start the lane remembers the step, peeks the next one into the
// sequence record and computes the step start value by the value mode (a
// random factor drawn ahead for this step during the previous one is used
// up first). Every block it ramps from the start value towards the value
// the next step will start with, along the gate progress p: linear, p²
// ("Exp") or 1 − (1 − p)² ("Log"), by "Step Smoothing" ("Use Step's
// Setting": the current step's "Step Transition Type"); "Step" holds the
// start value. A timing rest step gives 0. "Use Shape" multiplies by the
// shape factor.
//
// The output row is 0 unless the owner assigns another (SetOutputRow).
//
// Children: "Sequence Control", "Step List", "Use Shape" (off), "Step
// Smoothing" (0 .. 4, "Use Step's Setting"). Stored as FixedModStepSeqLane:
// `use_shape` (absent: off), `lane_level_step_transition_type` (absent:
// "Step"; an unknown number: "Use Step's Setting"), then the steps.
//
// Threads: control side for edits and storage; the lane operations run on
// the sub-rate side without lock, allocation or system call.
class FixedModStepSeqLane
    : public RhythmicStepGeneratorLaneWithStepList<StepSeqStepList, ZarnProtocolMessage::FixedModStepSeqLane> {
public:
    using Message = ZarnProtocolMessage::FixedModStepSeqLane;

    // "Step Smoothing" values.
    enum Smoothing { kSmoothingStep = 0, kSmoothingLinear = 1, kSmoothingExp = 2, kSmoothingLog = 3, kSmoothingUseStep = 4 };

    explicit FixedModStepSeqLane(const char* name = "Object", int stateIndex = 0, bool loopOnly = false);

    BoolParameter& GetUseShape() { return mUseShape; }
    IntParameter& GetStepSmoothing() { return mStepSmoothing; }

    // The lane-value row the lane writes (0 .. 3).
    int GetOutputRow() const { return mOutputRow; }
    void SetOutputRow(int row);
    // The step the last ApplyStep found (−1 for none).
    int GetLastStep() const { return mLastStep; }

    // The sequence record's two lane words: the peeked next step and the
    // step start value.
    static int GetNextStep(const SequenceRecord& record);
    static float GetStepStartValue(const SequenceRecord& record);

    std::string GetLaneName() const override { return "Fixed Mod Step Sequence Lane "; }
    void ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    void ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    BoolParameter mUseShape;
    IntParameter mStepSmoothing;
    int mOutputRow = 0;
    int mLastStep = -1;
};

} // namespace Quorvane
