#pragma once

#include <string>

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneWithStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/ShapeStep.h"

namespace Quorvane {

// The Shape lane (lane kind 9): the state's shape factor, which every lane
// with "Use Shape" on multiplies in. Each step picks a curve of the shape
// tables (360 points, one a degree); while the step plays the lane moves
// along it, over the gate (progress of the gate, "Scale by Gate" on) or the
// whole step, from the step's start phase (wrapping once at 360, not
// stretched):
//   a = progress × 359 + start angle (less 360 from 360 on),
//   factor = Level × (curve at a, linearly between whole degrees + Offset).
// At the step start the factor is (curve at 0 degrees + Offset) × Level and
// the start angle is the start phase (plus 360 when negative); the gate end
// sets the factor to 0 (the lane's own next block writes the curve again).
// Without a current step every block writes 1.
//
// Children: "Sequence Control", "Step List" (ShapeStep, empty at first).
// Stored as ShapeLane: the steps (at most 64).
//
// Threads: control side for edits and storage; the lane operations run on
// the sub-rate side without lock, allocation or system call (one table
// look-up and interpolation per block).
class ShapeLane : public RhythmicStepGeneratorLaneWithStepList<ShapeStepList, ZarnProtocolMessage::ShapeLane> {
public:
    using Message = ZarnProtocolMessage::ShapeLane;

    explicit ShapeLane(const char* name = "Object", int stateIndex = 0, bool loopOnly = false);

    // The value of shape row `shape` at `angle` degrees (0 .. 360), between
    // whole degrees linearly; the value at 359 from 359 on.
    static float SampleShape(int shape, float angle);

    std::string GetLaneName() const override { return "Shape Lane "; }
    void GateEnd(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    void ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    void ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }
};

} // namespace Quorvane
