#pragma once

#include <functional>

namespace Quorvane {

// What the sample bank manager needs of the side that plays PCM data (the
// sounding-track manager implements it), found as an engine context
// component. Edit side only.
class SoundingPcmUsers {
public:
    virtual ~SoundingPcmUsers() = default;

    // Whether the current sounding performance exists and is active, so
    // that voices may be reading sample data.
    virtual bool IsPerformanceSounding() = 0;
    // Deactivates every track that plays PCM data, runs `task` while none
    // does, reactivates them and then calls `completion` (may be empty). The
    // caller holds the object-tree write lock; either function may run
    // before this returns or later, on the sub-rate side's terms.
    virtual void DeactivatePcmRunTaskAndReactivate(std::function<void()> task,
                                                   std::function<void()> completion) = 0;
};

} // namespace Quorvane
