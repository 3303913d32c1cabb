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
    // 0 is the most urgent; kNoLoad asks for no load at all.
    static constexpr int kNoLoad = 4;

    virtual ~PoolObjectLoader() = default;
    // Queues (or runs) the load of `object` with `priority`; the object's
    // load status becomes 1 until the load ends. A dying object is not
    // loaded.
    virtual void RequestLoad(PoolObject* object, int priority) = 0;
    // Stops a pending or running load of `object`; a dying object is then
    // deleted as described above (at once when it is neither loading nor
    // held).
    virtual void CancelLoad(PoolObject* object) = 0;
    // Whether the calling thread is the loader's thread and is loading
    // `object` right now (such an object must not be freed).
    virtual bool IsLoadingOnCurrentThread(const PoolObject* object) const = 0;
};

// Loads on the calling thread, at once: RequestLoad runs the object's load
// before it returns. A dying object is deleted by CancelLoad, or, when it is
// loading (also further out, for a load started from inside another load),
// once that load has ended; either way only when it has no holders. For
// tests and tools; one thread at a time.
class SynchronousPoolObjectLoader final : public PoolObjectLoader {
public:
    void RequestLoad(PoolObject* object, int priority) override;
    void CancelLoad(PoolObject* object) override;
    bool IsLoadingOnCurrentThread(const PoolObject* object) const override;

private:
    // Deletes a dying object that nothing holds or loads any more.
    void DeleteIfDone(PoolObject* object);

    // The loads running on the calling thread, innermost last.
    std::vector<const PoolObject*> mLoading;
};

} // namespace Quorvane
