#pragma once

#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

namespace Quorvane {

// A step of the step-sequence lanes: one value −100 .. +100 percent, how it
// is played (its value mode) and how a Fixed Mod lane moves to the next.
//
// Children, after "Probability": "Value Mode" (0 .. 3, ValueMode), "Step
// Value" ("Percent Signed", 100, modulatable) and "Step Transition Type"
// ("Types": "Step", "Linear", "Exp", "Log"; 0).
//
// Stored as StepSeqStep: `value_mode` holds the list position itself (so 2
// is "Value * Random +" and 3 "Value + S & H Mod", whatever the enumerator
// names say; a stored number beyond 3 reads as 3), `value_signed_percent`
// (absent: 0), `probability_unsigned_percent` and `step_transition_type`
// only when present.
//
// Threads: control side for edits and storage; the sub-rate side reads the
// values.
class StepSeqStep : public TypedStorableObjectBase<ZarnProtocolMessage::StepSeqStep, RhythmicStepGeneratorStepBase> {
public:
    using Message = ZarnProtocolMessage::StepSeqStep;

    enum ValueMode {
        kValueContinuous = 0,      // "Value + Continuous Mod"
        kValueRandomBipolar = 1,   // "Value * Random +/-"
        kValueRandomUnipolar = 2,  // "Value * Random +"
        kValueSampleHold = 3,      // "Value + S & H Mod"
    };
    static constexpr int kDefaultStepValue = 100;

    StepSeqStep(const char* name, RhythmicStepGeneratorLaneBase* lane);

    IntParameter& GetValueMode() { return mValueMode; }
    IntParameter& GetStepValue() { return mStepValue; }
    IntParameter& GetStepTransitionType() { return mStepTransitionType; }

    int GetValueModeValue() const { return mValueMode.GetIntValue(); }
    int GetTransitionTypeValue() const { return mStepTransitionType.GetIntValue(); }
    // "Step Value" for the voice lane as modulated now, × 0.01.
    float GetValueForLane(const ModulationSourceData* voices, int lane) const;
    // GetValueForLane of all four voice lanes into `values`, when the value
    // holds for the whole pass (the step generator's read cache); false
    // otherwise.
    bool GetValuesForPass(const ModulationSourceData* voices, Float4& values) const;

    // Without user defaults: Step Value 100, Value Mode 0, Step Transition
    // Type 0, Probability 100, no modulations of Step Value and Probability.
    bool RecallDefaultSettings() override;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    IntParameter mValueMode;
    IntParameter mStepValue;
    IntParameter mStepTransitionType;
};

using StepSeqStepList = SequenceControlledStepListOf<StepSeqStep>;

} // namespace Quorvane
