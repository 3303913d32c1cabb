#pragma once

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

namespace Quorvane {

// A step of the Shape lane: one of the 56 shape curves, moved by an offset
// and scaled by a level, played from a start phase across the step (or its
// gate).
//
// Children, after "Probability": "Shape" (0 .. 55, "All On"), "Offset"
// (hundredths −1.00 .. +1.00, 0), "Level" (hundredths −2.00 .. +2.00,
// 1.00), "Start Phase" (whole degrees −180 .. 180, 0), "Scale by Gate"
// (on). Offset, Level, Start Phase and Probability are modulatable.
//
// Stored as ShapeStep: `shape` through the shape table (an unknown number,
// UNUSED_SHAPE and an absent field read as "Triangle"), `offset`, `level`
// and `start_phase_degrees` as values (absent: 0, so an absent level reads
// 0.00), `probability_unsigned_percent` and `scale_by_gate` only when
// present.
//
// Threads: control side for edits and storage; the sub-rate side reads the
// values.
class ShapeStep : public TypedStorableObjectBase<ZarnProtocolMessage::ShapeStep, RhythmicStepGeneratorStepBase> {
public:
    using Message = ZarnProtocolMessage::ShapeStep;
    static constexpr int kDefaultLevel = 100;

    ShapeStep(const char* name, RhythmicStepGeneratorLaneBase* lane);

    IntParameter& GetShape() { return mShape; }
    IntParameter& GetOffset() { return mOffset; }
    IntParameter& GetLevel() { return mLevel; }
    IntParameter& GetStartPhase() { return mStartPhase; }
    BoolParameter& GetScaleByGate() { return mScaleByGate; }

    int GetShapeValue() const { return mShape.GetIntValue(); }
    bool IsScaledByGate() const { return mScaleByGate.IsOn(); }
    // Offset and Level for the voice lane as modulated now, × 0.01; the
    // start phase in degrees.
    float GetOffsetForLane(const ModulationSourceData* voices, int lane) const;
    float GetLevelForLane(const ModulationSourceData* voices, int lane) const;
    int GetStartPhaseForLane(const ModulationSourceData* voices, int lane) const;

    // Without user defaults: Shape 0, Offset 0, Level 100, Start Phase 0,
    // Scale by Gate on, Probability 100, the modulations removed.
    bool RecallDefaultSettings() override;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    IntParameter mShape;
    IntParameter mOffset;
    IntParameter mLevel;
    IntParameter mStartPhase;
    BoolParameter mScaleByGate;
};

using ShapeStepList = SequenceControlledStepListOf<ShapeStep>;

} // namespace Quorvane
