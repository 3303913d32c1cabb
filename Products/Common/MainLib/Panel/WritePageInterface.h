#pragma once

namespace Quorvane::CommonPanel {

// What the front panel asks of the Write page (page 1). Its compare sets
// the front panel's compare-reload flag (SetCompareReload) around
// reloading the performance.
class WritePageInterface {
public:
    virtual ~WritePageInterface() = default;

    // A new current performance (or none) is in place.
    virtual void PerformanceChanged() = 0;
    // Back to the page's start state.
    virtual void Reset() = 0;
    virtual void HidePopups() = 0;
};

} // namespace Quorvane::CommonPanel
