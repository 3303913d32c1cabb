#pragma once

#include <string>

#include "Parameter/BoolParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneWithStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqStep.h"

namespace Quorvane {

// The Step Seq lane (lane kind 5): a stepped control value −1 .. +1 per
// voice, written as the generator's modulator output. At each step start
// output values 0 and 1 move to 2 and 3 (the step before), then output
// value 0 takes the step's value by its value mode: the value itself
// (modes 0 and 3, which the lane also keeps as the held step factor), or
// the value times a random factor drawn now from the state's first seed,
// in [−1, 1) (mode 1) or [0, 1) (mode 2), kept as the held step factor.
// Every block output value 0 follows: mode 0 the value as modulated now,
// modes 1 and 2 that value times the held factor, mode 3 the held value;
// output value 1 is 0. With "Use Shape" on the value is multiplied by the
// state's shape factor. At the gate end outputs 0 and 1 move to 2 and 3 and
// become 0 (the lane's next block writes 0 again while it has a step).
// Outputs are written in the element of the voice lane.
//
// Children: "Sequence Control", "Step List" (StepSeqStep, empty at first),
// "Use Shape" (off). Stored as StepSeqLane: `use_shape` (absent: off), then
// the steps (at most 64).
//
// Threads: control side for edits and storage; the lane operations run on
// the sub-rate side without lock, allocation or system call.
class StepSeqLane : public RhythmicStepGeneratorLaneWithStepList<StepSeqStepList, ZarnProtocolMessage::StepSeqLane> {
public:
    using Message = ZarnProtocolMessage::StepSeqLane;

    explicit StepSeqLane(const char* name = "Object", int stateIndex = 0, bool loopOnly = false);

    BoolParameter& GetUseShape() { return mUseShape; }

    std::string GetLaneName() const override { return "Step Sequence Lane "; }
    void GateEnd(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    void ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    // ProcessBlock lane by lane; lanes on one current step find it once.
    void ProcessBlockLanes(const ModulationSourceData* voices, std::uint32_t lanes,
                           RhythmicStepGeneratorSubRateParams& state) override;
    void ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    StepSeqStep* FindCurrentStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    // ProcessBlock's outputs of the lane on `step` (null: none); `held`, when
    // given, the step's values for the pass (GetValuesForPass).
    void WriteBlockOutputs(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                           const StepSeqStep* step, const Float4* held = nullptr);

    BoolParameter mUseShape;
};

// The random draws of the step-sequence lanes: the state's first seed
// advances (seed × 196314165 + 907633515); r is the new seed as a signed
// fraction in [−1, 1), the unipolar factor (r + 1) × 0.5.
float DrawStepRandom(RhythmicStepGeneratorSubRateParams& state);
float DrawStepRandomUnipolar(RhythmicStepGeneratorSubRateParams& state);

} // namespace Quorvane
