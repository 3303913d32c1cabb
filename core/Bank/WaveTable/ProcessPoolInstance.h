#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>

#include "Engine/Context/Context.h"
#include "Storage/DynamicObjectPoolManager.h"

namespace Quorvane {

// The one pool of class Pool that the process keeps, made on first use with
// the pool manager of the calling thread's engine context. Pool is built
// from a DynamicObjectPoolManager& and calls Forget from its destructor.
//
// Threads: any; the first use takes a mutex.
template <class Pool>
class ProcessPoolInstance {
public:
    // The pool; null, with an "ERROR: " line naming `poolName`, when it does
    // not exist yet and the calling thread has no engine context with a pool
    // manager.
    static Pool* Get(const char* poolName)
    {
        Pool* instance = sInstance.load(std::memory_order_acquire);
        if (instance != nullptr)
            return instance;
        std::lock_guard lock(sMutex);
        instance = sInstance.load(std::memory_order_relaxed);
        if (instance != nullptr)
            return instance;
        Context* context = Context::sContext;
        DynamicObjectPoolManager* manager =
            context != nullptr ? context->GetComponents().Find<DynamicObjectPoolManager>() : nullptr;
        if (manager == nullptr) {
            std::fprintf(stderr, "ERROR: %s: no engine context with a pool manager to make the pool in\n", poolName);
            return nullptr;
        }
        instance = new Pool(*manager);
        sInstance.store(instance, std::memory_order_release);
        return instance;
    }

    // The pool when it exists; never makes one.
    static Pool* Find() { return sInstance.load(std::memory_order_acquire); }

    // Called by a pool going away: the next Get makes a new one.
    static void Forget(const Pool* pool)
    {
        std::lock_guard lock(sMutex);
        if (sInstance.load() == pool)
            sInstance.store(nullptr);
    }

private:
    static inline std::mutex sMutex;
    static inline std::atomic<Pool*> sInstance{nullptr};
};

} // namespace Quorvane
