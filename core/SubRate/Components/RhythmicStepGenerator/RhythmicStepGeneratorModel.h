#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

// What one model of the step-generator family is to the generator: the
// answers of its model operations (type name and number, generator kind,
// output count, fixed cost, whether it keeps a trigger) and its value-lane
// settings (how many slots of each kind it admits, the default slots it
// adds at construction, in order, and the visiting ranks of the kinds it
// sets afterwards).
struct RhythmicStepGeneratorModel {
    static constexpr int kTypeCount = 12;
    static constexpr int kRankCount = 16;
    static constexpr int kMaxDefaultLanes = 6;

    const char* typeName;
    int typeNumber;
    std::uint8_t generatorKind;
    int outputCount;
    std::uint32_t fixedCost;
    // The model writes and reads its trigger.
    bool storesTrigger;
    // Limits of kinds 1 .. 11 (entry 0 is ignored: Off is always 16).
    std::array<std::int32_t, kTypeCount> kindLimits;
    std::array<std::int32_t, kMaxDefaultLanes> defaultLanes;
    int defaultLaneCount;
    std::array<std::int32_t, kRankCount> kindRanks;
};

// The family: the wave sequencer (type 9, kind 0, one output, cost 1000,
// no stored trigger; Sample, Pitch, Step Sequencer, Volume, Gate and Shape
// once each; default slots Sample, Pitch, Shape, Gate, Step Sequencer,
// Volume), the classic vector envelope (11, kind 1, one output; Vector EG,
// Gate, Shape; default Vector EG) and the step sequencer (10, kind 2, two
// outputs; Step Sequencer, Gate, Shape; default Step Sequencer; ranks left
// at 0, 1, 2 ...). The wave sequencer and the vector envelope rank the
// kinds 9, 8, 7, 6, 5, 0, 1, 3, 4, 2, 0, 0.
const RhythmicStepGeneratorModel& GetWaveSequencerModel();
const RhythmicStepGeneratorModel& GetClassicVectorEGModel();
const RhythmicStepGeneratorModel& GetStepSequencerModel();

} // namespace Quorvane
