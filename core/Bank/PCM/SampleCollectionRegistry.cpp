/*
 * Keeps the one installed registry pointer; the release store pairs with the acquire load, so a
 * thread that gets the pointer sees the object as built before installation.
 */
#include "Bank/PCM/SampleCollectionRegistry.h"

#include <atomic>

namespace Quorvane {

namespace {

std::atomic<SampleCollectionRegistry*> gRegistry{nullptr};

} // namespace

void SampleCollectionRegistry::Install(SampleCollectionRegistry* registry)
{
    gRegistry.store(registry, std::memory_order_release);
}

SampleCollectionRegistry* SampleCollectionRegistry::Get()
{
    return gRegistry.load(std::memory_order_acquire);
}

} // namespace Quorvane
