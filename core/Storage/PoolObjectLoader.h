#pragma once

namespace Quorvane {

class PoolObject;

// What an object pool needs from the loader that loads its objects (the
// background loader of the sample-data layer implements it).
class PoolObjectLoader {
public:
    // 0 is the most urgent; kNoLoad asks for no load at all.
    static constexpr int kNoLoad = 4;

    virtual ~PoolObjectLoader() = default;
    // Queues (or runs) the load of `object` with `priority`; the object's
    // load status becomes 1 until the load ends.
    virtual void RequestLoad(PoolObject* object, int priority) = 0;
    // Stops a pending or running load of `object`; an object marked dying is
    // deleted once its load no longer runs.
    virtual void CancelLoad(PoolObject* object) = 0;
    // Whether the calling thread is the loader's thread and is loading
    // `object` right now (such an object must not be freed).
    virtual bool IsLoadingOnCurrentThread(const PoolObject* object) const = 0;
};

// Loads on the calling thread, at once: RequestLoad runs the object's load
// before it returns, CancelLoad deletes a dying object at once (or, when it
// is the object being loaded, once its load has ended). For tests and tools;
// one thread at a time.
class SynchronousPoolObjectLoader final : public PoolObjectLoader {
public:
    void RequestLoad(PoolObject* object, int priority) override;
    void CancelLoad(PoolObject* object) override;
    bool IsLoadingOnCurrentThread(const PoolObject* object) const override;

private:
    const PoolObject* mLoading = nullptr;
};

} // namespace Quorvane
