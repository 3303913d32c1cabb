#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Quorvane {

class BinaryFileRead;
class DynamicObjectPoolBase;

// A large loadable object shared by reference count inside an object pool
// under a numeric id. When the last reference goes, the pool either keeps it
// loaded as an unreferenced (cached) object or discards it.
//
// Pooled classes inherit this beside their object-tree base. AddReference
// and Release take the engine's object-tree write lock (recursively) before
// the pool's mutex, never the other way round.
//
// Load status. Loads run on the loader's thread, which calls SetLoadStatus
// and ReportLoadProgress; the listeners watching the object (see
// LoadStatusListener) are told on that thread when a load ends. No lock of
// the pool object is held while a listener is called, so listeners may stop
// or start watching from inside their hooks.
class PoolObject {
public:
    class LoadStatusListener;

    enum LoadStatus : int {
        NOT_LOADED = 0,
        LOADING = 1,  // a load of it runs
        LOADED = 2,
        FAILED_NO_MEMORY = 3,
        FAILED = 4,
        ABORTED = 5,
    };

    PoolObject() = default;
    PoolObject(const PoolObject&) = delete;
    PoolObject& operator=(const PoolObject&) = delete;
    // Leaves the pool manager's list of unreferenced objects and the watched
    // lists of its listeners (no hook is called). Only the pool and the
    // loader delete pooled objects.
    virtual ~PoolObject();

    // A pool has made this object and set its pool and id.
    virtual void ObjectMade() {}
    // The owning pool's name; "" outside a pool.
    virtual const char* GetPoolName() const;
    // Hands the object to its pool's Discard (nothing outside a pool); it may
    // be deleted before this returns.
    virtual void Discard();
    // Loads the object on the loader's thread; returns the new load status
    // (LOADED on success). It should return ABORTED soon after *abort
    // becomes true.
    virtual int DoBackgroundLoad(std::atomic<bool>* abort) = 0;
    // What the load adds to a progress total (for byte-counted loads, the
    // number of bytes it reads).
    virtual std::int64_t GetLoadWeight() const { return 0; }

    // Under the tree write lock. Release drops one reference (none below 0);
    // at 0 (also when it was 0 already) the pool decides (ObjectReleased),
    // and the object may be deleted before Release returns. An object outside
    // a pool is never deleted here.
    void AddReference();
    void Release(bool discardNow = false);

    DynamicObjectPoolBase* GetPool() const { return mPool; }
    std::int64_t GetId() const { return mId; }
    // Re-keys the object in its pool: the old id no longer finds it.
    void SetId(std::int64_t id);
    int GetReferenceCount() const { return mReferences.load(std::memory_order_acquire); }
    int GetLoadStatus() const { return mStatus.load(std::memory_order_acquire); }
    // Stores the status; a status above LOADING (the load has ended) is then
    // told to every watching listener (ObjectStatusChanged), which stops
    // watching this object.
    void SetLoadStatus(int status);
    bool IsDying() const { return mDying.load(std::memory_order_acquire); }
    // The pool still maps this object's id to this object.
    bool IsInPool() const;

    // ReadInChunks of `file` whose progress goes to ReportLoadProgress. False
    // on a short read or an abort (the progress of an aborted read is
    // completed).
    bool ReadFileWithProgress(BinaryFileRead& file, void* destination, int count, std::atomic<bool>* abort);
    // Adds `count` to the done count of the progress item of every watching
    // listener that has one.
    void ReportLoadProgress(std::int64_t count);

    // Number of listeners watching (entries cleared during a walk excluded).
    int GetLoadStatusListenerCount();

private:
    friend class DynamicObjectPoolBase;
    friend class DynamicObjectPoolManager;
    friend class LoadStatusListener;

    // Under mListenerMutex. False when `listener` was there already.
    bool AddLoadStatusListener(LoadStatusListener* listener);
    // Takes the listener out (clears its entry while a walk runs).
    void RemoveLoadStatusListener(LoadStatusListener* listener);
    // Calls `call` for every listener entry, with mListenerMutex released
    // around each call; entries cleared meanwhile are skipped and dropped
    // when the outermost walk ends.
    template <class Call>
    void WalkListeners(Call call);
    // The one mutex of all pooled objects that orders status changes against
    // Watch, so that no end of a load goes unheard.
    static std::mutex& LoadStatusMutex();

    DynamicObjectPoolBase* mPool = nullptr;
    std::int64_t mId = 0;
    std::atomic<int> mReferences{0};
    std::atomic<int> mStatus{NOT_LOADED};
    std::atomic<bool> mDying{false};

    std::mutex mListenerMutex;
    std::vector<LoadStatusListener*> mListeners;  // guarded by mListenerMutex
    int mWalkDepth = 0;                           // guarded by mListenerMutex
    bool mCompactionPending = false;              // guarded by mListenerMutex

    // Links of the manager's list of unreferenced objects (tree lock).
    PoolObject* mNext = nullptr;
    PoolObject* mPrevious = nullptr;
    bool mInUnusedList = false;
};

// Release(false) for a non-null object.
void ReleasePoolObject(PoolObject* object);

} // namespace Quorvane
