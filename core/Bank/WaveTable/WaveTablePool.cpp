#include "Bank/WaveTable/WaveTablePool.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "Engine/Context/Context.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/ObjectPoolNames.h"

namespace Quorvane {

namespace {

std::mutex sInstanceMutex;
std::atomic<WaveTablePool*> sInstance{nullptr};

} // namespace

WaveTablePool::WaveTablePool(DynamicObjectPoolManager& manager)
    : DiscardingObjectPool<WaveTableObject>(ObjectPoolNames::kWaveTables, manager)
{
}

WaveTablePool::~WaveTablePool()
{
    std::lock_guard lock(sInstanceMutex);
    if (sInstance.load() == this)
        sInstance.store(nullptr);
}

WaveTablePool* WaveTablePool::GetInstance()
{
    WaveTablePool* instance = sInstance.load(std::memory_order_acquire);
    if (instance != nullptr)
        return instance;
    std::lock_guard lock(sInstanceMutex);
    instance = sInstance.load(std::memory_order_relaxed);
    if (instance != nullptr)
        return instance;
    Context* context = Context::sContext;
    DynamicObjectPoolManager* manager =
        context != nullptr ? context->GetComponents().Find<DynamicObjectPoolManager>() : nullptr;
    if (manager == nullptr) {
        std::fprintf(stderr, "ERROR: WaveTablePool: no engine context with a pool manager to make the pool in\n");
        return nullptr;
    }
    instance = new WaveTablePool(*manager);
    sInstance.store(instance, std::memory_order_release);
    return instance;
}

} // namespace Quorvane
