/*
 * Publishes one registry pointer, which it does not own; release and acquire ensure that a reader
 * sees everything written to the registry before SetInstance.
 */
#include "SubRate/VoiceModels/Descriptors/VoiceModelRegistry.h"

#include <atomic>

namespace Quorvane {

namespace {

std::atomic<const VoiceModelRegistry*> sInstance{nullptr};

} // namespace

const VoiceModelRegistry* VoiceModelRegistry::GetInstance()
{
    return sInstance.load(std::memory_order_acquire);
}

void VoiceModelRegistry::SetInstance(const VoiceModelRegistry* registry)
{
    sInstance.store(registry, std::memory_order_release);
}

} // namespace Quorvane
