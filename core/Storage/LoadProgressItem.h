#pragma once

#include <cstdint>

namespace Quorvane {

// What a pool object's load-status listener needs of the item that shows
// the progress of the loads it watches (the progress items of the sample-data
// layer implement it). Counts are in load-weight units, the same units as
// PoolObject::GetLoadWeight and the byte counts given to
// PoolObject::ReportLoadProgress.
//
// The listener calls these without holding any lock of its own or of the
// pooled objects, on the thread that watches, reports progress or ends a
// load (often the background loader's thread); implementations take the
// locks they need themselves.
class LoadProgressItem {
public:
    virtual ~LoadProgressItem() = default;

    // Stores the total; with `restart` the done count starts again from 0.
    virtual void SetTotal(std::int64_t total, bool restart) = 0;
    // Adds to the done count.
    virtual void AddProgress(std::int64_t count) = 0;
    // Shows the loading as complete (100 %).
    virtual void SetComplete() = 0;
};

} // namespace Quorvane
