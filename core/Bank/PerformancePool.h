#pragma once

#include <cstdint>

#include "Bank/Performance.h"
#include "Storage/ObjectPoolNames.h"
#include "Storage/ReloadEditedObjectPool.h"

namespace Quorvane {

class Context;
class DynamicObjectPoolManager;

// The engine's pool of performances ("Performances"), keyed by sound
// database row id, as a component of the engine context; its objects load
// on the pool manager's loader (the background loader's thread in the
// instrument). New performances are named "Pool Object".
//
// When the last reference to a performance goes and it is still the pool's
// entry for its id, a loaded performance with unsaved edits (history or
// panel state) forgets its history, becomes not loaded and is queued for
// loading again, so the pool's copy returns to its stored state; one without
// edits stays as it is. A performance that the sounding-track manager took
// out of the index is handed back instead: the pool's current object for
// that id takes over its row id (the product's replace hook comes with the
// product layer).
//
// Threads: control side; the release rules run with the object-tree write
// lock held by the caller and under the pool's mutex.
class PerformancePool : public ReloadEditedObjectPool<Performance> {
public:
    static constexpr const char* kPoolName = ObjectPoolNames::kPerformances;

    explicit PerformancePool(DynamicObjectPoolManager& manager);

    // The context's pool, added (over its pool manager) when it has none
    // yet; null when the context has no pool manager.
    static PerformancePool* Install(Context& context);
    static PerformancePool* Get(const Context& context);

    bool ObjectReleased(PoolObject* object, bool discardNow) override;
    // The hand-back of a performance whose last holder let it go; also run
    // by the sounding-track manager when it lets go of one.
    void HandBack(Performance& performance);
};

} // namespace Quorvane
