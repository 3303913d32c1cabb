/*
 * Publishes the process-wide registry pointer through an atomic; the release store and acquire
 * load let a reader see everything written to the registry before its installation.
 */
#include "SubRate/Fx/Descriptors/EffectAlgorithmRegistry.h"

#include <atomic>

namespace Quorvane {

namespace {

std::atomic<const EffectAlgorithmRegistry*> sInstance{nullptr};

} // namespace

const EffectAlgorithmRegistry* EffectAlgorithmRegistry::GetInstance()
{
    return sInstance.load(std::memory_order_acquire);
}

void EffectAlgorithmRegistry::SetInstance(const EffectAlgorithmRegistry* registry)
{
    sInstance.store(registry, std::memory_order_release);
}

} // namespace Quorvane
