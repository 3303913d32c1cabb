#pragma once

#include <array>

namespace Quorvane {

// Where a patch's step sequence stands, as the panel polls it: per lane
// record the step the sounding note plays (-1: none). The records are the
// wave sequencer's: the value lanes 0 to 5 in lane order, then the master
// lane, then the timing lane.
struct PatchStepState {
    static constexpr int kRecordCount = 8;
    static constexpr int kMasterRecord = 6;
    static constexpr int kTimingRecord = 7;

    std::array<int, kRecordCount> currentStep{-1, -1, -1, -1, -1, -1, -1, -1};

    void Clear() { currentStep.fill(-1); }
    bool operator==(const PatchStepState&) const = default;
};

} // namespace Quorvane
