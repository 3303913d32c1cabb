#pragma once

#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

namespace Quorvane {

// A step of the Pitch and Fixed Mod Pitch lanes: a pitch offset and how the
// Fixed Mod lane glides on to the next step.
//
// Children, after "Probability": "Transpose" (−24 .. 24 semitones, 0,
// modulatable), "Tune" (−1200 .. 1200 cents, 0, modulatable), "Step
// Transition Type" ("Step", "Linear", "Exp", "Log"; 0).
//
// Stored as PitchStep: `transpose` and `tune_cents` (absent: 0),
// `probability_unsigned_percent` and `step_transition_type` only when
// present (and never from the default instance).
//
// Threads: control side for edits and storage; the sub-rate side reads the
// pitch.
class PitchStep : public TypedStorableObjectBase<ZarnProtocolMessage::PitchStep, RhythmicStepGeneratorStepBase> {
public:
    using Message = ZarnProtocolMessage::PitchStep;

    PitchStep(const char* name, RhythmicStepGeneratorLaneBase* lane);

    IntParameter& GetTranspose() { return mTranspose; }
    IntParameter& GetTune() { return mTune; }
    IntParameter& GetStepTransitionType() { return mStepTransitionType; }
    int GetTransitionTypeValue() const { return mStepTransitionType.GetIntValue(); }

    // The step pitch of the voice lane as modulated now, in 16.16
    // semitones: the whole part of tune × 0.01 × 65536 (cut toward zero)
    // plus transpose × 65536.
    float GetPitchForLane(const ModulationSourceData* voices, int lane) const;
    // "Transpose" of the voice lane as modulated now, in semitones.
    float GetTransposeForLane(const ModulationSourceData* voices, int lane) const;

    // Without user defaults: Transpose 0, Tune 0, Step Transition Type 0,
    // Probability 100; Transpose, Tune and Probability lose their
    // modulations.
    bool RecallDefaultSettings() override;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    IntParameter mTranspose;
    IntParameter mTune;
    IntParameter mStepTransitionType;
};

using PitchStepList = SequenceControlledStepListOf<PitchStep>;

} // namespace Quorvane
