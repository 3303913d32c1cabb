#pragma once

namespace Quorvane {

// The fixed data of the Vantrel ladder's four-times oversampling: a 32-tap
// interpolation prototype split into four phases of eight taps (tap 0 applies
// to the newest input), the phase sums S_k with their reciprocals, and the
// decimator normalisation N = 1 / (2 (S0 S3 + S1 S2)). Computed before main
// and only read afterwards.
struct VantrelFilterTables {
    static constexpr int kPhases = 4;
    static constexpr int kTaps = 8;

    float taps[kPhases][kTaps];
    float phaseSum[kPhases];
    float phaseSumReciprocal[kPhases];
    float decimatorNormalisation;

    static const VantrelFilterTables& Get();
    // Builds a fresh set (start-up and tests only).
    static VantrelFilterTables Build();
};

} // namespace Quorvane
