/*
 * Hands out descriptor ids and looks descriptors up by them under one mutex. The process-wide
 * registry is a function-local static whose address is also kept in an atomic pointer, which lets
 * callers ask whether it exists without creating it. The map stores plain pointers and does not
 * own the descriptors.
 */
#include "Parameter/Descriptors/ParameterDescriptorMap.h"

#include <atomic>

namespace Quorvane {

namespace {

// Constant-initialised, so it is valid before any dynamic initialiser runs.
std::atomic<ParameterDescriptorMap*> gInstance{nullptr};

} // namespace

ParameterDescriptorMap::~ParameterDescriptorMap()
{
    ParameterDescriptorMap* self = this;
    // Clears the pointer only when it refers to this object, so destroying a separate registry
    // leaves the process-wide one published.
    gInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

ParameterDescriptorMap& ParameterDescriptorMap::GetInstance()
{
    static ParameterDescriptorMap instance;
    // This initialiser runs once, after the registry is constructed, so GetExisting cannot return
    // a half-built object.
    static const bool published = [] {
        gInstance.store(&instance, std::memory_order_release);
        return true;
    }();
    (void)published;
    return instance;
}

ParameterDescriptorMap* ParameterDescriptorMap::GetExisting()
{
    return gInstance.load(std::memory_order_acquire);
}

std::uint64_t ParameterDescriptorMap::Register(ServerParameterDescriptor* descriptor)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const std::uint64_t id = mNextId++;
    mDescriptors[id] = descriptor;
    return id;
}

void ParameterDescriptorMap::Unregister(std::uint64_t id)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mDescriptors.erase(id);
}

ServerParameterDescriptor* ParameterDescriptorMap::Find(std::uint64_t id) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = mDescriptors.find(id);
    return it == mDescriptors.end() ? nullptr : it->second;
}

std::uint64_t ParameterDescriptorMap::PeekNextId() const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mNextId;
}

std::size_t ParameterDescriptorMap::GetCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mDescriptors.size();
}

} // namespace Quorvane
