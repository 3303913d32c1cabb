#pragma once

namespace Quorvane {

class ParameterDescriptor;

// Hears of changes to a parameter descriptor (its range, texts or value
// groups) and of its destruction. Also known as ParameterDescriptor::Listener.
//
// Calls come on the thread that changed the descriptor, with the
// descriptor's listener mutex released. A listener must remove itself before
// it is destroyed; one that outlives its descriptor gets
// ParameterDescriptorDeleted from the descriptor's destructor and must drop
// its pointer then.
class ParameterDescriptorListener {
public:
    virtual ~ParameterDescriptorListener() = default;

    virtual void ParameterDescriptorChanged(ParameterDescriptor* descriptor) {}
    virtual void ParameterDescriptorDeleted(ParameterDescriptor* descriptor) {}
};

} // namespace Quorvane
