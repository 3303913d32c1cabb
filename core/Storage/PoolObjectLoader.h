#pragma once

#include <vector>

namespace Quorvane {

class PoolObject;

// What an object pool needs from the loader that loads its objects (the
// background loader of the sample-data layer implements it).
//
// Deleting discarded objects: an object marked dying (its pool has
// discarded it and no longer keys it) is deleted by the loader once its load
// no longer runs and nobody holds a reference to it. A dying object that is
// still held is left to its holders: the last Release hands it back to the
// loader, which deletes it then. So an object is never deleted under a
// caller that holds it, and a pool that touches an object after RequestLoad
// holds a reference to it across the call.
class PoolObjectLoader {
public:
    // Load priorities.
    // Queued at the back when requested from another thread; loaded at once
    // when requested on the loader's own thread (from inside another load).
    static constexpr int kLoadQueued = 0;
    // Always queued at the back, also from the loader's thread.
    static constexpr int kLoadLater = 1;
    // Urgent: queued at the front; loaded at once on the loader's thread.
    // When memory runs out, held sounding data may be freed for one retry.
    static constexpr int kLoadUrgent = 2;
    // Loaded at once on the calling thread; may free held sounding data
    // like kLoadUrgent.
    static constexpr int kLoadNow = 3;
    // No load at all.
    static constexpr int kNoLoad = 4;

    virtual ~PoolObjectLoader() = default;
    // Queues (or runs) the load of `object` with `priority` and returns the
    // object's load status as the call leaves it (PoolObject::LoadStatus; 1
    // while a load of it runs). A dying object is not loaded.
    virtual int RequestLoad(PoolObject* object, int priority) = 0;
    // Stops a pending or running load of `object`: one queued request fewer,
    // or none left with `force`. A dying object is then deleted as described
    // above (at once when it is neither loading nor held); pools cancel a
    // discarded object with `force`.
    virtual void CancelLoad(PoolObject* object, bool force) = 0;
    // Whether a load of `object` runs on the calling thread right now (the
    // loader's thread, or a caller loading at once); such an object must not
    // be freed.
    virtual bool IsLoadingOnCurrentThread(const PoolObject* object) const = 0;
};

// Loads on the calling thread, at once: RequestLoad runs the object's load
// before it returns. A dying object is deleted by CancelLoad, or, when it is
// loading (also further out, for a load started from inside another load),
// once that load has ended; either way only when it has no holders. For
// tests and tools; one thread at a time.
class SynchronousPoolObjectLoader final : public PoolObjectLoader {
public:
    int RequestLoad(PoolObject* object, int priority) override;
    void CancelLoad(PoolObject* object, bool force) override;
    bool IsLoadingOnCurrentThread(const PoolObject* object) const override;

private:
    // Deletes a dying object that nothing holds or loads any more.
    void DeleteIfDone(PoolObject* object);

    // The loads running on the calling thread, innermost last.
    std::vector<const PoolObject*> mLoading;
};

} // namespace Quorvane
