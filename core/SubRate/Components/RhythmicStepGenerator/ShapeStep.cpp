/*
 * Holds the settings of one shape step and converts them for the shape lane: parameters store
 * whole numbers, and the lane getters return offset and level as factors and the phase in degrees
 * for one voice lane. The constructor and RecallDefaultSettings set the same starting values in
 * two separate places, so a changed default has to be changed in both. Storing and recalling go
 * parameter by parameter through the message, and only two of its fields are tested for presence.
 */
#include "SubRate/Components/RhythmicStepGenerator/ShapeStep.h"

#include "Parameter/Catalogue/ShapeDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"

namespace Quorvane {

ShapeStep::ShapeStep(const char* name, RhythmicStepGeneratorLaneBase* lane) : TypedStorableObjectBase(name, lane)
{
    const ShapeDescriptors& shapes = GetShapeDescriptors();
    AddParameter(&mShape, "Shape", StepParameters::Mutable(shapes.shape), StepParameters::Int(0));
    AddParameter(&mOffset, "Offset", StepParameters::Mutable(shapes.shapeOffset), StepParameters::Int(0));
    // The stored number is in hundredths, so the default of 100 is a factor of 1.00 and leaves the
    // curve at its own size.
    AddParameter(&mLevel, "Level", StepParameters::Mutable(shapes.shapeLevel), StepParameters::Int(kDefaultLevel));
    AddParameter(&mStartPhase, "Start Phase", StepParameters::Mutable(shapes.phase), StepParameters::Int(0));
    AddParameter(&mScaleByGate, "Scale by Gate",
                 StepParameters::Mutable(GetSharedValueDescriptors().boolNonModulatable), StepParameters::Int(1));
}

float ShapeStep::GetOffsetForLane(const ModulationSourceData* voices, int lane) const
{
    // Hundredths to a factor: -50 becomes -0.50, which shifts the curve down by a half before the
    // level scales it.
    return static_cast<float>(RhythmicStepGeneratorReadCache::RoundedLane(mOffset, voices, lane)) * 0.01f;
}

float ShapeStep::GetLevelForLane(const ModulationSourceData* voices, int lane) const
{
    return static_cast<float>(RhythmicStepGeneratorReadCache::RoundedLane(mLevel, voices, lane)) * 0.01f;
}

int ShapeStep::GetStartPhaseForLane(const ModulationSourceData* voices, int lane) const
{
    // May be negative; ShapeLane::ApplyStep adds the 360 degrees.
    return RhythmicStepGeneratorReadCache::RoundedLane(mStartPhase, voices, lane);
}

bool ShapeStep::RecallDefaultSettings()
{
    // True from the base means the settings have already been recalled, and the fixed values below
    // must not overwrite them.
    if (TypedStorableObjectBase::RecallDefaultSettings())
        return true;
    mShape.SetValue(StepParameters::Int(0), DIRECT);
    mOffset.SetValue(StepParameters::Int(0), DIRECT);
    mLevel.SetValue(StepParameters::Int(kDefaultLevel), DIRECT);
    mStartPhase.SetValue(StepParameters::Int(0), DIRECT);
    mScaleByGate.SetValue(StepParameters::Int(1), DIRECT);
    GetProbability().SetValue(StepParameters::Int(kDefaultProbability), DIRECT);
    // Setting a value leaves its modulations in place, so they are deleted separately. Shape and
    // Scale by Gate are not modulatable and need no such call.
    StepParameters::RemoveModulations(mOffset);
    StepParameters::RemoveModulations(mLevel);
    StepParameters::RemoveModulations(mStartPhase);
    StepParameters::RemoveModulations(GetProbability());
    return true;
}

void ShapeStep::WriteToMessage(Message& message) const
{
    // Each field is obtained through its mutable accessor, which marks it present, so a message
    // written here passes both presence tests in ReadFromMessage.
    auto& self = const_cast<ShapeStep&>(*this);
    self.mShape.StoreValue(*message.mutable_shape());
    self.mOffset.StoreValue(*message.mutable_offset());
    self.mLevel.StoreValue(*message.mutable_level());
    self.mStartPhase.StoreValue(*message.mutable_start_phase_degrees());
    self.GetProbability().StoreValue(*message.mutable_probability_unsigned_percent());
    self.mScaleByGate.StoreValue(*message.mutable_scale_by_gate());
}

void ShapeStep::ReadFromMessage(const Message& message)
{
    // These four are recalled without a presence test, so an absent field overwrites the current
    // value. An absent level reads as 0 and makes the step's shape factor 0.
    mShape.RecallValue(message.shape());
    mOffset.RecallValue(message.offset());
    mLevel.RecallValue(message.level());
    mStartPhase.RecallValue(message.start_phase_degrees());
    if (message.has_probability_unsigned_percent())
        GetProbability().RecallValue(message.probability_unsigned_percent());
    // An absent field keeps the current setting. For a step just created by ReadSteps that is the
    // constructor's value, on.
    if (message.has_scale_by_gate())
        mScaleByGate.RecallValue(message.scale_by_gate());
}

} // namespace Quorvane
