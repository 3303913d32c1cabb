#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/ZR90FilterCommonAudioRateParams.h"

namespace Quorvane {

// The per-lane values that the ZR-90 models' sub-rate side computes once per
// block from the common filter values (frequency and paired modulation in
// frequency engine units, resonance 0 ... 1).
struct ZR90FilterCoefficients {
    Float4 pitchIndex;  // cutoff note - 8, clamped to 0 ... 128
    Float4 feedback;    // the resonance curve at resonance x 128
    Float4 rampHold;    // lanes with a paired (LFO or EG) frequency modulation

    // Lanes outside `activeLanes` take resonance 0. Runs on the sub-rate
    // pass; no allocation.
    static ZR90FilterCoefficients Compute(Float4 frequency, Float4 paired, Float4 resonance, Float4 activeLanes);

    // Start values of the lanes in `laneMask` (voice start), and the gain
    // select byte (clamped to 0 ... 3).
    void WriteStart(ZR90FilterCommonAudioRateParams& block, Float4 laneMask, int gainSelect) const;
    // Targets and ramp-hold mask of every lane and the gain select byte;
    // with `reinitialised` the targets are also the start values of the
    // lanes in `activeLanes`.
    void WriteTargets(ZR90FilterCommonAudioRateParams& block, Float4 activeLanes, bool reinitialised,
                      int gainSelect) const;
};

} // namespace Quorvane
