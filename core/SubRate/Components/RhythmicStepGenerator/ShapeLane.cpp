/*
 * Turns the current shape step into a single multiplier, the shape factor in the state's lane
 * values. ApplyStep sets the first factor and the start angle of a step; ProcessBlock reads that
 * stored angle on each block and does not refresh it, so ApplyStep has to run first when the step
 * changes. GateEnd clears only the factor and leaves the start angle for later blocks.
 */
#include "SubRate/Components/RhythmicStepGenerator/ShapeLane.h"

#include <algorithm>

#include "Parameter/Catalogue/ShapeDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

namespace Quorvane {

namespace {

const std::array<float, kShapePoints>& ShapeRow(int shape)
{
    // A shape number outside the tables takes the nearest end row instead of reading past them.
    return GetShapeTables()[static_cast<std::size_t>(std::clamp(shape, 0, kShapeCount - 1))];
}

} // namespace

ShapeLane::ShapeLane(const char* name, int stateIndex, bool loopOnly)
    : RhythmicStepGeneratorLaneWithStepList(name, stateIndex, loopOnly)
{
}

float ShapeLane::SampleShape(int shape, float angle)
{
    // The negated test below also catches NaN, which therefore never reaches the cast to int.
    const std::array<float, kShapePoints>& row = ShapeRow(shape);
    // Compared as a float first, so an angle far outside cannot overflow.
    if (!(angle >= 0.0f))
        return row[0];
    if (angle >= static_cast<float>(kShapePoints - 1))
        return row[kShapePoints - 1];
    const int i = static_cast<int>(angle);
    if (i > kShapePoints - 2)
        return row[kShapePoints - 1];
    // Angle 10.25 gives the value at 10 plus a quarter of the way to the value at 11.
    return row[i] + (row[i + 1] - row[i]) * (angle - static_cast<float>(i));
}

void ShapeLane::ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    ShapeStep* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
    if (step == nullptr)
        return;
    RhythmicStepGeneratorLaneValues& shared = state.laneValues;
    float f = ShapeRow(step->GetShapeValue())[0];
    f += step->GetOffsetForLane(voices, lane);
    // The offset goes in before the level, so the level scales it too: curve 1.0, offset 0.25 and
    // level 0.5 give 0.625.
    f *= step->GetLevelForLane(voices, lane);
    shared.shapeFactor = f;
    const int phase = step->GetStartPhaseForLane(voices, lane);
    // A phase of -90 is stored as 270. With the angle below 360, one subtraction in ProcessBlock
    // is enough to wrap.
    shared.shapeStartAngle = static_cast<float>(phase < 0 ? phase + 360 : phase);
}

void ShapeLane::ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    RhythmicStepGeneratorLaneValues& shared = state.laneValues;
    ShapeStep* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
    if (step == nullptr) {
        // 1 is neutral for the lanes that multiply by the factor.
        shared.shapeFactor = 1.0f;
        return;
    }
    const float p = step->IsScaledByGate() ? state.timing.gateProgress : state.timing.stepProgress;
    // Progress 0.5 from start angle 270 gives 179.5 + 270 = 449.5, wrapped to 89.5, halfway
    // between the points at 89 and 90.
    float a = p * 359.0f + shared.shapeStartAngle;
    if (a >= 360.0f)
        a -= 360.0f;
    const float v = SampleShape(step->GetShapeValue(), a);
    shared.shapeFactor = step->GetLevelForLane(voices, lane) * (v + step->GetOffsetForLane(voices, lane));
}

void ShapeLane::GateEnd(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    state.laneValues.shapeFactor = 0.0f;
}

void ShapeLane::WriteToMessage(Message& message) const
{
    const_cast<ShapeLane&>(*this).GetSteps().WriteSteps(*message.mutable_steps());
}

void ShapeLane::ReadFromMessage(const Message& message)
{
    GetSteps().ReadSteps(message.steps());
    // Attached after ReadSteps, which deletes the old steps and creates new ones, so the control
    // is handed the finished list. Step pointers taken before a recall must not be used after it.
    GetSequenceControl().AttachStepList(&GetSteps());
}

} // namespace Quorvane
