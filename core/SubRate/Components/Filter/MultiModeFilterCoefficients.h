#pragma once

#include "Engine/Context/Float4.h"

namespace Quorvane {

// The sub-rate coefficient functions of the state-variable sections (the
// resonant models and the multi filter). All run in the sub-rate pass, four
// lanes at once, and allocate nothing.

// The cutoff as signed 16.16 fixed-point semitones relative to note 69,
// and the paired (LFO and EG) modulation in the same unit.
struct FilterCutoffPitch {
    Int4 pitch;
    Int4 paired;
};

// From the modulated frequency and the paired modulation in frequency
// engine units (FilterFrequencyUnits): pitch = -69 + 138 f and
// paired = 138 m, truncated toward zero to 1/65536. Values beyond
// +-16384 semitones (far outside any range) are limited there so the
// fixed-point form cannot overflow.
FilterCutoffPitch ComputeFilterCutoffPitch(Float4 frequency, Float4 pairedModulation);

// The cutoff position of the section table: n = clamp((pitch + 45) / 120,
// -1, 1) (note 24 is 0; the table spans notes -96 .. 144) and the paired
// modulation m = paired / 120, both from semitones.
struct NormalizedCutoff {
    Float4 position;
    Float4 modulation;
};

NormalizedCutoff NormalizeCutoffPitch(const FilterCutoffPitch& cutoff);

// One section's coefficients: frequency C, damping D, input gain E, and the
// lanes (a paired modulation is running) whose C and D ramp over one block.
struct MultiModeSectionCoefficients {
    Float4 frequency;
    Float4 damping;
    Float4 gain;
    Float4 rampHoldMask;
};

// `resonance` is the engine value 0 .. 1 per lane, `gain` the section's
// gain input (1.0 for every model). Lanes outside `laneMask` are computed at
// table position 0 and their results are meant to be ignored.
MultiModeSectionCoefficients ComputeMultiModeSection(const NormalizedCutoff& cutoff, Float4 resonance, Float4 gain,
                                                     Float4 laneMask);

// The section table's frequency at the cutoff position, per lane (position 0
// outside `laneMask`): the part of a section's coefficients that depends on
// the cutoff alone, read once when two sections share a cutoff.
Float4 ReadMultiModeCutoffTable(const NormalizedCutoff& cutoff, Float4 laneMask);

// The same coefficients from the table frequency `tableFrequency` that
// ReadMultiModeCutoffTable gave for `cutoff` and its lane mask.
MultiModeSectionCoefficients ComputeMultiModeSectionFromTable(const NormalizedCutoff& cutoff, Float4 tableFrequency,
                                                              Float4 resonance, Float4 gain);

// The four-pole models' second-section resonance: 0.45 x r with "Resonance
// Type" High, else 0.
inline Float4 SecondSectionResonance(Float4 resonance, bool highResonanceType)
{
    return highResonanceType ? resonance * Float4(0.45f) : Float4(0.0f);
}

} // namespace Quorvane
