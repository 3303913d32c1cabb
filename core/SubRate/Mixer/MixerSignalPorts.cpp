#include "SubRate/Mixer/MixerSignalPorts.h"

#include <atomic>

#include "Engine/Context/Context.h"

namespace Quorvane {

namespace {

// The engine-context component through which the ports are found. It is
// added the first time ports are installed, so it outlives a mixer that is
// added after it.
struct MixerSignalPortsEntry {
    std::atomic<const MixerSignalPorts*> ports{nullptr};
};

} // namespace

const MixerSignalPorts* MixerSignalPorts::Find(const Context& context)
{
    const auto* entry = const_cast<Context&>(context).GetComponents().Find<MixerSignalPortsEntry>();
    return entry != nullptr ? entry->ports.load(std::memory_order_acquire) : nullptr;
}

void MixerSignalPorts::Install(Context& context, const MixerSignalPorts* ports)
{
    ContextComponents& components = context.GetComponents();
    auto* entry = components.Find<MixerSignalPortsEntry>();
    if (entry == nullptr) {
        if (ports == nullptr)
            return;
        entry = &components.Emplace<MixerSignalPortsEntry>();
    }
    entry->ports.store(ports, std::memory_order_release);
}

} // namespace Quorvane
