#pragma once

#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

namespace Quorvane {

// A step of the Gate lane: its gate length in percent of the step.
// Children, after "Probability": "Step Value" ("Percent Unsigned", 0 ..
// 100, default 100, modulatable). Stored as PulseWidthStep:
// `value_unsigned_percent` (absent: 0), `probability_unsigned_percent` only
// when present.
//
// Threads: control side for edits and storage; the sub-rate side reads the
// value.
class PulseWidthStep
    : public TypedStorableObjectBase<ZarnProtocolMessage::PulseWidthStep, RhythmicStepGeneratorStepBase> {
public:
    using Message = ZarnProtocolMessage::PulseWidthStep;
    static constexpr int kDefaultGatePercent = 100;

    PulseWidthStep(const char* name, RhythmicStepGeneratorLaneBase* lane);

    IntParameter& GetStepValue() { return mStepValue; }
    // "Step Value" for the voice lane as modulated now.
    int GetValueForLane(const ModulationSourceData* voices, int lane) const;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    IntParameter mStepValue;
};

using PulseWidthStepList = SequenceControlledStepListOf<PulseWidthStep>;

} // namespace Quorvane
