/*
 * Defines the three models of the generator family as constant tables. Each getter builds its
 * table on the first call and returns the same object from then on, so references to it stay valid
 * while the program runs. The entries are positional and must follow the field order of
 * RhythmicStepGeneratorModel.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorModel.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"

namespace Quorvane {

namespace {

using Params = RhythmicStepGeneratorSubRateParams;

constexpr std::array<std::int32_t, RhythmicStepGeneratorModel::kRankCount> kIdentityRanks = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Indexed by lane kind, not by slot. Kinds 5, 10 and 11 share rank 0, so the stable sort leaves
// slots of these kinds in their existing relative order.
constexpr std::array<std::int32_t, RhythmicStepGeneratorModel::kRankCount> kSequencerRanks = {
    9, 8, 7, 6, 5, 0, 1, 3, 4, 2, 0, 0, 12, 13, 14, 15};

// Kinds not listed keep a limit of 0, so the model admits no slot of them; a kind listed twice
// still gets 1.
std::array<std::int32_t, RhythmicStepGeneratorModel::kTypeCount> Limits(std::initializer_list<int> kinds)
{
    std::array<std::int32_t, RhythmicStepGeneratorModel::kTypeCount> limits{};
    for (int kind : kinds)
        limits[static_cast<std::size_t>(kind)] = 1;
    return limits;
}

} // namespace

const RhythmicStepGeneratorModel& GetWaveSequencerModel()
{
    static const RhythmicStepGeneratorModel model{
        "Wave Sequencer",
        9,
        Params::kWaveSequencerKind,
        1,
        1000,
        false,
        Limits({kLaneTypeSample, kLaneTypePitch, kLaneTypeStepSequencer, kLaneTypeVolume, kLaneTypeGate,
                kLaneTypeShape}),
        {kLaneTypeSample, kLaneTypePitch, kLaneTypeShape, kLaneTypeGate, kLaneTypeStepSequencer, kLaneTypeVolume},
        6,
        kSequencerRanks,
    };
    return model;
}

const RhythmicStepGeneratorModel& GetClassicVectorEGModel()
{
    static const RhythmicStepGeneratorModel model{
        "Vector EG",
        11,
        Params::kVectorEnvelopeKind,
        1,
        1000,
        true,
        Limits({kLaneTypeVectorEG, kLaneTypeGate, kLaneTypeShape}),
        {kLaneTypeVectorEG, 0, 0, 0, 0, 0},
        1,
        kSequencerRanks,
    };
    return model;
}

// This model alone has two outputs, and its identity ranks sort the slots by kind number.
const RhythmicStepGeneratorModel& GetStepSequencerModel()
{
    static const RhythmicStepGeneratorModel model{
        "Step Sequencer",
        10,
        Params::kStepSequencerKind,
        2,
        1000,
        true,
        Limits({kLaneTypeStepSequencer, kLaneTypeGate, kLaneTypeShape}),
        {kLaneTypeStepSequencer, 0, 0, 0, 0, 0},
        1,
        kIdentityRanks,
    };
    return model;
}

} // namespace Quorvane
