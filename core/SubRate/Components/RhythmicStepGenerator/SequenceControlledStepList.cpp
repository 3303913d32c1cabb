/*
 * Finds, for one voice lane, the step a note starts on and the step after it, letting step
 * probability and the solo setting override what the sequence control proposes. StartSequence sets
 * up a record once per note and falls back on ChooseNextStep when the initial step loses its draw;
 * ChooseNextStep moves the same record on. Without solo, the record keeps the position before the
 * step map, while the returned number is the mapped step, whose probability is the one read. Draws
 * advance a seed kept in the state, so their number and order shape later random results.
 */
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

#include <algorithm>

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"

namespace Quorvane {

namespace {

// The next draw of the state's first seed, -1 .. 1.
float Draw(RhythmicStepGeneratorSubRateParams& state)
{
    // Held by reference so that the advanced seed stays in the state; a copy would make each draw
    // repeat the same value.
    std::uint32_t& seed = state.RandomSeed();
    seed = ModulatorBaseSubRateParams::NextSeed(seed);
    return ModulatorBaseSubRateParams::SeedToValue(seed);
}

// Bounds the search, so a list whose steps all have probability 0 still yields a step after three
// moves.
constexpr int kTries = 3;

} // namespace

RhythmicStepGeneratorStepBase* SequenceControlledStepList::GetStep(int index)
{
    const ServerObject::ChildList* children = GetStepGroup().GetChildList();
    if (children == nullptr || index < 0 || index >= static_cast<int>(children->size()))
        return nullptr;
    return static_cast<RhythmicStepGeneratorStepBase*>((*children)[static_cast<std::size_t>(index)]);
}

int SequenceControlledStepList::GetStepCount()
{
    const ServerObject::ChildList* children = GetStepGroup().GetChildList();
    return children != nullptr ? static_cast<int>(children->size()) : 0;
}

int SequenceControlledStepList::GetStepProbability(int index, const ModulationSourceData* voices, int lane)
{
    const RhythmicStepGeneratorStepBase* step = GetStep(index);
    return step != nullptr ? step->GetProbabilityForLane(voices, lane) : RhythmicStepGeneratorStepBase::kDefaultProbability;
}

int SequenceControlledStepList::StartSequence(const ModulationSourceData* voices, int lane,
                                              RhythmicStepGeneratorSubRateParams& state, SequenceRecord& record)
{
    SequenceControl& control = GetSequenceControl();
    // A further call for the same note skips the setup and the probability draw below and only
    // maps the kept step again.
    if (record.started)
        return control.MapStep(record.step, voices, lane, state, record.mapEntry);
    int end = 0;
    int played = control.StartRecord(voices, lane, state, record, end);
    record.backward = 0;
    record.inLoop = 0;
    record.running = 1;
    if (GetStepCount() > 0) {
        const int probability = GetStepProbability(played, voices, lane);
        const float r = Draw(state);
        // The draw becomes 0 .. 99, so probability 100 always keeps the step. With probability 50,
        // r = 0.5 gives 74 and moves on, while r = 0 gives 49 and keeps it.
        if (probability < static_cast<int>((r + 1.0f) * 49.9f))
            played = ChooseNextStep(voices, lane, state, record);
    }
    const int solo = control.GetSoloStepIndex();
    if (solo != -1) {
        record.step = control.ApplySoloStep(record.step);
        played = record.step;
    }
    // Set again because ChooseNextStep may have passed the record to NextStep since the first
    // time.
    record.inLoop = 0;
    record.started = 1;
    record.running = 1;
    // Tested after probability and solo, on the step finally taken. kEndless is not 0, so an
    // endless loop keeps running on its end step.
    if (record.step == end)
        record.running = record.loopsLeft != 0 ? 1 : 0;
    return played;
}

int SequenceControlledStepList::ChooseNextStep(const ModulationSourceData* voices, int lane,
                                               RhythmicStepGeneratorSubRateParams& state, SequenceRecord& record)
{
    SequenceControl& control = GetSequenceControl();
    // Solo returns before NextStep and before a draw, so the sequence does not advance here.
    if (control.GetSoloStepIndex() != -1)
        return control.ApplySoloStep(record.step);
    int step = record.step;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        step = control.NextStep(voices, lane, state, record, &record.mapEntry);
        const int probability = GetStepProbability(step, voices, lane);
        // Passing over a step with probability 0 costs no draw, but NextStep has already moved the
        // record, so the next try goes on from there.
        if (probability == 0) {
            if (attempt == kTries)
                break;
            continue;
        }
        const float r = Draw(state);
        // The draw becomes 0 .. 100: probability 30 keeps the step at r = -0.5 (25) and tries
        // again at r = 0 (50).
        if (probability >= static_cast<int>(r * 50.1f + 50.1f) || attempt == kTries)
            break;
    }
    return step;
}

} // namespace Quorvane
