#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/VantrelFilterAudioRateParams.h"

namespace Quorvane {

// The per-lane values that the sub-rate side of "LPF Vantrel Rev. 3"
// computes once per block from the common filter values (frequency and
// paired modulation in frequency engine units, resonance 0 ... 1). Runs on
// the sub-rate pass; no allocation.
struct VantrelFilterCoefficients {
    Float4 note;       // cutoff note, 1/65536 semitone steps, not clamped further
    Float4 resonance;  // 0 ... 1
    Float4 rampHold;   // lanes with a paired (LFO or EG) frequency modulation

    static VantrelFilterCoefficients Compute(Float4 frequency, Float4 paired, Float4 resonance);

    // Start values of the lanes in `laneMask` (voice start).
    void WriteStart(VantrelFilterAudioRateParams& block, Float4 laneMask) const;
    // Targets and ramp-hold mask of every lane; with `reinitialised` the
    // targets are also the start values of the lanes in `activeLanes`.
    void WriteTargets(VantrelFilterAudioRateParams& block, Float4 activeLanes, bool reinitialised) const;
};

} // namespace Quorvane
