#pragma once

#include <atomic>

#include "Parameter/Descriptors/ParameterDescriptor.h"

namespace Quorvane {

// A descriptor that clients can reach: its constructor takes the next id from
// the process-wide ParameterDescriptorMap and registers it there, its
// destructor removes it. Once published (a client asked an object for its
// descriptor), NotifyListeners also reaches the descriptor notification
// publisher of the calling thread's engine context.
class ServerParameterDescriptor : public ParameterDescriptor {
public:
    ~ServerParameterDescriptor() override;

    // Set by the object service; never cleared.
    void SetPublished() { mPublished.store(true, std::memory_order_release); }
    bool IsPublished() const { return mPublished.load(std::memory_order_acquire); }

    // The listeners, then, when published, the context's descriptor
    // publisher (when the calling thread has a context with one).
    void NotifyListeners(ListenerMember member) override;

protected:
    // `name` is not copied: the text must outlive the descriptor.
    explicit ServerParameterDescriptor(const char* name);

private:
    std::atomic<bool> mPublished{false};
};

} // namespace Quorvane
