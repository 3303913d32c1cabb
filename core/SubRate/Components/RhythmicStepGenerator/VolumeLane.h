#pragma once

#include <string>

#include "Parameter/BoolParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneWithStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/VolumeStep.h"

namespace Quorvane {

class Voice;

// The Volume lane (lane kind 7): the loudness of each step of a wave
// sequence. At a step start (and after a copy from the master) the step
// level of the note's current voice becomes the step's gain; with "Use
// Shape" on every block sets it to shape factor × gain (as modulated now);
// the gate end sets it to 0 (so it silences the voice only while "Use
// Shape" is off or the shape factor is 0). States without voices (the other
// generator models) and voices whose patch provides no amplitude parameters
// are left alone.
//
// Children: "Sequence Control", "Step List" (VolumeStep, empty at first),
// "Use Shape" (off). Stored as VolumeLane: `use_shape` (absent: off), then
// the steps (at most 64).
//
// Threads: control side for edits and storage; the lane operations run on
// the sub-rate side without lock, allocation or system call.
class VolumeLane : public RhythmicStepGeneratorLaneWithStepList<VolumeStepList, ZarnProtocolMessage::VolumeLane> {
public:
    using Message = ZarnProtocolMessage::VolumeLane;

    explicit VolumeLane(const char* name = "Object", int stateIndex = 0, bool loopOnly = false);

    BoolParameter& GetUseShape() { return mUseShape; }

    std::string GetLaneName() const override { return "Volume Lane "; }
    void CopyFromMaster(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    void GateEnd(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    void ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;
    void ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

    // A voice of the note whose state is `noteState` is being prepared for
    // its step: the lane's sequence starts for the voice's lane (a started
    // record keeps its step) and the voice's step level becomes the step's
    // gain, which is returned. Without steps `handedIn` comes back and
    // nothing is written; without a step or amplitude parameters, 0.
    float StartVoice(Voice& voice, RhythmicStepGeneratorSubRateParams& noteState, float handedIn);

private:
    void ApplyStepStartLevel(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);

    BoolParameter mUseShape;
};

} // namespace Quorvane
