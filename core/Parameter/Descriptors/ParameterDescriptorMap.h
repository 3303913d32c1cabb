#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace Quorvane {

class ServerParameterDescriptor;

// The registry of server descriptors by id: the handles clients use for
// descriptors. Ids start at 2 and only grow, in the order in which
// descriptors are constructed, so they are unique for the life of the
// process and never reused; 0 is the dummy descriptor's, which is never
// registered.
//
// The process-wide registry is created by its first use (the first server
// descriptor constructed, or the first lookup), so descriptors built during
// static initialisation, in whatever order their units run, are numbered
// from 2 in construction order. It is destroyed at process exit; descriptors
// destroyed after it skip deregistration.
//
// All operations take the registry's recursive mutex and may be called from
// any thread.
class ParameterDescriptorMap {
public:
    static constexpr std::uint64_t kFirstId = 2;

    // A registry of its own (the process-wide one is GetInstance()).
    ParameterDescriptorMap() = default;
    ~ParameterDescriptorMap();
    ParameterDescriptorMap(const ParameterDescriptorMap&) = delete;
    ParameterDescriptorMap& operator=(const ParameterDescriptorMap&) = delete;

    // The process-wide registry, created on the first call.
    static ParameterDescriptorMap& GetInstance();
    // The process-wide registry while it exists: null before its first use
    // and after its destruction at exit.
    static ParameterDescriptorMap* GetExisting();

    // Gives `descriptor` the next id and records it under that id.
    std::uint64_t Register(ServerParameterDescriptor* descriptor);
    // Forgets the id; unknown ids are ignored.
    void Unregister(std::uint64_t id);
    // The descriptor registered under `id`, or null.
    ServerParameterDescriptor* Find(std::uint64_t id) const;

    // The id the next descriptor will get.
    std::uint64_t PeekNextId() const;
    std::size_t GetCount() const;

private:
    mutable std::recursive_mutex mMutex;
    std::map<std::uint64_t, ServerParameterDescriptor*> mDescriptors;
    std::uint64_t mNextId = kFirstId;
};

} // namespace Quorvane
