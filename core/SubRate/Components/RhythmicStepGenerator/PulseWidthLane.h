#pragma once

#include <string>

#include "SubRate/Components/RhythmicStepGenerator/PulseWidthStep.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneWithStepList.h"

namespace Quorvane {

class Voice;

// The Gate lane (lane kind 8): the gate length of each step in percent of
// the step's duration. It has no output: the timing lane asks the
// generator for the gate percent of the current step (GetGatePercent; 100
// without a current step). In a wave sequence a step of 0 % silences the
// voice that plays it: at the step start, after a copy from the master and
// when a voice is prepared for its step, the step level of that voice
// becomes 0. States without voices (the other generator models) and
// voices whose patch provides no amplitude parameters are left alone.
//
// Children: "Sequence Control", "Step List" (PulseWidthStep, empty at
// first). Stored as PulseWidthLane: the steps (at most 64).
//
// Threads: control side for edits and storage; the lane operations run on
// the sub-rate side without lock, allocation or system call.
class PulseWidthLane
    : public RhythmicStepGeneratorLaneWithStepList<PulseWidthStepList, ZarnProtocolMessage::PulseWidthLane> {
public:
    using Message = ZarnProtocolMessage::PulseWidthLane;

    explicit PulseWidthLane(const char* name = "Object", int stateIndex = 0, bool loopOnly = false);

    std::string GetLaneName() const override { return "Gate Lane "; }
    void CopyFromMaster(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    void ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

    // A voice of the note whose state is `noteState` is being prepared for
    // its step: the lane's sequence starts for the voice's lane (a started
    // record keeps its step); a step of 0 % sets the voice's step level to
    // 0. Nothing without steps.
    void StartVoice(Voice& voice, RhythmicStepGeneratorSubRateParams& noteState);

    // The gate percent of the current step, 0 .. 100; 100 without one.
    int GetGatePercent(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);

private:
    void CheckZeroGate(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
};

} // namespace Quorvane
