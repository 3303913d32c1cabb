#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterTables.h"

namespace Quorvane {

// The per-lane pole coefficient of the simple low-pass models, computed once
// per sub-rate block (or at voice start) from the modulated cutoff.
struct CascadeLowPassFilterCoefficient {
    Float4 coefficient;
    // Lanes with a paired (LFO or EG) frequency modulation running.
    Float4 rampHoldMask;
};

// `frequency` and `pairedModulation` are in frequency engine units
// (FilterFrequencyUnits); the frequency is clamped to the extended range,
// then the note (truncated to 1/65536 semitone) to -4 .. 138. Lanes outside
// `laneMask` read entry 0. `table` is the model's table
// (CascadeLowPassFilterTables). Sub-rate pass; no allocation.
CascadeLowPassFilterCoefficient ComputeCascadeLowPassFilterCoefficient(
    Float4 frequency, Float4 pairedModulation, Float4 laneMask, const CascadeLowPassFilterTables::Table& table);

} // namespace Quorvane
