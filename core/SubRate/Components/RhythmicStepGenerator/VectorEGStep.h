#pragma once

#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

namespace Quorvane {

// A step of the Vector EG lane: a point of the vector square.
//
// Children, after "Probability": "X Position" and "Y Position" (−127 ..
// +127, 0, modulatable). Stored as VectorEGStep: `x_position` and
// `y_position` (absent: 0), `probability_unsigned_percent` only when
// present (and never from the default instance).
//
// Threads: control side for edits and storage; the sub-rate side reads the
// positions.
class VectorEGStep
    : public TypedStorableObjectBase<ZarnProtocolMessage::VectorEGStep, RhythmicStepGeneratorStepBase> {
public:
    using Message = ZarnProtocolMessage::VectorEGStep;

    VectorEGStep(const char* name, RhythmicStepGeneratorLaneBase* lane);

    IntParameter& GetXPosition() { return mX; }
    IntParameter& GetYPosition() { return mY; }
    // The positions of the voice lane as modulated now.
    float GetXForLane(const ModulationSourceData* voices, int lane) const
    {
        return static_cast<float>(RhythmicStepGeneratorReadCache::RoundedLane(mX, voices, lane));
    }
    float GetYForLane(const ModulationSourceData* voices, int lane) const
    {
        return static_cast<float>(RhythmicStepGeneratorReadCache::RoundedLane(mY, voices, lane));
    }
    // Both positions of all four voice lanes as the lane reads above give
    // them, into `x` and `y`, when both values hold for the whole pass (the
    // step generator's read cache); false otherwise.
    bool GetPositionsForPass(const ModulationSourceData* voices, Float4& x, Float4& y) const;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    IntParameter mX;
    IntParameter mY;
};

using VectorEGStepList = SequenceControlledStepListOf<VectorEGStep>;

} // namespace Quorvane
