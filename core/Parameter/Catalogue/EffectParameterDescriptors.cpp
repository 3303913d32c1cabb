/*
 * Publishes one set of effect parameter descriptors through an atomic pointer, which the getter
 * reads without a lock.
 */
#include "Parameter/Catalogue/EffectParameterDescriptors.h"

#include <atomic>
#include <stdexcept>

namespace Quorvane {

namespace {

std::atomic<const EffectParameterDescriptors*> sInstance{nullptr};

} // namespace

EffectParameterDescriptors::EffectParameterDescriptors()
{
    const EffectParameterDescriptors* none = nullptr;
    // The members are complete before this body runs, so a reader that sees the pointer sees
    // finished descriptors.
    sInstance.compare_exchange_strong(none, this, std::memory_order_acq_rel);
}

EffectParameterDescriptors::~EffectParameterDescriptors()
{
    const EffectParameterDescriptors* self = this;
    // Does nothing when another set holds the pointer.
    sInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

const EffectParameterDescriptors& GetEffectParameterDescriptors()
{
    const EffectParameterDescriptors* instance = sInstance.load(std::memory_order_acquire);
    if (instance == nullptr)
        throw std::logic_error("the shared effect parameter descriptors are used before they are built");
    return *instance;
}

} // namespace Quorvane
