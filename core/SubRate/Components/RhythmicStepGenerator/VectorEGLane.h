#pragma once

#include <string>

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneWithStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/VectorEGStep.h"

namespace Quorvane {

// The Vector EG lane (lane kind 6), the heart of the classic vector
// envelope: each step is a point (X, Y) of the square −127 .. +127. At a
// step start the lane jumps to the step's point; during the step it glides
// with the gate progress toward the point of the step that comes next (kept
// in the record's first lane word) and rests there once the gate has ended.
// The live joystick (the source data's channel values, smoothed controllers
// 16 for X and 17 for Y, 0 .. 127, centre 64; centred without channel
// values) is added on top. Setting the end step (the release) glides from
// where the point is to the end step's point over the remaining gate.
//
// Outputs, element 0 of the state's output values: 0 X+, 2 X−, 4 Y+, 6 Y−
// (X+ = x ÷ 127, X− = −X+, clamped to ±1), 1, 3, 5 and 7 held at 0. The
// glide's start point lives in the state (vectorStart).
//
// Children: "Sequence Control", "Step List" (five steps at the centre when
// built). Stored as VectorEGLane: the steps (at most 64); fields 2 to 6 are
// neither written nor read.
//
// Threads: control side for edits and storage; the lane operations run on
// the sub-rate side without lock, allocation or system call.
class VectorEGLane : public RhythmicStepGeneratorLaneWithStepList<VectorEGStepList, ZarnProtocolMessage::VectorEGLane> {
public:
    using Message = ZarnProtocolMessage::VectorEGLane;
    static constexpr int kDefaultStepCount = 5;

    explicit VectorEGLane(const char* name = "Object", int stateIndex = 0, bool loopOnly = false);

    // The step the lane glides toward (the record's first lane word).
    static int GetNextStep(const SequenceRecord& record) { return static_cast<std::int32_t>(record.spare[0]); }

    std::string GetLaneName() const override { return "Vector EG Lane "; }
    void ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    // The lanes' glide positions from one look-up of the next step and of the
    // channel's joystick.
    void ProcessBlockLanes(const ModulationSourceData* voices, std::uint32_t lanes,
                           RhythmicStepGeneratorSubRateParams& state) override;
    void ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    void SetCurrentStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                        int step) override;

    // The four outputs for the point (x, y) plus the joystick.
    static void WriteVectorOutputs(const ModulationSourceData* voices, int lane,
                                   RhythmicStepGeneratorSubRateParams& state, float x, float y);

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    // Where the glide is now; false (and the centre) when the next step is
    // not a step of the list.
    bool GetGlidePosition(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                          float& x, float& y);
};

} // namespace Quorvane
