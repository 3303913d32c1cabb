#pragma once

#include <atomic>
#include <cstdint>

#include "Storage/ObjectListener.h"

namespace Quorvane {

// The routing dirty flag of a performance: one atomic byte that is set
// whenever the routing of a track-level selector changes, and that the
// performance's periodic routing rebuild takes back to 0 when it recomputes
// the order of its channels. As a listener of a selector it is set by every
// value change, and by a child removal.
class DirtyFlag : public ObjectListener {
public:
    void ObjectValueChanged(Object*) override { mFlag.store(1, std::memory_order_release); }
    void ChildRemoved(Object*, int, int) override { mFlag.store(1, std::memory_order_release); }

    // Attaching and detaching a selector.
    void Set() { mFlag.store(1, std::memory_order_seq_cst); }
    // The flag before it was cleared; true means the routing must be rebuilt.
    bool Consume() { return mFlag.exchange(0, std::memory_order_acq_rel) != 0; }
    bool IsSet() const { return mFlag.load(std::memory_order_acquire) != 0; }

private:
    std::atomic<std::uint8_t> mFlag{0};
};

} // namespace Quorvane
