#pragma once

#include <array>

namespace Quorvane {

// The Mastering Limiter's smoothing window: w(n) = (1 - cos(2 pi n / 66)) / 66
// for n = 1 .. 65, 0 for any other n. The 65 weights sum to 1; w(33) = 2/66
// is the largest. Computed in double precision.
double MasteringLimiterKernelWeight(int n);

// Four vectors of four floats, for one group of four taps.
struct alignas(16) MasteringLimiterKernelRecord {
    float vectors[4][4];
};

inline constexpr int kMasteringLimiterKernelRecordCount = 17;

// The kernel the limiter convolves with, built once at start-up after the
// limiter's descriptors and read-only from then on. The record for tap
// offset i (0, 4, .. 64) lies at position (64 - i) / 4, so i = 64 comes
// first, and holds, as floats:
//   (w(i+1), w(i+1), w(i+1), w(i+1)),
//   (w(i+4), w(i),   w(i),   w(i)),
//   (w(i+3), w(i+3), w(i-1), w(i-1)),
//   (w(i+2), w(i+2), w(i+2), w(i-2)).
struct MasteringLimiterKernel {
    MasteringLimiterKernel();

    // The record of tap offset i (a multiple of 4 from 0 to 64).
    const MasteringLimiterKernelRecord& ForOffset(int i) const { return records[static_cast<unsigned>((64 - i) / 4)]; }

    std::array<MasteringLimiterKernelRecord, kMasteringLimiterKernelRecordCount> records;
};

const MasteringLimiterKernel& GetMasteringLimiterKernel();

} // namespace Quorvane
