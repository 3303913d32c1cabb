/*
 * Creates the process-wide sample heap on first request and clears the shared pointer when that
 * heap is destroyed.
 */
#include "Bank/PCM/PcmDynamicHeap.h"

#include <atomic>
#include <mutex>

namespace Quorvane {

namespace {

std::mutex sInstanceMutex;
std::atomic<PcmDynamicHeap*> sInstance{nullptr};

} // namespace

PcmDynamicHeap* PcmDynamicHeap::GetInstance()
{
    PcmDynamicHeap* instance = sInstance.load(std::memory_order_acquire);
    if (instance != nullptr)
        return instance;
    std::lock_guard lock(sInstanceMutex);
    // Looks again under the lock, as another thread may have created the heap since the first
    // look.
    instance = sInstance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new PcmDynamicHeap;
        sInstance.store(instance, std::memory_order_release);
    }
    return instance;
}

PcmDynamicHeap::~PcmDynamicHeap()
{
    std::lock_guard lock(sInstanceMutex);
    if (sInstance.load() == this)
        sInstance.store(nullptr);
}

} // namespace Quorvane
