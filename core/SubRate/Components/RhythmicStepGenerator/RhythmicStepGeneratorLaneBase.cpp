/*
 * Runs a step generator's operations on one lane for one voice, working on the lane's own record
 * in the state handed in. Starting and advancing are left to the step list where the lane has one,
 * while jumping and restarting write the record from the sequence control's values. These four end
 * in ApplyStep, the hook where a derived lane takes up the step, so the record must be settled
 * before that call. Reading the current step goes through the solo step or the step map instead.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

#include <algorithm>

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

namespace Quorvane {

RhythmicStepGeneratorLaneBase::RhythmicStepGeneratorLaneBase(const char* name, int stateIndex, bool loopOnly)
    : ServerObject(name), mSequenceControl("Sequence Control", stateIndex, false, loopOnly)
{
    // Runs before a derived lane's constructor body, which keeps the sequence control ahead of the
    // children added there.
    AddChildObject(&mSequenceControl);
}

int RhythmicStepGeneratorLaneBase::GetCurrentStep(const ModulationSourceData* voices, int lane,
                                                  RhythmicStepGeneratorSubRateParams& state)
{
    SequenceRecord& record = GetRecord(state);
    if (mSequenceControl.GetSoloStepIndex() != -1)
        return mSequenceControl.ApplySoloStep(record.step);
    return mSequenceControl.MapStep(record.step, voices, lane, state, record.mapEntry);
}

std::uint32_t RhythmicStepGeneratorLaneBase::GetCurrentStepOfAlikeLanes(const ModulationSourceData* voices,
                                                                        std::uint32_t lanes,
                                                                        RhythmicStepGeneratorSubRateParams& state,
                                                                        int& step)
{
    SequenceRecord& record = GetRecord(state);
    // The solo step is worked out from the record's step with no voice lane passed in, so one
    // answer holds for all requested lanes; the mask drops bits above lane 3.
    if (mSequenceControl.GetSoloStepIndex() != -1) {
        step = mSequenceControl.ApplySoloStep(record.step);
        return lanes & 0xFu;
    }
    return mSequenceControl.MapStepOfAlikeLanes(record.step, voices, lanes, state, record.mapEntry, step);
}

void RhythmicStepGeneratorLaneBase::ResetSequence(const ModulationSourceData* voices, int lane,
                                                  RhythmicStepGeneratorSubRateParams& state)
{
    mSequenceControl.StepCursor(voices, lane, state);
}

int RhythmicStepGeneratorLaneBase::StartLane(const ModulationSourceData* voices, int lane,
                                             RhythmicStepGeneratorSubRateParams& state, bool restart, int handedOn)
{
    int step = 0;
    // Without a step list the record is left alone and the answer stays 0, but ApplyStep still
    // runs.
    if (SequenceControlledStepList* list = GetSequencedStepList())
        step = list->StartSequence(voices, lane, state, GetRecord(state));
    ApplyStep(voices, lane, state);
    return step;
}

void RhythmicStepGeneratorLaneBase::AdvanceStep(const ModulationSourceData* voices, int lane,
                                                RhythmicStepGeneratorSubRateParams& state)
{
    if (SequenceControlledStepList* list = GetSequencedStepList())
        list->ChooseNextStep(voices, lane, state, GetRecord(state));
    ApplyStep(voices, lane, state);
}

void RhythmicStepGeneratorLaneBase::SetCurrentStep(const ModulationSourceData* voices, int lane,
                                                   RhythmicStepGeneratorSubRateParams& state, int step)
{
    SequenceRecord& record = GetRecord(state);
    // The end step may lie beyond the existing steps, so the lower bound wins: end step 5 with 4
    // steps gives 3, and a request for 9 lands on 3. With no steps, -1 is raised to 0.
    const int last = std::max(0, std::min(mSequenceControl.GetEndStep(voices, lane), mSequenceControl.GetStepCount() - 1));
    record.step = std::max(0, std::min(step, last));
    if (record.step == last) {
        record.running = 0;
        record.inLoop = 0;
    }
    ApplyStep(voices, lane, state);
}

void RhythmicStepGeneratorLaneBase::RestartAtInitialStep(const ModulationSourceData* voices, int lane,
                                                         RhythmicStepGeneratorSubRateParams& state)
{
    SequenceRecord& record = GetRecord(state);
    record.step = mSequenceControl.GetInitialStep(voices, lane, state, nullptr, false);
    record.loopsLeft = mSequenceControl.GetLoopsLeftAtStart(voices, lane);
    ApplyStep(voices, lane, state);
}

void RhythmicStepGeneratorLaneBase::SetFollowMaster(bool follow)
{
    // Raised even when the lane has no step list to take the setting.
    SetChanged(true);
    if (SequenceControlledStepList* list = GetSequencedStepList())
        list->SetFollowMaster(follow);
}

void RhythmicStepGeneratorLaneBase::SetMasterSequenceControl(SequenceControl* control)
{
    if (SequenceControlledStepList* list = GetSequencedStepList())
        list->SetMasterSequenceControl(control);
}

} // namespace Quorvane
