#pragma once

namespace Quorvane {

class SampleStartUsageRecord;

// An object of the tree that keeps the sample start regions of what lies
// below it while it is active: the program patch, through the program's usage
// record (active while its activation state is 2 or 3, active or
// activating). Objects below it that play samples (a wave sequence's Sample
// lane steps) find it by walking up their parents and register their start
// regions there.
//
// Control side, under the object-tree lock.
class SampleStartUsageOwner {
public:
    // The usage record while the owner is active; null otherwise.
    virtual SampleStartUsageRecord* GetActiveSampleStartUsage() = 0;

protected:
    ~SampleStartUsageOwner() = default;
};

} // namespace Quorvane
