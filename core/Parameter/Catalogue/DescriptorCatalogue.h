#pragma once

namespace Quorvane {

// The static descriptor catalogue: every shared descriptor instance of the
// engine's components.
//
// Each group of descriptors lives in its own file as a struct built by a
// getter with a function-local static (`GetFilterDescriptors()` and the
// like), so a descriptor that reads another simply calls that group's getter
// and never sees it half built, whatever the link order. To give every
// descriptor a defined registry id (the first one 2), one static object in
// DescriptorCatalogue.cpp calls all the getters, in a fixed order, before
// main; `DescriptorCatalogue::Build()` does the same and may be called any
// number of times. Programs link this library whole, so that the static
// object is never dropped by the linker.
class DescriptorCatalogue {
public:
    static void Build();
};

} // namespace Quorvane
