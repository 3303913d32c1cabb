/*
 * Turns step-sequence steps into a ramped value in one row of the state's lane values. ApplyStep
 * fixes the start value and the peeked next step in the sequence record, and ProcessBlock then
 * ramps from that start towards the next step's value. The two also share the drawn-ahead factors
 * in the state: ProcessBlock may draw the random factor of the coming step early, and ApplyStep
 * uses it up when that step begins, so that ramp and step meet.
 */
#include "SubRate/Components/RhythmicStepGenerator/FixedModStepSeqLane.h"

#include <algorithm>
#include <cstring>

#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"

namespace Quorvane {

namespace {

void SetNextStep(SequenceRecord& record, int step)
{
    record.spare[0] = static_cast<std::uint32_t>(step);
}

// Copies the bits of the float into the integer word; GetStepStartValue is the matching read, and
// the two must change together.
void SetStepStartValue(SequenceRecord& record, float value)
{
    std::memcpy(&record.spare[1], &value, sizeof value);
}

} // namespace

FixedModStepSeqLane::FixedModStepSeqLane(const char* name, int stateIndex, bool loopOnly)
    : RhythmicStepGeneratorLaneWithStepList(name, stateIndex, loopOnly)
{
    AddParameter(&mUseShape, "Use Shape", StepParameters::Mutable(GetSharedValueDescriptors().boolNonModulatable),
                 StepParameters::Int(0));
    AddParameter(&mStepSmoothing, "Step Smoothing",
                 StepParameters::Mutable(GetStepGeneratorLaneDescriptors().fixedModStepSeqStepSmoothing),
                 StepParameters::Int(kSmoothingUseStep));
}

void FixedModStepSeqLane::SetOutputRow(int row)
{
    // Keeps the index inside the rows, since ApplyStep and ProcessBlock use it unchecked: -1
    // becomes 0, and a row past the end becomes the last one.
    mOutputRow = std::clamp(row, 0, RhythmicStepGeneratorLaneValues::kRowCount - 1);
}

int FixedModStepSeqLane::GetNextStep(const SequenceRecord& record)
{
    return static_cast<std::int32_t>(record.spare[0]);
}

float FixedModStepSeqLane::GetStepStartValue(const SequenceRecord& record)
{
    float value;
    std::memcpy(&value, &record.spare[1], sizeof value);
    return value;
}

void FixedModStepSeqLane::ApplyStep(const ModulationSourceData* voices, int lane,
                                    RhythmicStepGeneratorSubRateParams& state)
{
    // The per-lane arrays are indexed by the low two bits, so the index stays within 0 .. 3; lane
    // 5 would use entry 1.
    const int i = lane & 3;
    const int current = GetCurrentStep(voices, lane, state);
    StepSeqStep* step = GetSteps().GetStepAt(current);
    // This is a member of the lane object and not of the per-voice state, so it reflects whichever
    // voice lane ran ApplyStep last.
    mLastStep = step != nullptr ? current : -1;
    if (step == nullptr)
        return;
    SequenceRecord& record = GetRecord(state);
    SetNextStep(record, GetSequenceControl().PeekNextStep(record.step, voices, lane, state, &record.mapEntry, record));

    RhythmicStepGeneratorLaneValues& shared = state.laneValues;
    float v = step->GetValueForLane(voices, lane);
    const int mode = step->GetValueModeValue();
    if (mode == StepSeqStep::kValueRandomBipolar || mode == StepSeqStep::kValueRandomUnipolar) {
        float r;
        // A factor that ProcessBlock drew for the ramp is used again here. A fresh draw would make
        // the value jump away from where the ramp ended.
        if (shared.drawnAhead[i] != 0)
            r = shared.drawnAheadFactor[i];
        else
            r = mode == StepSeqStep::kValueRandomBipolar ? DrawStepRandom(state) : DrawStepRandomUnipolar(state);
        shared.heldValue[i] = r;
        v *= r;
    } else {
        shared.heldValue[i] = v;
    }
    // Cleared for every value mode, so a factor drawn for this step can't be taken by a later one.
    shared.drawnAhead[i] = 0;
    // Stored before shape and rest, because ProcessBlock applies both itself on each block;
    // storing the shaped value would apply the factor twice.
    SetStepStartValue(record, v);
    if (mUseShape.IsOn())
        v *= shared.shapeFactor;
    if (shared.restStep != 0)
        v = 0.0f;
    shared.rows[mOutputRow][i] = v;
}

void FixedModStepSeqLane::ProcessBlock(const ModulationSourceData* voices, int lane,
                                       RhythmicStepGeneratorSubRateParams& state)
{
    const int i = lane & 3;
    RhythmicStepGeneratorLaneValues& shared = state.laneValues;
    StepSeqStep* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
    if (step == nullptr) {
        // Unlike ApplyStep, which leaves the row alone, this path clears it, so no value of an
        // earlier step lingers.
        shared.rows[mOutputRow][i] = 0.0f;
        return;
    }
    SequenceRecord& record = GetRecord(state);
    // A continuous step refreshes its start value on each block; the other modes keep the one
    // ApplyStep stored.
    if (step->GetValueModeValue() == StepSeqStep::kValueContinuous)
        SetStepStartValue(record, step->GetValueForLane(voices, lane));
    const float start = GetStepStartValue(record);

    const int smoothing = mStepSmoothing.GetIntValue();
    const int type = smoothing == kSmoothingUseStep ? step->GetTransitionTypeValue() : smoothing;
    // Without a next step, or with the "Step" type, the output stays at the start value and no
    // factor is drawn ahead.
    StepSeqStep* next = type != kSmoothingStep ? GetSteps().GetStepAt(GetNextStep(record)) : nullptr;

    float v = start;
    if (next != nullptr) {
        float target = next->GetValueForLane(voices, lane);
        const int nextMode = next->GetValueModeValue();
        if (nextMode == StepSeqStep::kValueRandomBipolar || nextMode == StepSeqStep::kValueRandomUnipolar) {
            // The ramp ends where the next step will start.
            if (shared.drawnAhead[i] == 0) {
                shared.drawnAheadFactor[i] = nextMode == StepSeqStep::kValueRandomBipolar
                                                 ? DrawStepRandom(state)
                                                 : DrawStepRandomUnipolar(state);
                // The flag makes the draw happen once per coming step; otherwise the ramp's target
                // would change on every block.
                shared.drawnAhead[i] = 1;
            }
            target *= shared.drawnAheadFactor[i];
        } else if (nextMode == StepSeqStep::kValueSampleHold) {
            target = shared.heldValue[i];
        }
        // The ramp follows the gate progress and not the step progress. From 0.2 to 0.6 at p =
        // 0.5, "Exp" gives 0.25 and 0.3, "Log" gives 0.75 and 0.5, and linear gives 0.4.
        float p = state.timing.gateProgress;
        if (type == kSmoothingExp)
            p = p * p;
        else if (type == kSmoothingLog)
            p = 1.0f - (1.0f - p) * (1.0f - p);
        v = start + p * (target - start);
    }
    if (shared.restStep != 0)
        v = 0.0f;
    if (mUseShape.IsOn())
        v *= shared.shapeFactor;
    shared.rows[mOutputRow][i] = v;
}

void FixedModStepSeqLane::WriteToMessage(Message& message) const
{
    auto& self = const_cast<FixedModStepSeqLane&>(*this);
    self.mUseShape.StoreValue(*message.mutable_use_shape());
    self.mStepSmoothing.StoreValue(*message.mutable_lane_level_step_transition_type());
    self.GetSteps().WriteSteps(*message.mutable_steps());
}

void FixedModStepSeqLane::ReadFromMessage(const Message& message)
{
    mUseShape.RecallValue(message.use_shape());
    mStepSmoothing.RecallValue(message.lane_level_step_transition_type());
    GetSteps().ReadSteps(message.steps());
    // The list is attached once it holds the recalled steps.
    GetSequenceControl().AttachStepList(&GetSteps());
}

} // namespace Quorvane
