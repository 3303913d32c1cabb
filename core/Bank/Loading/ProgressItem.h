#pragma once

#include <cstdint>

#include "Parameter/ReadOnlyIntParameter.h"
#include "Storage/LoadProgressItem.h"

namespace Quorvane {

// The progress of a long task as a read-only percentage parameter
// ("Percent Unsigned", 0 to 100) that clients watch in the object tree.
// The task counts in its own units (bytes for the sound-data preload):
// the value is the integer part of done / total × 100, clipped to 0..100;
// with a total of 0 it is 0 until some progress is added and 100 after.
//
// Every change takes the object-tree write lock of the item's engine
// context (recursively, so callers may hold it) and publishes the value
// without undo, through the parameter's normal path: its listeners and the
// notification publisher hear it. Control side, any thread.
class ProgressItem : public ReadOnlyIntParameter, public LoadProgressItem {
public:
    // `name` is stored, not copied: the text must outlive the item. Built
    // with the calling thread's engine context.
    ProgressItem(const char* name, std::int64_t total);

    // LoadProgressItem: SetTotal keeps the done count unless `resetDone`.
    void AddProgress(std::int64_t count) override;
    void SetTotal(std::int64_t total, bool resetDone) override;
    // The done count becomes the total and the value 100.
    void SetComplete() override;
    void SetProgress(std::int64_t done);

    std::int64_t GetTotal() const;
    std::int64_t GetDone() const;
    // The published percentage.
    int GetPercent() const { return GetRawValue(); }

    // The percentage for `done` of `total` (see the class comment).
    static int ComputePercent(std::int64_t done, std::int64_t total);

private:
    // Caller holds the tree write lock.
    void Publish(int percent);

    std::int64_t mTotal;     // guarded by the tree lock
    std::int64_t mDone = 0;  // guarded by the tree lock
};

} // namespace Quorvane
