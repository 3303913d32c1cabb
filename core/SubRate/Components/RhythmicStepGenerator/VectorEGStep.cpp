/*
 * Holds a point as two integer parameters and hands it to the lane as floats. The glide first asks
 * GetPositionsForPass for all four voice lanes at once and reads lane by lane when that fails.
 * Storage carries both coordinates and the step's probability.
 */
#include "SubRate/Components/RhythmicStepGenerator/VectorEGStep.h"

#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"

namespace Quorvane {

VectorEGStep::VectorEGStep(const char* name, RhythmicStepGeneratorLaneBase* lane) : TypedStorableObjectBase(name, lane)
{
    // Both axes share one descriptor, so a change to it affects X and Y alike.
    auto* position = StepParameters::Mutable(GetStepGeneratorLaneDescriptors().vectorEGPosition);
    AddParameter(&mX, "X Position", position, StepParameters::Int(0));
    AddParameter(&mY, "Y Position", position, StepParameters::Int(0));
}

bool VectorEGStep::GetPositionsForPass(const ModulationSourceData* voices, Float4& x, Float4& y) const
{
    Int4 xs;
    Int4 ys;
    // One axis that is not held is enough to fail, and `x` and `y` are then left unwritten, so the
    // caller must not use them.
    if (!RhythmicStepGeneratorReadCache::RoundedForPass(mX, voices, xs) ||
        !RhythmicStepGeneratorReadCache::RoundedForPass(mY, voices, ys))
        return false;
    x = xs.ToFloat();
    y = ys.ToFloat();
    return true;
}

void VectorEGStep::WriteToMessage(Message& message) const
{
    auto& self = const_cast<VectorEGStep&>(*this);
    self.mX.StoreValue(*message.mutable_x_position());
    self.mY.StoreValue(*message.mutable_y_position());
    self.GetProbability().StoreValue(*message.mutable_probability_unsigned_percent());
}

void VectorEGStep::ReadFromMessage(const Message& message)
{
    mX.RecallValue(message.x_position());
    mY.RecallValue(message.y_position());
    // When the message is the default instance or lacks the field, the step keeps the probability
    // it already has.
    if (&message != &Message::default_instance() && message.has_probability_unsigned_percent())
        GetProbability().RecallValue(message.probability_unsigned_percent());
}

} // namespace Quorvane
