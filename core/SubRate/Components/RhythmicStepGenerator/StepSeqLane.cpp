/*
 * Writes a stepped control value for each voice lane into the state's outputs, optionally scaled
 * by the shape factor. ApplyStep runs at a step start: it moves the old outputs aside, makes any
 * random draw and stores the held step factor. The block methods make no draw and reuse that
 * factor, so ApplyStep must have run for the step before its blocks are processed. ProcessBlock
 * and ProcessBlockLanes both end in WriteBlockOutputs, so single lanes and groups of lanes follow
 * the same value rules.
 */
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"

#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"

namespace Quorvane {

float DrawStepRandom(RhythmicStepGeneratorSubRateParams& state)
{
    // The same seed also serves the probability draws of the step list, so an added or dropped
    // draw here changes which steps are chosen later.
    std::uint32_t& seed = state.RandomSeed();
    seed = ModulatorBaseSubRateParams::NextSeed(seed);
    return ModulatorBaseSubRateParams::SeedToValue(seed);
}

float DrawStepRandomUnipolar(RhythmicStepGeneratorSubRateParams& state)
{
    // Maps r to 0 .. 1: r = -0.5 gives 0.25.
    return (DrawStepRandom(state) + 1.0f) * 0.5f;
}

StepSeqLane::StepSeqLane(const char* name, int stateIndex, bool loopOnly)
    : RhythmicStepGeneratorLaneWithStepList(name, stateIndex, loopOnly)
{
    AddParameter(&mUseShape, "Use Shape", StepParameters::Mutable(GetSharedValueDescriptors().boolNonModulatable),
                 StepParameters::Int(0));
}

StepSeqStep* StepSeqLane::FindCurrentStep(const ModulationSourceData* voices, int lane,
                                          RhythmicStepGeneratorSubRateParams& state)
{
    return GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
}

void StepSeqLane::ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    StepSeqStep* step = FindCurrentStep(voices, lane, state);
    // Without a step nothing is touched, neither the outputs nor the held factor; the next block
    // writes the zeros.
    if (step == nullptr)
        return;
    // The step before: output values 2 and 3 take 0 and 1, whole vectors.
    state.outputs[1] = state.outputs[0];

    float v = step->GetValueForLane(voices, lane);
    RhythmicStepGeneratorLaneValues& shared = state.laneValues;
    switch (step->GetValueModeValue()) {
    case StepSeqStep::kValueRandomBipolar: {
        const float r = DrawStepRandom(state);
        // Only the random factor is kept, not the product, so later blocks can follow a modulated
        // value while the randomness stays fixed. Value 0.8 with r = -0.5 gives -0.4.
        shared.heldStepFactor = r;
        v *= r;
        break;
    }
    case StepSeqStep::kValueRandomUnipolar: {
        const float u = DrawStepRandomUnipolar(state);
        shared.heldStepFactor = u;
        v *= u;
        break;
    }
    default:
        // Kept before the shape factor is applied. Sample and hold multiplies the shape in anew on
        // each block, and a factor already shaped would count it twice.
        shared.heldStepFactor = v;
        break;
    }
    if (mUseShape.IsOn())
        v *= shared.shapeFactor;
    OutputValue(state, 1, lane) = 0.0f;
    // Must stay after the move of outputs[0] to outputs[1] above, or the new value would also be
    // taken for the previous step's.
    OutputValue(state, 0, lane) = v;
}

inline void StepSeqLane::WriteBlockOutputs(const ModulationSourceData* voices, int lane,
                                           RhythmicStepGeneratorSubRateParams& state, const StepSeqStep* step,
                                           const Float4* held)
{
    if (step == nullptr) {
        OutputValue(state, 0, lane) = 0.0f;
        OutputValue(state, 1, lane) = 0.0f;
        return;
    }
    // Values held for the pass replace a fresh read; both go through the same mode handling below.
    float v = held != nullptr ? held->GetLane(lane) : step->GetValueForLane(voices, lane);
    const RhythmicStepGeneratorLaneValues& shared = state.laneValues;
    switch (step->GetValueModeValue()) {
    case StepSeqStep::kValueRandomBipolar:
    case StepSeqStep::kValueRandomUnipolar:
        v *= shared.heldStepFactor;
        break;
    case StepSeqStep::kValueSampleHold:
        // Drops the value just read and returns to the one from the step start, so modulation
        // during the step has no effect in this mode.
        v = shared.heldStepFactor;
        break;
    default:
        break;
    }
    if (mUseShape.IsOn())
        v *= shared.shapeFactor;
    OutputValue(state, 1, lane) = 0.0f;
    OutputValue(state, 0, lane) = v;
}

void StepSeqLane::ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    WriteBlockOutputs(voices, lane, state, FindCurrentStep(voices, lane, state));
}

void StepSeqLane::ProcessBlockLanes(const ModulationSourceData* voices, std::uint32_t lanes,
                                    RhythmicStepGeneratorSubRateParams& state)
{
    // The first lane's step; the lanes it holds for were found from settings
    // held for the pass, which no output moves. Every other lane finds its
    // own in turn, after the lanes before it wrote their outputs. A step's
    // value held for the pass is read once for the lanes on it.
    int current = 0;
    // Returns a mask of the lanes that share the step put in `current`; a lane outside the mask
    // has to look up its own.
    const std::uint32_t alike = GetCurrentStepOfAlikeLanes(voices, lanes, state, current);
    const StepSeqStep* first = GetSteps().GetStepAt(current);
    const StepSeqStep* heldStep = nullptr;
    Float4 heldValues;
    // Bit n of `lanes` selects voice lane n: a mask of 5 processes lanes 0 and 2 and leaves the
    // outputs of 1 and 3 alone.
    for (int lane = 0; lane < 4; ++lane) {
        const std::uint32_t bit = 1u << lane;
        if ((lanes & bit) == 0)
            continue;
        const StepSeqStep* step = (alike & bit) != 0 ? first : FindCurrentStep(voices, lane, state);
        // Read again only when the step differs from the held one. With lanes 0 and 1 on step 3
        // and lane 2 on step 5, step 3 is read once for two lanes, then step 5. If
        // GetValuesForPass returns false, nothing is held and WriteBlockOutputs reads the value
        // per lane.
        if (step != nullptr && step != heldStep)
            heldStep = step->GetValuesForPass(voices, heldValues) ? step : nullptr;
        WriteBlockOutputs(voices, lane, state, step, step != nullptr && step == heldStep ? &heldValues : nullptr);
    }
}

void StepSeqLane::GateEnd(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    // Copied before the zeros are written, so values 2 and 3 keep the level reached before the
    // gate end.
    state.outputs[1] = state.outputs[0];
    OutputValue(state, 0, lane) = 0.0f;
    OutputValue(state, 1, lane) = 0.0f;
}

void StepSeqLane::WriteToMessage(Message& message) const
{
    auto& self = const_cast<StepSeqLane&>(*this);
    self.mUseShape.StoreValue(*message.mutable_use_shape());
    self.GetSteps().WriteSteps(*message.mutable_steps());
}

void StepSeqLane::ReadFromMessage(const Message& message)
{
    mUseShape.RecallValue(message.use_shape());
    GetSteps().ReadSteps(message.steps());
    // Comes after ReadSteps has rebuilt the list, so the control is attached to the recalled
    // steps.
    GetSequenceControl().AttachStepList(&GetSteps());
}

} // namespace Quorvane
