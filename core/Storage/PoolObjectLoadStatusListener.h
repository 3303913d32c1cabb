#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Storage/PoolObject.h"

namespace Quorvane {

class LoadProgressItem;

// Watches the loading of pooled objects: it hears when each watched load
// ends, and once no watched object is left it is told that all are loaded.
// With a progress item it shows the progress of the watched loads against
// the sum of their load weights.
//
// Hooks run on the thread that ends a load (often the loader's) or, for an
// object that had failed already, on the thread that calls Watch; no lock of
// the listener or of the objects is held then, so a hook may watch again or
// stop watching.
//
// Destroying the listener stops its watching first; a listener must not be
// destroyed while a load of an object it watches may end on another thread.
class PoolObject::LoadStatusListener {
public:
    // `progress` (may be null) must outlive the listener.
    explicit LoadStatusListener(LoadProgressItem* progress = nullptr);
    LoadStatusListener(const LoadStatusListener&) = delete;
    LoadStatusListener& operator=(const LoadStatusListener&) = delete;
    virtual ~LoadStatusListener();

    // No watched object is left: every load watched has ended.
    virtual void AllLoaded() {}
    // A watched load failed (status FAILED_NO_MEMORY or FAILED); also called
    // at once by Watch for an object that has failed already. Aborted loads
    // end watching without this hook.
    virtual void LoadFailed(PoolObject* object, int status) {}
    // Nothing for a loaded object; LoadFailed at once for a failed one;
    // otherwise starts watching it (once) and adds its load weight to the
    // total.
    virtual void Watch(PoolObject* object);

    // The object's load ended with `status`: stops watching it, then tells
    // LoadFailed (statuses 3 and 4) and AllLoaded (nothing left to watch).
    // Called by PoolObject::SetLoadStatus.
    void ObjectStatusChanged(PoolObject* object, int status);
    // Stops watching every object without calling a hook; the progress item
    // shows completion.
    void StopWatchingAll();
    // Forgets the watched objects and the total (for a listener whose
    // objects are gone); the progress item shows completion. Objects still
    // alive stop calling it too, so it may be destroyed afterwards.
    void ResetWatching();

    LoadProgressItem* GetProgressItem();
    void SetProgressItem(LoadProgressItem* progress);
    bool IsWatching(const PoolObject* object);
    int GetWatchedCount();
    // Sum of the load weights of the objects watched since the list was last
    // empty.
    std::int64_t GetTotalLoadWeight();

private:
    friend class PoolObject;

    // The object is being destroyed: drop it from the watched list.
    void ForgetObject(PoolObject* object);

    std::mutex mMutex;
    LoadProgressItem* mProgress;        // guarded by mMutex
    std::vector<PoolObject*> mWatched;  // guarded by mMutex
    std::int64_t mTotalWeight = 0;      // guarded by mMutex
};

} // namespace Quorvane
